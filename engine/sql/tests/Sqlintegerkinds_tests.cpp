// Integer kinds through statements: arithmetic and negation give the exact number or refuse it,
// a result column of two integer kinds shows both kinds' values, the query component's parameters
// take the values they are given, and a point query through a non-unique index on an
// autoincrement column finds every row holding the value.
#include <gtest/gtest.h>

#include "Integerkinds.h"
#include "Mrvsqlcursorcommand.h"
#include "Mrvsqlinsert.h"
#include "Mrvsqlquery.h"
#include "Scripttest.h"

namespace {

class IntegerKindsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        Run("CREATE TABLE w (id INTEGER, s8 SHORTINT, s16 SMALLINT, s32 INTEGER, big LARGEINT, u8 BYTE, "
            "u16 WORD, u32 TOLVANOR, f FLOAT, m CURRENCY)");
        Run("INSERT INTO w VALUES (1, 5, -1, 100, 0, 100, 5, 4121390486, 5, 5), "
            "(2, -128, -32768, -2147483648, -9223372036854775808, 0, 65535, 0, -16, -16), "
            "(3, 127, 32767, 2147483647, 9223372036854775807, 255, 0, 4294967295, 0, 0)");
    }
    TRows Select(const AnsiString &text) {
        Open(text);
        auto *query = dynamic_cast<TMRVSQLCursorCommand *>(Processor.LastCommand());
        return query != nullptr ? Read(*query->GetResultTable()) : TRows{};
    }
    TRows Column(const AnsiString &column) { return Select("SELECT " + column + " FROM w ORDER BY id"); }
};

TEST_F(IntegerKindsTest, SubtractionIsExactInEveryPairOfKinds) {
    EXPECT_EQ(Select("SELECT s32 - u8, s8 - u16, u8 - s32, 0 - u16, u16 - 10 FROM w WHERE id = 1"),
              (TRows{{"0", "0", "0", "-5", "-5"}}));
    EXPECT_EQ(Run("UPDATE w SET big = s32 - u8 WHERE id = 1"), 1);
    EXPECT_EQ(Select("SELECT big FROM w WHERE id = 1"), (TRows{{"0"}}));
}

// A whole number read where it lies gives what the general conversion gives, at every edge of
// every kind.
TEST(WholeNumberOfValue, GivesTheGeneralConversionsNumberInEveryKind) {
    const std::vector<Int64> edges = {
        0,     1,      -1,     127,   128,   -128,       -129,       255,         256,         32767,
        32768, -32768, -32769, 65535, 65536, 2147483647, 2147483648, -2147483648, -2147483649, 4294967295LL};
    for (const TIntegerKind &kind : IntegerKinds)
        for (Int64 v : edges) {
            if (v < kind.Low || v > kind.High)
                continue;
            TMRVSQLParam value;
            kind.Set(value, v);
            ASSERT_EQ(value.GetDataType(), kind.Base);
            EXPECT_EQ(WholeNumberOfValue(value), value.GetDataAsSignedInt64()) << kind.Name << " " << v;
            EXPECT_EQ(WholeNumberOfValue(value), v) << kind.Name;
        }
}

// Every kind's column stored into the whole-number columns of other widths: the value, or the
// narrower column's refusal.
TEST_F(IntegerKindsTest, EveryKindIsStoredIntoWiderAndNarrowerColumns) {
    for (const char *source : {"s8", "s16", "s32", "big", "u8", "u16", "u32"}) {
        const AnsiString column(source);
        EXPECT_EQ(Run("UPDATE w SET big = " + column), 3) << source;
        EXPECT_EQ(Column("big"), Column(column)) << source;
    }
    EXPECT_EQ(Run("UPDATE w SET s32 = u16, s16 = u8"), 3);
    EXPECT_EQ(Column("s32"), Column("u16"));
    EXPECT_EQ(Column("s16"), Column("u8"));
    // (A refused statement is tried again for a while: one case stands for the refusals.)
    EXPECT_ANY_THROW(Run("UPDATE w SET s32 = u32 WHERE id = 3"));
    EXPECT_EQ(Column("s32"), Column("u16"));
}

TEST_F(IntegerKindsTest, NegationAndAbsRefuseWhatTheirKindCannotHold) {
    EXPECT_EQ(Select("SELECT -s8, -s16, -s32, -big, ABS(s16), -u16 FROM w WHERE id = 3"),
              (TRows{{"-127", "-32767", "-2147483647", "-9223372036854775807", "32767", "0"}}));
    for (const char *text :
         {"SELECT -s8 FROM w WHERE id = 2", "SELECT ABS(s8) FROM w WHERE id = 2",
          "SELECT -s16 FROM w WHERE id = 2", "SELECT ABS(s32) FROM w WHERE id = 2",
          "SELECT -big FROM w WHERE id = 2", "SELECT ABS(big) FROM w WHERE id = 2",
          "SELECT -u16 FROM w WHERE id = 1", "SELECT -u32 FROM w WHERE id = 1",
          "SELECT s32 / -1 FROM w WHERE id = 2", "SELECT s8 / CAST(-1 AS SHORTINT) FROM w WHERE id = 2"})
        EXPECT_EQ(ErrorCodeOf([&] { Select(text); }), 30543) << text;
    // The refused value changes nothing.
    EXPECT_EQ(ErrorCodeOf([&] { Run("UPDATE w SET u16 = -u16"); }), 30543);
    EXPECT_EQ(Column("u16"), (TRows{{"5"}, {"65535"}, {"0"}}));
}

TEST_F(IntegerKindsTest, AResultColumnOfTwoIntegerKindsHoldsBoth) {
    EXPECT_EQ(Sorted(Select("SELECT s16 FROM w UNION SELECT u16 FROM w")),
              Sorted({{"-1"}, {"-32768"}, {"32767"}, {"5"}, {"65535"}, {"0"}}));
    EXPECT_EQ(Sorted(Select("SELECT s8 FROM w UNION ALL SELECT u32 FROM w")),
              Sorted({{"5"}, {"-128"}, {"127"}, {"4121390486"}, {"0"}, {"4294967295"}}));
    EXPECT_EQ(Sorted(Select("SELECT u16 FROM w EXCEPT SELECT s16 FROM w")),
              Sorted({{"5"}, {"65535"}, {"0"}}));
    // The left kind stays where it holds the right one's values.
    EXPECT_EQ(Sorted(Select("SELECT s32 FROM w WHERE id = 1 UNION SELECT u16 FROM w")),
              Sorted({{"100"}, {"5"}, {"65535"}, {"0"}}));
    EXPECT_EQ(Column("CASE WHEN id = 1 THEN s16 ELSE u16 END"), (TRows{{"-1"}, {"65535"}, {"0"}}));
    EXPECT_EQ(Column("COALESCE(s16, u16)"), (TRows{{"-1"}, {"-32768"}, {"32767"}}));
    EXPECT_EQ(Column("COALESCE(u8, s8)"), (TRows{{"100"}, {"0"}, {"255"}}));
    Run("CREATE TABLE c (v INTEGER)");
    EXPECT_EQ(Run("INSERT INTO c SELECT v FROM (SELECT s16 AS v FROM w UNION SELECT u16 FROM w) U"), 6);
    EXPECT_EQ(Sorted(Rows("c")), Sorted({{"-1"}, {"-32768"}, {"32767"}, {"5"}, {"65535"}, {"0"}}));
}

TEST_F(IntegerKindsTest, APointQueryOnAnAutoincrementColumnFindsEveryRowHoldingTheValue) {
    for (const char *kind : {"AUTOINC", "AUTOINCSHORTINT", "AUTOINCSMALLINT", "AUTOINCLARGEINT",
                             "AUTOINCBYTE", "AUTOINCWORD", "AUTOINCTOLVANOR"}) {
        SCOPED_TRACE(kind);
        Run(AnsiString("CREATE TABLE ft (id INTEGER, ai ") + kind + ")");
        Run("CREATE INDEX ft_ai ON ft (ai)");
        Run("INSERT INTO ft (id) VALUES (1), (2), (3), (4)");
        EXPECT_EQ(Run("UPDATE ft SET ai = 2 WHERE id = 4"), 1);
        EXPECT_EQ(Sorted(Select("SELECT id FROM ft WHERE ai = 2")), Sorted({{"2"}, {"4"}}));
        EXPECT_EQ(Select("SELECT COUNT(*) FROM ft WHERE ai = 2"), (TRows{{"2"}}));
        EXPECT_EQ(Run("DELETE FROM ft WHERE ai = 2"), 2);
        Run("DROP TABLE ft");
    }
}

// The query component over w: its parameter p is given variants of several kinds, and each run either
// prepares the statement afresh or runs the one kept prepared.
class IntegerParameterKindsTest : public IntegerKindsTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        IntegerKindsTest::SetUp();
        Query.SetDatabaseName("sqldb");
    }
    void TearDown() override {
        Query.Disconnect();
        IntegerKindsTest::TearDown();
    }
    bool Kept() const { return GetParam(); }
    // A new text, whose parameter takes its type from its next value.
    void SetSQL(const AnsiString &text) {
        Query.Disconnect();
        Query.SQL().SetText(text);
        Query.ParamByName("p")->SetDataType(ftUnknown);
        Query.ParamByName("p")->Clear();
        if (Kept())
            Query.Prepare();
    }
    TParam &P() { return *Query.ParamByName("p"); }
    TRows Ids() {
        if (!Kept())
            Query.UnPrepare();
        Query.Open();
        TRows rows = Sorted(Read(Query));
        Query.Close();
        return rows;
    }
    TMRVQuery Query;
};

TEST_P(IntegerParameterKindsTest, UnsignedVariantsAreTakenByTheirValue) {
    SetSQL("SELECT id FROM w WHERE s32 = :p");
    P().SetValue(Variant(static_cast<Cardinal>(2147483648u)));
    EXPECT_EQ(Ids(), TRows{});
    P().SetValue(Variant(static_cast<Cardinal>(2147483647u)));
    EXPECT_EQ(Ids(), (TRows{{"3"}}));
    SetSQL("SELECT id FROM w WHERE u32 = :p");
    P().SetValue(Variant(static_cast<Cardinal>(4121390486u)));
    EXPECT_EQ(Ids(), (TRows{{"1"}}));
    SetSQL("SELECT id FROM w WHERE big >= :p");
    P().SetValue(Variant(static_cast<UInt64>(9223372036854775807ull)));
    EXPECT_EQ(Ids(), (TRows{{"3"}}));
    P().SetValue(Variant(static_cast<UInt64>(1ull << 63)));
    EXPECT_EQ(ErrorCodeOf([&] { Ids(); }), 30543);
    SetSQL("SELECT id FROM w WHERE u32 = :p");
    P().SetValue(Variant(static_cast<UInt64>(4294967295ull)));
    EXPECT_EQ(Ids(), (TRows{{"3"}}));
    // A DELETE with a TOLVANOR value beyond INTEGER deletes nothing of the INTEGER column.
    SetSQL("DELETE FROM w WHERE s32 = :p");
    P().SetValue(Variant(static_cast<Cardinal>(2147483648u)));
    if (!Kept())
        Query.UnPrepare();
    Query.ExecSQL();
    EXPECT_EQ(Query.GetRowsAffected(), 0);
    EXPECT_EQ(Column("id"), (TRows{{"1"}, {"2"}, {"3"}}));
}

TEST_P(IntegerParameterKindsTest, AValueBeyondTheParametersFirstTypeIsRefused) {
    for (const char *column : {"s8", "u16", "f", "m"}) {
        SCOPED_TRACE(column);
        SetSQL(AnsiString("SELECT id FROM w WHERE ") + column + " = :p");
        P().SetAsInteger(1);
        // The parameter keeps INTEGER: 4294967301 would keep its low bits, 5, and 5.5 would be 5.
        P().SetValue(Variant(static_cast<Int64>(4294967301LL)));
        EXPECT_EQ(ErrorCodeOf([&] { Ids(); }), 30549);
        P().SetValue(Variant(5.5));
        EXPECT_EQ(ErrorCodeOf([&] { Ids(); }), 30549);
        P().SetValue(Variant(static_cast<Int64>(5)));
        EXPECT_EQ(Ids(), (TRows{{"1"}}));
    }
    // A WORD parameter given a SHORTINT -16 would look for 65520.
    SetSQL("SELECT id FROM w WHERE f = :p");
    P().SetValue(Variant(static_cast<Word>(3)));
    P().SetValue(Variant(static_cast<Shortint>(-16)));
    EXPECT_EQ(ErrorCodeOf([&] { Ids(); }), 30549);
    P().SetValue(Variant(static_cast<Shortint>(5)));
    EXPECT_EQ(Ids(), (TRows{{"1"}}));
}

INSTANTIATE_TEST_SUITE_P(FreshAndKept, IntegerParameterKindsTest, ::testing::Bool());

} // namespace
