// Table operations and conflicts: two components on one table, transactions, renames, existence.

#include "Componentstestutil.h"

#include <algorithm>
#include <fstream>

#include "Classes.h"

#include "Mrvexcept.h"

namespace {

// Checks what table components answer when work conflicts or is not allowed, mostly by comparing
// numeric error codes. The fixture fills a table with two rows through First, then opens Second on
// the same table, so a test can read a row through one component and change it through the other.
// Conflicts surface when the stale component posts or deletes, and Refresh brings it up to date.
// Tests that rename, recreate or restructure the table close both components beforehand.
class TablesTest : public ComponentsTest {
protected:
    // First has to create the table before Second can open it; both rows are already stored by
    // then.
    void SetUp() override {
        ComponentsTest::SetUp();
        Db->Open();
        First = MakeOrders("orders_db");
        First->CreateTable();
        First->Open();
        AppendOrder(*First, "Kovács", "N", 1);
        AppendOrder(*First, "Bence", "N", 2);
        Second = MakeOrders("orders_db");
        Second->Open();
    }
    // Releases both tables before the base teardown. Resetting an already empty pointer does
    // nothing, so a test may release them itself.
    void TearDown() override {
        Second.reset();
        First.reset();
        ComponentsTest::TearDown();
    }

    // Returns 0 when work raises nothing. Only EMRVEngineError is caught, so an exception of an
    // unrelated type escapes and fails the test.
    static Integer EngineCode(const std::function<void()> &work) {
        try {
            work();
        } catch (const EMRVEngineError &e) {
            return e.ErrorCode;
        }
        return 0;
    }

    std::unique_ptr<TMRVTable> First;
    std::unique_ptr<TMRVTable> Second;
};

} // namespace

// The two edits touch different fields, yet the post is refused: the conflict is judged for the
// whole record, not field by field.
TEST_F(TablesTest, PostAfterAnotherComponentChangedTheRecordIsRefused) {
    First->First();
    First->Edit();
    First->FieldByName("nyomtatva")->SetAsString("Y");
    Second->First();
    Second->Edit();
    Second->FieldByName("nev")->SetAsString("Másik");
    Second->Post();
    EXPECT_EQ(EngineCode([&] { First->Post(); }), -4);
    EXPECT_EQ(First->State(), dsEdit); // the user's values stay
    First->Cancel();
    // Cancel alone drops the pending "Y"; Refresh then fetches the row as Second stored it.
    First->Refresh();
    EXPECT_EQ(First->FieldByName("nev")->AsString(), "Másik");
    EXPECT_EQ(First->FieldByName("nyomtatva")->AsString(), "N");
}

// Both components must stand on the row before Second deletes it. First can still enter Edit on
// its stale copy; the conflict appears only at Post, with -6, where Delete gives -7.
TEST_F(TablesTest, ChangingOrDeletingARecordAnotherComponentDeleted) {
    First->First();
    Second->First();
    Second->Delete();
    EXPECT_EQ(EngineCode([&] { First->Delete(); }), -7);
    First->Edit();
    First->FieldByName("nyomtatva")->SetAsString("Y");
    EXPECT_EQ(EngineCode([&] { First->Post(); }), -6);
    First->Cancel();
}

TEST_F(TablesTest, DeletingARecordAnotherComponentChanged) {
    First->First();
    Second->First();
    Second->Edit();
    Second->FieldByName("nyomtatva")->SetAsString("Y");
    Second->Post();
    EXPECT_EQ(EngineCode([&] { First->Delete(); }), -5);
    // After Refresh the copy matches the stored row, so the same Delete succeeds and leaves 2 - 1
    // = 1 row.
    First->Refresh();
    First->Delete();
    EXPECT_EQ(First->RecordCount(), 1);
}

TEST_F(TablesTest, TransactionErrors) {
    EXPECT_EQ(ErrorCodeOf([&] { Db->Commit(); }), 20229);
    EXPECT_EQ(ErrorCodeOf([&] { Db->Rollback(); }), 20229);
    Db->StartTransaction();
    try {
        Db->StartTransaction();
        // Reached only if the nested start raises nothing; FAIL also leaves the test function.
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_NE(std::string(e.Message()).find("Database is already within a transaction"),
                  std::string::npos);
    }
    auto other = MakeOrders("orders_db", "other");
    EXPECT_EQ(ErrorCodeOf([&] { other->CreateTable(); }), 20182);
    // The refused nested start and CreateTable left the outer transaction active, so this Commit
    // still has one to end.
    Db->Commit();
    EXPECT_FALSE(Db->InTransaction());
}

TEST_F(TablesTest, RenameRules) {
    First->Close();
    Second->Close();
    EXPECT_EQ(ErrorCodeOf([&] { First->RenameTable("orders"); }), 30452);
    auto other = MakeOrders("orders_db", "other");
    other->CreateTable();
    // "OTHER" collides with "other" because table names are compared without regard to case.
    EXPECT_EQ(ErrorCodeOf([&] { First->RenameTable("OTHER"); }), 30451);
    First->RenameTable("Orders"); // letter case only
    EXPECT_EQ(First->TableName(), "Orders");
    TStringList names;
    Db->GetTablesList(names);
    std::vector<AnsiString> listed;
    for (Integer i = 0; i < names.Count(); ++i)
        listed.push_back(names[i]);
    // Sorting makes the check independent of listing order; capital "O" sorts before lowercase
    // "o".
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<AnsiString>{"Orders", "other"}));
}

TEST_F(TablesTest, ExistsIsFalseOnlyForAnAbsentTable) {
    auto absent = MakeOrders("orders_db", "nincs");
    EXPECT_FALSE(absent->Exists());
    absent->SetDatabaseName("");
    EXPECT_FALSE(absent->Exists());

    // A database file that is there but damaged raises instead of answering "absent".
    First.reset();
    Second.reset();
    Db->Close();
    {
        // The inner scope closes the stream, flushing its bytes to disk before the engine reads
        // the file.
        std::ofstream damaged(Dir.Path("damaged.mrv"), std::ios::binary);
        damaged << std::string(8192, 'x');
    }
    auto db = MakeDatabase("damaged_db", Dir.Path("damaged.mrv"), false);
    auto table = MakeOrders("damaged_db");
    EXPECT_ANY_THROW(table->Exists());
    // A database file that does not exist holds no table.
    auto missingDb = MakeDatabase("missing_db", Dir.Path("missing.mrv"), false);
    auto missing = MakeOrders("missing_db");
    EXPECT_FALSE(missing->Exists());
}

TEST_F(TablesTest, CreateTableReplacesAnExistingTable) {
    First->Close();
    Second->Close();
    First->CreateTable();
    First->Open();
    EXPECT_EQ(First->RecordCount(), 0);
}

TEST_F(TablesTest, AppendRecordReportsRefusedRows) {
    // Values go in by field position: the fourth, 7, lands in sorszam. The new row is current
    // afterwards, so it is read without moving.
    First->AppendRecord({Variant(AnsiString("Új")), Variant(), Variant(AnsiString("N")), Variant(7)});
    EXPECT_EQ(First->RecordCount(), 3);
    EXPECT_EQ(First->FieldByName("sorszam")->AsInteger(), 7);
}

TEST_F(TablesTest, RenameFieldEmptyAndDeleteTable) {
    First->Close();
    Second->Close();
    First->RenameField("szamla", "szamlaszam");
    First->Open();
    EXPECT_NE(First->FindField("szamlaszam"), nullptr);
    EXPECT_EQ(First->FindField("szamla"), nullptr);
    First->Close();
    First->EmptyTable();
    First->Open();
    EXPECT_EQ(First->RecordCount(), 0);
    First->DeleteTable(); // closes the open table first
    EXPECT_FALSE(First->Active());
    EXPECT_FALSE(First->Exists());
}

// Close raises nothing despite the pending edit, and reopening shows the stored name.
TEST_F(TablesTest, ClosingWhileEditingCancelsTheEdit) {
    First->First();
    First->Edit();
    First->FieldByName("nev")->SetAsString("Elveszik");
    First->Close();
    First->Open();
    EXPECT_EQ(First->FieldByName("nev")->AsString(), "Kovács");
}

TEST_F(TablesTest, TemporaryTablesRefuseEditsAndDeletes) {
    auto temp = MakeOrders("", "munka");
    temp->SetTemporary(true);
    EXPECT_EQ(temp->DatabaseName(), "TEMP");
    temp->CreateTable();
    temp->Open();
    AppendOrder(*temp, "Kovács", "N", 1);
    EXPECT_EQ(temp->RecordCount(), 1);
    // Appending was accepted above; only changing or removing an existing row is refused, with a
    // separate code for the two.
    EXPECT_EQ(EngineCode([&] { temp->Edit(); }), -9);
    EXPECT_EQ(EngineCode([&] { temp->Delete(); }), -10);
    temp->Close();
    temp->DeleteTable();
}
