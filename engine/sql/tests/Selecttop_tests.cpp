// TOP n [, m] with ORDER BY over one table: the rows kept while reading must be the rows, in the
// order, that reading the whole ordered table gives, with ties and nulls in the sort columns.
#include <gtest/gtest.h>

#include "Mrvmain.h"
#include "Selecttest.h"

namespace {

class SelectTopTest : public SelectTest {
protected:
    void SetUp() override {
        SelectTest::SetUp();
        CreateTable("s", {{"id", ftInteger}, {"a", ftInteger}, {"c", ftInteger}, {"n", ftString, 5}},
                    {{"1", "5", "1", "p"},
                     {"2", N(), "2", "q"},
                     {"3", "5", "2", "r"},
                     {"4", "2", N(), "s"},
                     {"5", "7", "1", "t"},
                     {"6", N(), "1", "u"},
                     {"7", "2", "2", "v"},
                     {"8", "5", "1", "w"},
                     {"9", "9", N(), "x"},
                     {"10", "2", "1", "y"},
                     {"11", "7", "2", "z"},
                     {"12", N(), "2", "o"}});
        // Rows deleted and added again, so that the table's order is not the order of the ids.
        TMRVTable table;
        table.SetDatabaseName("sqldb");
        table.SetTableName("s");
        table.Open();
        for (table.First(); !table.Eof();)
            if (table.Fields().Fields(0)->AsInteger() % 4 == 1)
                table.Delete();
            else
                table.Next();
        for (int id : {13, 14, 15}) {
            table.Append();
            table.Fields().Fields(0)->SetAsInteger(id);
            table.Fields().Fields(1)->SetAsInteger(id == 14 ? 7 : 5);
            table.Fields().Fields(2)->SetAsInteger(1);
            table.Fields().Fields(3)->SetAsString("new");
            table.Post();
        }
        table.Close();
    }
};

TEST_F(SelectTopTest, KeepsTheRowsTheWholeOrderedTableBeginsWith) {
    const char *orders[] = {"a", "a DESC", "a, c DESC", "c DESC, a", "a DESC, c, id", "c", "id DESC"};
    const char *wheres[] = {"", " WHERE c IS NOT NULL", " WHERE a > 2"};
    const std::pair<int, int> tops[] = {{1, 0}, {3, 0}, {5, 0}, {3, 4}, {4, 9}, {20, 0}};
    for (const char *order : orders)
        for (const char *where : wheres) {
            const AnsiString tail = AnsiString(" FROM s") + where + " ORDER BY " + order;
            const TRows whole = Rows("SELECT id, a, c, n" + tail);
            for (auto [count, first] : tops) {
                const std::string top =
                    "SELECT TOP " + std::to_string(count) + (first ? ", " + std::to_string(first) : "");
                const std::size_t begin = std::min<std::size_t>(first > 1 ? first - 1 : 0, whole.size());
                const TRows expected(whole.begin() + static_cast<std::ptrdiff_t>(begin),
                                     whole.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min<std::size_t>(begin + count, whole.size())));
                EXPECT_EQ(Rows(AnsiString(top) + " id, a, c, n" + tail), expected) << top << tail;
            }
        }
    // Sort columns that are not shown.
    TRows names;
    for (const TRow &row : Rows("SELECT id, a, c, n FROM s ORDER BY a DESC, c"))
        if (names.size() < 4)
            names.push_back({row[3]});
    EXPECT_EQ(Rows("SELECT TOP 4 n FROM s ORDER BY a DESC, c"), names);
}

// Sort columns of every integer width, signed and unsigned, with negative and large values.
TEST_F(SelectTopTest, KeepsTheRowsForEveryIntegerWidth) {
    CreateTable("w", {{"id", ftInteger}, {"s", ftSmallint}, {"l", ftLargeint}, {"u", ftWord}},
                {{"1", "-3", "-5000000000", "65535"},
                 {"2", "7", "5000000000", "0"},
                 {"3", N(), N(), N()},
                 {"4", "-3", "3", "40000"},
                 {"5", "-32768", "-1", "1"},
                 {"6", "7", "-5000000000", "40000"}});
    for (const char *order : {"s", "s DESC", "l", "l DESC", "u", "u DESC", "s, l DESC"}) {
        const AnsiString tail = AnsiString(" id FROM w ORDER BY ") + order;
        TRows whole = Rows("SELECT" + tail);
        whole.resize(4);
        EXPECT_EQ(Rows("SELECT TOP 4" + tail), whole) << order;
    }
}

} // namespace
