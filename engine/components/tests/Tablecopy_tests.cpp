// Table copy, import, export and restructure: records and indexes arrive, failures and aborts are
// reported, a restructure keeps its rows by field identity, refuses to lose values and leaves no
// temporary table behind.

#include "Componentstestutil.h"

#include <cmath>

#include "Classes.h"
#include "Cp1250.h"
#include "Mrvexcept.h"

namespace {

// Starts each test with a closed "orders" table of three rows and a primary index on sorszam. The
// names are not in alphabetical order, so a copy that sorted or shuffled its rows would be
// noticed.
class TableCopyTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        Db->Open();
        Orders = MakeOrders("orders_db");
        // The index definition has to be there before CreateTable, which makes the table together
        // with its indexes.
        Orders->IndexDefs().Add("byNumber", "sorszam", TIndexOptions{ixPrimary});
        Orders->CreateTable();
        Orders->Open();
        AppendOrder(*Orders, "Kovács", "N", 1);
        AppendOrder(*Orders, "Bence", "Y", 2);
        AppendOrder(*Orders, "Anna", "N", 3);
        Orders->Close();
    }
    void TearDown() override {
        // The table component goes before the base class tears down. Left to the member's own
        // destructor, it would outlive that step.
        Orders.reset();
        ComponentsTest::TearDown();
    }

    // Reads the "nev" values in table order. A table that was closed is closed again afterwards,
    // while one that was open stays open with its cursor at the end.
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
    // This component was not given "byNumber", which SetUp adds to Orders alone. Finding it after
    // the update means that the index came over with the copy.
    copy->UpdateIndexDefs();
    EXPECT_NE(copy->IndexDefs().Find("byNumber"), nullptr);
    copy->Close();

    auto other = MakeDatabase("other_db", Dir.Path("other.mrv"));
    // The target is named by its file here, while the rows are read back below through the
    // component other_db on that same file.
    Orders->CopyTable("orders", Dir.Path("other.mrv"), "");
    EXPECT_EQ(Names(*MakeOrders("other_db")), (std::vector<AnsiString>{"Kovács", "Bence", "Anna"}));

    // Into itself: refused, and the source keeps its rows.
    EXPECT_EQ(ErrorCodeOf([&] { Orders->CopyTable("ORDERS"); }), 30447);
    EXPECT_EQ(ErrorCodeOf([&] { Orders->CopyTable("orders", Dir.Path("orders.mrv"), ""); }), 30447);
    EXPECT_EQ(Names(*Orders).size(), 3u);

    // An existing table in memory while errors are ignored: a log line and false.
    Orders->CopyTable("mem", "MEMORY", "");
    AnsiString log;
    bool go = true;
    EXPECT_FALSE(Orders->CopyTable("mem", log, go, "MEMORY", "", true, false, true, 0, 100));
    EXPECT_EQ(log, "Table 'MEMORY.mem' already exists\r\n");
    // The short form raises an error where the long call above returned false. The code depends on
    // the target: 10515 in memory, 30448 in the database file.
    EXPECT_EQ(ErrorCodeOf([&] { Orders->CopyTable("mem", "MEMORY", ""); }), 10515);
    EXPECT_EQ(ErrorCodeOf([&] { Orders->CopyTable("masolat"); }), 30448);
}

TEST_F(TableCopyTest, CopyStoppedByItsProgressHandlerIsNoSuccess) {
    Orders->Open();
    // The cursor is put on "Anna", the last row, so that the check at the end can tell a restored
    // position from one left at the first row.
    Orders->Last();
    int befores = 0, afters = 0;
    Orders->BeforeCopy = [&](TDataSet *) { ++befores; };
    Orders->AfterCopy = [&](TDataSet *) { ++afters; };
    // The handler clears go at its first call, which stops the copy. The result is then false and
    // the log holds the reason, with no exception.
    Orders->OnCopyProgress = [](TObject *, Integer, bool &go) { go = false; };
    AnsiString log;
    bool go = true;
    EXPECT_FALSE(Orders->CopyTable("part", log, go, "", "", true, false, true, 0, 100));
    EXPECT_EQ(log, "Terminated by User.\r\n");
    EXPECT_EQ(befores, 1);
    // AfterCopy runs for a stopped copy too, so a handler cannot take it as a sign of success.
    EXPECT_EQ(afters, 1);
    EXPECT_TRUE(Orders->Active()); // back where it was
    EXPECT_EQ(Orders->FieldByName("nev")->AsString(), "Anna");
}

TEST_F(TableCopyTest, ImportAndExportThroughOtherTables) {
    auto imported = std::make_unique<TMRVTable>();
    imported->SetDatabaseName("orders_db");
    imported->SetTableName("imported");
    Orders->Open();
    // The new table has no field definitions of its own and takes its structure from the source.
    // It ends closed, unlike the destination of ExportTable below.
    EXPECT_TRUE(imported->ImportTable(Orders.get()));
    EXPECT_FALSE(imported->Active());
    EXPECT_EQ(Names(*imported), (std::vector<AnsiString>{"Kovács", "Bence", "Anna"}));

    auto exported = std::make_unique<TMRVTable>();
    exported->SetDatabaseName("orders_db");
    exported->SetTableName("exported");
    Orders->Close();
    AnsiString log;
    // The destination is made by the callback, which the export calls itself. Orders was closed
    // before and is closed again after, while the destination stays open.
    EXPECT_TRUE(Orders->ExportTable(
        exported.get(), [&] { exported->CreateTable(); }, log));
    EXPECT_EQ(log, "");
    EXPECT_TRUE(exported->Active());
    EXPECT_EQ(exported->RecordCount(), 3);
    EXPECT_FALSE(Orders->Active());

    // A destination that cannot be made: the log says so and the result is false.
    exported->Close();
    // The exception from the callback does not reach the caller. Its text ends up in the log and
    // the call returns false.
    EXPECT_FALSE(Orders->ExportTable(
        exported.get(), [] { throw Exception("no room"); }, log));
    EXPECT_EQ(log, "Error exporting table. Cannot create table due to error: no room\r\n");
}

TEST_F(TableCopyTest, RestructureKeepsRowsByFieldIdentity) {
    Orders->Open();
    Orders->Close();
    // These definitions describe the wanted structure, and the stored table changes only when
    // RestructureTable runs. The restructures in these tests edit them after the table was opened
    // and closed, so keep that order.
    TMRVAdvFieldDefs &defs = Orders->RestructureFieldDefs;
    defs.Find("nev")->Name = "nev2"; // renamed: the values follow the field, not the name
    defs.Add("megjegyzes", aftString, 40);
    defs.DeleteFieldDef("szamla");
    AnsiString log;
    ASSERT_TRUE(Orders->RestructureTable(log)) << log;
    EXPECT_EQ(Orders->TableName(), "orders");
    Orders->Open();
    // One field was added and one deleted, so the count is four as before.
    EXPECT_EQ(Orders->FieldCount(), 4);
    Orders->First();
    EXPECT_EQ(Orders->FieldByName("nev2")->AsString(), "Kovács");
    EXPECT_TRUE(Orders->FieldByName("megjegyzes")->IsNull());
    EXPECT_EQ(Orders->FindField("szamla"), nullptr);
    EXPECT_EQ(Orders->RecordCount(), 3);
    Orders->Close();
    // A search with rfind from position 0 can match only at the start of the name, so the result
    // is 0 just for names that begin with OLD_.
    for (const AnsiString &name : TableNames(*Db))
        EXPECT_NE(name.rfind("OLD_", 0), 0u) << name;

    // Inside a transaction the first step refuses and nothing changes.
    Db->StartTransaction();
    Orders->RestructureFieldDefs.Add("mas", aftInteger);
    try {
        // Without a log argument, the refusal arrives as an exception that carries the engine's
        // error code and names the refused step.
        Orders->RestructureTable();
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 20181);
        EXPECT_NE(std::string(e.Message()).find("'RenameTable'"), std::string::npos);
    }
    Db->Rollback();
    EXPECT_EQ(Orders->TableName(), "orders");
    Orders->Open();
    // Still four fields: "mas" was asked for but never reached the stored table.
    EXPECT_EQ(Orders->FieldCount(), 4);
    EXPECT_EQ(Orders->RecordCount(), 3);
}

namespace {

// A table "t" of the given fields, created in orders_db and open.
std::unique_ptr<TMRVTable> MakeTable(const std::vector<std::pair<AnsiString, TMRVAdvancedFieldType>> &fields,
                                     Integer textSize = 0) {
    // textSize goes only to the types that take a size, and the others get 0. The table comes back
    // open, so a caller has to close it before a restructure.
    auto table = std::make_unique<TMRVTable>();
    table->SetDatabaseName("orders_db");
    table->SetTableName("t");
    for (const auto &[name, type] : fields)
        table->AdvFieldDefs.Add(name, type, IsSizebleFieldType(type) ? textSize : 0);
    table->CreateTable();
    table->Open();
    return table;
}

} // namespace

TEST_F(TableCopyTest, RestructureToLargeintKeepsNulls) {
    auto table = MakeTable({{"s", aftSmallint}, {"i", aftInteger}});
    table->Append();
    table->Post(); // both null
    // The negative value checks that the sign survives the widening: -7 must not turn into a large
    // positive number.
    table->AppendRecord({Variant(5), Variant(-7)});
    table->Close();
    // Both narrower integer types are widened in one restructure, and the empty row above must
    // come out null in each column, not as 0.
    table->RestructureFieldDefs.Find("s")->FieldType = aftLargeint;
    table->RestructureFieldDefs.Find("i")->FieldType = aftLargeint;
    AnsiString log;
    ASSERT_TRUE(table->RestructureTable(log)) << log;
    EXPECT_EQ(log, "");
    table->Open();
    EXPECT_EQ(table->FieldByName("s")->DataType(), ftLargeint);
    table->First();
    EXPECT_TRUE(table->FieldByName("s")->IsNull());
    EXPECT_TRUE(table->FieldByName("i")->IsNull());
    table->Next();
    EXPECT_EQ(table->FieldByName("s")->AsLargeInt(), 5);
    EXPECT_EQ(table->FieldByName("i")->AsLargeInt(), -7);
}

// Narrowing a text field is refused like any other restructure that would lose data: the log names
// the field and the table keeps its structure and rows. Blanks at the end may go.
TEST_F(TableCopyTest, RestructureThatWouldCutATextIsRefused) {
    const AnsiString longText = "Árvíztűrő tükörfúrógép"_a;
    auto table = MakeTable({{"nev", aftString}, {"kod", aftChar}}, 40);
    // "Anna" with six blanks is ten characters long. Cut to five it keeps one blank, "Anna ", and
    // loses no letter, so this narrowing is allowed.
    table->AppendRecord({Variant(AnsiString("Anna      ")), Variant(AnsiString("AB"))});
    table->Close();
    table->RestructureFieldDefs.Find("nev")->Size = 5;
    table->RestructureFieldDefs.Find("kod")->Size = 2;
    AnsiString log;
    ASSERT_TRUE(table->RestructureTable(log)) << log;
    table->Open();
    EXPECT_EQ(table->FieldByName("nev")->AsString(), "Anna ");
    EXPECT_EQ(table->FieldByName("kod")->AsString(), "AB");
    // A plain append is not refused for its length: the column holds five characters by now, and
    // the row is stored as "Árvíz". Only a restructure guards against the cut.
    table->AppendRecord({Variant(longText), Variant(AnsiString("C"))});
    table->Close();

    // Each size is one less than the column has now. "Árvíz" would lose its last letter at 4, and
    // "AB" would become "A" at 1.
    for (const auto &[field, size] : {std::pair<const char *, Integer>{"nev", 4}, {"kod", 1}}) {
        SCOPED_TRACE(field);
        table->Open();
        table->Close();
        table->RestructureFieldDefs.Find(field)->Size = size;
        // Emptied on each pass, so that the field named in the first pass cannot satisfy the check
        // of the second.
        log.clear();
        // A refusal for lost data throws even in the form that takes a log, and the log is filled
        // as well.
        EXPECT_THROW(table->RestructureTable(log), Exception);
        EXPECT_NE(log.find(AnsiString("field '") + field + "'"), AnsiString::npos) << log;
        // The list must match exactly, so a temporary table left by the refused restructure would
        // show up here.
        EXPECT_EQ(TableNames(*Db), (std::vector<AnsiString>{"orders", "t"}));
        table->Open();
        EXPECT_EQ(table->AdvFieldDefs.Find("nev")->Size, 5);
        EXPECT_EQ(table->AdvFieldDefs.Find("kod")->Size, 2);
        table->Last();
        EXPECT_EQ(table->FieldByName("nev")->AsString(), "Árvíz"_a);
        table->Close();
    }
}

// CURRENCY keeps the amount itself as a double: a copy moves those bits, not a rounded amount.
TEST_F(TableCopyTest, CopiesMoveCurrencyBitsExactly) {
    // This is the double just below 6.1725. A copy that went through an amount rounded to four
    // decimals could not give it back.
    const double stored = std::nextafter(6.1725, 0.0); // 6.1724999999999994
    auto table = MakeTable({{"osszeg", aftCurrency}});
    table->Append();
    table->FieldByName("osszeg")->SetAsFloat(stored);
    table->Post();
    table->Close();
    table->CopyTable("masolat");
    auto copy = std::make_unique<TMRVTable>();
    copy->SetDatabaseName("orders_db");
    copy->SetTableName("masolat");
    copy->Open();
    // The comparison has to be exact. EXPECT_DOUBLE_EQ accepts neighbouring doubles and would let
    // 6.1725 pass.
    EXPECT_EQ(copy->FieldByName("osszeg")->AsFloat(), stored);
}
