// The database component: shared handles, passwords, the single-user lock path, "MEMORY".

#include "Componentstestutil.h"

#include "Mrvexcept.h"
#include "Syncobjs.h"

#include <fstream>

TEST_F(ComponentsTest, SharedHandleOutlivesTheComponentThatMadeIt) {
    Db->HandleShared = true;
    Db->Open();
    auto table = MakeOrders("orders_db");
    table->CreateTable();

    TComponent form;
    auto second = std::make_unique<TMRVDatabase>(&form);
    second->HandleShared = true;
    second->SetDatabaseName("orders_db");
    second->Open();
    ASSERT_EQ(second->Handle(), Db->Handle());
    Db->Close(); // the maker goes first
    EXPECT_TRUE(second->Connected());
    EXPECT_TRUE(second->TableExists("orders"));
    second->Close();
}

TEST_F(ComponentsTest, WrongPasswordAsksAgainAndThePasswordIsWipedOnClose) {
    auto secret = std::make_unique<TMRVDatabase>();
    secret->SetDatabaseName("secret");
    secret->SetDatabaseFileName(Dir.Path("secret.mrv"));
    secret->SetPassword("titok");
    secret->CreateDatabase();

    secret->SetPassword("rossz");
    int asked = 0;
    secret->OnPassword = [&](TObject *, bool &continueAsking) {
        ++asked;
        secret->SetPassword("titok");
        continueAsking = true;
    };
    secret->Open();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(secret->Connected());
    secret->Close();
    EXPECT_TRUE(secret->Password().empty());

    // Without a handler in silent mode the file's own error passes on.
    secret->OnPassword = nullptr;
    secret->SilentMode = true;
    secret->SetPassword("rossz");
    try {
        secret->Open();
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 30445);
        EXPECT_EQ(std::string(e.Message()).find("rossz"), std::string::npos);
    }
    EXPECT_FALSE(secret->Connected());
}

TEST_F(ComponentsTest, SingleUserEditsNeverWaitForLocks) {
    int sleeps = 0;
    SetSleepFunction([&](Cardinal) { ++sleeps; });
    Db->Open();
    auto a = MakeOrders("orders_db");
    a->CreateTable();
    a->Open();
    AppendOrder(*a, "Kovács", "N", 1);
    auto b = MakeOrders("orders_db");
    b->Open();
    a->Edit();
    b->Edit(); // the same record: no lock to wait for in single-user mode
    b->FieldByName("nyomtatva")->SetAsString("Y");
    b->Post();
    a->Cancel();
    a->Delete();
    SetSleepFunction(nullptr);
    EXPECT_EQ(sleeps, 0);
}

TEST_F(ComponentsTest, MemoryIsMatchedExactly) {
    TMRVTable upper;
    upper.SetDatabaseName("MEMORY");
    EXPECT_TRUE(upper.InMemory());
    TMRVTable lower;
    lower.SetDatabaseName("memory");
    EXPECT_FALSE(lower.InMemory());
    lower.SetInMemory(true);
    EXPECT_EQ(lower.DatabaseName(), "MEMORY");
}

namespace {

// Marks the file as left in the writing state (header state byte at offset 42: 1 writing, 2 clean).
void MarkWriting(const std::string &file) {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(42);
    stream.put(1);
}

} // namespace

TEST_F(ComponentsTest, FileLeftWritingAsksTheRepairQuestion) {
    std::vector<TMRVDialogKind> asked;
    bool answer = false;
    SetMRVMessageDialog([&](TMRVDialogKind kind, const AnsiString &) {
        asked.push_back(kind);
        return answer;
    });
    MarkWriting(Dir.Path("orders.mrv"));
    Db->Open(); // No: opened without a repair
    EXPECT_TRUE(Db->Connected());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], mdkRepairQuestion);
    Db->Close();

    MarkWriting(Dir.Path("orders.mrv"));
    answer = true; // Yes, but the repair fails
    SetMRVRepairDatabase([](TMRVDatabase *) -> AnsiString { throw Exception("disk full"); });
    try {
        Db->Open();
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 20238);
        EXPECT_NE(std::string(e.Message()).find("disk full"), std::string::npos); // the reason beside it
    }
    EXPECT_FALSE(Db->Connected());

    Db->SilentMode = true; // no questions at all
    asked.clear();
    Db->Open();
    EXPECT_TRUE(asked.empty());
    Db->Close();
    SetMRVRepairDatabase(nullptr);
    SetMRVMessageDialog(nullptr);
}

TEST_F(ComponentsTest, DatabaseFlagsHoldTheDatabaseUntilTheLastIsCleared) {
    auto table = MakeOrders("orders_db");
    table->SetDBFlag(3, true);
    table->SetDBFlag(3, true);
    table->SetDBFlag(5, true);
    ASSERT_NE(table->Database(), nullptr);
    EXPECT_TRUE(Db->Connected());
    table->SetDBFlag(7, false); // not set: nothing
    table->SetDBFlag(3, false);
    EXPECT_NE(table->Database(), nullptr);
    table->SetDBFlag(5, false);
    EXPECT_EQ(table->Database(), nullptr);
    EXPECT_TRUE(Db->Connected()); // KeepConnection
}
