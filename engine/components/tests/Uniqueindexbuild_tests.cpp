// A unique index or primary key added over rows that already hold a key twice: the build is refused
// with the key violation a post meets, and the table, its other indexes and the file stay as they
// were, so that neither a check nor a repair of the database finds anything to mend afterwards.
// The multi-user run hands the file to a second process (this test program run again with only the
// child selected), which reads it as a fresh connection.

#include "Componentstestutil.h"

#include <algorithm>
#include <cstdlib>

#include "Childprocess.h"
#include "Mrvexcept.h"
#include "Mrvmain_errors.h"

namespace {

// The native code of the key violation that a post raises (0 when it raises none).
Integer PostCode(const std::function<void()> &post) {
    try {
        post();
    } catch (const EMRVEngineError &e) {
        const AnsiString marker = "Native error: ";
        const std::size_t at = e.Message().find(marker);
        return at == AnsiString::npos ? -1 : std::atoi(e.Message().c_str() + at + marker.size());
    }
    return 0;
}

// The table's index names in their order.
std::vector<AnsiString> IndexNames(TMRVTable &table) {
    table.UpdateIndexDefs();
    std::vector<AnsiString> names;
    for (Integer i = 0; i < table.IndexDefs().Count(); ++i)
        names.push_back(table.IndexDefs()[i]->Name);
    return names;
}

// Reads "orders" as it must stand after a refused build: rows 1, 2, 2 and only the index by_nev,
// which walks all three.
void ExpectUntouched(const AnsiString &databaseName) {
    TMRVTable table;
    table.SetDatabaseName(databaseName);
    table.SetTableName("orders");
    table.Open();
    EXPECT_EQ(table.RecordCount(), 3);
    EXPECT_EQ(SortedSorszams(table), (std::vector<Integer>{1, 2, 2}));
    EXPECT_EQ(IndexNames(table), std::vector<AnsiString>{"by_nev"});
    table.SetIndexName("by_nev");
    EXPECT_EQ(SortedSorszams(table), (std::vector<Integer>{1, 2, 2}));
    table.Close();
    EXPECT_EQ(table.ValidateAndRepairMostUpdatedAndRecordPageIndex(), "");
}

struct TKeyCase {
    const char *Name;
    TIndexOptions Options;
    Integer Violation;
};

const TKeyCase KeyCases[] = {
    {"unique", TIndexOptions{ixUnique}, 30320},
    {"primary", TIndexOptions{ixPrimary}, 30319},
};

class UniqueIndexBuildTest : public ComponentsTest {
protected:
    // "orders" with the plain index by_nev and the rows sorszam 1, 2 and a third row of sorszam Third.
    std::unique_ptr<TMRVTable> MakeFilled(Integer third) {
        auto table = MakeOrders("orders_db");
        table->CreateTable();
        table->AddIndex("by_nev", "nev");
        table->Open();
        AppendOrder(*table, "Első", "N", 1);
        AppendOrder(*table, "Második", "N", 2);
        AppendOrder(*table, "Harmadik", "N", third);
        table->Close();
        return table;
    }

    void RefusedOverDuplicates(const TKeyCase &c) {
        auto table = MakeFilled(2);
        EXPECT_EQ(ErrorCodeOf([&] { table->AddIndex("by_sorszam", "sorszam", c.Options); }), c.Violation);
        ExpectUntouched("orders_db");
        // The key can still be made once the duplicate is gone.
        table->Open();
        table->Last();
        table->Delete();
        table->Close();
        EXPECT_EQ(ErrorCodeOf([&] { table->AddIndex("by_sorszam", "sorszam", c.Options); }), 0);
    }
};

} // namespace

TEST_F(UniqueIndexBuildTest, AKeyOverDistinctRowsIsBuiltAndEnforced) {
    for (const TKeyCase &c : KeyCases) {
        SCOPED_TRACE(c.Name);
        Db->Open();
        auto table = MakeFilled(3);
        ASSERT_EQ(ErrorCodeOf([&] { table->AddIndex("by_sorszam", "sorszam", c.Options); }), 0);
        table->SetIndexName("by_sorszam");
        table->Open();
        EXPECT_EQ(SortedSorszams(*table), (std::vector<Integer>{1, 2, 3}));
        EXPECT_EQ(PostCode([&] { AppendOrder(*table, "Negyedik", "N", 3); }), c.Violation);
        table->Cancel();
        table->Close();
        table->DeleteTable();
        Db->Close();
    }
}

TEST_F(UniqueIndexBuildTest, AKeyOverDuplicatesIsRefusedAndLeavesNothingToRepair) {
    for (const TKeyCase &c : KeyCases) {
        SCOPED_TRACE(c.Name);
        Db->Open();
        auto table = MakeFilled(2);
        EXPECT_EQ(ErrorCodeOf([&] { table->AddIndex("by_sorszam", "sorszam", c.Options); }), c.Violation);
        ExpectUntouched("orders_db");
        Db->Close();
        // A repair copies every row: a half-made key would have dropped one of the twins.
        EXPECT_EQ(Db->RepairDatabase(), "");
        Db->Open();
        ExpectUntouched("orders_db");
        table->DeleteTable();
        Db->Close();
    }
}

TEST_F(UniqueIndexBuildTest, InMemoryTableRefusesTheKeyAndKeepsItsRows) {
    for (const TKeyCase &c : KeyCases) {
        SCOPED_TRACE(c.Name);
        auto table = MakeOrders("");
        table->SetInMemory(true);
        table->CreateTable();
        table->AddIndex("by_nev", "nev");
        table->Open();
        AppendOrder(*table, "Első", "N", 1);
        AppendOrder(*table, "Második", "N", 2);
        AppendOrder(*table, "Harmadik", "N", 2);
        table->Close();
        EXPECT_EQ(ErrorCodeOf([&] { table->AddIndex("by_sorszam", "sorszam", c.Options); }), c.Violation);
        table->Open();
        EXPECT_EQ(SortedSorszams(*table), (std::vector<Integer>{1, 2, 2}));
        EXPECT_EQ(IndexNames(*table), std::vector<AnsiString>{"by_nev"});
        table->SetIndexName("by_nev");
        EXPECT_EQ(SortedSorszams(*table), (std::vector<Integer>{1, 2, 2}));
        table->Close();
        table->DeleteTable();
    }
}

// Null keys: a build over two rows without a key answers as posting the second row into the index.
TEST_F(UniqueIndexBuildTest, NullKeysAreJudgedAsAPostJudgesThem) {
    Db->Open();
    auto table = MakeFilled(3); // szamla is null in every row
    table->Open();
    table->First();
    const Integer first = table->FieldByName("sorszam")->AsInteger();
    table->Close();
    auto posted = MakeOrders("orders_db", "single");
    posted->CreateTable();
    posted->AddIndex("by_szamla", "szamla", TIndexOptions{ixUnique});
    posted->Open();
    AppendOrder(*posted, "Első", "N", first);
    const Integer postCode = PostCode([&] { AppendOrder(*posted, "Második", "N", 2); });
    if (postCode != 0)
        posted->Cancel();
    posted->Close();
    EXPECT_EQ(ErrorCodeOf([&] { table->AddIndex("by_szamla", "szamla", TIndexOptions{ixUnique}); }),
              postCode);
    table->Open();
    EXPECT_EQ(SortedSorszams(*table), (std::vector<Integer>{1, 2, 3}));
    table->Close();
    EXPECT_EQ(table->ValidateAndRepairMostUpdatedAndRecordPageIndex(), "");
    Db->Close();
}

// A primary key takes no row whose key columns are all null, as a post stores none.
TEST_F(UniqueIndexBuildTest, APrimaryKeyOverANullKeyIsRefused) {
    Db->Open();
    auto posted = MakeOrders("orders_db", "single");
    posted->CreateTable();
    posted->AddIndex("pk", "szamla", TIndexOptions{ixPrimary});
    posted->Open();
    EXPECT_EQ(PostCode([&] { AppendOrder(*posted, "Első", "N", 1); }), 30330);
    posted->Cancel();
    posted->Close();
    auto table = MakeFilled(2);
    EXPECT_EQ(ErrorCodeOf([&] { table->AddIndex("pk", "szamla", TIndexOptions{ixPrimary}); }), 30330);
    ExpectUntouched("orders_db");
    Db->Close();
}

TEST_F(UniqueIndexBuildTest, ARestructureAddingAKeyOverDuplicatesKeepsTheOldTable) {
    for (const TKeyCase &c : KeyCases) {
        SCOPED_TRACE(c.Name);
        Db->Open();
        auto table = MakeFilled(2);
        table->Open();
        table->Close();
        table->RestructureIndexDefs.Add("by_sorszam", "sorszam", c.Options, false, "", "");
        AnsiString log;
        bool done = false;
        try {
            done = table->RestructureTable(log);
        } catch (const Exception &) {
        }
        EXPECT_FALSE(done);
        EXPECT_EQ(TableNames(*Db), std::vector<AnsiString>{"orders"});
        ExpectUntouched("orders_db");
        table->DeleteTable();
        Db->Close();
    }
}

// The second process: reads "orders" of the file MRV_UNIQUE_BUILD_FILE as a fresh connection.
TEST(UniqueIndexBuildReader, FindsTheTableUntouched) {
    const char *file = std::getenv("MRV_UNIQUE_BUILD_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as the second process of the multi-user unique index test";
    MRVComponentsStartup();
    auto db = OpenDatabase("reader_db", file, true);
    ExpectUntouched("reader_db");
    db->Close();
}

TEST_F(UniqueIndexBuildTest, MultiUserRefusalIsSeenByAnotherProcess) {
    for (const TKeyCase &c : KeyCases) {
        SCOPED_TRACE(c.Name);
        Db->MultiUser = true;
        Db->Open();
        auto table = MakeFilled(2);
        // Another connection of this process holds the database open meanwhile.
        auto other = MakeDatabase("other_db", Dir.Path("orders.mrv"), false);
        other->MultiUser = true;
        other->Open();
        EXPECT_EQ(ErrorCodeOf([&] { table->AddIndex("by_sorszam", "sorszam", c.Options); }), c.Violation);
        ExpectUntouched("other_db");
        EXPECT_EQ(RunChildTests("UniqueIndexBuildReader.FindsTheTableUntouched",
                                {{"MRV_UNIQUE_BUILD_FILE", Dir.Path("orders.mrv")}}),
                  0);
        other->Close();
        table->DeleteTable();
        Db->Close();
    }
}

TEST_F(UniqueIndexBuildTest, TheKeyCanBeMadeOnceTheDuplicateIsGone) {
    Db->Open();
    RefusedOverDuplicates(KeyCases[0]);
    Db->Close();
}
