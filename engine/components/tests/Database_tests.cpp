// The database component: shared handles, passwords, the single-user lock path, "MEMORY".

#include "Componentstestutil.h"

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Syncobjs.h"

#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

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
        EXPECT_EQ(e.NativeError, MRVErrorRepairFailed); // a failed repair, not a failed conversion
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

// Every spelling of one file ("dir/./f", "dir/sub/../f", a symbolic link, a hard link) opens the one
// database data the process holds for it: the rows posted through one are the others' rows, and none
// of them is left read-only by the others' hold on the file.
TEST_F(ComponentsTest, EverySpellingOfAFileOpensItsOneDatabase) {
    Db->Open();
    auto first = MakeOrders("orders_db");
    first->CreateTable();
    first->Open();
    AppendOrder(*first, "Kovács", "N", 1);
    const Integer openDatabases = DBDataList->Count();
    std::filesystem::create_directory(Dir.Path("sub"));
    std::filesystem::create_symlink(Dir.Path("orders.mrv"), Dir.Path("link.mrv"));
    std::filesystem::create_hard_link(Dir.Path("orders.mrv"), Dir.Path("hard.mrv"));
    const std::string folder = Dir.Path("");
    Integer sorszam = 1;
    for (const std::string &spelling : {folder + "./orders.mrv", folder + "sub/../orders.mrv",
                                        Dir.Path("link.mrv"), Dir.Path("hard.mrv")}) {
        SCOPED_TRACE(spelling);
        auto other = MakeDatabase("other_db", spelling, false);
        other->Open();
        EXPECT_EQ(DBDataList->Count(), openDatabases);
        EXPECT_FALSE(other->ReadOnly());
        auto second = MakeOrders("other_db");
        second->Open();
        AppendOrder(*second, "Szabó", "N", ++sorszam);
        EXPECT_EQ(second->RecordCount(), sorszam);
        second->Close();
        other->Close();
        first->Refresh();
        EXPECT_EQ(first->RecordCount(), sorszam);
    }
}

// Two files whose names differ only in case are two files: each keeps its own rows, and opening the
// second never reaches the first's pages.
TEST_F(ComponentsTest, NamesDifferingOnlyInCaseAreTwoFiles) {
    Db->Open();
    auto lower = MakeOrders("orders_db");
    lower->CreateTable();
    lower->Open();
    AppendOrder(*lower, "Kovács", "N", 1);
    auto upper = MakeDatabase("upper_db", Dir.Path("ORDERS.mrv"));
    upper->Open();
    auto other = MakeOrders("upper_db");
    EXPECT_FALSE(other->Exists());
    other->CreateTable();
    other->Open();
    AppendOrder(*other, "Szabó", "N", 1);
    AppendOrder(*other, "Tóth", "N", 2);
    EXPECT_EQ(other->RecordCount(), 2);
    lower->Refresh();
    EXPECT_EQ(lower->RecordCount(), 1);
    EXPECT_TRUE(std::filesystem::exists(Dir.Path("ORDERS.mrv")));
}

// A file this process has open single-user cannot be opened multi-user beside it, nor the other way
// round: 20235, and the first stays as it was.
TEST_F(ComponentsTest, AFileOpenInOneModeRefusesTheOtherMode) {
    for (const bool firstMultiUser : {false, true}) {
        SCOPED_TRACE(firstMultiUser ? "multi-user first" : "single-user first");
        TMRVSession otherSession;
        otherSession.SetSessionName("other_session");
        Db->MultiUser = firstMultiUser;
        Db->Open();
        auto other = MakeDatabase("other_db", Dir.Path("orders.mrv"), false);
        other->SetSessionName("other_session");
        other->MultiUser = !firstMultiUser;
        EXPECT_EQ(ErrorCodeOf([&] { other->Open(); }), 20235);
        EXPECT_FALSE(other->Connected());
        auto table = MakeOrders("orders_db");
        if (!table->Exists())
            table->CreateTable();
        table->Open();
        AppendOrder(*table, "Kovács", "N", 1);
        table->Close();
        other.reset();
        Db->Close();
    }
}

// An open that found the file held by another process is read-only for that open alone: it learns
// when the holder changes the file, and once the holder is gone the next open writes.
TEST_F(ComponentsTest, AReadOnlyFallbackLastsForItsOpenAlone) {
    Db->Open();
    {
        auto table = MakeOrders("orders_db");
        table->CreateTable();
        table->Open();
        AppendOrder(*table, "Kovács", "N", 1);
    }
    Db->Close();
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The holder: opens the file for writing, appends a row when told, ends when told again.
        auto holder = MakeDatabase("holder_db", Dir.Path("orders.mrv"), false);
        holder->Open();
        char go = 0;
        bool ok =
            !holder->ReadOnly() && ::write(fromChild[1], "r", 1) == 1 && ::read(toChild[0], &go, 1) == 1;
        auto table = MakeOrders("holder_db");
        table->Open();
        AppendOrder(*table, "Szabó", "N", 2);
        ok = ok && ::write(fromChild[1], "a", 1) == 1 && ::read(toChild[0], &go, 1) == 1;
        ::_exit(ok ? 0 : 1);
    }
    char got = 0;
    ASSERT_EQ(::read(fromChild[0], &got, 1), 1);
    Db->Open();
    EXPECT_TRUE(Db->ReadOnly());
    EXPECT_TRUE(Db->ReadOnlyBecauseInUse());
    EXPECT_FALSE(Db->ChangedByOtherProcess());
    auto table = MakeOrders("orders_db");
    table->Open();
    EXPECT_THROW(AppendOrder(*table, "Nagy", "N", 3), Exception);
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    ASSERT_EQ(::read(fromChild[0], &got, 1), 1);
    EXPECT_TRUE(Db->ChangedByOtherProcess()) << "the holder appended a row";
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
        ::close(fd);
    Db->Close();
    EXPECT_FALSE(Db->ReadOnly()) << "the fallback belonged to the open that ended";
    Db->Open();
    EXPECT_FALSE(Db->ReadOnly());
    EXPECT_FALSE(Db->ReadOnlyBecauseInUse());
    table->Open(); // the same table component: read-only for the open that ended only
    AppendOrder(*table, "Nagy", "N", 3);
    EXPECT_EQ(table->RecordCount(), 3);
}
