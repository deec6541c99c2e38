// The disk database data: creating a file, connecting sessions in both modes, transactions,
// failed changes, and the repair of a table whose counters or record page index are damaged.
#include "Disktablestestutil.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "Mrvdiskbytes.h"
#include "Mrvdiskengine_blobs.h"
#include "Mrvdiskengine_blobs_pages.h"
#include "Mrvdiskengine_records.h"

namespace {
// The spill files this process holds open in dir: their names are removed at once, but the
// descriptors still name them.
int OpenSpillFiles(const std::string &dir) {
    int count = 0;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The error_code overload does not throw: an entry that can no longer be resolved, such as
        // a descriptor closed meanwhile, is skipped and does not end the test.
        std::error_code error;
        // Linux appends " (deleted)" to the link target of a removed file, so the target is
        // compared by its beginning. rfind with start position 0 can match at the front and
        // nowhere else, which makes it a prefix test.
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && target.rfind(dir + "/MRV", 0) == 0)
            ++count;
    }
    return count;
}

// The system's temporary folder is dir while the object lives.
struct TTemporaryFolder {
    // Must be constructed before the code under test asks for a temporary folder, and destroyed
    // after its last use. The environment belongs to the whole process, so two such objects have
    // to be nested.
    explicit TTemporaryFolder(const std::string &dir) {
        // The text is copied because the pointer from getenv may become invalid with the setenv
        // below.
        if (const char *old = std::getenv("TMPDIR"))
            Saved = old, HadOne = true;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TTemporaryFolder() {
        if (HadOne)
            setenv("TMPDIR", Saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    std::string Saved;
    // Tells a variable that was unset from one that was set to an empty text: the first is removed
    // again at the end, the second is restored as empty.
    bool HadOne = false;
};

// Records every page of each write of a session's changes, with its first data byte.
class TRecordingPageManager : public TMRVDiskPageManager {
public:
    // Notes the pages in the order in which they are handed over, then lets the base class do the
    // real write. Written grows from call to call and is not cleared here, so it shows the order
    // over several writes.
    void InternalWritePages(TMRVPage *const *pages, Integer count, Integer &written) override {
        for (Integer i = 0; i < count; ++i)
            Written.emplace_back(pages[i]->PageNo, pages[i]->GetPageData()[0]);
        TMRVDiskPageManager::InternalWritePages(pages, count, written);
    }
    std::vector<std::pair<Integer, Byte>> Written;
};

class DatabaseTest : public DiskTableTest {
protected:
    // Creates table "T" for the calling session, which must be connected. The tests address the
    // fields by these names, and "adat" exists just when withBlob is true.
    void MakeTable(TDiskTestSession &session, bool withBlob = false) {
        TMRVFieldDefs fields;
        AddTextField(fields, "nev", 20);
        AddIntField(fields, "sorszam");
        if (withBlob)
            AddBlobField(fields, "adat");
        CreateTestTable(session, "T", fields);
    }
    // Counts the rows by reading them through a session of its own, not by asking the stored
    // counter, so a wrong counter cannot hide a lost row. The session is a single-user one and
    // leaves when the method returns.
    Int64 CountRows(TMRVDiskDatabaseData *data) {
        TDiskTestSession session(data);
        session.SetConnected(true);
        TDiskTestCursor cursor(&session);
        cursor.Open();
        return static_cast<Int64>(cursor.Column("nev").size());
    }
    // Counts the pages marked as used, leaving out page 0 and the pages that hold the allocation
    // maps themselves. Tests compare the number before and after a failed or rolled back change:
    // an equal count means that no page stayed allocated.
    Integer UsedPages(TMRVDiskDatabaseData *data) {
        TMRVDiskPageManager *pm = data->GetDiskPageManager();
        TMRVDatabaseFreeSpaceManager *fsm = pm->GetFreeSpaceManager();
        Integer used = 0;
        const Integer count = pm->GetPageCount();
        for (Integer p = 1; p < count; ++p)
            if (!fsm->IsPagePfsOrEam(p) && fsm->GetPageUsageFromPFS(p))
                ++used;
        return used;
    }
};
} // namespace

// The 37 given at creation must come back from the opened file as the session limit. The system
// directory already has two entries, yet the table list is empty, so system files are not reported
// as tables.
TEST_F(DatabaseTest, CreateDatabaseWritesTheSystemFilesAndClosesAgain) {
    auto data = NewDatabase("a.mrv", true, 37);
    EXPECT_FALSE(data->IsOpen());
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    EXPECT_EQ(data->MaxSessionCount, 37u);
    EXPECT_EQ(data->SystemDirectory->Items.size(), 2u);
    TStringList tables;
    session.GetTablesList(tables);
    EXPECT_EQ(tables.Count(), 0);
    EXPECT_FALSE(data->RepairNeeded);
    EXPECT_FALSE(data->ReadOnly);
}

// Two sessions on one data object share the file but not their pending changes. The order matters:
// b is refused while a's transaction has pending pages, and the same append succeeds after a's
// commit.
TEST_F(DatabaseTest, SingleUserSessionsOfOneProcessKeepTheirChangesApart) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession a(data.get()), b(data.get());
    a.SetConnected(true);
    b.SetConnected(true);
    EXPECT_EQ(a.SessionID, 0);
    EXPECT_EQ(b.SessionID, 1) << "every session has pending changes of its own";
    EXPECT_TRUE(data->SingleUserConnected);
    MakeTable(a);
    TDiskTestCursor ca(&a), cb(&b);
    ca.Open();
    cb.Open();
    a.StartTransaction();
    ASSERT_TRUE(ca.Append({"from a"}));
    // While a's transaction holds pending pages, b may not write the same file.
    EXPECT_MRV_ERROR(cb.Append({"from b"}), 20311);
    // b never started a transaction, so its rollback is an error of its own; a's pending row is
    // not touched by it.
    EXPECT_MRV_ERROR(b.Rollback(), 20229);
    a.Commit(false);
    ASSERT_TRUE(cb.Append({"from b"}));
    ca.CloseTable();
    cb.CloseTable();
    a.SetConnected(false);
    b.SetConnected(false);
    // One row from each session: the refused first append of "from b" must have left nothing
    // behind, or the count would be 3.
    EXPECT_EQ(CountRows(data.get()), 2);
}

TEST_F(DatabaseTest, ModesCannotBeMixedInOneProcess) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession single(data.get()), multi(data.get(), true);
    single.SetConnected(true);
    EXPECT_MRV_ERROR(multi.SetConnected(true), 20235);
    // The refused session must not stay registered: the one entry is the single-user session that
    // was there first.
    EXPECT_EQ(data->Sessions.size(), 1u);
}

TEST_F(DatabaseTest, TransactionsCommitAndRollBack) {
    auto data = NewDatabase("a.mrv");
    {
        // The inner block decides when the session ends: its destructor runs while the last
        // transaction is still open, which is the case checked after the block.
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        MakeTable(session, true);
        TDiskTestCursor cursor(&session);
        cursor.Open();
        ASSERT_TRUE(cursor.Append({"kept"}));
        // The pages of the table's records and counters, as the file holds them.
        TMRVDiskPageManager *pm = data->GetDiskPageManager();
        Integer objectID = 0, metadata = 0, mostUpdated = 0, locks = 0;
        data->OpenTable("T", objectID, metadata, mostUpdated, locks);
        // The position after the append names the page that holds "kept", so this is the record
        // page to watch in the file.
        const Integer recordPage = cursor.CurrentRecordID.PageNo;
        // Reads the bytes from disk and not through the page manager, whose cache would also show
        // pending pages. The result is 8192 bytes: the record page followed by the page with the
        // counters.
        auto tablePages = [&] {
            const std::string bytes = ReadFileBytes(data->DatabaseName);
            return bytes.substr(static_cast<std::size_t>(pm->GetPageOffset(recordPage)), 4096) +
                   bytes.substr(static_cast<std::size_t>(pm->GetPageOffset(mostUpdated)), 4096);
        };
        const std::string before = tablePages();
        session.StartTransaction();
        cursor.NewRecord();
        cursor.SetText("nev", "rolled back");
        // At 6000 bytes the BLOB does not fit into one 4096-byte page, so the rollback has to undo
        // page allocations as well as a record.
        cursor.WriteBlob("adat", std::string(6000, 'x'));
        ASSERT_TRUE(cursor.Post(true));
        EXPECT_EQ(cursor.GetRecordCount(), 2);
        // Comparing inside EXPECT_TRUE keeps 8192 bytes of binary data out of the failure message.
        EXPECT_TRUE(tablePages() == before) << "nothing of the table written inside the transaction";
        session.Rollback();
        EXPECT_EQ(cursor.GetRecordCount(), 1) << "the counters are read again";
        EXPECT_EQ(cursor.Column("nev"), std::vector<AnsiString>{"kept"});
        session.StartTransaction();
        ASSERT_TRUE(cursor.Append({"committed"}));
        session.Commit(true);
        // The last session leaving inside a transaction takes its changes with it.
        session.StartTransaction();
        ASSERT_TRUE(cursor.Append({"never"}));
        cursor.CloseTable();
    }
    EXPECT_FALSE(data->IsOpen());
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    // "rolled back" was undone explicitly and "never" was dropped with its session; the counter
    // must agree with the two rows that remain.
    EXPECT_EQ(cursor.Column("nev"), (std::vector<AnsiString>{"kept", "committed"}));
    EXPECT_EQ(cursor.GetRecordCount(), 2);
    cursor.Disk()->ValidateRecordPageIndex(&cursor);
}

TEST_F(DatabaseTest, FailedInsertLeavesNothingPendingAndKeepsItsCause) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeTable(session, true);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    ASSERT_TRUE(cursor.Append({"first"}));
    // Taken after the first row is in, so the pages of the table and of that row belong to the
    // baseline.
    const Integer usedBefore = UsedPages(data.get());
    // Point the record page index at a page that is no index page: the add fails after the
    // record's BLOB was already written.
    TMRVDiskRecordManager *records = cursor.Disk()->GetDiskRecordManager();
    // The true root is kept because OpenIndex below replaces it in memory; without it the index
    // could not be pointed back for the second post.
    const Integer root = records->RecordPageIndex->GetRootPageNo();
    records->RecordPageIndex->OpenIndex(cursor.CurrentRecordID.PageNo);
    cursor.NewRecord();
    cursor.SetText("nev", "second");
    cursor.WriteBlob("adat", std::string(9000, 'b'));
    EXPECT_FALSE(cursor.Post(true));
    EXPECT_FALSE(cursor.ResultMessage.empty());
    // The cursor and the disk table must report the same cause: cleaning up after the failed
    // insert must not overwrite the first error.
    EXPECT_EQ(cursor.ResultMessage, cursor.Disk()->LastErrorMessage);
    EXPECT_EQ(cursor.GetRecordCount(), 1);
    EXPECT_EQ(UsedPages(data.get()), usedBefore) << "the BLOB pages went back";
    // The record buffer still holds the BLOB: once the index is right, the same post succeeds.
    records->RecordPageIndex->OpenIndex(root);
    // Posts again without a new NewRecord, SetText or WriteBlob. This works only if the failed
    // post left the buffer's contents whole, which the BLOB comparison below confirms.
    ASSERT_TRUE(cursor.Post(true));
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(cursor.ReadBlob("adat"), std::string(9000, 'b'));
    EXPECT_EQ(cursor.GetRecordCount(), 2);
    cursor.Disk()->ValidateRecordPageIndex(&cursor);
}

// Damages the closed file in two steps. First the stored row counter is made wrong, which
// validation must notice and a repair open must correct; then the record page index is emptied,
// which a second repair open must rebuild from the records.
TEST_F(DatabaseTest, RepairRebuildsDamagedCountersAndIndex) {
    auto data = NewDatabase("a.mrv");
    Integer mostUpdatedPage = -1, indexRoot = -1;
    {
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        MakeTable(session);
        TDiskTestCursor cursor(&session);
        cursor.Open();
        for (Integer i = 0; i < 100; ++i)
            ASSERT_TRUE(cursor.Append({"r" + std::to_string(i)}));
        // The page numbers are collected while the table is open, since the patches happen after
        // the session has closed the file.
        Integer objectID = 0, metadata = 0, locks = 0;
        data->OpenTable("T", objectID, metadata, mostUpdatedPage, locks);
        indexRoot = cursor.Disk()->GetDiskRecordManager()->RecordPageIndex->GetRootPageNo();
    }
    // Writes an int32 into a page's data area (pages start at byte 380, 4096 bytes each, data
    // after the 40-byte header). The most-updated record is {int32 n = 2, 2 x int64, int32
    // TableState, int32 count} after the internal file's 10-byte header.
    auto patch = [&](Integer pageNo, Integer offset, Integer value) {
        // For page 3 and offset 34 this gives 380 + 12288 + 40 + 34 = 12742. The cast comes before
        // the multiplication so that a high page number does not overflow 32 bits.
        const Int64 at = 380 + static_cast<Int64>(pageNo) * 4096 + 40 + offset;
        // Reads and rewrites the whole file, so no session may be connected meanwhile: a cached
        // page could hide the patch or be written over it.
        std::string bytes = ReadFileBytes(data->DatabaseName);
        DiskSetI32(bytes.data() + at, value);
        WriteFileBytes(data->DatabaseName, bytes);
    };
    // The count lies at 10 (file header) + 4 (n) + 16 (two int64) + 4 (TableState) = 34. The index
    // still finds 100 rows, so the two numbers disagree.
    patch(mostUpdatedPage, 10 + 4 + 16 + 4, 999);
    {
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        TDiskTestCursor cursor(&session);
        cursor.Open();
        // Caught by hand because the message is checked as well as the code: it has to name both
        // counts, so that the damage can be told from the text.
        try {
            cursor.Disk()->ValidateRecordPageIndex(&cursor);
            ADD_FAILURE() << "no 20292";
        } catch (const EMRVException &e) {
            EXPECT_EQ(e.NativeError, 20292);
            EXPECT_NE(e.Message().find("RecordPageIndex.RecordCount=100, MostUpdated.RecordCount=999"),
                      std::string::npos)
                << e.Message();
        }
    }
    // Round 0 repairs the counter and then damages the index for the next round; round 1 repairs
    // the index. The same checks follow each repair, and 100 rows must be found both times.
    for (int round = 0; round < 2; ++round) {
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        TDiskTestCursor cursor(&session);
        // Has to be set before Open, because the repair is done while the table is being opened.
        cursor.RepairMode = true;
        cursor.Open();
        EXPECT_EQ(cursor.GetRecordCount(), 100);
        EXPECT_EQ(cursor.Column("nev").size(), 100u);
        cursor.Disk()->ValidateRecordPageIndex(&cursor);
        if (round == 0) {
            // The root is read again here because the first repair may have put the index on
            // another page than the one noted at the start.
            indexRoot = cursor.Disk()->GetDiskRecordManager()->RecordPageIndex->GetRootPageNo();
            // The cursor and the session are closed by hand: their destructors would run after the
            // patch below, which needs the file closed.
            cursor.CloseTable();
            session.SetConnected(false);
            // Now the index itself: its root leaf loses its entries (entry count at offset 14).
            patch(indexRoot, 14, 0);
            continue;
        }
        // The rebuilt index must start on another page than the damaged one, and the damaged root
        // must be marked free, or each repair would leak pages.
        EXPECT_NE(cursor.Disk()->GetDiskRecordManager()->RecordPageIndex->GetRootPageNo(), indexRoot);
        EXPECT_FALSE(data->GetDiskPageManager()->GetFreeSpaceManager()->GetPageUsageFromPFS(indexRoot))
            << "the old index's pages were given back";
    }
}

TEST_F(DatabaseTest, SingleUserOpenOfAFileHeldElsewhereIsReadOnlyAtOnce) {
    auto data = NewDatabase("a.mrv");
    {
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        MakeTable(session);
    }
    const std::string file = data->DatabaseName;
    // The child has its own data object and connects first. The signal tells the parent that the
    // file is held, and the wait keeps it held while the parent connects. The exit code carries
    // the child's own check, 0 when it got single-user access.
    ChildProcess holder([file] {
        TMRVDiskDatabaseData other;
        other.DatabaseName = file;
        TDiskTestSession session(&other);
        session.SetConnected(true);
        ChildProcess::SignalParent();
        ChildProcess::WaitParent();
        return other.SingleUserConnected ? 0 : 1;
    });
    ASSERT_TRUE(holder.WaitSignal());
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    EXPECT_TRUE(data->ReadOnly);
    EXPECT_TRUE(data->ReadOnlyBecauseInUse);
    EXPECT_TRUE(session.ReadOnly) << "the caller learns it when it connects";
    TDiskTestCursor cursor(&session);
    cursor.Open();
    EXPECT_MRV_ERROR(cursor.Append({"x"}), 20312);
    cursor.CloseTable();
    // The read-only connection is given up before the holder is released, so the next connect is a
    // fresh open that can find the file free.
    session.SetConnected(false);
    holder.Signal();
    EXPECT_EQ(holder.Finish(), 0);
    // Once the other process is gone, a new connection may write.
    session.ReadOnly = false;
    session.SetConnected(true);
    EXPECT_FALSE(data->ReadOnly);
    // The same cursor object is opened again on the new connection; the append that failed with
    // 20312 now has to succeed.
    cursor.Open();
    EXPECT_TRUE(cursor.Append({"x"}));
}

// A process that only reads the file (read-only because a writer held it) holds no session slot and
// no write share: once the writer is gone, the next process opens the file for writing beside it.
TEST_F(DatabaseTest, ReaderOfAFileHeldElsewhereKeepsNoLaterWriterOut) {
    auto data = NewDatabase("a.mrv");
    {
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        MakeTable(session);
    }
    const std::string file = data->DatabaseName;
    // Builds the body of a child process. The path and the flag are captured by value, since the
    // returned function runs after this call has ended. Exit code 1 means that the file could not
    // be opened for writing, 2 that the append failed, and 0 that both worked.
    auto connectAndAppend = [file](bool holdUntilTold) {
        return [file, holdUntilTold] {
            TMRVDiskDatabaseData other;
            other.DatabaseName = file;
            TDiskTestSession session(&other);
            session.SetConnected(true);
            if (other.ReadOnly || !other.SingleUserConnected)
                return 1;
            TDiskTestCursor cursor(&session);
            cursor.Open();
            if (!cursor.Append({"written"}))
                return 2;
            // With the flag set, the child stays connected after its append until the parent has
            // opened the file beside it; without it, the child ends at once.
            if (holdUntilTold) {
                ChildProcess::SignalParent();
                ChildProcess::WaitParent();
            }
            return 0;
        };
    };
    ChildProcess writer(connectAndAppend(true));
    ASSERT_TRUE(writer.WaitSignal());
    TDiskTestSession reader(data.get());
    reader.SetConnected(true);
    // Without this state the rest proves nothing: the reader must really have been turned
    // read-only by a holder.
    ASSERT_TRUE(data->ReadOnlyBecauseInUse);
    writer.Signal();
    ASSERT_EQ(writer.Finish(), 0);
    // The reader stays connected; a writer that starts now is not made read-only by it.
    EXPECT_EQ(RunInChild(connectAndAppend(false)), 0);
    reader.SetConnected(false);
}

// A connection read-only because another process holds the file learns when that process has
// changed the file since the open; a new open reads the change.
TEST_F(DatabaseTest, ReadOnlyConnectionLearnsOfChangesMadeByTheHolder) {
    auto data = NewDatabase("a.mrv");
    {
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        MakeTable(session);
        TDiskTestCursor cursor(&session);
        cursor.Open();
        ASSERT_TRUE(cursor.Append({"1111"}));
    }
    const std::string file = data->DatabaseName;
    // The child signals twice: once when it holds the file, and once when its row is written.
    // Between the two it waits, so the parent can open the file and read the old state first.
    ChildProcess writer([file] {
        TMRVDiskDatabaseData other;
        other.DatabaseName = file;
        TDiskTestSession session(&other);
        session.SetConnected(true);
        ChildProcess::SignalParent();
        ChildProcess::WaitParent();
        // Opened after the wait, so the append cannot happen before the parent has read its one
        // row.
        TDiskTestCursor cursor(&session);
        cursor.Open();
        if (!cursor.Append({"3333"}))
            return 1;
        ChildProcess::SignalParent();
        ChildProcess::WaitParent();
        return 0;
    });
    ASSERT_TRUE(writer.WaitSignal());
    TDiskTestSession reader(data.get());
    reader.SetConnected(true);
    ASSERT_TRUE(data->ReadOnlyBecauseInUse);
    {
        TDiskTestCursor cursor(&reader);
        cursor.Open();
        EXPECT_EQ(cursor.Column("nev"), std::vector<AnsiString>({"1111"}));
    }
    EXPECT_FALSE(data->ChangedByOtherProcess()) << "nothing was written since the open";
    writer.Signal();
    // Answers the child's second signal, sent after the append; asking for changes before it would
    // race with the write.
    ASSERT_TRUE(writer.WaitSignal());
    EXPECT_TRUE(data->ChangedByOtherProcess());
    // Disconnecting and connecting again makes a new open, which takes the file's present state as
    // the new base: the change flag falls back to false, and "3333" becomes readable. The writer
    // still holds the file here.
    reader.SetConnected(false);
    reader.SetConnected(true);
    EXPECT_FALSE(data->ChangedByOtherProcess());
    {
        TDiskTestCursor cursor(&reader);
        cursor.Open();
        EXPECT_EQ(cursor.Column("nev"), std::vector<AnsiString>({"1111", "3333"}));
    }
    reader.SetConnected(false);
    writer.Signal();
    EXPECT_EQ(writer.Finish(), 0);
}

TEST_F(DatabaseTest, OldFormatBlobIdentityRule) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeTable(session, true);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    TMRVDiskBlobManager *blobs = cursor.Disk()->BlobManager.get();
    // The item number decides, not the page number: page 7 is the same in each of the three
    // checks.
    EXPECT_TRUE(blobs->IsLargeBlobID({7, LargeBlobItemNo}));
    EXPECT_FALSE(blobs->IsLargeBlobID({7, 255})) << "255 is an ordinary small-BLOB ID";
    // This is the header of the open database, so the version changed below takes effect at once
    // and has to be put back before the session closes.
    TMRVDBHeader *header = data->GetDiskPageManager()->GetDbHeader();
    const double version = header->Version;
    header->Version = 2.5;
    EXPECT_TRUE(blobs->IsLargeBlobID({7, 255})) << "files of the old format marked large BLOBs so";
    header->Version = version;
}

TEST_F(DatabaseTest, SingleUserPostsReadTheCountersAfterRollbacksAndFailures) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession a(data.get()), b(data.get());
    a.SetConnected(true);
    b.SetConnected(true);
    {
        TMRVFieldDefs fields;
        AddTextField(fields, "nev", 20);
        AddField(fields, "sorszam", aftAutoInc, 0);
        CreateTestTable(a, "T", fields);
    }
    TDiskTestCursor ca(&a), cb(&b);
    ca.Open();
    cb.Open();
    // As the component cursor posts a new record: the counters first, then the record; the
    // number it was given.
    auto post = [](TDiskTestCursor &c, const AnsiString &name) {
        c.Disk()->LoadMostUpdated(c.Session->SessionID);
        c.NewRecord();
        c.SetText("nev", name);
        EXPECT_TRUE(c.Post(true));
        return c.GetInt("sorszam");
    };
    EXPECT_EQ(post(ca, "a"), 1);
    a.StartTransaction();
    EXPECT_EQ(post(ca, "b"), 2);
    a.Rollback();
    // The number goes 1, 2, rollback to 1, then 2 again: the counter belongs to the transaction
    // and is undone with it.
    EXPECT_EQ(post(ca, "c"), 2) << "the rolled back number is given again";
    // A post refused after it was numbered moved the number in memory only.
    ca.Disk()->LoadMostUpdated(a.SessionID);
    ca.NewRecord();
    // Stands in for a refused post: the number is drawn into the buffer, but the record is never
    // posted. The counter in memory is then 3, and the next post must still give 3 and not 4,
    // because it reloads first.
    ca.TableData->FieldManager->ApplyAutoincsToRecordBuffer(&a, ca.CurrentRecordBuffer);
    EXPECT_EQ(ca.GetInt("sorszam"), 3);
    EXPECT_EQ(post(ca, "d"), 3);
    // Another session's posts and commits are seen by the next post.
    EXPECT_EQ(post(cb, "e"), 4);
    EXPECT_EQ(post(ca, "f"), 5);
    b.StartTransaction();
    // The number is given inside b's transaction and kept by the commit, so a's next post gets 7.
    EXPECT_EQ(post(cb, "g"), 6);
    b.Commit(true);
    EXPECT_EQ(post(ca, "h"), 7);
    // Seven rows remain: a, c, d, e, f, g and h. Row "b" was rolled back. Both cursors must report
    // the same count.
    EXPECT_EQ(ca.GetRecordCount(), 7);
    EXPECT_EQ(cb.GetRecordCount(), 7);
}

TEST_F(DatabaseTest, ChangedPagesBeyondTheCacheWaitInASpillFileAndAreWrittenInTheirOrder) {
    // Declared first, so the spill files go to the test's own folder, where OpenSpillFiles looks,
    // and the old setting returns after the page managers are gone.
    TTemporaryFolder temporary(Dir);
    TRecordingPageManager pm;
    pm.CreateAndOpenDatabase(Path("s.mrv"), {}, 4096, 8);
    pm.MaxPageCount = 16;
    // Tests mark the first and the last data byte of a page, so a page stored or read back short
    // is noticed.
    const Integer last = pm.PageDataSize - 1;
    // Page number -> first and last data byte, and write order, as the session changed it.
    struct TChange {
        Byte Value;
        TMRVPageWriteOrder Order;
    };
    // Sorted by page number, which the expected write order below relies on.
    std::map<Integer, TChange> changes;
    for (int i = 0; i < 80; ++i) {
        TMRVPage *page = pm.AddPage(1, ptTableRecord);
        // The values run from 1 to 80: they fit into a byte, differ from page to page and are
        // never 0, so an unwritten page cannot pass for a changed one.
        page->GetPageData()[0] = page->GetPageData()[last] = static_cast<Byte>(i + 1);
        // Spreads the three write orders over the pages: i = 0, 3, 6 go before the records, 1, 4,
        // 7 stay normal, and 2, 5, 8 go after them.
        if (i % 3 == 0)
            page->WriteBeforeRecords();
        else if (i % 3 == 2)
            page->WriteAfterRecords();
        // Noted before PutPage, since a page that has been put back may leave the cache and its
        // pointer must not be used any more.
        changes[page->PageNo] = {static_cast<Byte>(i + 1), page->WriteOrder};
        pm.PutPage(page);
        ASSERT_LE(pm.SharedPages.GetCount() + pm.GetOrAddSession(1)->DirtyPages.GetCount(), 16);
    }
    TMRVSessionPageInfo *session = pm.GetOrAddSession(1);
    // With 80 changed pages and at most 16 in memory, at least 64 have to lie in the spill file;
    // the check asks for less than that.
    EXPECT_GT(session->SpilledPages.GetCount(), 40);
    EXPECT_EQ(OpenSpillFiles(Dir), 1);
    // The first page went out first; it comes back as changed, and a change made to it then stays.
    const Integer first = changes.begin()->first;
    ASSERT_NE(session->SpilledPages.Find(first), nullptr);
    TMRVPage *page = pm.GetPage(1, first, true, ptTableRecord);
    EXPECT_EQ(page->GetPageData()[0], 1);
    EXPECT_EQ(page->GetPageData()[last], 1);
    // The write order must survive the way out and back too, or a reloaded page would be written
    // at the wrong time.
    EXPECT_EQ(page->WriteOrder, pwoFirst);
    // The assignment also updates the expected value, so both the write order check and the
    // reading back look for 0xEE and not for the spilled 1.
    page->GetPageData()[0] = page->GetPageData()[last] = changes[first].Value = 0xEE;
    pm.PutPage(page);

    pm.ApplyChanges(1);
    EXPECT_EQ(OpenSpillFiles(Dir), 0) << "the spill file goes with the applied change";
    EXPECT_EQ(session->SpilledPages.GetCount(), 0);
    std::vector<std::pair<Integer, Byte>> expected;
    // One pass for each write order; inside a pass the map yields the pages by ascending number.
    // The expected list therefore also demands sorted page numbers within each group, whether a
    // page was spilled or not.
    for (TMRVPageWriteOrder order : {pwoFirst, pwoNormal, pwoLast})
        for (const auto &[pageNo, change] : changes)
            if (change.Order == order)
                expected.emplace_back(pageNo, change.Value);
    EXPECT_EQ(pm.Written, expected) << "new content first, then the rest, then what gave content up";
    // Empties the shared cache, so the reads below have to fetch the pages from the file.
    while (pm.SharedPages.GetCount() > 0)
        pm.SharedPages.Delete(pm.SharedPages.GetPageAt(0)->PageNo);
    for (const auto &[pageNo, change] : changes) {
        TMRVPage *stored = pm.GetPage(2, pageNo, true, ptTableRecord);
        EXPECT_EQ(stored->GetPageData()[0], change.Value) << pageNo;
        EXPECT_EQ(stored->GetPageData()[last], change.Value) << pageNo;
        pm.PutPage(stored);
    }

    // Cancelled, the spilled pages and their file go, and the new page numbers are free again.
    const Integer lastUsed = pm.GetDbHeader()->LastUsedPageNo;
    for (int i = 0; i < 80; ++i)
        pm.PutPage(pm.AddPage(3, ptTableRecord));
    EXPECT_GT(pm.GetOrAddSession(3)->SpilledPages.GetCount(), 0);
    EXPECT_EQ(OpenSpillFiles(Dir), 1);
    pm.CancelChanges(3);
    EXPECT_EQ(OpenSpillFiles(Dir), 0);
    EXPECT_EQ(pm.GetOrAddSession(3)->SpilledPages.GetCount(), 0);
    EXPECT_EQ(pm.GetDbHeader()->LastUsedPageNo, lastUsed);
    pm.CheckNoUncommittedPages();

    // The pages of an encrypted file never lie in the temporary folder in the clear.
    TMRVDiskPageManager secret;
    secret.CreateAndOpenDatabase(Path("e.mrv"), TMRVPassword{"titok", craRijndael_128}, 4096, 8);
    secret.MaxPageCount = 16;
    // Forty pages exceed the limit of 16, but for an encrypted file they stay in memory: the limit
    // gives way, not the encryption.
    for (int i = 0; i < 40; ++i)
        secret.PutPage(secret.AddPage(1, ptTableRecord));
    EXPECT_EQ(secret.GetOrAddSession(1)->SpilledPages.GetCount(), 0);
    EXPECT_EQ(OpenSpillFiles(Dir), 0);
    secret.CancelChanges(1);
}

TEST_F(DatabaseTest, ATransactionLargerThanTheCacheCommitsWholeAndRollsBackToNothing) {
    TTemporaryFolder temporary(Dir);
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    {
        TMRVFieldDefs fields;
        AddTextField(fields, "nev", 20);
        AddIntField(fields, "sorszam");
        AddBlobField(fields, "adat");
        auto byName = std::make_unique<TMRVIndexDef>();
        byName->Name = "nev_idx";
        byName->SetColumnCount(1);
        byName->GetIndexColumn(0)->FieldName = "nev";
        byName->GetIndexColumn(0)->MaxIndexedSize = 20;
        TMRVIndexDefs indexes;
        indexes.Add(std::move(byName));
        CreateTestTable(session, "T", fields, &indexes);
    }
    // Held by pointer so that the cursor can be destroyed before its session disconnects further
    // down.
    auto cursor = std::make_unique<TDiskTestCursor>(&session);
    cursor->Open();
    ASSERT_TRUE(cursor->Append({"kept"}));
    TMRVDiskPageManager *pm = data->GetDiskPageManager();
    // Lowered once the table and its first row exist, so that the load meets a cache far too small
    // for its changes.
    pm->MaxPageCount = 16;
    const Integer usedBefore = UsedPages(data.get());

    // Names in an order unlike the insertion order, so that the index pages are changed all over;
    // a BLOB of two pages on every 25th row.
    constexpr int Rows = 3000;
    // 7919 shares no factor with 3000, so each number from 0 to 2999 occurs once: i = 0, 1, 2 give
    // n0, n1919, n838. The largest product, 2999 * 7919, still fits into an int.
    const auto nameOf = [](int i) { return AnsiString("n" + std::to_string(i * 7919 % Rows)); };
    // Row i starts with the byte 31 * i modulo 256 and counts up from there: row 25 starts with
    // 775 - 768 = 7. The 120 rows that have a BLOB all start with different bytes, so a mixed-up
    // BLOB is noticed.
    const auto blobOf = [](int i) {
        std::string bytes(6000, '\0');
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<char>((i * 31 + static_cast<int>(k)) & 0xFF);
        return bytes;
    };
    std::vector<AnsiString> names{"kept"};
    for (int i = 0; i < Rows; ++i)
        names.push_back(nameOf(i));
    // Leaves its transaction open, so the caller has to end it with Rollback or Commit. A failed
    // ASSERT leaves just this lambda, not the test.
    const auto load = [&] {
        session.StartTransaction();
        for (int i = 0; i < Rows; ++i) {
            cursor->NewRecord();
            cursor->SetText("nev", nameOf(i));
            if (i % 25 == 0)
                cursor->WriteBlob("adat", blobOf(i));
            ASSERT_TRUE(cursor->Post(true));
        }
        EXPECT_EQ(OpenSpillFiles(Dir), 1);
        TMRVSessionPageInfo *pages = pm->GetOrAddSession(session.SessionID);
        EXPECT_GT(pages->SpilledPages.GetCount(), 100);
        EXPECT_LE(pm->SharedPages.GetCount() + pages->DirtyPages.GetCount(), 16);
        // The session sees its own rows, the spilled ones too.
        EXPECT_EQ(cursor->Column("nev"), names);
    };

    load();
    session.Rollback();
    EXPECT_EQ(OpenSpillFiles(Dir), 0) << "the spill file goes with the rolled back change";
    EXPECT_EQ(pm->GetOrAddSession(session.SessionID)->SpilledPages.GetCount(), 0);
    EXPECT_EQ(cursor->Column("nev"), std::vector<AnsiString>{"kept"});
    EXPECT_EQ(cursor->GetRecordCount(), 1);
    // Covers the record, index and BLOB pages together, including those that had gone to the spill
    // file.
    EXPECT_EQ(UsedPages(data.get()), usedBefore) << "no page of the rolled back change stays in use";

    // The same load once more on the rolled back table: anything left over from the first run
    // would show up as a surplus row or a wrong count.
    load();
    session.Commit(true);
    EXPECT_EQ(OpenSpillFiles(Dir), 0) << "the spill file goes with the committed change";
    // The cursor goes before the disconnect, and the data object must then be closed; otherwise
    // the checks below could be answered from the cache.
    cursor.reset();
    session.SetConnected(false);
    ASSERT_FALSE(data->IsOpen());

    // Read back from the file alone.
    TDiskTestSession reader(data.get());
    reader.SetConnected(true);
    TDiskTestCursor check(&reader);
    check.Open();
    EXPECT_EQ(check.GetRecordCount(), Rows + 1);
    EXPECT_EQ(check.Column("nev"), names);
    check.First();
    // Starts at -1 because the first record is "kept", which has no number; the record after it is
    // row 0 of the load.
    for (int i = -1; check.Next(); ++i) {
        if (i >= 0 && i % 25 == 0) {
            EXPECT_TRUE(check.ReadBlob("adat") == blobOf(i)) << "row " << i;
        }
    }
    check.SetIndexName("nev_idx");
    // Both lists are sorted before they are compared, so the check is about the index's contents:
    // a lost or doubled entry fails, while the order in which the index delivers the names is not
    // tested.
    std::vector<AnsiString> byIndex = check.Column("nev"), sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::sort(byIndex.begin(), byIndex.end());
    EXPECT_EQ(byIndex, sorted) << "the index holds every row once";
    check.SetIndexName("");
    check.Disk()->ValidateRecordPageIndex(&check);
}
