// Two processes on one database file in multi-user mode: the second cannot edit the record the
// first is editing ("Record is locked" after its retries) and succeeds once the first cancels.
// The second process is this test program run again with only the child test selected.

#include "Componentstestutil.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "Childprocess.h"
#include "Mrvdiskengine_database.h"
#include "Mrvdiskengine_locks.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_tabledata.h"
#include "Mrverrorcodes.h"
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

// What a table's session holds on the database file: the entries of its lock list (kind and count)
// and the byte ranges the process holds locked.
struct THeldLocks {
    std::vector<std::pair<int, Integer>> Entries;
    std::size_t ByteRanges = 0;
    bool operator==(const THeldLocks &) const = default;
};

std::ostream &operator<<(std::ostream &out, const THeldLocks &held) {
    for (const auto &[kind, count] : held.Entries)
        out << "kind " << kind << " x" << count << ", ";
    return out << held.ByteRanges << " byte ranges";
}

THeldLocks HeldLocks(TMRVTable &table) {
    THeldLocks held;
    auto *disk = dynamic_cast<TMRVDiskTableData *>(table.Cursor()->TableData);
    if (disk == nullptr)
        return held;
    for (const TMRVTableLock &lock :
         disk->GetDiskDatabaseData()->TableLockManager->GetLockList(table.Cursor()->Session->SessionID).Locks)
        held.Entries.emplace_back(lock.LockType, lock.Count);
    held.ByteRanges = disk->GetDiskPageManager()->GetDatabaseFile()->GetHeldLocks().size();
    return held;
}

} // namespace

// The second process (run by MultiUser.SecondProcessWaitsForTheRecordLock only).
TEST(MultiUserChild, EditsAfterTheFirstProcessCancels) {
    const char *folder = std::getenv("MRV_COMPONENTS_CHILD_DIR");
    if (folder == nullptr)
        GTEST_SKIP() << "runs only as the second process of the multi-user test";
    std::filesystem::path dir(folder);
    TMRVLocalCursor::LockDelayScalePercent = 10; // the retries stay, the waits are short
    auto db = OpenDatabase("shared_db", (dir / "shared.mrv").string(), true);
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
    auto db = OpenDatabase("shared_db", Dir.Path("shared.mrv"), true);
    auto table = MakeOrders("shared_db");
    table->CreateTable();
    table->Open();
    AppendOrder(*table, "Kovács", "N", 1);
    table->First();
    table->Edit(); // holds the record lock

    const pid_t child = StartChildTests("MultiUserChild.*", {{"MRV_COMPONENTS_CHILD_DIR", dir}});
    ASSERT_GE(child, 0);
    bool refused = WaitForFile(Dir.Path("child_refused"), 60);
    table->Cancel();
    Touch(Dir.Path("parent_cancelled"));
    const int status = WaitForChildTests(child);
    ASSERT_TRUE(refused);
    EXPECT_EQ(status, 0);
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
    auto db = OpenDatabase("shared_db", Dir.Path("locks.mrv"), true);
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
    auto db = OpenDatabase("shared_db", (dir / "shared.mrv").string(), true);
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
    auto db = OpenDatabase("shared_db", Dir.Path("shared.mrv"), true);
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

    const pid_t child =
        StartChildTests("MultiUserEditor.HoldsTheFirstRecordUntilTold", {{"MRV_COMPONENTS_EDITOR_DIR", dir}});
    ASSERT_GE(child, 0);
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
    const int status = WaitForChildTests(child);
    ASSERT_TRUE(editing);
    EXPECT_EQ(refusedWith, -12);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(table->RecordCount(), 2);
    table->First();
    EXPECT_EQ(table->FieldByName("sorszam")->AsInteger(), 1) << "the refused record stays";
    EXPECT_EQ(afterEventsWithLocks, 0);
    EXPECT_TRUE(onlyTheOpen());
    table->Close();
    db->Close();
}

// The second process of ComponentsTest.AnEditRefusedForAnotherProcessesChangeLeavesTheLocksAsTheyWere:
// changes the first record's name once.
TEST(MultiUserChanger, ChangesTheFirstRecord) {
    const char *file = std::getenv("MRV_COMPONENTS_CHANGER_FILE");
    const char *name = std::getenv("MRV_COMPONENTS_CHANGER_NAME");
    if (file == nullptr || name == nullptr)
        GTEST_SKIP() << "runs only as the second process of the multi-user test";
    auto db = OpenDatabase("shared_db", file, true);
    TMRVTable table;
    table.SetDatabaseName("shared_db");
    table.SetTableName("orders");
    table.Open();
    table.First();
    table.Edit();
    table.FieldByName("nev")->SetAsString(name);
    table.Post();
    table.Close();
    db->Close();
}

// An edit that meets a record another process changed since it was read is refused with -4 and
// gives back every lock it took (the write intent, the record lock and the re-read's read lock, here
// kept as the lock file's mutex), so the dataset's Cancel after it has nothing to release and the
// next edit, after a refresh, goes through. Round after round, as a user would retry.
TEST_F(ComponentsTest, AnEditRefusedForAnotherProcessesChangeLeavesTheLocksAsTheyWere) {
    MakeDatabase("creator", Dir.Path("shared.mrv")).reset();
    auto db = OpenDatabase("shared_db", Dir.Path("shared.mrv"), true);
    auto table = MakeOrders("shared_db");
    table->CreateTable();
    table->Open();
    AppendOrder(*table, "Elso", "N", 1);
    table->First();
    const THeldLocks open = HeldLocks(*table);
    auto changeInOtherProcess = [&](const std::string &name) {
        return RunChildTests("MultiUserChanger.ChangesTheFirstRecord",
                             {{"MRV_COMPONENTS_CHANGER_FILE", Dir.Path("shared.mrv")},
                              {"MRV_COMPONENTS_CHANGER_NAME", name}});
    };
    for (int round = 0; round < 30; ++round) {
        const std::string theirs = "Masik " + std::to_string(round);
        ASSERT_EQ(changeInOtherProcess(theirs), 0) << round;
        Integer refusedWith = 0;
        try {
            table->Edit();
        } catch (const EMRVEngineError &e) {
            refusedWith = e.ErrorCode;
        }
        EXPECT_EQ(refusedWith, -4) << round;
        EXPECT_EQ(table->State(), dsBrowse) << round;
        EXPECT_EQ(HeldLocks(*table), open) << round;
        EXPECT_EQ(ErrorCodeOf([&] { table->Cancel(); }), 0) << round;
        table->Refresh();
        EXPECT_EQ(table->FieldByName("nev")->AsString(), theirs) << round;
        table->Edit();
        table->FieldByName("nev")->SetAsString("Sajat " + std::to_string(round));
        table->Post();
        EXPECT_EQ(HeldLocks(*table), open) << round;
    }
    table->Close();
    db->Close();
}

// A post of an edit that is refused leaves the dataset in edit mode, and with it the edit's write
// intent and record lock: the post that follows, or the Cancel, ends the edit and gives them back
// once (a Cancel that found them gone raised 20202 "Lock not found"). The refusals: a duplicate key,
// which the user mends before posting again, and an error, the mark a writer that died inside its
// change leaves in the file's header (set here and taken away again; the file then wants a repair
// before it is changed, so the edit is cancelled).
TEST_F(ComponentsTest, ARefusedPostKeepsTheEditsLocksUntilTheEditEnds) {
    MakeDatabase("creator", Dir.Path("shared.mrv")).reset();
    auto db = OpenDatabase("shared_db", Dir.Path("shared.mrv"), true);
    auto table = MakeOrders("shared_db");
    table->CreateTable();
    table->Open();
    table->AddIndex("bySorszam", "sorszam", TIndexOptions{ixUnique});
    AppendOrder(*table, "Elso", "N", 1);
    AppendOrder(*table, "Masodik", "N", 2);
    table->First();
    const THeldLocks open = HeldLocks(*table);
    auto markFile = [&](Byte state) {
        std::fstream file(Dir.Path("shared.mrv"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(TMRVDBHeader::ChangeCounterOffset + 4); // the state byte follows the change counter
        file.put(static_cast<char>(state));
    };
    const struct {
        const char *Refusal;
        bool PostAgain;
    } cases[] = {{"duplicate key", true}, {"writing mark", false}};
    for (const auto &c : cases) {
        const bool byMark = std::string(c.Refusal) == "writing mark";
        table->First();
        table->Edit();
        const THeldLocks editing = HeldLocks(*table);
        table->FieldByName("nev")->SetAsString(c.Refusal);
        if (byMark) {
            markFile(DBStateWriting);
            EXPECT_EQ(ErrorCodeOf([&] { table->Post(); }), MRVErrorRepairNeeded);
            markFile(DBStateClean);
        } else {
            table->FieldByName("sorszam")->SetAsInteger(2);
            EXPECT_THROW(table->Post(), EMRVEngineError);
            table->FieldByName("sorszam")->SetAsInteger(3);
        }
        EXPECT_EQ(table->State(), dsEdit) << c.Refusal;
        EXPECT_EQ(HeldLocks(*table), editing) << c.Refusal;
        EXPECT_EQ(ErrorCodeOf([&] {
                      if (c.PostAgain)
                          table->Post();
                      else
                          table->Cancel();
                  }),
                  0)
            << c.Refusal;
        EXPECT_EQ(table->State(), dsBrowse) << c.Refusal;
        EXPECT_EQ(HeldLocks(*table), open) << c.Refusal;
    }
    table->Refresh();
    table->First();
    EXPECT_EQ(table->FieldByName("nev")->AsString(), "duplicate key");
    table->Close();
    db->Close();
}
