// The session list, sessions and the temporary database components they make for datasets.

#include "Componentstestutil.h"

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
