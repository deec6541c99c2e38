// Writers killed inside their changes: the "being written" mark stays until a repair ran, the
// table's own repair brings back counts, indexes and BLOB references, and after repeated kills of
// a posting child no acknowledged row is lost.
#include "Disktablestestutil.h"
#include "Soak.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Mrvbtree_recordindex.h"
#include "Mrvdiskengine_blobs.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_records.h"

namespace {

// The BLOB content of the row with key k: sizes from a few bytes to several pages.
std::string BlobFor(Integer key) {
    const std::size_t size = 10 + static_cast<std::size_t>(key * 7919 % 9000);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((key * 31 + static_cast<Integer>(i)) & 0xFF);
    return bytes;
}

TMRVIndexDef IndexOn(const AnsiString &name, const AnsiString &field, Cardinal size, bool unique) {
    TMRVIndexDef def;
    def.Name = name;
    def.Unique = unique;
    def.SetColumnCount(1);
    def.GetIndexColumn(0)->FieldName = field;
    def.GetIndexColumn(0)->MaxIndexedSize = size;
    return def;
}

// The table T of these tests: a key, a name and a BLOB, with an index on each of the first two.
void CreateTable(TDiskTestSession &session) {
    TMRVFieldDefs fields;
    TMRVIndexDefs indexes;
    AddIntField(fields, "kulcs");
    AddTextField(fields, "nev", 20);
    AddBlobField(fields, "adat");
    indexes.Add(std::make_unique<TMRVIndexDef>(IndexOn("kulcs_idx", "kulcs", 4, true)));
    indexes.Add(std::make_unique<TMRVIndexDef>(IndexOn("nev_idx", "nev", 20, false)));
    CreateTestTable(session, "T", fields, &indexes);
}

// A single-user (or multi-user) connection that adds the row of a key with its BLOB.
struct TConnection : TTestConnection {
    explicit TConnection(const std::string &file, bool multiUser = false)
        : TTestConnection(file, multiUser) {}
    bool InsertRow(Integer key) {
        Cursor->NewRecord();
        Cursor->SetInt("kulcs", key);
        Cursor->SetText("nev", "n" + std::to_string(key % 97));
        Cursor->WriteBlob("adat", BlobFor(key));
        return Cursor->Post(true);
    }
};

class CrashTest : public DiskTableTest {
protected:
    void SetUp() override {
        DiskTableTest::SetUp();
        UseNewFile("c.mrv");
    }

    // A new file with an empty table T becomes the file of the test.
    void UseNewFile(const std::string &name) {
        auto data = NewDatabase(name);
        File = data->DatabaseName;
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        CreateTable(session);
    }

    AnsiString RepairByCopy() {
        return ::RepairByCopy(File, CreateTable, [](TDiskTestCursor &in, TDiskTestCursor &out) {
            out.SetInt("kulcs", in.GetInt("kulcs"));
            out.SetText("nev", in.GetText("nev"));
            if (!in.IsNull("adat"))
                out.WriteBlob("adat", in.ReadBlob("adat"));
        });
    }

    // Every acknowledged row is there once with its values and BLOB, every row's BLOB reads, every
    // index lists every row, the count is right, and a new row can be added: its key, above every key
    // found, is the answer. A row whose change was never acknowledged may be whole, absent, or
    // damaged where a kill cut its page's write short: its bytes are then what the page held there
    // (zeros on a new page) or part of them, so its key can be 0 or another row's, and its BLOB
    // reads as whatever the repair left (empty when it named none).
    Integer VerifyTable(const std::set<Integer> &acknowledged, Integer lowestNewKey) {
        TConnection c(File);
        EXPECT_FALSE(c.Data->RepairNeeded);
        TDiskTestCursor &cursor = *c.Cursor;
        cursor.Open();
        std::size_t rows = 0;
        Integer highestKey = -1;
        std::multiset<Integer> whole;
        cursor.First();
        while (cursor.Next()) {
            ++rows;
            const Integer key = cursor.GetInt("kulcs");
            highestKey = std::max(highestKey, key);
            const std::string blob = cursor.ReadBlob("adat");
            if (cursor.GetText("nev") == "n" + std::to_string(key % 97) && blob == BlobFor(key))
                whole.insert(key);
        }
        EXPECT_EQ(cursor.GetRecordCount(), static_cast<Int64>(rows));
        for (Integer key : acknowledged)
            EXPECT_EQ(whole.count(key), 1u) << "acknowledged row " << key << " is lost, damaged or doubled";
        for (const char *index : {"kulcs_idx", "nev_idx"}) {
            cursor.SetIndexName(index);
            EXPECT_EQ(cursor.Column("kulcs").size(), rows) << index;
        }
        cursor.SetIndexName("");
        const Integer newKey = std::max(lowestNewKey, highestKey + 1);
        EXPECT_TRUE(c.InsertRow(newKey));
        return newKey;
    }

    std::string File;
};

} // namespace

TEST_F(CrashTest, ASurvivorDoesNotClearTheMarkOfAWriterKilledInsideItsChange) {
    TConnection survivor(File, true);
    survivor.Cursor->Open();
    ASSERT_TRUE(survivor.InsertRow(1));
    const std::string file = File;
    const int result = RunInChild([file] {
        TConnection writer(file, true);
        writer.Cursor->Open();
        // Killed after its pages and before the header says "clean".
        writer.Data->DiskPageManager->OnChangesWritten = [] { kill(getpid(), SIGKILL); };
        writer.InsertRow(2);
        return 0;
    });
    ASSERT_EQ(result, 128 + SIGKILL);
    // The survivor's next write is refused; the mark stays on disk.
    try {
        survivor.InsertRow(3);
        ADD_FAILURE() << "the write went through";
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 30500) << e.Message();
    }
    EXPECT_EQ(static_cast<Byte>(ReadFileBytes(File)[42]), DBStateWriting);
    // A new open reports the repair; reading stays possible.
    TConnection reader(File, true);
    EXPECT_TRUE(reader.Data->RepairNeeded);
    reader.Cursor->Open();
    EXPECT_GE(reader.Cursor->GetRecordCount(), 1);
}

// A single-user writer killed inside a change, after enough changes that its header and table pages
// go through the write view: the "writing" mark is in the file, and the next open asks for repair.
TEST_F(CrashTest, TheMarkOfAKilledSingleUserWriterWrittenThroughTheViewStays) {
    const std::string file = File;
    const int result = RunInChild([file] {
        TConnection writer(file);
        writer.Cursor->Open();
        for (Integer key = 1; key <= 40; ++key)
            if (!writer.InsertRow(key))
                return 1;
        if (!writer.Data->DiskPageManager->GetDatabaseFile()->HasWriteView())
            return 2;
        writer.Data->DiskPageManager->OnChangesWritten = [] { kill(getpid(), SIGKILL); };
        writer.InsertRow(41);
        return 0;
    });
    ASSERT_EQ(result, 128 + SIGKILL);
    EXPECT_EQ(static_cast<Byte>(ReadFileBytes(File)[42]), DBStateWriting);
    {
        TConnection reader(File);
        EXPECT_TRUE(reader.Data->RepairNeeded);
    }
    RepairByCopy();
    std::set<Integer> acknowledged;
    for (Integer key = 1; key <= 40; ++key)
        acknowledged.insert(key);
    VerifyTable(acknowledged, 42);
}

// A single-user connection holds every session slot, so no other process can write the file: its
// changes go without the header's byte, and its often written pages through the file's write view.
// A multi-user connection still takes the byte for every change and writes every page itself.
TEST_F(CrashTest, OnlyTheSoleSingleUserWriterWritesWithoutTheHeaderByte) {
    for (bool multiUser : {false, true}) {
        TConnection writer(File, multiUser);
        writer.Cursor->Open();
        TMRVDiskPageManager *pm = writer.Data->DiskPageManager.get();
        const Int64 headerByte = pm->LockedBytesOffset + TMRVLockedBytes::DBHeaderByte;
        bool lockedWhileWriting = false;
        pm->OnChangesWritten = [&] {
            lockedWhileWriting = pm->GetDatabaseFile()->GetHeldLocks().count(headerByte) > 0;
        };
        ASSERT_TRUE(writer.InsertRow(multiUser ? 2 : 1));
        EXPECT_EQ(lockedWhileWriting, multiUser) << multiUser;
        EXPECT_EQ(pm->GetDatabaseFile()->HasWriteView(), !multiUser);
        EXPECT_EQ(pm->GetHeaderLockCount(), 0);
        EXPECT_EQ(pm->GetDatabaseFile()->GetHeldLocks().count(headerByte), 0u);
        EXPECT_EQ(static_cast<Byte>(ReadFileBytes(File)[42]), DBStateClean);
    }
}

// A single-user writer's file mapping outlives the connection, kept for the file's next open: the
// session slots and share mode of the closed handle still go with it, in this process and for others.
TEST_F(CrashTest, AClosedWritersLocksGoWithItsHandleThoughItsMappingIsKept) {
    for (Integer round = 0; round < 2; ++round) {
        TConnection writer(File);
        writer.Cursor->Open();
        EXPECT_FALSE(writer.Data->ReadOnly) << round;
        for (Integer key = 1; key <= 40; ++key)
            ASSERT_TRUE(writer.InsertRow(round * 100 + key));
        EXPECT_TRUE(writer.Data->DiskPageManager->GetDatabaseFile()->HasWriteView());
    }
    const std::string file = File;
    EXPECT_EQ(RunInChild([file] {
                  TConnection other(file);
                  other.Cursor->Open();
                  return other.Data->ReadOnly || !other.InsertRow(1000) ? 1 : 0;
              }),
              0);
}

namespace {
std::atomic<int> ReaderWaits{0};
void CountingRealSleep(Cardinal milliseconds) {
    ++ReaderWaits;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
} // namespace

// Another handle opening the file while the sole writer is inside its change reads the "writing"
// mark: it waits the change out while the writer lives, and asks for repair only when the mark is
// still there after its lock wait.
TEST_F(CrashTest, AnOpenWaitsOutTheMarkOfALiveSingleUserWriter) {
    for (bool writerFinishes : {true, false}) {
        MRVStorageSleep = CountingRealSleep;
        MRVRetrySettings().LockTries = writerFinishes ? 5000 : 3;
        ReaderWaits = 0;
        TConnection writer(File);
        writer.Cursor->Open();
        std::unique_ptr<TConnection> reader;
        std::thread opening;
        writer.Data->DiskPageManager->OnChangesWritten = [&] {
            opening = std::thread([&] { reader = std::make_unique<TConnection>(File); });
            if (!writerFinishes) {
                opening.join();
                return;
            }
            // The change stays open until the reader has seen the mark and waits.
            for (int i = 0; i < 5000 && ReaderWaits == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        ASSERT_TRUE(writer.InsertRow(writerFinishes ? 1 : 2));
        if (opening.joinable())
            opening.join();
        writer.Data->DiskPageManager->OnChangesWritten = nullptr;
        ASSERT_TRUE(reader) << writerFinishes;
        EXPECT_GT(ReaderWaits.load(), 0) << writerFinishes;
        EXPECT_EQ(reader->Data->RepairNeeded, !writerFinishes);
        EXPECT_TRUE(reader->Data->ReadOnly) << "the writer holds the file";
        reader.reset();
    }
}

TEST_F(CrashTest, TheMarkOfAFileOpenedWithoutRepairStaysUntilARepair) {
    std::string bytes = ReadFileBytes(File);
    bytes[42] = static_cast<char>(DBStateWriting);
    WriteFileBytes(File, bytes);
    {
        TConnection c(File);
        EXPECT_TRUE(c.Data->RepairNeeded);
        c.Cursor->Open();
        EXPECT_MRV_ERROR(c.InsertRow(1), 30500);
    }
    EXPECT_EQ(RepairByCopy(), "");
    VerifyTable({}, 1);
}

TEST_F(CrashTest, TheTableRepairRebuildsCountsIndexesAndBlobReferences) {
    TMRVPageItemID blobOfRow2;
    {
        TConnection c(File);
        c.Cursor->Open();
        for (Integer key = 1; key <= 40; ++key)
            ASSERT_TRUE(c.InsertRow(key));
        TDiskTestCursor &cursor = *c.Cursor;
        TMRVDiskTableData *table = cursor.Disk();
        const Integer session = c.Session->SessionID;
        cursor.SetRecNo(2);
        ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
        // Damage as a torn change leaves it: an index entry gone, a counter one off, the pages of
        // a large BLOB never written.
        table->IndexManager->OpenIndex(table->IndexManager->IndexDefs->GetIndexDef(1)->ObjectID)
            ->DeleteRecord(&cursor);
        TMRVDiskBLOBCache *cache = nullptr;
        table->BlobManager->GetBlobInfo(cursor.CurrentRecordBuffer, 2, cache, blobOfRow2);
        ASSERT_TRUE(table->BlobManager->IsLargeBlobID(blobOfRow2));
        table->RecordManager->RecordCount += 1;
        table->SaveMostUpdated(session);
        table->ApplyChanges(session, false);
        c.Data->DiskPageManager->InternalRemovePage(blobOfRow2.PageNo);
    }
    TConnection c(File);
    c.Cursor->RepairMode = true;
    c.Cursor->Open();
    const AnsiString log = c.Cursor->Disk()->RepairLog;
    EXPECT_NE(log.find("record count 41 corrected to 40"), AnsiString::npos) << log;
    EXPECT_NE(log.find("index 'nev_idx' rebuilt (39 entries found for 40 records)"), AnsiString::npos) << log;
    EXPECT_NE(log.find("record 2 (page"), AnsiString::npos) << log;
    EXPECT_NE(log.find("BLOB field 'adat' could not be read"), AnsiString::npos) << log;
    EXPECT_EQ(log.find("kulcs_idx"), AnsiString::npos) << "a sound index is left alone";
    TDiskTestCursor &cursor = *c.Cursor;
    EXPECT_EQ(cursor.GetRecordCount(), 40);
    cursor.SetIndexName("nev_idx");
    EXPECT_EQ(cursor.Column("kulcs").size(), 40u);
    cursor.SetIndexName("");
    cursor.SetRecNo(2);
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_TRUE(cursor.IsNull("adat"));
    // A second run finds nothing to change.
    cursor.CloseTable();
    cursor.Open();
    EXPECT_EQ(cursor.Disk()->RepairLog, "");
}

// A kill can stop a page's write part-way (a single-user writer's copy through its write view at any
// byte, the kernel's write between two memory pages): a record page can reach the file with the bits
// of its new rows in the slot bitmap and without their bytes, which stay as the file had them (zeros
// on a page the file grew by).
// Such a row reads with every field zero and its BLOB field not null but naming no stored BLOB: the
// repair empties that field, keeps the row, and every row saved before stays whole.
TEST_F(CrashTest, TheRepairEmptiesTheBlobsOfRowsWhosePageWriteStoppedBeforeTheirBytes) {
    for (Integer torn : {1, 2}) {
        SCOPED_TRACE(torn);
        UseNewFile("torn" + std::to_string(torn) + ".mrv");
        std::vector<std::pair<Int64, Integer>> slots; // the file offset and size of each torn row
        {
            TConnection c(File);
            c.Cursor->Open();
            for (Integer key = 1; key <= 40; ++key)
                ASSERT_TRUE(c.InsertRow(key));
            TDiskTestCursor &cursor = *c.Cursor;
            const TMRVDiskRecordManager *records = cursor.Disk()->GetDiskRecordManager();
            for (Integer recNo = 41 - torn; recNo <= 40; ++recNo) {
                cursor.SetRecNo(recNo);
                ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
                const TMRVPageItemID id = cursor.CurrentRecordID;
                // A record page: its header, the slot bitmap, then the slots (TMRVSmallRecordPage).
                const Int64 slot = c.Data->DiskPageManager->GetPageOffset(id.PageNo) +
                                   TMRVDiskPageHeader::Size + (records->SlotsPerPage + 7) / 8 +
                                   Int64(id.ItemNo) * records->DiskRecordSize;
                slots.emplace_back(slot, records->DiskRecordSize);
            }
        }
        std::string bytes = ReadFileBytes(File);
        for (const auto &[offset, size] : slots)
            std::fill_n(bytes.begin() + offset, size, '\0');
        bytes[42] = static_cast<char>(DBStateWriting);
        WriteFileBytes(File, bytes);

        const AnsiString log = RepairByCopy();
        const AnsiString emptiedLine = "BLOB field 'adat' could not be read and is now empty";
        std::size_t emptied = 0;
        for (std::size_t at = log.find(emptiedLine); at != AnsiString::npos;
             at = log.find(emptiedLine, at + 1))
            ++emptied;
        EXPECT_EQ(emptied, static_cast<std::size_t>(torn)) << log;
        std::set<Integer> acknowledged;
        for (Integer key = 1; key <= 40 - torn; ++key)
            acknowledged.insert(key);
        VerifyTable(acknowledged, 41);
        TConnection c(File);
        c.Cursor->Open();
        // The torn rows are kept where they were, with their key 0, before the row just added.
        std::vector<Integer> expected;
        for (Integer key = 1; key <= 40 - torn; ++key)
            expected.push_back(key);
        expected.insert(expected.end(), static_cast<std::size_t>(torn), 0);
        expected.push_back(41);
        std::vector<Integer> keys;
        c.Cursor->First();
        while (c.Cursor->Next())
            keys.push_back(c.Cursor->GetInt("kulcs"));
        EXPECT_EQ(keys, expected);
    }
}

// A campaign: twelve kills in the test command, kills for the asked minutes in scripts/soak.
using CrashSoak = CrashTest;

TEST_F(CrashSoak, KilledWritersLoseNoAcknowledgedRow) {
    const IveldaSoak::TRounds rounds(12);
    std::mt19937 random(IveldaSoak::Seed("CrashSoak.KilledWritersLoseNoAcknowledgedRow", 24));
    std::set<Integer> acknowledged;
    Integer nextKey = 1;
    for (int round = 0; rounds.More(round); ++round) {
        int acks[2];
        ASSERT_EQ(pipe(acks), 0);
        const std::string file = File;
        const Integer firstKey = nextKey;
        const pid_t pid = fork();
        if (pid == 0) {
            close(acks[0]);
            int code = 0;
            try {
                TConnection writer(file);
                writer.Cursor->Open();
                Integer key = firstKey;
                for (int post = 0;; ++post) {
                    // Every fourth post is a transaction of three rows, acknowledged at its commit.
                    const int rows = post % 4 == 3 ? 3 : 1;
                    if (rows > 1)
                        writer.Session->StartTransaction();
                    for (int r = 0; r < rows; ++r)
                        if (!writer.InsertRow(key + r))
                            _exit(3);
                    if (rows > 1)
                        writer.Session->Commit(false);
                    for (int r = 0; r < rows; ++r, ++key)
                        if (write(acks[1], &key, sizeof key) != sizeof key)
                            _exit(4);
                }
            } catch (...) {
                code = 5;
            }
            _exit(code);
        }
        close(acks[1]);
        // Let the child post for a while, then kill it wherever it is.
        usleep(std::uniform_int_distribution<useconds_t>(3000, 60000)(random));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << WEXITSTATUS(status);
        Integer key = 0;
        while (read(acks[0], &key, sizeof key) == sizeof key)
            acknowledged.insert(key);
        close(acks[0]);

        bool repairNeeded = false;
        {
            TConnection c(File);
            repairNeeded = c.Data->RepairNeeded;
            if (!repairNeeded) {
                // A clean header means a consistent table.
                c.Cursor->RepairMode = true;
                c.Cursor->Open();
                EXPECT_EQ(c.Cursor->Disk()->RepairLog, "") << "round " << round;
            }
        }
        if (repairNeeded) {
            RepairByCopy();
        }
        const Integer added = VerifyTable(acknowledged, nextKey);
        acknowledged.insert(added);
        nextKey = added + 1;
        if (HasFailure())
            FAIL() << "round " << round << ", " << acknowledged.size() << " rows acknowledged";
    }
    EXPECT_GT(acknowledged.size(), 0u);
}

// A statement's run of deletes by record ID (the hints on, index leaves kept between rows) killed at
// several moments: before its first apply the file is as it was, every row there; killed inside the
// apply the next open repairs it; killed after it the rows are gone. Each time every index lists every
// row that is left and nothing else (the repair of a clean file finds nothing).
TEST_F(CrashTest, ARunOfDeletesKilledAtAnyMomentLeavesEveryIndexWhole) {
    constexpr Integer Rows = 240;
    {
        TConnection c(File);
        c.Cursor->Open();
        c.Cursor->BeginBatchUpdate();
        for (Integer key = 1; key <= Rows; ++key)
            ASSERT_TRUE(c.InsertRow(key));
        c.Cursor->EndBatchUpdate();
    }
    const std::string start = ReadFileBytes(File);
    std::set<Integer> all, kept;
    for (Integer key = 1; key <= Rows; ++key) {
        all.insert(key);
        if (key % 3 == 0)
            kept.insert(key);
    }
    enum TMoment { AfterRow, InsideApply, AfterApply };
    struct TCase {
        const char *What;
        TMoment Moment;
        std::size_t Row; // AfterRow: killed once this many rows are deleted
    };
    const TCase cases[] = {{"after the first row", AfterRow, 1},
                           {"after the second row", AfterRow, 2},
                           {"halfway", AfterRow, 80},
                           {"after the last row", AfterRow, Rows - Rows / 3},
                           {"inside the apply", InsideApply, 0},
                           {"after the apply", AfterApply, 0}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        WriteFileBytes(File, start);
        const std::string file = File;
        const pid_t pid = fork();
        if (pid == 0) {
            try {
                TConnection writer(file);
                TDiskTestCursor &cursor = *writer.Cursor;
                cursor.Open();
                std::vector<TMRVPageItemID> doomed;
                cursor.InternalFirst();
                while (cursor.GetRecordBuffer(grmNext) == grrOK)
                    if (cursor.GetInt("kulcs") % 3 != 0)
                        doomed.push_back(cursor.CurrentRecordID);
                cursor.BeginBatchUpdate();
                cursor.Disk()->SetIndexLeafHints(true);
                for (std::size_t row = 0; row < doomed.size(); ++row) {
                    if (!cursor.Disk()->DeleteRecordByID(&cursor, doomed[row]))
                        _exit(3);
                    if (c.Moment == AfterRow && row + 1 == c.Row)
                        kill(getpid(), SIGKILL);
                }
                cursor.Disk()->SetIndexLeafHints(false);
                if (c.Moment == InsideApply)
                    writer.Data->DiskPageManager->OnChangesWritten = [] { kill(getpid(), SIGKILL); };
                cursor.EndBatchUpdate();
                kill(getpid(), SIGKILL);
            } catch (...) {
                _exit(5);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << WEXITSTATUS(status);
        if (c.Moment == AfterRow) {
            EXPECT_TRUE(ReadFileBytes(File) == start) << "nothing written before the apply";
        }
        bool repairNeeded = false;
        {
            TConnection check(File);
            repairNeeded = check.Data->RepairNeeded;
            if (!repairNeeded) {
                check.Cursor->RepairMode = true;
                check.Cursor->Open();
                EXPECT_EQ(check.Cursor->Disk()->RepairLog, "");
                EXPECT_EQ(check.Cursor->GetRecordCount(), c.Moment == AfterRow ? Rows : Rows / 3);
            }
        }
        EXPECT_EQ(repairNeeded, c.Moment == InsideApply);
        if (repairNeeded)
            RepairByCopy();
        VerifyTable(c.Moment == AfterRow ? all : kept, Rows + 1);
    }
}
