// Non-unique indexes on columns of every key kind, the autoincrement kinds among them, over values
// held twice or more: point queries, ranges, IN lists, counts and kept statements with parameters give
// the rows of an index-free copy. On disk, in memory, and on a multi-user file whose duplicates a
// second process wrote.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"

namespace {

// Fills one table with few distinct values, indexes it on each key column and checks that its
// answers equal those of an unindexed copy. The fixture's parameter picks the storage, and T()
// gives the table names that go with it. The test builds and updates k first and copies it to p
// afterwards, so both hold the same rows whatever was drawn. It then compares sorted rows from two
// sources: texts prepared anew on the fixture's processor, and a kept statement whose parameter
// changes between runs.
enum class TMode { Disk, Memory, MultiUser };

// Every autoincrement kind, every plain integer kind, a text and a float.
const std::vector<std::pair<std::string, std::string>> KeyColumns = {
    {"a0", "AUTOINC"},     {"a1", "AUTOINCSHORTINT"}, {"a2", "AUTOINCSMALLINT"}, {"a3", "AUTOINCLARGEINT"},
    {"a4", "AUTOINCBYTE"}, {"a5", "AUTOINCWORD"},     {"a6", "AUTOINCTOLVANOR"}, {"c0", "SHORTINT"},
    {"c1", "SMALLINT"},    {"c2", "INTEGER"},         {"c3", "LARGEINT"},        {"c4", "BYTE"},
    {"c5", "WORD"},        {"c6", "TOLVANOR"},        {"s", "VARCHAR(4)"},       {"f", "FLOAT"},
};

class KeyKindIndexTest : public ScriptTest, public ::testing::WithParamInterface<TMode> {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        if (GetParam() == TMode::MultiUser)
            ReopenMultiUser();
    }
    void TearDown() override {
        if (GetParam() == TMode::Memory)
            for (const char *name : {"k", "p"})
                Run(AnsiString("DROP TABLE MEMORY ") + name);
        ScriptTest::TearDown();
    }
    std::string T(const std::string &name) const {
        return GetParam() == TMode::Memory ? "MEMORY " + name : name;
    }
    // The search goes on behind the inserted text, so a replacement that contains from is not
    // replaced again. from must not be empty: it would be found at every position and the loop
    // would not end.
    static std::string Replace(std::string text, const std::string &from, const std::string &to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    }
    static TRows Rows(TMRVLocalSQLProcessor &processor, const std::string &text) {
        processor.PrepareStatement(AnsiString(text));
        processor.OpenQuery();
        return Sorted(Read(*dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand()).GetResultTable()));
    }
};

// A value of the column: few of them, so that rows share them; below 0 only where the column holds it
// (a condition may look for any).
std::string KeyValue(std::mt19937 &random, const std::string &column, bool forRow) {
    // v lies in -2 .. 12. For the text column -2 gives 'a' and 12 gives 14 % 6 = 2, so 'c': six
    // letters in all, quoted as SQL literals.
    const int v = std::uniform_int_distribution<int>(-2, 12)(random);
    if (column == "s")
        return "'" + std::string(1, static_cast<char>('a' + (v + 2) % 6)) + "'";
    const bool holdsNegatives =
        column == "f" || column == "c0" || column == "c1" || column == "c2" || column == "c3";
    // Rows get 0 for -2 and -1 in c4, c5 and c6, so 0 is drawn there three times as often as
    // another value.
    return v < 0 && forRow && !holdsNegatives ? "0" : std::to_string(v);
}

TEST_P(KeyKindIndexTest, DuplicatesThroughNonUniqueIndexesGiveTheRowsOfTheCopy) {
    std::mt19937 random(20261216);
    std::string columns = "(id INTEGER";
    for (const auto &[name, type] : KeyColumns)
        columns += ", " + name + " " + type;
    columns += ")";
    Run(AnsiString("CREATE TABLE " + T("k") + " " + columns));
    Run(AnsiString("CREATE TABLE " + T("p") + " " + columns));
    for (const auto &[name, type] : KeyColumns)
        Run(AnsiString("CREATE INDEX k_" + name + " ON " + T("k") + " (" + name + ")"));
    // The autoincrement columns count 1 .. 30; the others take few values, each many times.
    std::string rows;
    for (int id = 1; id <= 30; ++id) {
        rows += (id > 1 ? ", (" : "(") + std::to_string(id);
        for (const auto &[name, type] : KeyColumns)
            if (name[0] != 'a')
                rows += ", " + KeyValue(random, name, true);
        rows += ")";
    }
    std::string plain;
    // The same filter and order as for the values above, so that each name meets its value; the
    // columns left out are numbered by the engine.
    for (const auto &[name, type] : KeyColumns)
        if (name[0] != 'a')
            plain += ", " + name;
    Run(AnsiString("INSERT INTO " + T("k") + " (id" + plain + ") VALUES " + rows));
    // Updates give the autoincrement columns values that other rows hold.
    std::string updates;
    // u % 7 goes through the seven autoincrement columns, which must stand first in KeyColumns: a0
    // .. a4 get two updates, a5 and a6 one. Setting a0 to 5 where id is 20, for example, puts row
    // 5's number in row 20 as well.
    for (int u = 0; u < 12; ++u) {
        const std::string &column = KeyColumns[static_cast<std::size_t>(u % 7)].first;
        updates += (u ? "; " : "") + std::string("UPDATE ") + T("k") + " SET " + column + " = " +
                   std::to_string(std::uniform_int_distribution<int>(1, 12)(random)) +
                   " WHERE id = " + std::to_string(std::uniform_int_distribution<int>(1, 30)(random));
    }
    // ASSERT leaves the test when the other process fails: without its updates the autoincrement
    // columns would hold no duplicates.
    if (GetParam() == TMode::MultiUser)
        ASSERT_TRUE(RunInAnotherProcess(Db->DatabaseFileName(), AnsiString(updates)));
    else
        Run(AnsiString(updates));
    // Copied after the updates, so that p has the duplicates too. SELECT * fits because one column
    // list created both tables.
    Run(AnsiString("INSERT INTO " + T("p") + " SELECT * FROM " + T("k")));

    // A processor of its own, because Processor prepares other texts between the runs and would
    // lose the kept statement.
    TMRVLocalSQLProcessor kept{&Owner};
    int failures = 0;
    // Twenty texts for each form of condition. The failure limit is looked at only between texts,
    // so a text that has begun is compared to its end.
    for (int text = 0; text < 80 && failures < 5; ++text) {
        const std::string &column =
            KeyColumns[std::uniform_int_distribution<std::size_t>(0, KeyColumns.size() - 1)(random)].first;
        const std::string a = KeyValue(random, column, false), b = KeyValue(random, column, false);
        std::string condition;
        switch (text % 4) {
        case 0:
            condition = column + " = " + a;
            break;
        // When a and b are equal the list names one value twice, and its rows must still be given
        // and counted once.
        case 1:
            condition = column + " IN (" + a + ", " + b + ")";
            break;
        // a may exceed b, as in c2 >= 7 AND c2 <= 3; both tables must then give no row and a count
        // of 0.
        case 2:
            condition = column + " >= " + a + " AND " + column + " <= " + b;
            break;
        default:
            condition = a + " = " + column;
        }
        for (const char *select : {"SELECT id FROM {t} WHERE ", "SELECT COUNT(*) FROM {t} WHERE "}) {
            const std::string statement = std::string(select) + condition;
            const TRows indexed = Rows(Processor, Replace(statement, "{t}", T("k")));
            const TRows copy = Rows(Processor, Replace(statement, "{t}", T("p")));
            if (indexed != copy) {
                ADD_FAILURE() << statement << "\n index: " << ::testing::PrintToString(indexed)
                              << "\n copy:  " << ::testing::PrintToString(copy);
                ++failures;
            }
        }
        // A kept point query given the value as a parameter, run again with others.
        kept.Params.Clear();
        // The list is emptied for each text, so the one parameter stands at index 0, where the
        // runs below fetch it.
        kept.Params.AddCreated().Name = "v";
        kept.PrepareStatement(AnsiString("SELECT id FROM " + T("k") + " WHERE " + column + " = :v"));
        for (int run = 0; run < 3; ++run) {
            TMRVSQLParam &v = kept.Params.GetValue(0);
            v.Clear(bftUnknown);
            const std::string value = run == 0 ? a : KeyValue(random, column, false);
            // KeyValue gives SQL literals, so a string parameter loses its quotes: 'c' is passed
            // as c. The float column is given an integer.
            if (column == "s")
                v.SetDataAsString(AnsiString(value.substr(1, value.size() - 2)));
            else
                v.SetDataAsSignedInt64(std::stoll(value));
            kept.OpenQuery();
            const TRows indexed =
                Sorted(Read(*dynamic_cast<TMRVSQLCursorCommand &>(*kept.LastCommand()).GetResultTable()));
            const TRows copy =
                Rows(Processor, "SELECT id FROM " + T("p") + " WHERE " + column + " = " + value);
            if (indexed != copy) {
                ADD_FAILURE() << column << " = " << value << ", kept run " << run + 1
                              << "\n index: " << ::testing::PrintToString(indexed)
                              << "\n copy:  " << ::testing::PrintToString(copy);
                ++failures;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, KeyKindIndexTest,
                         ::testing::Values(TMode::Disk, TMode::Memory, TMode::MultiUser));

} // namespace
