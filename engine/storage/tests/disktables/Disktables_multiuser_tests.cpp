// Two processes on one multi-user database (fork, real open-file-description locks): inserts from
// both, changes seen between operations, visibility of transactions, table- and record-lock
// conflicts, exclusive opens, and navigation past a record page that another process removed.
#include "Disktablestestutil.h"

#include <set>

#include "Mrvdiskengine_records.h"

namespace {
class MultiUserTest : public DiskTableTest {
protected:
    void SetUp() override {
        DiskTableTest::SetUp();
        auto data = NewDatabase("m.mrv");
        File = data->DatabaseName;
        TDiskTestSession session(data.get(), true);
        session.SetConnected(true);
        TMRVFieldDefs fields;
        AddTextField(fields, "nev", 20);
        AddIntField(fields, "szam");
        CreateTestTable(session, "T", fields);
    }
    // A connection of this process (in a child: of that process).
    using Connection = TTestConnection;
    std::string File;
};
} // namespace

TEST_F(MultiUserTest, TwoProcessesInsertIntoOneTableAndNothingIsLost) {
    constexpr Integer PerProcess = 300;
    // The two processes really wait for each other's locks here, with the engine's retry counts.
    MRVStorageSleep = [](Cardinal) { usleep(200); };
    MRVRetrySettings() = TMRVRetrySettings();
    const std::string file = File;
    ChildProcess child([file] {
        Connection c(file);
        c.Cursor->Open();
        ChildProcess::SignalParent();
        for (Integer i = 0; i < PerProcess; ++i) {
            c.Cursor->NewRecord();
            c.Cursor->SetText("nev", "child");
            c.Cursor->SetInt("szam", i);
            if (!c.Cursor->Post(true))
                return 1;
        }
        ChildProcess::WaitParent();
        // The parent's rows are visible here too.
        return c.Cursor->GetRecordCount() == 2 * PerProcess ? 0 : 2;
    });
    Connection me(File);
    me.Cursor->Open();
    EXPECT_NE(me.Session->SessionID, -1);
    ASSERT_TRUE(child.WaitSignal()) << child.Finish();
    for (Integer i = 0; i < PerProcess; ++i) {
        me.Cursor->NewRecord();
        me.Cursor->SetText("nev", "parent");
        me.Cursor->SetInt("szam", i);
        ASSERT_TRUE(me.Cursor->Post(true));
    }
    // Wait until the child's rows are all there, then let it check the parent's.
    for (int tries = 0; tries < 2000 && me.Cursor->GetRecordCount() < 2 * PerProcess; ++tries)
        usleep(1000);
    child.Signal();
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(me.Cursor->GetRecordCount(), 2 * PerProcess);
    std::set<std::pair<AnsiString, Integer>> rows;
    me.Cursor->First();
    while (me.Cursor->Next())
        rows.insert({me.Cursor->GetText("nev"), me.Cursor->GetInt("szam")});
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(2 * PerProcess)) << "every row once";
    me.Cursor->Disk()->ValidateRecordPageIndex(me.Cursor.get());
}

TEST_F(MultiUserTest, EachProcessSeesTheOthersChangesBetweenItsOperations) {
    // The processes take turns: each reads the record the other changed last and the count the other
    // left, then changes the record and appends one. Every page both have cached goes stale in turn.
    constexpr int Rounds = 3;
    Connection me(File);
    me.Cursor->Open();
    ASSERT_TRUE(me.Cursor->Append({"r"}));
    const TMRVPageItemID id = me.Cursor->CurrentRecordID;
    auto readRecord = [id](TDiskTestCursor &cursor) {
        cursor.CurrentRecordID = id;
        cursor.IsBOF = false;
        cursor.IsEOF = false;
        return cursor.GetRecordBuffer(grmCurrent) == grrOK ? cursor.GetText("nev") : AnsiString("?");
    };
    auto change = [](TDiskTestCursor &cursor, const std::string &text) {
        cursor.SetText("nev", text.c_str());
        return cursor.Post(false) && cursor.Append({"added"});
    };
    const std::string file = File;
    ChildProcess child([&] {
        Connection c(file);
        c.Cursor->Open();
        // The parent starts changing only once this open is done: the two never wait on each other.
        ChildProcess::SignalParent();
        for (int round = 0; round < Rounds; ++round) {
            ChildProcess::WaitParent();
            if (readRecord(*c.Cursor) != AnsiString(("p" + std::to_string(round)).c_str()))
                return 10 + round;
            if (c.Cursor->GetRecordCount() != 2 + 2 * round)
                return 20 + round;
            if (!change(*c.Cursor, "c" + std::to_string(round)))
                return 30 + round;
            ChildProcess::SignalParent();
        }
        return 0;
    });
    ASSERT_TRUE(child.WaitSignal()) << child.Finish();
    for (int round = 0; round < Rounds; ++round) {
        const std::string expected = round == 0 ? "r" : "c" + std::to_string(round - 1);
        EXPECT_EQ(readRecord(*me.Cursor), AnsiString(expected.c_str())) << "round " << round;
        EXPECT_EQ(me.Cursor->GetRecordCount(), 1 + 2 * round) << "round " << round;
        ASSERT_TRUE(change(*me.Cursor, "p" + std::to_string(round)));
        child.Signal();
        ASSERT_TRUE(child.WaitSignal()) << child.Finish();
    }
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(readRecord(*me.Cursor), AnsiString(("c" + std::to_string(Rounds - 1)).c_str()));
    EXPECT_EQ(me.Cursor->Column("nev").size(), static_cast<std::size_t>(1 + 2 * Rounds));
    me.Cursor->Disk()->ValidateRecordPageIndex(me.Cursor.get());
}

TEST_F(MultiUserTest, TableLockConflictsHoldWhileTheLocksAreHeld) {
    Connection me(File);
    me.Cursor->Open();
    ASSERT_TRUE(me.Cursor->Append({"a"}));
    const std::string file = File;
    // 1 when the other process is refused the lock, 0 when it gets it.
    auto otherProcessLocks = [&file](TMRVLockType kind) {
        return RunInChild([file, kind] {
            Connection c(file);
            c.Cursor->Open();
            if (!c.Cursor->LockTable(kind, 3, 1, true))
                return 1;
            return c.Cursor->UnlockTable(kind, false) ? 0 : 2;
        });
    };
    // A write lock with a shared lock under it: releasing the write lock gives the shared one its
    // own byte, so writers stay out while readers come in.
    ASSERT_TRUE(me.Cursor->LockTable(ltRW, 1, 1, true));
    ASSERT_TRUE(me.Cursor->LockTable(ltS, 1, 1, true));
    EXPECT_EQ(otherProcessLocks(ltS), 1);
    EXPECT_EQ(otherProcessLocks(ltRW), 1);
    ASSERT_TRUE(me.Cursor->UnlockTable(ltRW, false));
    EXPECT_EQ(otherProcessLocks(ltRW), 1);
    EXPECT_EQ(otherProcessLocks(ltS), 0);
    // Reads under the held shared lock, while the other process's post is refused.
    me.Cursor->First();
    ASSERT_TRUE(me.Cursor->Next());
    EXPECT_EQ(RunInChild([file] {
                  Connection c(file);
                  c.Cursor->Open();
                  try {
                      return c.Cursor->Append({"b"}) ? 1 : 2;
                  } catch (const EMRVException &) {
                      return 0;
                  }
              }),
              0);
    me.Cursor->First();
    ASSERT_TRUE(me.Cursor->Next());
    EXPECT_EQ(me.Cursor->GetText("nev"), "a");
    EXPECT_FALSE(me.Cursor->Next());
    ASSERT_TRUE(me.Cursor->UnlockTable(ltS, false));
    EXPECT_EQ(otherProcessLocks(ltRW), 0);
}

TEST_F(MultiUserTest, UncommittedRowsStayInvisibleToTheOtherProcess) {
    Connection me(File);
    me.Cursor->Open();
    ASSERT_TRUE(me.Cursor->Append({"old"}));
    me.Session->StartTransaction();
    ASSERT_TRUE(me.Cursor->Append({"new"}));
    const std::string file = File;
    EXPECT_EQ(RunInChild([file] {
                  Connection c(file);
                  c.Cursor->Open();
                  return static_cast<int>(c.Cursor->GetRecordCount());
              }),
              1);
    me.Session->Commit(false);
    EXPECT_EQ(RunInChild([file] {
                  Connection c(file);
                  c.Cursor->Open();
                  return static_cast<int>(c.Cursor->Column("nev").size());
              }),
              2);
}

TEST_F(MultiUserTest, RecordLocksConflictBetweenProcesses) {
    Connection me(File);
    me.Cursor->Open();
    ASSERT_TRUE(me.Cursor->Append({"a"}));
    const TMRVPageItemID first = me.Cursor->CurrentRecordID;
    ASSERT_TRUE(me.Cursor->Append({"b"}));
    const TMRVPageItemID second = me.Cursor->CurrentRecordID;
    ASSERT_TRUE(me.Cursor->Disk()->LockRecord(me.Session->SessionID, first, 1, 1));
    const std::string file = File;
    EXPECT_EQ(RunInChild([file, first, second] {
                  Connection c(file);
                  c.Cursor->Open();
                  TMRVDiskTableData *table = c.Cursor->Disk();
                  const Integer session = c.Session->SessionID;
                  if (table->LockRecord(session, first, 3, 1))
                      return 1; // the parent's record lock must refuse it
                  if (!table->LockRecord(session, second, 3, 1))
                      return 2;
                  table->UnlockRecord(session, second);
                  return 0;
              }),
              0);
    EXPECT_TRUE(me.Cursor->Disk()->UnlockRecord(me.Session->SessionID, first));
}

TEST_F(MultiUserTest, ExclusiveOpenWhileAnotherProcessHasTheTableOpen) {
    Connection me(File);
    me.Cursor->Open();
    const std::string file = File;
    EXPECT_EQ(RunInChild([file] {
                  Connection c(file);
                  Sleeps = 0;
                  try {
                      c.Cursor->Open(true);
                  } catch (const EMRVException &e) {
                      // 50 tries, a wait after each refused one.
                      return e.NativeError == 20208 && Sleeps >= 49 ? 0 : 1;
                  }
                  return 2;
              }),
              0);
}

TEST_F(MultiUserTest, NextContinuesAfterAPageTheOtherProcessRemoved) {
    // Records of 100 bytes: 40 to a page; three pages, the middle one with a single record.
    auto data = NewDatabase("p.mrv");
    const std::string file = data->DatabaseName;
    {
        TDiskTestSession session(data.get(), true);
        session.SetConnected(true);
        TMRVFieldDefs fields;
        AddField(fields, "A", aftChar, 98);
        CreateTestTable(session, "T", fields);
        TDiskTestCursor cursor(&session);
        cursor.Open();
        for (Integer i = 0; i < 81; ++i)
            ASSERT_TRUE(cursor.Append({std::to_string(i)}));
        // Leave one record (40) on the second page.
        for (Integer i = 0; i < 39; ++i) {
            cursor.SetRecNo(42);
            ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
            ASSERT_TRUE(cursor.Remove());
        }
        ASSERT_EQ(cursor.GetRecordCount(), 42);
    }
    Connection me(file);
    me.Cursor->Open();
    me.Cursor->SetRecNo(41);
    ASSERT_EQ(me.Cursor->GetRecordBuffer(grmCurrent), grrOK);
    ASSERT_EQ(me.Cursor->GetText("A"), "40");
    const TMRVPageItemID onRemovedPage = me.Cursor->CurrentRecordID;
    EXPECT_EQ(RunInChild([file, onRemovedPage] {
                  Connection c(file);
                  c.Cursor->Open();
                  c.Cursor->CurrentRecordID = onRemovedPage;
                  c.Cursor->IsBOF = false;
                  if (c.Cursor->GetRecordBuffer(grmCurrent) != grrOK)
                      return 1;
                  return c.Cursor->Remove() ? 0 : 2;
              }),
              0);
    ASSERT_EQ(me.Cursor->GetRecordBuffer(grmNext), grrOK) << "the scan goes on with the next page";
    EXPECT_EQ(me.Cursor->GetText("A"), "80");
    me.Cursor->CurrentRecordID = onRemovedPage;
    ASSERT_EQ(me.Cursor->GetRecordBuffer(grmPrior), grrOK);
    EXPECT_EQ(me.Cursor->GetText("A"), "39");
}

TEST_F(MultiUserTest, KeyChecksSeeTheOtherProcessesKeysAfterTheirOwnPosts) {
    // A post trusts what it read under its write lock (the unique index's key check) and what it
    // wrote, while no other process applies a change. The other process's posts into the same index,
    // and into another table of the file, are still seen: their keys are refused here.
    {
        Connection setup(File);
        TMRVFieldDefs fields;
        AddTextField(fields, "nev", 20);
        CreateTestTable(*setup.Session, "U", fields);
        setup.Cursor->Open();
        TMRVIndexDef unique;
        unique.Name = "szam_idx";
        unique.Unique = true;
        unique.SetColumnCount(1);
        unique.GetIndexColumn(0)->FieldName = "szam";
        setup.Cursor->AddIndex(unique);
    }
    Connection me(File);
    me.Cursor->Open();
    auto post = [](TDiskTestCursor &cursor, Integer number) {
        cursor.NewRecord();
        cursor.SetText("nev", "x");
        cursor.SetInt("szam", number);
        return cursor.Post(true);
    };
    for (Integer i = 0; i < 200; i += 2)
        ASSERT_TRUE(post(*me.Cursor, i));
    const std::string file = File;
    ASSERT_EQ(RunInChild([file, post] {
                  Connection c(file);
                  c.Cursor->Open();
                  for (Integer i = 1; i < 200; i += 2)
                      if (!post(*c.Cursor, i))
                          return 1;
                  TDiskTestCursor other(c.Session.get(), "U");
                  other.Open();
                  return other.Append({"elsewhere"}) ? 0 : 2;
              }),
              0);
    for (Integer i : {1, 99, 199})
        EXPECT_MRV_ERROR(post(*me.Cursor, i), 30320);
    EXPECT_TRUE(post(*me.Cursor, 200));
    EXPECT_EQ(me.Cursor->GetRecordCount(), 201);
    // The record page this process wrote last, changed by the other process, is read again.
    const TMRVPageItemID last = me.Cursor->CurrentRecordID;
    ASSERT_EQ(RunInChild([file, last] {
                  Connection c(file);
                  c.Cursor->Open();
                  c.Cursor->CurrentRecordID = last;
                  c.Cursor->IsBOF = false;
                  c.Cursor->IsEOF = false;
                  if (c.Cursor->GetRecordBuffer(grmCurrent) != grrOK || c.Cursor->GetInt("szam") != 200)
                      return 1;
                  c.Cursor->InternalEdit();
                  c.Cursor->SetText("nev", "child");
                  return c.Cursor->Post(false) ? 0 : 2;
              }),
              0);
    me.Cursor->CurrentRecordID = last;
    me.Cursor->IsBOF = false;
    me.Cursor->IsEOF = false;
    ASSERT_EQ(me.Cursor->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(me.Cursor->GetText("nev"), "child");
}

TEST_F(MultiUserTest, ATransactionsChangeKeepsWhatAnotherProcessWroteBeforeItsWriteIntent) {
    // The parent has the page of both records cached when the child changes the first one; the
    // parent's transaction then changes the second, on the same page, without reading it first. Under
    // the transaction's write intent the page is compared with the file once: the child's change
    // stays.
    Connection me(File);
    me.Cursor->Open();
    ASSERT_TRUE(me.Cursor->Append({"first"}));
    const TMRVPageItemID first = me.Cursor->CurrentRecordID;
    ASSERT_TRUE(me.Cursor->Append({"second"}));
    const TMRVPageItemID second = me.Cursor->CurrentRecordID;
    ASSERT_EQ(first.PageNo, second.PageNo);
    auto read = [](TDiskTestCursor &cursor, TMRVPageItemID id) {
        cursor.CurrentRecordID = id;
        cursor.IsBOF = false;
        cursor.IsEOF = false;
        return cursor.GetRecordBuffer(grmCurrent) == grrOK ? cursor.GetText("nev") : AnsiString("?");
    };
    const std::string file = File;
    ASSERT_EQ(RunInChild([file, first, read] {
                  Connection c(file);
                  c.Cursor->Open();
                  if (read(*c.Cursor, first) != AnsiString("first"))
                      return 1;
                  c.Cursor->SetText("nev", "child");
                  return c.Cursor->Post(false) ? 0 : 2;
              }),
              0);
    me.Session->StartTransaction();
    me.Cursor->SetText("nev", "parent");
    ASSERT_TRUE(me.Cursor->Post(false));
    ASSERT_TRUE(me.Cursor->Append({"third"}));
    me.Session->Commit(false);
    EXPECT_EQ(read(*me.Cursor, first), AnsiString("child"));
    EXPECT_EQ(read(*me.Cursor, second), AnsiString("parent"));
    EXPECT_EQ(me.Cursor->GetRecordCount(), 3);
    EXPECT_EQ(RunInChild([file, first, second, read] {
                  Connection c(file);
                  c.Cursor->Open();
                  return read(*c.Cursor, first) == AnsiString("child") &&
                                 read(*c.Cursor, second) == AnsiString("parent") &&
                                 c.Cursor->GetRecordCount() == 3
                             ? 0
                             : 1;
              }),
              0)
        << "another process reads the same";
}

TEST_F(MultiUserTest, PagesACommitWroteAreTrustedUntilAnotherProcessApplies) {
    // A transaction's commit writes a record page it added under the write lock it takes for the
    // commit: the page is trusted afterwards, as a post's pages are, while no process applies a
    // change. The child overwrites the record's bytes and the page's state number behind the
    // engine's back (no apply, so the header's change counter stands): the parent keeps reading what
    // it committed. Once the child applies a change, the parent compares the page with the file again.
    Connection me(File);
    me.Cursor->Open();
    ASSERT_TRUE(me.Cursor->Append({"a"}));
    const Integer firstPage = me.Cursor->CurrentRecordID.PageNo;
    me.Session->StartTransaction();
    for (int i = 0; i < 1000 && me.Cursor->CurrentRecordID.PageNo == firstPage; ++i)
        ASSERT_TRUE(me.Cursor->Append({"committed"}));
    const TMRVPageItemID id = me.Cursor->CurrentRecordID;
    ASSERT_NE(id.PageNo, firstPage);
    me.Session->Commit(false);
    auto read = [id](TDiskTestCursor &cursor) {
        cursor.CurrentRecordID = id;
        cursor.IsBOF = false;
        cursor.IsEOF = false;
        return cursor.GetRecordBuffer(grmCurrent) == grrOK ? cursor.GetText("nev") : AnsiString("?");
    };
    const Int64 page = me.Data->DiskPageManager->GetPageOffset(id.PageNo);
    const Integer pageSize = me.Data->DiskPageManager->PageSize;
    const std::string file = File;
    ASSERT_EQ(RunInChild([file, page, pageSize] {
                  const std::string bytes = ReadFileBytes(file);
                  const std::size_t at = bytes.find("committed", static_cast<std::size_t>(page));
                  if (at == std::string::npos || at >= static_cast<std::size_t>(page + pageSize))
                      return 1;
                  const char state = static_cast<char>(bytes[static_cast<std::size_t>(page) + 4] ^ 0x55);
                  TMRVDatabaseFile raw;
                  raw.OpenFile(file, amReadWrite, smShareDenyNone);
                  raw.WriteBuffer("overwrote", static_cast<Int64>(at), 9, 1);
                  raw.WriteBuffer(&state, page + 4, 1, 1); // the page's state number
                  raw.CloseFile();
                  return 0;
              }),
              0);
    EXPECT_EQ(read(*me.Cursor), AnsiString("committed")) << "the committed page is trusted";
    ASSERT_EQ(RunInChild([file] {
                  Connection c(file);
                  c.Cursor->Open();
                  return c.Cursor->Append({"child"}) ? 0 : 1;
              }),
              0);
    EXPECT_EQ(read(*me.Cursor), AnsiString("overwrote")) << "another process applied: the page is read again";
}

// The table list changes under the table-structure lock (a table made, dropped, renamed or swapped
// for its restructured copy), so another process reads it only under that lock: never its size from
// one version and its bytes from the next.
TEST_F(MultiUserTest, TheTableListIsReadOnlyUnderTheTableStructureLock) {
    Connection me(File);
    const std::string file = File;
    ChildProcess child([file] {
        Connection c(file);
        c.Data->LockTables();
        ChildProcess::SignalParent();
        ChildProcess::WaitParent();
        c.Data->UnlockTables();
        return 0;
    });
    ASSERT_TRUE(child.WaitSignal());
    Sleeps = 0;
    EXPECT_MRV_ERROR(me.Data->TableExists("T"), 20210);
    EXPECT_GT(Sleeps, 0); // it waited for the lock
    child.Signal();
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_TRUE(me.Data->TableExists("T"));
    // A nested take is counted: the inner end leaves the byte held.
    me.Data->LockTables();
    me.Data->LockTables();
    me.Data->UnlockTables();
    auto otherProcessConnects = [file] {
        return RunInChild([file] {
            try {
                Connection c(file); // reads the table list
            } catch (const EMRVException &e) {
                return e.NativeError == 20210 ? 1 : 2;
            }
            return 0;
        });
    };
    EXPECT_EQ(otherProcessConnects(), 1);
    me.Data->UnlockTables();
    EXPECT_EQ(otherProcessConnects(), 0);
}
