// Joins of two tables on one integer column, which pair their rows in memory: the same rows in the
// same order as the merge of the inputs in key order (nulls never paired, equal keys in their index's
// order), through an index of the inner table or without one, and when the index goes between runs.

#include <random>
#include <string>
#include <tuple>

#include "Mrvsqlcursorcommand.h"
#include "Mrvsqlprocessor.h"
#include "Selecttest.h"

namespace {

class SelectJoinPaired : public SelectTest {
protected:
    void SetUp() override {
        SelectTest::SetUp();
        CreateTable(
            "o", {{"id", ftInteger}, {"k", ftInteger}},
            {{"1", "3"}, {"2", N()}, {"3", "1"}, {"4", "3"}, {"5", "2"}, {"6", N()}, {"7", "1"}, {"8", "9"}});
        // Twenty further rows that pair with nothing make the inner table large beside a filtered outer one.
        TRows inner{{"1", "10"}, {N(), "20"}, {"3", "30"}, {"3", "31"}, {"5", "50"}, {"1", "11"}};
        for (int k = 100; k < 120; ++k)
            inner.push_back({std::to_string(k).c_str(), "0"});
        CreateTable("i", {{"k", ftInteger}, {"y", ftInteger}}, inner);
        SetIndex(true);
    }
    void SetIndex(bool present) {
        TMRVTable table;
        table.SetDatabaseName("sqldb");
        table.SetTableName("i");
        if (present)
            table.AddIndex("ik", "k");
        else
            table.DeleteIndex("ik");
    }
};

TEST_F(SelectJoinPaired, RepeatedAndNullKeysPairInTheMergesOrder) {
    struct TCase {
        const char *Sql;
        TRows Expected;
    } cases[] = {
        // Both tables whole; the smaller one (o) drives.
        {"SELECT o.id, i.y FROM o JOIN i ON o.k = i.k",
         {{"3", "10"},
          {"3", "11"},
          {"7", "10"},
          {"7", "11"},
          {"1", "30"},
          {"1", "31"},
          {"4", "30"},
          {"4", "31"}}},
        // A filtered outer table beside the inner one read through its index up to the outer keys.
        {"SELECT o.id, i.y FROM o JOIN i ON o.k = i.k WHERE o.id < 5",
         {{"3", "10"}, {"3", "11"}, {"1", "30"}, {"1", "31"}, {"4", "30"}, {"4", "31"}}},
        {"SELECT i.y, o.id FROM i JOIN o ON i.k = o.k WHERE o.id > 6", {{"10", "7"}, {"11", "7"}}},
        // Outer joins keep each row without partner once, nulls first.
        {"SELECT o.id, i.y FROM o LEFT JOIN i ON o.k = i.k",
         {{"2", N()},
          {"6", N()},
          {"3", "10"},
          {"3", "11"},
          {"7", "10"},
          {"7", "11"},
          {"5", N()},
          {"1", "30"},
          {"1", "31"},
          {"4", "30"},
          {"4", "31"},
          {"8", N()}}},
        {"SELECT o.id, i.y FROM o RIGHT JOIN i ON o.k = i.k WHERE i.y > 0",
         {{N(), "20"},
          {"3", "10"},
          {"7", "10"},
          {"3", "11"},
          {"7", "11"},
          {"1", "30"},
          {"4", "30"},
          {"1", "31"},
          {"4", "31"},
          {N(), "50"}}},
        {"SELECT o.id, i.y FROM o LEFT JOIN i ON o.k = i.k WHERE o.id IN (2, 5, 8)",
         {{"2", N()}, {"5", N()}, {"8", N()}}},
        // A WHERE over both tables reads the paired rows through their tables.
        {"SELECT o.id, i.y FROM o JOIN i ON o.k = i.k WHERE o.id + i.y > 34", {{"4", "31"}}},
        // A WHERE on the inner table's indexed join column makes it the driving input.
        {"SELECT o.id, i.y FROM o JOIN i ON o.k = i.k WHERE i.k < 3",
         {{"3", "10"}, {"7", "10"}, {"3", "11"}, {"7", "11"}}},
        {"SELECT o.id, i.y FROM o JOIN i ON o.k = i.k WHERE i.k >= 3 AND i.k < 100",
         {{"1", "30"}, {"4", "30"}, {"1", "31"}, {"4", "31"}}},
        {"SELECT o.id, i.y FROM o JOIN i ON o.k = i.k WHERE i.y < 31",
         {{"3", "10"}, {"3", "11"}, {"7", "10"}, {"7", "11"}, {"1", "30"}, {"4", "30"}}},
        {"SELECT o.id, i.y FROM o LEFT JOIN i ON o.k = i.k WHERE o.k > 2",
         {{"1", "30"}, {"1", "31"}, {"4", "30"}, {"4", "31"}, {"8", N()}}},
        {"SELECT o.id, i.y FROM i JOIN o ON o.k = i.k WHERE i.k = 1",
         {{"3", "10"}, {"7", "10"}, {"3", "11"}, {"7", "11"}}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(Rows(c.Sql), c.Expected) << c.Sql;
}

// A filtered outer table of few keys finds the inner rows of each key through the inner table's
// index (a primary key, or one of repeated keys; restricted by a filter of its own or not): over
// random ranges, null and repeated keys, every join kind gives the rows of a nested loop over the
// outer rows in key order (nulls first), each with the inner rows of its key in the order they were
// added.
TEST_F(SelectJoinPaired, KeyLookupsGiveTheRowsOfANestedLoopInKeyOrder) {
    std::mt19937 random(20261215);
    struct TPair {
        int Key; // -1: null
        unsigned Value;
    };
    auto cell = [](long value) { return value < 0 ? N() : TCell(AnsiString(std::to_string(value))); };
    std::vector<TPair> outerKeys, innerRows, uniqueRows;
    std::vector<unsigned> outerDates;
    TRows outer, inner, unique;
    for (unsigned id = 0; id < 150; ++id) {
        outerKeys.push_back({random() % 8 == 0 ? -1 : static_cast<int>(random() % 70), id});
        outerDates.push_back(random() % 100);
        outer.push_back({cell(id), cell(outerKeys.back().Key), cell(outerDates.back())});
    }
    for (unsigned n = 0; n < 300; ++n) {
        innerRows.push_back({random() % 10 == 0 ? -1 : static_cast<int>(random() % 90), n});
        inner.push_back({cell(innerRows.back().Key), cell(n)});
    }
    for (int k = 0; k < 90; ++k)
        if (random() % 3 != 0) {
            uniqueRows.push_back({k, static_cast<unsigned>(random() % 50)});
            unique.push_back({cell(k), cell(uniqueRows.back().Value)});
        }
    CreateTable("ro", {{"id", ftInteger}, {"k", ftInteger}, {"d", ftInteger}}, outer);
    CreateTable("ri", {{"k", ftInteger}, {"y", ftInteger}}, inner);
    CreateTable("ru", {{"k", ftInteger}, {"y", ftInteger}}, unique);
    for (const auto &[table, index, column, options] :
         {std::tuple{"ro", "rod", "d", TIndexOptions{}}, std::tuple{"ri", "rik", "k", TIndexOptions{}},
          std::tuple{"ru", "ruk", "k", TIndexOptions{ixPrimary}}}) {
        TMRVTable indexed;
        indexed.SetDatabaseName("sqldb");
        indexed.SetTableName(table);
        indexed.AddIndex(index, column, options);
    }
    enum TKind { Inner, Left, Right };
    for (int run = 0; run < 80; ++run) {
        const auto kind = static_cast<TKind>(random() % 3);
        const bool uniqueInner = random() % 2 != 0;
        const unsigned low = random() % 100, high = low + random() % 12;
        // A filter of the inner table's own (its view restricted) only where it cannot drop outer rows.
        const int minimum = kind == Inner && random() % 3 == 0 ? static_cast<int>(random() % 40) : -1;
        const std::string table = uniqueInner ? "ru" : "ri";
        std::string text = kind == Inner ? "SELECT o.id, j.k, j.y FROM ro o JOIN " + table + " j ON o.k = j.k"
                           : kind == Left
                               ? "SELECT o.id, j.k, j.y FROM ro o LEFT JOIN " + table + " j ON o.k = j.k"
                               : "SELECT o.id, j.k, j.y FROM " + table + " j RIGHT JOIN ro o ON j.k = o.k";
        text += " WHERE o.d BETWEEN " + std::to_string(low) + " AND " + std::to_string(high);
        if (minimum >= 0)
            text += " AND j.y > " + std::to_string(minimum);

        std::vector<TPair> driving;
        for (std::size_t i = 0; i < outerKeys.size(); ++i)
            if (outerDates[i] >= low && outerDates[i] <= high)
                driving.push_back(outerKeys[i]);
        std::stable_sort(driving.begin(), driving.end(),
                         [](const TPair &a, const TPair &b) { return a.Key < b.Key; });
        TRows expected;
        for (const TPair &o : driving) {
            bool paired = false;
            for (const TPair &j : uniqueInner ? uniqueRows : innerRows)
                if (o.Key >= 0 && j.Key == o.Key && static_cast<int>(j.Value) > minimum) {
                    expected.push_back({cell(o.Value), cell(j.Key), cell(j.Value)});
                    paired = true;
                }
            if (!paired && kind != Inner)
                expected.push_back({cell(o.Value), N(), N()});
        }
        EXPECT_EQ(Rows(AnsiString(text)), expected) << text;
    }
}

// A BLOB of a paired row is read through its table, the other fields from the row's record.
TEST_F(SelectJoinPaired, ABlobOfAPairedRowIsItsOwn) {
    CreateTable("b", {{"k", ftInteger}, {"m", ftBlob}}, {{"3", "three"}, {N(), "none"}, {"1", "one"}});
    EXPECT_EQ(Rows("SELECT o.id, b.m, b.k FROM o JOIN b ON o.k = b.k"),
              TRows({{"3", "one", "1"}, {"7", "one", "1"}, {"1", "three", "3"}, {"4", "three", "3"}}));
}

// Text keys are compared with their case, whatever the index.
TEST_F(SelectJoinPaired, TextKeysPairOnlyEqualText) {
    CreateTable("s1", {{"n", ftString, 5}, {"a", ftInteger}}, {{"a", "1"}, {"B", "2"}, {"b", "3"}});
    CreateTable("s2", {{"n", ftString, 5}, {"v", ftInteger}}, {{"A", "10"}, {"b", "20"}, {"a", "30"}});
    EXPECT_EQ(Sorted(Rows("SELECT s1.a, s2.v FROM s1 JOIN s2 ON s1.n = s2.n")),
              Sorted({{"1", "30"}, {"3", "20"}}));
}

// A prepared statement run again after the inner table lost its index, and got it back.
TEST_F(SelectJoinPaired, ARunAfterTheIndexWentGivesTheSameRows) {
    const TRows expected{{"3", "10"}, {"3", "11"}, {"1", "30"}, {"1", "31"}, {"4", "30"}, {"4", "31"}};
    TMRVLocalSQLProcessor processor{&Owner};
    processor.PrepareStatement("SELECT o.id, i.y FROM o JOIN i ON o.k = i.k WHERE o.id < 5");
    auto run = [&processor] {
        EXPECT_NE(processor.OpenQuery(), nullptr);
        auto *command = dynamic_cast<TMRVSQLCursorCommand *>(processor.LastCommand());
        return command ? Read(*command->GetResultTable()) : TRows{};
    };
    EXPECT_EQ(run(), expected);
    SetIndex(false);
    EXPECT_EQ(run(), expected);
    SetIndex(true);
    EXPECT_EQ(run(), expected);
}

} // namespace
