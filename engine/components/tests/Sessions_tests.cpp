// The session list, sessions and the temporary database components they make for datasets.

#include "Componentstestutil.h"

#include <cstdlib>

#include "Childprocess.h"
#include "Mrvexcept.h"

TEST_F(ComponentsTest, FindSessionByEmptyNameOrAnyCase) {
    EXPECT_EQ(Sessions->FindSession(""), Session);
    EXPECT_EQ(Sessions->FindSession("DEFAULT"), Session);
    try {
        Sessions->GetSessionByName("nope");
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 20002);
    }
}

TEST_F(ComponentsTest, AutomaticSessionNamesNumberFromOneAndReuseFreedNumbers) {
    TComponent form;
    {
        TMRVSession s(&form);
        s.SetName("S");
        s.SetAutoSessionName(true);
        EXPECT_EQ(s.SessionName(), "S_1");
        s.SetAutoSessionName(false);
    }
    TMRVSession t(&form);
    t.SetName("T");
    t.SetAutoSessionName(true);
    EXPECT_EQ(t.SessionName(), "T_1");
    EXPECT_THROW(t.SetSessionName("x"), EDatabaseError);
}

TEST_F(ComponentsTest, TwoDatasetsShareOneTemporaryDatabaseComponent) {
    // The database component named by the datasets is made by the session for the "MEMORY" name.
    auto a = MakeOrders("MEMORY", "t1");
    a->CreateTable();
    auto b = MakeOrders("MEMORY", "t1");
    a->Open();
    b->Open();
    TMRVDatabase *shared = a->Database();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->Temporary);
    EXPECT_EQ(b->Database(), shared);
    EXPECT_EQ(shared->UseCount, 2);
    a->Close();
    b->Close();
    // KeepConnections keeps it open until the connections are dropped.
    EXPECT_NE(Session->FindDatabase("MEMORY"), nullptr);
    Session->DropConnections();
    EXPECT_EQ(Session->FindDatabase("MEMORY"), nullptr);
}

TEST_F(ComponentsTest, DatabaseNameGuardsAndDuplicates) {
    auto other = std::make_unique<TMRVDatabase>();
    EXPECT_THROW(other->SetDatabaseName("orders_db"), EDatabaseError); // duplicate
    Db->Open();
    EXPECT_THROW(Db->CreateDatabase(), EDatabaseError);
    Db->Close();
    auto missing = MakeDatabase("missing", Dir.Path("missing.mrv"), false);
    EXPECT_FALSE(missing->Exists());
    try {
        missing->Open();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_NE(std::string(e.Message()).find("does not exist"), std::string::npos);
    }
    EXPECT_EQ(Db->CurrentVersion(), "5.17 ");
    // The file's own session slots win over the component's setting.
    Db->SetMaxConnections(100);
    Db->Open();
    EXPECT_EQ(Db->MaxConnections(), 500);
}

// The second process of ComponentsTest.ADatabaseLeftOpenIsClosedAtExit: opens a database and a table
// and leaves both open when the program returns from main.
TEST(ExitChild, LeavesADatabaseOpen) {
    const char *file = std::getenv("MRV_COMPONENTS_EXIT_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as the second process of the exit test";
    // Never freed, as a program's own objects may not be: the session list closes them at exit.
    static TMRVDatabase *database = OpenDatabase("exit_db", file, false).release();
    static TMRVTable *table = new TMRVTable;
    table->SetDatabaseName(database->DatabaseName());
    table->SetTableName("orders");
    table->Open();
    table->Append();
    table->FieldByName("sorszam")->SetAsInteger(7);
    table->Post();
}

// A database still open when main returns is closed by the session list at exit, with every file
// handle it holds still known then (the AddressSanitizer build fails the child otherwise).
TEST_F(ComponentsTest, ADatabaseLeftOpenIsClosedAtExit) {
    Db->Open();
    MakeOrders("orders_db")->CreateTable();
    Db->Close();
    EXPECT_EQ(RunChildTests("ExitChild.LeavesADatabaseOpen",
                            {{"MRV_COMPONENTS_EXIT_FILE", Dir.Path("orders.mrv")}}),
              0);
    TMRVTable orders;
    orders.SetDatabaseName("orders_db");
    orders.SetTableName("orders");
    orders.Open();
    EXPECT_EQ(SortedSorszams(orders), std::vector<Integer>{7});
}
