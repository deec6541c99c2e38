// Table copy, import, export and restructure: records and indexes arrive, failures and aborts are
// reported, a restructure keeps its rows by field identity and leaves no temporary table behind.

#include "Componentstestutil.h"

#include "Classes.h"
#include "Mrvexcept.h"

namespace {

class TableCopyTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        Db->Open();
        Orders = MakeOrders("orders_db");
        Orders->IndexDefs().Add("byNumber", "sorszam", TIndexOptions{ixPrimary});
        Orders->CreateTable();
        Orders->Open();
        AppendOrder(*Orders, "Kovács", "N", 1);
        AppendOrder(*Orders, "Bence", "Y", 2);
        AppendOrder(*Orders, "Anna", "N", 3);
        Orders->Close();
    }
    void TearDown() override {
        Orders.reset();
        ComponentsTest::TearDown();
    }

    std::vector<AnsiString> Names(TMRVTable &table) {
        std::vector<AnsiString> names;
        bool wasOpen = table.Active();
        table.Open();
        for (table.First(); !table.Eof(); table.Next())
            names.push_back(table.FieldByName("nev")->AsString());
        if (!wasOpen)
            table.Close();
        return names;
    }

    std::unique_ptr<TMRVTable> Orders;
};

} // namespace

TEST_F(TableCopyTest, CopyIntoThisDatabaseAnotherFileAndMemory) {
    Orders->CopyTable("masolat");
    auto copy = MakeOrders("orders_db", "masolat");
    EXPECT_EQ(Names(*copy), (std::vector<AnsiString>{"Kovács", "Bence", "Anna"}));
    copy->Open();
    copy->UpdateIndexDefs();
    EXPECT_NE(copy->IndexDefs().Find("byNumber"), nullptr);
    copy->Close();

    auto other = MakeDatabase("other_db", Dir.Path("other.mrv"));
    Orders->CopyTable("orders", Dir.Path("other.mrv"), "");
    EXPECT_EQ(Names(*MakeOrders("other_db")), (std::vector<AnsiString>{"Kovács", "Bence", "Anna"}));

    // Into itself: refused, and the source keeps its rows.
    EXPECT_EQ(NativeCode([&] { Orders->CopyTable("ORDERS"); }), 30447);
    EXPECT_EQ(NativeCode([&] { Orders->CopyTable("orders", Dir.Path("orders.mrv"), ""); }), 30447);
    EXPECT_EQ(Names(*Orders).size(), 3u);

    // An existing table in memory while errors are ignored: a log line and false.
    Orders->CopyTable("mem", "MEMORY", "");
    AnsiString log;
    bool go = true;
    EXPECT_FALSE(Orders->CopyTable("mem", log, go, "MEMORY", "", true, false, true, 0, 100));
    EXPECT_EQ(log, "Table 'MEMORY.mem' already exists\r\n");
    EXPECT_EQ(NativeCode([&] { Orders->CopyTable("mem", "MEMORY", ""); }), 10515);
    EXPECT_EQ(NativeCode([&] { Orders->CopyTable("masolat"); }), 30448);
}

TEST_F(TableCopyTest, CopyStoppedByItsProgressHandlerIsNoSuccess) {
    Orders->Open();
    Orders->Last();
    int befores = 0, afters = 0;
    Orders->BeforeCopy = [&](TDataSet *) { ++befores; };
    Orders->AfterCopy = [&](TDataSet *) { ++afters; };
    Orders->OnCopyProgress = [](TObject *, Integer, bool &go) { go = false; };
    AnsiString log;
    bool go = true;
    EXPECT_FALSE(Orders->CopyTable("part", log, go, "", "", true, false, true, 0, 100));
    EXPECT_EQ(log, "Terminated by User.\r\n");
    EXPECT_EQ(befores, 1);
    EXPECT_EQ(afters, 1);
    EXPECT_TRUE(Orders->Active()); // back where it was
    EXPECT_EQ(Orders->FieldByName("nev")->AsString(), "Anna");
}

TEST_F(TableCopyTest, ImportAndExportThroughOtherTables) {
    auto imported = std::make_unique<TMRVTable>();
    imported->SetDatabaseName("orders_db");
    imported->SetTableName("imported");
    Orders->Open();
    EXPECT_TRUE(imported->ImportTable(Orders.get()));
    EXPECT_FALSE(imported->Active());
    EXPECT_EQ(Names(*imported), (std::vector<AnsiString>{"Kovács", "Bence", "Anna"}));

    auto exported = std::make_unique<TMRVTable>();
    exported->SetDatabaseName("orders_db");
    exported->SetTableName("exported");
    Orders->Close();
    AnsiString log;
    EXPECT_TRUE(Orders->ExportTable(
        exported.get(), [&] { exported->CreateTable(); }, log));
    EXPECT_EQ(log, "");
    EXPECT_TRUE(exported->Active());
    EXPECT_EQ(exported->RecordCount(), 3);
    EXPECT_FALSE(Orders->Active());

    // A destination that cannot be made: the log says so and the result is false.
    exported->Close();
    EXPECT_FALSE(Orders->ExportTable(
        exported.get(), [] { throw Exception("no room"); }, log));
    EXPECT_EQ(log, "Error exporting table. Cannot create table due to error: no room\r\n");
}

TEST_F(TableCopyTest, RestructureKeepsRowsByFieldIdentity) {
    Orders->Open();
    Orders->Close();
    TMRVAdvFieldDefs &defs = Orders->RestructureFieldDefs;
    defs.Find("nev")->Name = "nev2"; // renamed: the values follow the field, not the name
    defs.Add("megjegyzes", aftString, 40);
    defs.DeleteFieldDef("szamla");
    AnsiString log;
    ASSERT_TRUE(Orders->RestructureTable(log)) << log;
    EXPECT_EQ(Orders->TableName(), "orders");
    Orders->Open();
    EXPECT_EQ(Orders->FieldCount(), 4);
    Orders->First();
    EXPECT_EQ(Orders->FieldByName("nev2")->AsString(), "Kovács");
    EXPECT_TRUE(Orders->FieldByName("megjegyzes")->IsNull());
    EXPECT_EQ(Orders->FindField("szamla"), nullptr);
    EXPECT_EQ(Orders->RecordCount(), 3);
    Orders->Close();
    for (const AnsiString &name : TableNames(*Db))
        EXPECT_NE(name.rfind("OLD_", 0), 0u) << name;

    // Inside a transaction the first step refuses and nothing changes.
    Db->StartTransaction();
    Orders->RestructureFieldDefs.Add("mas", aftInteger);
    try {
        Orders->RestructureTable();
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 20181);
        EXPECT_NE(std::string(e.Message()).find("'RenameTable'"), std::string::npos);
    }
    Db->Rollback();
    EXPECT_EQ(Orders->TableName(), "orders");
    Orders->Open();
    EXPECT_EQ(Orders->FieldCount(), 4);
    EXPECT_EQ(Orders->RecordCount(), 3);
}
