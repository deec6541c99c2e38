// The batch move in its six modes, the index it makes for itself, and inserts that fail.

#include "Componentstestutil.h"

#include <algorithm>
#include <functional>

#include "Mrvexcept.h"
#include "Mrvmain_buildnames.h"

namespace {

using TRows = std::vector<std::pair<Integer, AnsiString>>; // (sorszam, nev) in key order

class BatchMoveTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        Db->Open();
        Source = Make("src", {{1, "X"}, {2, "B"}});
        Destination = Make("dst", {{1, "A"}, {3, "C"}});
        Destination->AddIndex("byNumber", "sorszam", TIndexOptions{ixUnique});
    }
    void TearDown() override {
        Destination.reset();
        Source.reset();
        ComponentsTest::TearDown();
    }
    std::unique_ptr<TMRVTable> Make(const AnsiString &name, const TRows &rows) {
        auto table = MakeOrders("orders_db", name);
        table->CreateTable();
        table->Open();
        for (const auto &[number, nev] : rows)
            AppendOrder(*table, nev, "N", number);
        return table;
    }
    static TRows Rows(TMRVTable &table) {
        TRows rows;
        for (table.First(); !table.Eof(); table.Next())
            rows.emplace_back(table.FieldByName("sorszam")->AsInteger(),
                              table.FieldByName("nev")->AsString());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::unique_ptr<TMRVTable> Source;
    std::unique_ptr<TMRVTable> Destination;
};

} // namespace

TEST_F(BatchMoveTest, EachModeDoesItsOwnPart) {
    const struct {
        TMRVBatchMoveType Mode;
        TRows Expected;
    } cases[] = {
        {bmtAppend, {{1, "A"}, {2, "B"}, {3, "C"}}}, {bmtAppendUpdate, {{1, "X"}, {2, "B"}, {3, "C"}}},
        {bmtUpdate, {{1, "X"}, {3, "C"}}},           {bmtDelete, {{3, "C"}}},
        {bmtSynchronize, {{1, "X"}, {2, "B"}}},      {bmtCopy, {{1, "X"}, {2, "B"}}},
    };
    for (const auto &c : cases) {
        Destination.reset();
        Destination = Make("dst", {{1, "A"}, {3, "C"}});
        Destination->AddIndex("byNumber", "sorszam", TIndexOptions{ixUnique});
        Destination->BatchMove(Source.get(), c.Mode,
                               c.Mode == bmtCopy ? AnsiString() : AnsiString("byNumber"));
        EXPECT_EQ(Rows(*Destination), c.Expected) << int(c.Mode);
        EXPECT_EQ(Destination->BatchMoveFailedCount(), 0) << int(c.Mode);
    }
    // The copy re-created the table with the source's structure: the index is gone.
    Destination->IndexDefs().Update();
    EXPECT_EQ(Destination->IndexDefs().Count(), 0);
}

TEST_F(BatchMoveTest, SynchronisingWithAnEmptySourceEmptiesTheDestination) {
    auto empty = Make("empty", {});
    std::vector<Integer> percents;
    Destination->OnBatchMoveProgress = [&](TObject *sender, Integer percent, bool &) {
        EXPECT_EQ(sender, empty.get());
        percents.push_back(percent);
    };
    Destination->BatchMove(empty.get(), bmtSynchronize, "byNumber");
    EXPECT_TRUE(Rows(*Destination).empty());
    EXPECT_EQ(percents, (std::vector<Integer>{50, 100}));
}

TEST_F(BatchMoveTest, AnIndexMadeForTheMoveIsGoneAfterwards) {
    auto plain = Make("plain", {{1, "X"}});
    plain->BatchMove(Source.get(), bmtAppend);
    EXPECT_EQ(Rows(*plain), (TRows{{1, "X"}, {2, "B"}})); // all shared fields form the key
    plain->IndexDefs().SetUpdated(false);
    plain->IndexDefs().Update();
    EXPECT_EQ(plain->IndexDefs().Count(), 0);
}

TEST_F(BatchMoveTest, InsertsThatFailAreCountedAndLogged) {
    auto strict = std::make_unique<TMRVTable>();
    strict->SetDatabaseName("orders_db");
    strict->SetTableName("strict");
    strict->FieldDefs().Add("sorszam", ftInteger);
    strict->FieldDefs().Add("nev", ftString, 30);
    strict->FieldDefs().Add("kotelezo", ftString, 10, true); // the source has no such field
    strict->CreateTable();
    strict->Open();
    strict->BatchMove(Source.get(), bmtAppend);
    EXPECT_EQ(strict->RecordCount(), 0);
    EXPECT_EQ(strict->BatchMoveFailedCount(), 2);
    EXPECT_EQ(strict->BatchMoveLog().rfind("Record #1 was not moved due to error: ", 0), 0u)
        << strict->BatchMoveLog();
}

// A move or copy into a single-user file that another session of the process keeps from writing (its
// transaction is open) is refused in the name of the table asked for, not the one it is built under.
TEST_F(BatchMoveTest, ARefusalNamesTheTableAskedFor) {
    TMRVSession otherSession;
    otherSession.SetSessionName("other_session");
    TMRVDatabase otherDb;
    otherDb.SetSessionName("other_session");
    otherDb.SetDatabaseName("other_db");
    otherDb.SetDatabaseFileName(Dir.Path("orders.mrv"));
    otherDb.Open();
    TMRVTable other;
    other.SetSessionName("other_session");
    other.SetDatabaseName("other_db");
    other.SetTableName("dst");
    other.Open();
    otherDb.StartTransaction();
    AppendOrder(other, "T", "N", 9);

    const struct {
        const char *Name;
        std::function<void()> Call;
    } cases[] = {
        {"BatchMove",
         [&] {
             TMRVTable c;
             c.SetDatabaseName("orders_db");
             c.SetTableName("c");
             c.BatchMove(Source.get(), bmtCopy);
         }},
        {"CopyTable", [&] { Source->CopyTable("c"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            c.Call();
            ADD_FAILURE() << "not refused";
        } catch (const EMRVException &e) {
            EXPECT_EQ(e.NativeError, 20311) << e.Message();
            EXPECT_NE(e.Message().find("Table 'c' cannot be changed"), AnsiString::npos) << e.Message();
        }
        EXPECT_EQ(TableNames(*Db), (std::vector<AnsiString>{"dst", "src"}));
    }
    otherDb.Rollback();
}

// A message names a table built under an engine name by the name it is built to take; a long name as
// far as the build name keeps it.
TEST(ShownTableName, GivesTheNameABuildTakes) {
    const AnsiString longName(250, 'x');
    const struct {
        AnsiString Name;
        AnsiString Shown;
    } cases[] = {
        {TableBuildName(CopyBuildPrefix, "c"), "c"},
        {TableBuildName(RestructureBuildPrefix, "a_"), "a_"},
        {TableBuildName(CopyBuildPrefix, longName), longName.substr(0, 200 - CopyBuildPrefix.size() - 1)},
        {"COPYING_c", "COPYING_c"},
        {"orders", "orders"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShownTableName(c.Name), c.Shown) << c.Name;
}
