// Two processes on one database file in multi-user mode: the second cannot edit the record the
// first is editing ("Record is locked" after its retries) and succeeds once the first cancels.
// The second process is this test program run again with only the child test selected.

#include "Componentstestutil.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "Mrvdiskengine_database.h"
#include "Mrvdiskengine_locks.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_tabledata.h"
#include "Mrvlocalengine.h"

namespace {

bool WaitForFile(const std::string &path, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void Touch(const std::string &path) {
    std::ofstream(path) << "x";
}

std::unique_ptr<TMRVDatabase> OpenShared(const AnsiString &file) {
    auto db = std::make_unique<TMRVDatabase>();
    db->SetDatabaseName("shared_db");
    db->SetDatabaseFileName(file);
    db->MultiUser = true;
    db->Open();
    return db;
}

} // namespace

// The second process (run by MultiUser.SecondProcessWaitsForTheRecordLock only).
TEST(MultiUserChild, EditsAfterTheFirstProcessCancels) {
    const char *folder = std::getenv("MRV_COMPONENTS_CHILD_DIR");
    if (folder == nullptr)
        GTEST_SKIP() << "runs only as the second process of the multi-user test";
    std::filesystem::path dir(folder);
    TMRVLocalCursor::LockDelayScalePercent = 10; // the retries stay, the waits are short
    auto db = OpenShared((dir / "shared.mrv").string());
    TMRVTable table;
    table.SetDatabaseName("shared_db");
    table.SetTableName("orders");
    table.Open();
    table.First();
    try {
        table.Edit();
        FAIL() << "the record was not locked";
    } catch (const EMRVEngineError &e) {
        EXPECT_EQ(e.ErrorCode, -12);
        EXPECT_EQ(e.Message(), "Morvinta Engine Error # -12 Record is locked");
    }
    Touch((dir / "child_refused").string());
    ASSERT_TRUE(WaitForFile((dir / "parent_cancelled").string(), 30));
    table.Refresh();
    table.Edit();
    table.FieldByName("nyomtatva")->SetAsString("Y");
    table.Post();
    table.Close();
    db->Close();
}

TEST_F(ComponentsTest, SecondProcessWaitsForTheRecordLock) {
    std::string dir = Dir.Path("");
    MakeDatabase("creator", Dir.Path("shared.mrv")).reset();
    auto db = OpenShared(Dir.Path("shared.mrv"));
    auto table = MakeOrders("shared_db");
    table->CreateTable();
    table->Open();
    AppendOrder(*table, "Kovács", "N", 1);
    table->First();
    table->Edit(); // holds the record lock

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("MRV_COMPONENTS_CHILD_DIR", dir.c_str(), 1);
        char filter[] = "--gtest_filter=MultiUserChild.*";
        char *args[] = {const_cast<char *>("/proc/self/exe"), filter, nullptr};
        execv("/proc/self/exe", args);
        _exit(127);
    }
    bool refused = WaitForFile(Dir.Path("child_refused"), 60);
    table->Cancel();
    Touch(Dir.Path("parent_cancelled"));
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(refused);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    table->Refresh();
    table->First();
    EXPECT_EQ(table->FieldByName("nyomtatva")->AsString(), "Y");
    table->Close();
    db->Close();
}

// A post or delete keeps the table's write lock while the dataset reads the record back, and no
// longer: the After events and the caller find it released, also after a refused post.
TEST_F(ComponentsTest, PostAndDeleteReleaseTheWriteLockBeforeTheirAfterEvents) {
    MakeDatabase("creator", Dir.Path("locks.mrv")).reset();
    auto db = OpenShared(Dir.Path("locks.mrv"));
    auto table = MakeOrders("shared_db");
    table->CreateTable();
    table->Open();
    table->AddIndex("bySorszam", "sorszam", TIndexOptions{ixUnique});
    auto *disk = dynamic_cast<TMRVDiskTableData *>(table->Cursor()->TableData);
    ASSERT_NE(disk, nullptr);
    auto writeLocks = [&] {
        const TMRVTableLockList &list =
            disk->GetDiskDatabaseData()->TableLockManager->GetLockList(table->Cursor()->Session->SessionID);
        return std::count_if(list.Locks.begin(), list.Locks.end(),
                             [](const TMRVTableLock &lock) { return lock.LockType == ltRW; });
    };
    long inAfterEvents = 0;
    table->AfterPost = [&](TDataSet *) { inAfterEvents += writeLocks(); };
    table->AfterDelete = [&](TDataSet *) { inAfterEvents += writeLocks(); };
    AppendOrder(*table, "Első", "N", 1);
    AppendOrder(*table, "Második", "N", 2);
    table->First();
    table->Edit();
    table->FieldByName("nev")->SetAsString("Átírt");
    table->Post();
    EXPECT_EQ(table->FieldByName("nev")->AsString(), "Átírt") << "read back after the post";
    table->Last();
    table->Delete();
    EXPECT_EQ(table->RecordCount(), 1);
    EXPECT_EQ(inAfterEvents, 0);
    EXPECT_EQ(writeLocks(), 0);
    table->Append();
    table->FieldByName("sorszam")->SetAsInteger(1);
    EXPECT_THROW(table->Post(), Exception) << "a duplicate key";
    EXPECT_EQ(writeLocks(), 0) << "a refused post leaves no write lock";
    table->Cancel();
    table->Close();
    db->Close();
}

// The second process of ComponentsTest.DeleteOfARecordAnotherProcessEditsIsRefused: edits the first
// record and keeps it locked until the first process is done.
TEST(MultiUserEditor, HoldsTheFirstRecordUntilTold) {
    const char *folder = std::getenv("MRV_COMPONENTS_EDITOR_DIR");
    if (folder == nullptr)
        GTEST_SKIP() << "runs only as the second process of the multi-user test";
    std::filesystem::path dir(folder);
    auto db = OpenShared((dir / "shared.mrv").string());
    TMRVTable table;
    table.SetDatabaseName("shared_db");
    table.SetTableName("orders");
    table.Open();
    table.First();
    table.Edit();
    Touch((dir / "child_editing").string());
    ASSERT_TRUE(WaitForFile((dir / "parent_done").string(), 60));
    table.Cancel();
    table.Close();
    db->Close();
}

// A delete takes its write lock and record lock in one step when nobody is in the way; another
// process's record lock on the same record still refuses it, and one on another record does not.
// A post or delete gives up its record lock and write intent with the write lock, before the After
// events.
TEST_F(ComponentsTest, DeleteOfARecordAnotherProcessEditsIsRefused) {
    std::string dir = Dir.Path("");
    MakeDatabase("creator", Dir.Path("shared.mrv")).reset();
    auto db = OpenShared(Dir.Path("shared.mrv"));
    auto table = MakeOrders("shared_db");
    table->CreateTable();
    table->Open();
    for (Integer i = 1; i <= 4; ++i)
        AppendOrder(*table, "Rendelés", "N", i);
    auto *disk = dynamic_cast<TMRVDiskTableData *>(table->Cursor()->TableData);
    ASSERT_NE(disk, nullptr);
    TMRVDatabaseFile &file = *disk->GetDiskPageManager()->GetDatabaseFile();
    const std::size_t openLocks = file.GetHeldLocks().size();
    auto onlyTheOpen = [&] {
        const TMRVTableLockList &list =
            disk->GetDiskDatabaseData()->TableLockManager->GetLockList(table->Cursor()->Session->SessionID);
        return list.Locks.size() == 1 && list.Locks[0].LockType == ltIS &&
               file.GetHeldLocks().size() == openLocks;
    };
    long afterEventsWithLocks = 0;
    table->AfterPost = [&](TDataSet *) { afterEventsWithLocks += onlyTheOpen() ? 0 : 1; };
    table->AfterDelete = [&](TDataSet *) { afterEventsWithLocks += onlyTheOpen() ? 0 : 1; };
    table->Last();
    table->Edit();
    table->FieldByName("nev")->SetAsString("Átírt");
    table->Post();
    table->Last();
    table->Delete();
    EXPECT_EQ(afterEventsWithLocks, 0);
    EXPECT_TRUE(onlyTheOpen());

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("MRV_COMPONENTS_EDITOR_DIR", dir.c_str(), 1);
        char filter[] = "--gtest_filter=MultiUserEditor.HoldsTheFirstRecordUntilTold";
        char *args[] = {const_cast<char *>("/proc/self/exe"), filter, nullptr};
        execv("/proc/self/exe", args);
        _exit(127);
    }
    const bool editing = WaitForFile(Dir.Path("child_editing"), 60);
    const Integer scale = std::exchange(TMRVLocalCursor::LockDelayScalePercent, 10);
    Integer refusedWith = 0;
    if (editing) {
        table->Refresh();
        table->First();
        try {
            table->Delete();
        } catch (const EMRVEngineError &e) {
            refusedWith = e.ErrorCode;
        }
        table->Last();
        table->Delete(); // another record: the other process's lock is not in the way
    }
    TMRVLocalCursor::LockDelayScalePercent = scale;
    Touch(Dir.Path("parent_done"));
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(editing);
    EXPECT_EQ(refusedWith, -12);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(table->RecordCount(), 2);
    table->First();
    EXPECT_EQ(table->FieldByName("sorszam")->AsInteger(), 1) << "the refused record stays";
    EXPECT_EQ(afterEventsWithLocks, 0);
    EXPECT_TRUE(onlyTheOpen());
    table->Close();
    db->Close();
}
