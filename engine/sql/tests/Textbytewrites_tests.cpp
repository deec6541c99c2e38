// Texts and byte strings written into text, memo, byte and BLOB columns: an 8-bit text and a wide one
// go into each other's kinds by their characters (the code page <-> UTF-16), whichever statement writes
// them and through the fields; byte strings go in as their bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Cp1250.h"
#include "Mrvsqlcursorcommand.h"
#include "Mrvsqlquery.h"
#include "Scripttest.h"
#include "Storedvalues.h"

namespace {

// The engine's stored form of a value as StoredValues shows it: base kind, then the bytes in hex.
std::string StoredForm(TMRVBaseFieldType kind, const std::string &bytes) {
    // Prints the kind as its decimal number, a colon, then two lower-case hex digits for each
    // byte, so the bytes 05 06 07 end in ":050607". The loop variable is unsigned because a
    // negative char would widen to an int and print as ffffff.. instead of two digits.
    std::string form = std::to_string(kind) + ":";
    for (unsigned char c : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", c);
        form += hex;
    }
    return form;
}

// Copies the code units in memory order, two bytes each and without a terminator, so four
// characters of this kind give eight bytes. It relies on a WideString unit being two bytes wide.
std::string Utf16Bytes(const WideString &text) {
    return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

// A text with letters the code page holds beyond ASCII: 8-bit and UTF-16 forms differ in more than width.
const AnsiString Word = "tűrő"_a;

// Holds what the tests share: statements run through the base class, Stored shows the raw stored
// value of a row, and Select shows what SQL makes of it. Tests often check both, since right bytes
// with a wrong comparison, or the reverse, would pass one check alone.
class TextByteWritesTest : public ScriptTest {
protected:
    // Reads the rows from the result table of the last command that Open left in the processor.
    // The cast is to a reference, so a last command that is no cursor command throws instead of
    // handing back a null table.
    TRows Select(const std::string &text) {
        Open(AnsiString(text));
        return Read(*dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable());
    }
    static std::string Stored(const std::string &table, Integer id) { return StoredValues(table)[id]; }
    // The stored form a column of the kind holds for the word.
    static std::string WordIn(const std::string &type) {
        // WIDEMEMO is the one kind expected in UTF-16, where the four-letter word takes eight
        // bytes.
        if (type == "WIDEMEMO")
            return StoredForm(bftWideClob, Utf16Bytes(AnsiToWide(Word)));
        // MEMO and FORMATTEDMEMO share the base kind bftClob, so one expected form serves for
        // both; the word stands there as its four code page bytes.
        return StoredForm(type == "BLOB" ? bftBlob : bftClob, Word);
    }
};

// --- texts by their characters --------------------------------------------------------------------

TEST_F(TextByteWritesTest, AnEightBitMemoBesideAWideTextGoesBackIntoAMemoAsItsCharacters) {
    Run(AnsiString("CREATE TABLE s (id INTEGER, m MEMO, fm FORMATTEDMEMO, w WIDESTRING(10), wc WIDECHAR(5), "
                   "wm WIDEMEMO); INSERT INTO s VALUES (1, '" +
                   Word + "', '" + Word + "', 'x', 'y', 'z');" +
                   "CREATE TABLE d (id INTEGER, x MEMO); CREATE TABLE fd (id INTEGER, x FORMATTEDMEMO)"));
    // Two memo kinds, three wide kinds and three forms make 18 queries. In each form the memo
    // supplies the value: it is the first non-null argument, id is 1 and so above 0, and the UNION
    // ALL branch with id < 0 gives no row. The wide column can therefore affect only the type of
    // the result.
    for (const std::string memo : {"m", "fm"})
        for (const std::string wide : {"w", "wc", "wm"})
            for (const std::string &form :
                 {"COALESCE(" + memo + ", " + wide + ")",
                  "CASE WHEN id > 0 THEN " + memo + " ELSE " + wide + " END",
                  "x FROM (SELECT id, " + memo + " AS x FROM s UNION ALL SELECT id, " + wide +
                      " FROM s WHERE id < 0) D"}) {
                // The UNION ALL form already carries its own FROM and ends in ") D"; the other two
                // are bare expressions and get " FROM s" added.
                const std::string query = "SELECT id, " + form + (form.ends_with(") D") ? "" : " FROM s");
                SCOPED_TRACE(query);
                // Both targets are emptied first, so row 1 can only come from the query under
                // test.
                Run(AnsiString("DELETE FROM d; DELETE FROM fd; INSERT INTO d " + query + "; INSERT INTO fd " +
                               query));
                // Had the memo stayed in the wide type it shares with the other column, eight
                // UTF-16 bytes would stand here instead of four.
                EXPECT_EQ(Stored("d", 1), WordIn("MEMO"));
                EXPECT_EQ(Stored("fd", 1), WordIn("MEMO"));
                EXPECT_EQ(Select("SELECT id FROM d WHERE x = '" + std::string(Word) + "'"), (TRows{{"1"}}));
            }
}

TEST_F(TextByteWritesTest, AWideTextGoesIntoEveryMemoKindByItsCharactersAndItsOwnLength) {
    // The word fills WIDECHAR(4) exactly, so no padding comes into play, while WIDESTRING(10) has
    // room to spare: the stored value must have the length of the text and not of the column.
    Run(AnsiString(
        "CREATE TABLE s (id INTEGER, w WIDESTRING(10), wc WIDECHAR(4)); INSERT INTO s VALUES (1, '" + Word +
        "', '" + Word + "')"));
    for (const std::string type : {"MEMO", "FORMATTEDMEMO", "BLOB", "WIDEMEMO"}) {
        SCOPED_TRACE(type);
        Run(AnsiString("CREATE TABLE d (id INTEGER, x " + type + ")"));
        for (const std::string &value : {std::string("(SELECT w FROM s)"), std::string("(SELECT wc FROM s)"),
                                         "CAST('" + std::string(Word) + "' AS WIDESTRING(20))"}) {
            SCOPED_TRACE(value);
            // Three ways of writing are covered: row 1 by INSERT with VALUES, row 2 by an UPDATE
            // over a NULL, row 3 by INSERT with SELECT. Row 3 takes its text from w whatever the
            // current value expression is.
            Run(AnsiString("DELETE FROM d; INSERT INTO d VALUES (1, " + value +
                           "); INSERT INTO d VALUES (2, NULL);" + "UPDATE d SET x = " + value +
                           " WHERE id = 2; INSERT INTO d SELECT 3, w FROM s"));
            // A BLOB takes a wide text's UTF-16 bytes, as a record copy gives them.
            const std::string expected =
                type == "BLOB" ? StoredForm(bftBlob, Utf16Bytes(AnsiToWide(Word))) : WordIn(type);
            EXPECT_EQ(Stored("d", 1), expected);
            EXPECT_EQ(Stored("d", 2), expected);
            EXPECT_EQ(Stored("d", 3), expected);
            // The search by an 8-bit literal is asked of the memo kinds only, as the BLOB holds
            // the UTF-16 bytes here and not the literal's.
            if (type != "BLOB") {
                EXPECT_EQ(Select("SELECT id FROM d WHERE x = '" + std::string(Word) + "' ORDER BY id"),
                          (TRows{{"1"}, {"2"}, {"3"}}));
            }
        }
        // The next kind creates d again, so the table has to go at the end of each pass.
        Run("DROP TABLE d");
    }
}

TEST_F(TextByteWritesTest, AnEightBitTextGoesIntoAWideMemoAsUtf16AndANumberIntoAMemoAsItsText) {
    Run(AnsiString(
        "CREATE TABLE s (id INTEGER, v VARCHAR(10), c CHAR(4), m MEMO, fm FORMATTEDMEMO, n INTEGER);"
        "INSERT INTO s VALUES (1, '" +
        Word + "', '" + Word + "', '" + Word + "', '" + Word +
        "', 12345); CREATE TABLE d (id INTEGER, x WIDEMEMO)"));
    for (const std::string source : {"v", "c", "m", "fm"}) {
        SCOPED_TRACE(source);
        // The same source goes in by a subquery in VALUES (row 1), by INSERT with SELECT (row 2)
        // and by an UPDATE over a NULL (row 3).
        Run("DELETE FROM d; INSERT INTO d VALUES (1, (SELECT " + source +
            " FROM s)); INSERT INTO d SELECT 2, " + source +
            " FROM s; INSERT INTO d VALUES (3, NULL); UPDATE d SET x = (SELECT " + source +
            " FROM s) WHERE id = 3");
        for (Integer id : {1, 2, 3})
            EXPECT_EQ(Stored("d", id), WordIn("WIDEMEMO")) << id;
        // LENGTH has to count characters: the wide memo holds eight bytes for the word, yet the
        // answer is 4.
        EXPECT_EQ(Select("SELECT id, LENGTH(x) FROM d WHERE x = '" + std::string(Word) + "' ORDER BY id"),
                  (TRows{{"1", "4"}, {"2", "4"}, {"3", "4"}}));
    }
    // A number goes into a memo as the text it shows, whichever statement writes it.
    Run("CREATE TABLE m (id INTEGER, x MEMO); INSERT INTO m VALUES (1, 12345); INSERT INTO m SELECT 2, n "
        "FROM s;"
        "INSERT INTO m VALUES (3, NULL); UPDATE m SET x = (SELECT n FROM s) WHERE id = 3");
    // The stored form is the five digit characters, 3132333435 in hex, and not the binary integer.
    for (Integer id : {1, 2, 3})
        EXPECT_EQ(Stored("m", id), StoredForm(bftClob, "12345")) << id;
    EXPECT_EQ(Select("SELECT COUNT(*) FROM m WHERE x = '12345'"), (TRows{{"3"}}));
}

TEST_F(TextByteWritesTest, AMemoOrBlobFieldReadsAndWritesAWideTextByItsCharacters) {
    Run(AnsiString(
        "CREATE TABLE f (id INTEGER, m MEMO, fm FORMATTEDMEMO, b BLOB, wm WIDEMEMO); INSERT INTO f "
        "VALUES (1, '" +
        Word + "', '" + Word + "', NULL, '" + Word + "')"));
    // The BLOB was left NULL by the INSERT and gets the word through its field as 8-bit text; the
    // other three columns got theirs from the statement. All four must then read as the same wide
    // text.
    auto table = Opened("f");
    table->First();
    table->Edit();
    table->FieldByName("b")->SetAsString(Word);
    table->Post();
    for (const char *column : {"m", "fm", "b", "wm"})
        EXPECT_EQ(table->FieldByName(column)->AsWideString(), AnsiToWide(Word)) << column;
    // An odd count of characters comes back whole, and so does every character the code page holds.
    const WideString odd = AnsiToWide("árvíztűrő"_a);
    // The text has nine characters, so it takes nine bytes in the 8-bit kinds and 18 in the wide
    // memo. One Edit and Post pair covers all four fields, and the values are read back after the
    // Post.
    table->Edit();
    for (const char *column : {"m", "fm", "b", "wm"})
        table->FieldByName(column)->SetAsWideString(odd);
    table->Post();
    for (const char *column : {"m", "fm", "b", "wm"})
        EXPECT_EQ(table->FieldByName(column)->AsWideString(), odd) << column;
    // The 8-bit kinds hold the code page's bytes, the wide memo UTF-16; every one's text is the
    // characters.
    const AnsiString eightBit = "árvíztűrő"_a;
    for (const char *column : {"m", "fm", "b", "wm"})
        EXPECT_EQ(table->FieldByName(column)->AsString(), eightBit) << column;
    // AsString gives characters whatever the width, so only the raw bytes show that the wide memo
    // really holds UTF-16.
    const std::vector<Byte> wide = dynamic_cast<TBlobField *>(table->FieldByName("wm"))->GetBytes();
    EXPECT_EQ(AnsiString(wide.begin(), wide.end()), Utf16Bytes(odd));
    table->Close();
    // SQL compares the columns with each other as well: the row counts only if the memo equals the
    // literal, the formatted memo equals the memo, and the wide memo equals the 8-bit one.
    EXPECT_EQ(
        Select("SELECT COUNT(*) FROM f WHERE m = '" + std::string(eightBit) + "' AND fm = m AND wm = m"),
        (TRows{{"1"}}));
}

// A restructure moves a text between any two text and memo kinds by its characters, in the new
// kind's width: it reads back as the same characters and SQL `=` finds it.
TEST_F(TextByteWritesTest, ARestructureKeepsATextsCharactersBetweenEveryTextAndMemoKind) {
    // Six characters fill CHAR(6) and WIDECHAR(6) exactly, so padding cannot blur the comparison
    // and LENGTH must be 6 for every kind.
    const AnsiString text = "őűáé12"_a;
    const std::string kinds[] = {"CHAR(6)", "VARCHAR(10)", "WIDECHAR(6)",  "WIDESTRING(10)",
                                 "MEMO",    "WIDEMEMO",    "FORMATTEDMEMO"};
    // Seven kinds paired with each other, less the seven pairs of a kind with itself, make 42
    // restructures.
    for (const std::string &from : kinds)
        for (const std::string &into : kinds) {
            if (from == into)
                continue;
            SCOPED_TRACE(from + " into " + into);
            Run(AnsiString("CREATE TABLE r (id INTEGER, v " + from + "); INSERT INTO r VALUES (1, '" + text +
                           "')"));
            // An empty error text means the ALTER TABLE went through; the kinds in the trace name
            // the pair if it did not.
            EXPECT_EQ(ErrorTextOf([&] { Run(AnsiString("ALTER TABLE r MODIFY (v " + into + ")")); }), "");
            {
                // The table variable lives only in this block, so it is gone before the SELECT and
                // the DROP TABLE on the same table.
                auto table = Opened("r");
                table->First();
                EXPECT_EQ(table->FieldByName("v")->AsWideString(), AnsiToWide(text));
            }
            EXPECT_EQ(Select("SELECT id, LENGTH(v) FROM r WHERE v = '" + text + "'"), (TRows{{"1", "6"}}));
            Run("DROP TABLE r");
        }
}

// --- byte strings by their bytes ----------------------------------------------------------------

TEST_F(TextByteWritesTest, ByteStringsAreWrittenByEveryStatementAsTheirBytes) {
    Run("CREATE TABLE s (id INTEGER, b BYTES(4), vb VARBYTES(6)); INSERT INTO s VALUES (1, "
        "MIMETOBIN('AQIDBA=='), "
        "MIMETOBIN('BQYH'))");
    // Neither value contains a zero byte, so plain literals hold them whole. One fills BYTES(4)
    // exactly and the other is a byte shorter, which brings the padding into the test.
    const std::string four = "\x01\x02\x03\x04", three = "\x05\x06\x07";
    for (const std::string type : {"BYTES(4)", "VARBYTES(6)", "BLOB"}) {
        SCOPED_TRACE(type);
        Run("CREATE TABLE d (id INTEGER, x " + type + ")");
        for (const std::string source : {"b", "vb"}) {
            SCOPED_TRACE(source);
            // Rows 1 to 3 come from a subquery in VALUES, INSERT with SELECT and an UPDATE over a
            // NULL. Row 4 is then copied from row 1 of the same table, and the last UPDATE writes
            // each row's own value back, so a padding or count applied twice would show.
            Run("DELETE FROM d; INSERT INTO d VALUES (1, (SELECT " + source +
                " FROM s)); INSERT INTO d SELECT 2, " + source +
                " FROM s; INSERT INTO d VALUES (3, NULL); UPDATE d SET x = (SELECT " + source +
                " FROM s) WHERE id = 3; INSERT INTO d SELECT 4, x FROM d WHERE id = 1; UPDATE d SET x = x");
            // For the three-byte source the expected bytes are 05 06 07 00 in BYTES(4), 03 00 05
            // 06 07 in VARBYTES(6) with the low byte of the count first, and 05 06 07 in a BLOB.
            const std::string bytes = source == "b" ? four : three;
            const TMRVBaseFieldType kind = type == "BLOB"       ? bftBlob
                                           : type == "BYTES(4)" ? bftBytes
                                                                : bftVarBytes;
            // A BYTES value fills up with zero bytes; a VARBYTES value begins with its 16-bit count.
            const std::string expected =
                kind == bftBytes ? StoredForm(kind, (bytes + std::string(4, '\0')).substr(0, 4))
                : kind == bftVarBytes
                    ? StoredForm(kind, std::string{static_cast<char>(bytes.size()), '\0'} + bytes)
                    : StoredForm(kind, bytes);
            // Only as much of the stored form as the expected one is long gets compared, so what a
            // column stores after the value's own bytes is left open.
            for (Integer id : {1, 2, 3, 4})
                EXPECT_EQ(Stored("d", id).substr(0, expected.size()), expected) << id;
        }
        Run("DROP TABLE d");
    }
}

TEST_F(TextByteWritesTest, ByteStringsStandBesideOtherBinaryKindsAndMemos) {
    Run("CREATE TABLE s (id INTEGER, b BYTES(4), vb VARBYTES(6), bl BLOB, m MEMO); INSERT INTO s VALUES (1, "
        "MIMETOBIN('AQIDBA=='), MIMETOBIN('BQYH'), MIMETOBIN('CAk='), 'abc'); CREATE TABLE d (id INTEGER, x "
        "BLOB)");
    // As with the memos above, b supplies the value in all three forms and the other column can
    // only influence the common type. The nine queries pair a fixed byte string with a variable
    // one, a BLOB and a memo.
    for (const std::string other : {"vb", "bl", "m"})
        for (const std::string &form :
             {"COALESCE(b, " + other + ")", "CASE WHEN id > 0 THEN b ELSE " + other + " END",
              "x FROM (SELECT id, b AS x FROM s UNION ALL SELECT id, " + other + " FROM s WHERE id < 0) D"}) {
            const std::string query = "SELECT id, " + form + (form.ends_with(") D") ? "" : " FROM s");
            SCOPED_TRACE(query);
            EXPECT_EQ(ErrorTextOf([&] { Run(AnsiString("DELETE FROM d; INSERT INTO d " + query)); }), "");
            // The BLOB must hold just the four bytes, with no count before them and no padding
            // after, even where the other column is a memo.
            EXPECT_EQ(Stored("d", 1), StoredForm(bftBlob, "\x01\x02\x03\x04"));
        }
}

} // namespace

namespace {

// A memo written into a BLOB is its bytes, without a terminator, whichever statement writes it.
TEST_F(TextByteWritesTest, AMemoGoesIntoABlobAsItsBytesByEveryStatement) {
    Run(AnsiString("CREATE TABLE t (id INTEGER, m MEMO, b BLOB); INSERT INTO t VALUES (1, '" + Word +
                   "', NULL), (2, '" + Word + "', NULL), (3, '" + Word + "', NULL);" +
                   "CREATE TABLE d (id INTEGER, b BLOB)"));
    // Three ways of writing: a column copied within its own row, a subquery reading another row of
    // the same table, and INSERT with SELECT into a second table. Row 3 is left out of all of
    // them.
    Run("UPDATE t SET b = m WHERE id = 1");
    Run("UPDATE t SET b = (SELECT m FROM t WHERE id = 1) WHERE id = 2");
    Run("INSERT INTO d SELECT id, m FROM t WHERE id = 1");
    const std::string bytes = StoredForm(bftBlob, Word);
    EXPECT_EQ(Stored("d", 1), bytes);
    TMRVTable t;
    t.SetDatabaseName("sqldb");
    t.SetTableName("t");
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        // No statement has written the BLOB of row 3, so it is still NULL and has no bytes to
        // compare.
        if (t.Fields()[0]->AsInteger() == 3)
            continue;
        // The whole vector is compared, length included, so a terminator copied along with the
        // memo would show as a fifth byte.
        const std::vector<Byte> stored = dynamic_cast<TBlobField *>(t.FieldByName("b"))->GetBytes();
        EXPECT_EQ(std::string(stored.begin(), stored.end()), std::string(Word)) << t.Fields()[0]->AsInteger();
    }
}

} // namespace

namespace {

// A BYTES or VARBYTES parameter assigned from a field's value is that value's bytes.
TEST_F(TextByteWritesTest, AByteStringParameterTakesAFieldsValue) {
    Run(AnsiString("CREATE TABLE s (id INTEGER, b BYTES(4), v VARBYTES(8)); INSERT INTO s VALUES (1, "
                   "MIMETOBIN('AQD/Ag=='), MIMETOBIN('AAGq')); CREATE TABLE d (id INTEGER, b BYTES(4), "
                   "v VARBYTES(8))"));
    auto s = Opened("s");
    TMRVQuery query;
    query.SetDatabaseName("sqldb");
    // The text is set before the parameters are looked up by name, and both are assigned before
    // ExecSQL. The loop below builds the names pb and pv from the names of the source columns.
    query.SQL().SetText("INSERT INTO d VALUES (1, :pb, :pv)");
    for (const char *name : {"b", "v"})
        query.ParamByName("p" + AnsiString(name))
            ->AssignFieldValue(*s->FieldByName(name), s->FieldByName(name)->Value());
    query.ExecSQL();
    s->Close();
    TMRVTable d;
    d.SetDatabaseName("sqldb");
    d.SetTableName("d");
    d.Open();
    // The lengths are given because the values contain zero bytes: from the bare literal a
    // std::string would stop after one byte here and be empty for v. A parameter passed on as
    // zero-terminated text would lose the same bytes.
    EXPECT_EQ(d.FieldByName("b")->AsString(), std::string("\x01\x00\xff\x02", 4));
    EXPECT_EQ(d.FieldByName("v")->AsString(), std::string("\x00\x01\xaa", 3));
}

} // namespace
