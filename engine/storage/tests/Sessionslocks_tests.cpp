// Session slots and table and record locks, with real second processes.
#include "Storagetestutil.h"

#include "Syncobjs.h"

namespace {
class LockTest : public StorageTest {
protected:
    // A database with slotCount session slots and one table lock file of lockSlots slots.
    void Build(Integer slotCount, Integer lockSlots) {
        auto pm = CreateDatabase("m.mrv", slotCount);
        TMRVTableLocksFile locks(pm.get());
        LocksPage = locks.CreateFile(lockSlots);
        TMRVTableLocksFile otherLocks(pm.get());
        OtherLocksPage = otherLocks.CreateFile(lockSlots);
        pm->ApplyChanges(-2);
        TMRVSystemDirectory directory(pm.get());
        directory.LoadDirectory();
        SessionsPage = directory.GetFileFirstPageNo(dbftActiveSessionsList);
    }
    struct Connection {
        std::unique_ptr<TMRVDiskPageManager> Pm;
        std::unique_ptr<TMRVActiveSessionsFile> Sessions;
        std::unique_ptr<TMRVTableLocksFile> Locks;
        std::unique_ptr<TMRVDatabaseTableLockManager> Manager;
    };
    Connection Connect(bool exclusive = false) {
        Connection c;
        c.Pm = OpenDatabase("m.mrv", !exclusive, exclusive);
        c.Sessions = std::make_unique<TMRVActiveSessionsFile>(c.Pm.get());
        c.Sessions->OpenFile(SessionsPage);
        c.Locks = std::make_unique<TMRVTableLocksFile>(c.Pm.get());
        c.Locks->OpenFile(LocksPage);
        c.Manager = std::make_unique<TMRVDatabaseTableLockManager>(c.Sessions->SlotCount, c.Pm.get());
        return c;
    }
    Integer SessionsPage = -1;
    Integer LocksPage = -1;
    Integer OtherLocksPage = -1; // a second table's lock file
};
} // namespace

TEST_F(LockTest, SessionSlotsAcrossProcesses) {
    Build(500, 500);
    Connection me = Connect();
    EXPECT_EQ(me.Sessions->SlotCount, 500);
    EXPECT_EQ(me.Sessions->MultiUserConnect(), 0);
    ChildProcess second([this] {
        Connection c = Connect();
        const Integer slot = c.Sessions->MultiUserConnect();
        ChildSignalReadyAndWait();
        return slot;
    });
    ASSERT_TRUE(second.WaitReady());
    EXPECT_EQ(me.Sessions->GetDBFileConnectionsCount(), 2) << "own sessions count too";
    me.Sessions->MultiUserDisconnect(0);
    EXPECT_EQ(RunInChild([this] { return Connect().Sessions->MultiUserConnect(); }), 0);
    EXPECT_EQ(second.Finish(), 1);
    // While another process holds a slot, a single-user connect takes nothing.
    ChildProcess holder([this] {
        Connection c = Connect();
        if (!c.Sessions->File->LockByte(7))
            return 1;
        ChildSignalReadyAndWait();
        return 0;
    });
    ASSERT_TRUE(holder.WaitReady());
    EXPECT_FALSE(me.Sessions->SingleUserConnect());
    EXPECT_TRUE(me.Pm->GetDatabaseFile()->GetHeldLocks().empty());
    EXPECT_EQ(holder.Finish(), 0);
    EXPECT_TRUE(me.Sessions->SingleUserConnect());
    EXPECT_EQ(RunInChild([this] {
                  try {
                      Connect().Sessions->MultiUserConnect();
                  } catch (const EMRVException &e) {
                      return e.NativeError == 20094 ? 0 : 1;
                  }
                  return 2;
              }),
              0);
    me.Sessions->SingleUserDisconnect();
    EXPECT_TRUE(me.Pm->GetDatabaseFile()->GetHeldLocks().empty());
}

// The single-user connect locks the slot area one run per page it crosses. A slot held elsewhere on
// a later page makes it fail after the earlier runs were taken: those must be given back.
TEST_F(LockTest, SingleUserConnectOverSeveralSlotPages) {
    Build(13000, 3);
    Connection me = Connect();
    const Integer slots = me.Sessions->SlotCount;
    ASSERT_GT(slots, 3 * me.Pm->PageDataSize) << "the slot area must cross four pages";
    for (const Integer held : {slots - 1, me.Pm->PageDataSize + 5}) {
        ChildProcess holder([this, held] {
            Connection c = Connect();
            if (!c.Sessions->File->LockByte(held))
                return 1;
            ChildSignalReadyAndWait();
            return 0;
        });
        ASSERT_TRUE(holder.WaitReady());
        EXPECT_FALSE(me.Sessions->SingleUserConnect()) << held;
        EXPECT_TRUE(me.Pm->GetDatabaseFile()->GetHeldLocks().empty()) << "nothing kept after slot " << held;
        EXPECT_EQ(me.Sessions->GetDBFileConnectionsCount(), 1);
        EXPECT_EQ(holder.Finish(), 0);
    }
    ASSERT_TRUE(me.Sessions->SingleUserConnect());
    EXPECT_EQ(RunInChild([this, slots] {
                  Connection c = Connect();
                  return c.Sessions->File->LockByte(0) || c.Sessions->File->LockByte(slots - 1) ? 1 : 0;
              }),
              0)
        << "every page of the slot area is held";
    me.Sessions->SingleUserDisconnect();
    EXPECT_TRUE(me.Pm->GetDatabaseFile()->GetHeldLocks().empty());
    EXPECT_EQ(RunInChild([this, slots] { return Connect().Sessions->File->LockByte(slots - 1) ? 0 : 1; }), 0);
}

TEST_F(LockTest, FullSlotsAndBusyMutex) {
    Build(3, 3);
    Connection me = Connect();
    for (Integer slot = 0; slot < 3; ++slot)
        EXPECT_EQ(me.Sessions->MultiUserConnect(), slot);
    try {
        me.Sessions->MultiUserConnect();
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.Message(), "Cannot connect session. Maximum connections quantity exceeded or database is "
                               "open in single-user mode - Native error: 20094");
    }
    EXPECT_FALSE(me.Pm->IsPageByteLocked(SessionsPage, 0)) << "the mutex is free afterwards";
    me.Sessions->SingleUserDisconnect();

    // Without the mutex nothing is done.
    ChildProcess mutexHolder([this] {
        Connection c = Connect();
        if (!c.Sessions->File->LockFile())
            return 1;
        ChildSignalReadyAndWait();
        return 0;
    });
    ASSERT_TRUE(mutexHolder.WaitReady());
    EXPECT_MRV_ERROR(me.Sessions->MultiUserConnect(), 20207);
    EXPECT_MRV_ERROR(me.Sessions->SingleUserConnect(), 20207);
    EXPECT_TRUE(me.Pm->GetDatabaseFile()->GetHeldLocks().empty());
    EXPECT_EQ(mutexHolder.Finish(), 0);
}

TEST(LockKinds, CompatibilityAndStrength) {
    EXPECT_TRUE(LocksCompatible[ltS][ltXIRW]);
    EXPECT_FALSE(LocksCompatible[ltS][ltRW]);
    EXPECT_FALSE(LocksCompatible[ltSIRW][ltXIRW]);
    for (int a = 0; a < 7; ++a)
        for (int b = 0; b < 7; ++b)
            EXPECT_EQ(LocksCompatible[a][b], LocksCompatible[b][a]) << a << "," << b;
    struct Case {
        TMRVLockType strong, weak;
        bool covers;
    };
    const Case cases[] = {{ltX, ltRW, true},    {ltXIRW, ltSIRW, true}, {ltRW, ltS, true},
                          {ltS, ltU, true},     {ltIS, ltU, true},      {ltU, ltIS, true},
                          {ltS, ltSIRW, false}, {ltRW, ltXIRW, false},  {ltSIRW, ltS, false},
                          {ltIS, ltS, false}};
    for (const Case &c : cases)
        EXPECT_EQ(IsLockStronger(c.strong, c.weak), c.covers) << int(c.strong) << " over " << int(c.weak);
}

TEST_F(LockTest, TableLocksBetweenProcesses) {
    Build(500, 500);
    Connection me = Connect();
    EXPECT_EQ(me.Locks->SlotCount, 500);
    EXPECT_EQ(me.Locks->File->PageList.size(), 2u);

    ChildProcess shared([this] {
        Connection c = Connect();
        if (!c.Manager->LockTable(0, ltS, c.Locks.get(), 1, 10, false, false))
            return 1;
        ChildSignalReadyAndWait();
        return 0;
    });
    ASSERT_TRUE(shared.WaitReady());
    Sleeps = 0;
    EXPECT_FALSE(me.Manager->LockTable(1, ltRW, me.Locks.get(), 5, 100, false, false));
    EXPECT_EQ(Sleeps, 5);
    EXPECT_GE(SleepMin, 50u);
    EXPECT_LE(SleepMax, 99u);
    EXPECT_TRUE(me.Manager->LockTable(1, ltIS, me.Locks.get(), 1, 10, false, false));
    EXPECT_TRUE(me.Manager->UnlockTable(1, ltIS, me.Locks.get(), false, false));
    EXPECT_EQ(shared.Finish(), 0);

    // A write intent's bytes lie between those of the kinds that refuse a write lock: held by another
    // process, they must not refuse it.
    ChildProcess intent([this] {
        Connection c = Connect();
        if (!c.Manager->LockTable(0, ltSIRW, c.Locks.get(), 1, 10, false, false))
            return 1;
        ChildSignalReadyAndWait();
        return 0;
    });
    ASSERT_TRUE(intent.WaitReady());
    EXPECT_TRUE(me.Manager->LockTable(1, ltRW, me.Locks.get(), 1, 10, false, false));
    EXPECT_TRUE(me.Manager->UnlockTable(1, ltRW, me.Locks.get(), false, false));
    EXPECT_EQ(intent.Finish(), 0);

    ChildProcess exclusive([this] {
        Connection c = Connect();
        if (!c.Manager->LockTable(0, ltX, c.Locks.get(), 1, 10, false, false))
            return 1;
        ChildSignalReadyAndWait();
        return 0;
    });
    ASSERT_TRUE(exclusive.WaitReady());
    for (TMRVLockType kind : {ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltX})
        EXPECT_FALSE(me.Manager->LockTable(1, kind, me.Locks.get(), 1, 10, false, false)) << int(kind);
    EXPECT_EQ(exclusive.Finish(), 0);
    EXPECT_TRUE(me.Pm->GetDatabaseFile()->GetHeldLocks().empty());
}

TEST_F(LockTest, CoveredLocksBecomePhysicalWhenTheStrongerGoes) {
    Build(500, 500);
    Connection me = Connect();
    TMRVTableLocksFile &file = *me.Locks;
    ASSERT_TRUE(me.Manager->LockTable(0, ltX, &file, 1, 10, false, false));
    const std::size_t heldWithX = me.Pm->GetDatabaseFile()->GetHeldLocks().size();
    EXPECT_TRUE(me.Manager->LockTable(0, ltS, &file, 1, 10, false, false));
    EXPECT_EQ(me.Pm->GetDatabaseFile()->GetHeldLocks().size(), heldWithX) << "a covered lock takes no byte";
    EXPECT_TRUE(me.Manager->UnlockTable(0, ltX, &file, false, false));
    EXPECT_EQ(RunInChild([this] {
                  Connection c = Connect();
                  return c.Locks->IsTableLockedByAnyOtherSession(1, ltS) ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(me.Manager->UnlockTable(0, ltS, &file, false, false));
    EXPECT_TRUE(me.Pm->GetDatabaseFile()->GetHeldLocks().empty());

    EXPECT_TRUE(me.Manager->LockTable(0, ltSIRW, &file, 1, 10, false, false));
    EXPECT_FALSE(me.Manager->LockTable(0, ltSIRW, &file, 1, 10, false, false));
    // Counted locks need as many releases unless forced.
    EXPECT_TRUE(me.Manager->LockTable(0, ltIS, &file, 1, 10, false, false));
    EXPECT_TRUE(me.Manager->LockTable(0, ltIS, &file, 1, 10, false, false));
    EXPECT_TRUE(me.Manager->UnlockTable(0, ltIS, &file, false, false));
    EXPECT_TRUE(me.Manager->GetLockList(0).LockExists(ltIS, LocksPage));
    EXPECT_TRUE(me.Manager->UnlockTable(0, ltIS, &file, false, false));
    EXPECT_TRUE(me.Manager->UnlockTable(0, ltSIRW, &file, false, false));
    EXPECT_MRV_ERROR(me.Manager->UnlockTable(0, ltSIRW, &file, false, false), 20202);
    EXPECT_NO_THROW(me.Manager->CheckNoLocks());
}

TEST_F(LockTest, RecordLocks) {
    Build(500, 500);
    Connection me = Connect();
    ChildProcess other([this] {
        Connection c = Connect();
        if (!c.Manager->LockRecord(3, c.Locks.get(), {5, 2}, 1, 10))
            return 1;
        ChildSignalReadyAndWait();
        return 0;
    });
    ASSERT_TRUE(other.WaitReady());
    EXPECT_TRUE(me.Locks->IsRecordLockedByAnyOtherSession(4, {5, 2}));
    EXPECT_FALSE(me.Locks->IsRecordLockedByAnyOtherSession(4, {5, 3}));
    EXPECT_FALSE(me.Locks->IsRecordLockedByAnyOtherSession(3, {5, 2})) << "its own lock is not another's";
    EXPECT_FALSE(me.Manager->LockRecord(4, me.Locks.get(), {5, 2}, 2, 10));
    EXPECT_TRUE(me.Manager->LockRecord(4, me.Locks.get(), {5, 3}, 2, 10));
    EXPECT_FALSE(me.Manager->LockRecord(4, me.Locks.get(), {5, 4}, 2, 10)) << "one record per table and slot";
    EXPECT_TRUE(me.Manager->UnlockRecord(4, me.Locks.get(), {5, 3}));
    EXPECT_EQ(other.Finish(), 0);
    EXPECT_TRUE(me.Pm->GetDatabaseFile()->GetHeldLocks().empty());
}

// A slot that locks one record after another names each to the other processes: the one it locks
// now is refused to them, the one it locked before is free again.
TEST_F(LockTest, EachRecordLockOfASlotNamesItsRecordToOtherProcesses) {
    Build(500, 500);
    Connection me = Connect();
    const TMRVPageItemID records[] = {{5, 2}, {7, 1}, {5, 3}};
    TMRVPageItemID before{9, 9};
    for (const TMRVPageItemID &locked : records) {
        ASSERT_TRUE(me.Manager->LockRecord(4, me.Locks.get(), locked, 1, 10));
        EXPECT_EQ(RunInChild([this, locked, before] {
                      Connection c = Connect();
                      if (!c.Locks->IsRecordLockedByAnyOtherSession(3, locked))
                          return 1;
                      if (c.Manager->LockRecord(3, c.Locks.get(), locked, 1, 10))
                          return 2;
                      if (!c.Manager->LockRecord(3, c.Locks.get(), before, 1, 10))
                          return 3;
                      return c.Manager->UnlockRecord(3, c.Locks.get(), before) ? 0 : 4;
                  }),
                  0)
            << locked.PageNo << "/" << locked.ItemNo;
        EXPECT_TRUE(me.Manager->UnlockRecord(4, me.Locks.get(), locked));
        before = locked;
    }
}

TEST_F(LockTest, SlotOutsideTheLockFileAndExclusiveDatabase) {
    Build(500, 100);
    {
        Connection me = Connect();
        try {
            me.Manager->LockTable(100, ltS, me.Locks.get(), 1, 10, false, false);
            ADD_FAILURE();
        } catch (const EMRVException &e) {
            EXPECT_EQ(e.Message(),
                      "Cannot set table lock. Try to repair database or to increase number of allowed "
                      "connections - Native error: 20200");
        }
        EXPECT_TRUE(me.Pm->GetDatabaseFile()->GetHeldLocks().empty()) << "the mutex was released";
    }
    Connection exclusive = Connect(true);
    for (TMRVLockType kind : {ltIS, ltS, ltRW, ltX})
        EXPECT_TRUE(exclusive.Manager->LockTable(0, kind, exclusive.Locks.get(), 1, 10, false, false));
    EXPECT_TRUE(exclusive.Manager->LockRecord(0, exclusive.Locks.get(), {1, 1}, 1, 10));
    EXPECT_TRUE(exclusive.Manager->UnlockTable(0, ltX, exclusive.Locks.get(), false, false));
    EXPECT_TRUE(exclusive.Pm->GetDatabaseFile()->GetHeldLocks().empty());
}

TEST_F(LockTest, TransactionUpgradesAndEnd) {
    Build(500, 500);
    Connection me = Connect();
    TMRVTableLocksFile &file = *me.Locks;
    TMRVTableLockList &list = me.Manager->GetLockList(0);
    ASSERT_TRUE(me.Manager->LockTable(0, ltXIRW, &file, 1, 10, false, false));
    ASSERT_TRUE(me.Manager->LockRecord(0, &file, {9, 1}, 1, 10));
    Integer index;
    ASSERT_TRUE(list.FindLock(ltU, LocksPage, index));
    EXPECT_FALSE(list.Locks[index].Physical) << "the write intent covers the record lock";

    // An upgrade that another process's shared lock stands against fails and leaves no ltRW.
    ChildProcess reader([this] {
        Connection c = Connect();
        if (!c.Manager->LockTable(1, ltS, c.Locks.get(), 1, 10, false, false))
            return 1;
        ChildSignalReadyAndWait();
        return 0;
    });
    ASSERT_TRUE(reader.WaitReady());
    EXPECT_FALSE(me.Manager->AddRWLocksBeforeCommit(0));
    EXPECT_FALSE(list.LockExists(ltRW, LocksPage));
    EXPECT_EQ(reader.Finish(), 0);

    ASSERT_TRUE(me.Manager->AddRWLocksBeforeCommit(0));
    EXPECT_TRUE(list.LockExists(ltRW, LocksPage));
    ASSERT_TRUE(me.Manager->ClearTransactionLocks(0));
    EXPECT_FALSE(list.LockExists(ltXIRW, LocksPage));
    EXPECT_FALSE(list.LockExists(ltRW, LocksPage));
    ASSERT_TRUE(list.FindLock(ltSIRW, LocksPage, index)) << "a record lock that outlives its transaction";
    EXPECT_TRUE(list.Locks[index].Physical);
    EXPECT_EQ(RunInChild([this] {
                  Connection c = Connect();
                  return c.Locks->IsTableLockedByAnyOtherSession(1, ltSIRW) &&
                                 !c.Locks->IsTableLockedByAnyOtherSession(1, ltRW) &&
                                 c.Locks->IsRecordLockedByAnyOtherSession(1, {9, 1})
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_TRUE(me.Manager->UnlockRecord(0, &file, {9, 1}));
    EXPECT_TRUE(me.Manager->UnlockTable(0, ltSIRW, &file, false, false));
    EXPECT_NO_THROW(me.Manager->CheckNoLocks());
    EXPECT_TRUE(me.Pm->GetDatabaseFile()->GetHeldLocks().empty());
}

// An edit's three locks in one step: granted only while nothing of the rows involved is held by
// another slot and the slot itself holds no more than its shared open; then another process sees
// all three, and they go one by one as usual.
TEST_F(LockTest, EditLocksInOneStep) {
    Build(500, 500);
    Connection me = Connect();
    TMRVTableLocksFile &file = *me.Locks;
    const TMRVPageItemID record{5, 2};
    // What another process finds: 1 the write intent, 2 the record lock, 4 a read lock's byte, 8 a
    // write lock granted at the first try (and given back).
    auto childSees = [this, record] {
        return RunInChild([this, record] {
            Connection c = Connect();
            int seen = (c.Locks->IsTableLockedByAnyOtherSession(7, ltSIRW) ? 1 : 0) |
                       (c.Locks->IsRecordLockedByAnyOtherSession(7, record) ? 2 : 0) |
                       (c.Locks->IsTableLockedByAnyOtherSession(7, ltS) ? 4 : 0);
            if (c.Manager->LockTable(7, ltRW, c.Locks.get(), 1, 0, false, true)) {
                seen |= 8;
                c.Manager->UnlockTable(7, ltRW, c.Locks.get(), false, false);
            }
            return seen;
        });
    };
    ASSERT_TRUE(me.Manager->LockTable(3, ltIS, &file, 1, 0, false, false));
    // The read lock of the re-read is the mutex kept: it refuses a write lock as its byte would, and
    // goes with the mutex.
    ASSERT_TRUE(me.Manager->TryLockForEdit(3, &file, record));
    EXPECT_EQ(childSees(), 1 | 2);
    EXPECT_FALSE(me.Manager->LockTable(3, ltSIRW, &file, 1, 0, false, true)) << "the intent is held";
    ASSERT_TRUE(me.Manager->LockTable(3, ltS, &file, 1, 0, false, false)) << "counted, no byte";
    EXPECT_TRUE(me.Manager->UnlockTable(3, ltS, &file, false, false));
    EXPECT_EQ(childSees(), 1 | 2);
    EXPECT_TRUE(me.Manager->UnlockTable(3, ltS, &file, false, false));
    EXPECT_EQ(childSees(), 1 | 2 | 8);
    EXPECT_TRUE(me.Manager->UnlockRecord(3, &file, record));
    EXPECT_TRUE(me.Manager->UnlockTable(3, ltSIRW, &file, false, false));
    EXPECT_EQ(childSees(), 8);

    // Any other lock call of the process on the table first gives the kept mutex its read byte: another
    // session's read lock, or a refused second edit step of the slot, never waits for the mutex.
    for (bool otherSession : {true, false}) {
        ASSERT_TRUE(me.Manager->TryLockForEdit(3, &file, record));
        if (otherSession) {
            ASSERT_TRUE(me.Manager->LockTable(4, ltS, &file, 1, 0, false, false));
        } else {
            EXPECT_FALSE(me.Manager->TryLockForEdit(3, &file, {5, 3})) << "the slot holds more than its open";
        }
        EXPECT_EQ(childSees(), 1 | 2 | 4) << otherSession;
        if (otherSession) {
            EXPECT_TRUE(me.Manager->UnlockTable(4, ltS, &file, false, false));
        }
        EXPECT_TRUE(me.Manager->UnlockTable(3, ltS, &file, false, false));
        EXPECT_EQ(childSees(), 1 | 2 | 8) << otherSession;
        EXPECT_TRUE(me.Manager->UnlockRecord(3, &file, record));
        EXPECT_TRUE(me.Manager->UnlockTable(3, ltSIRW, &file, false, false));
    }

    // Another process's record lock, on another record, sends the edit the usual way.
    ChildProcess other([this] {
        Connection c = Connect();
        if (!c.Manager->LockRecord(9, c.Locks.get(), {6, 1}, 1, 10))
            return 1;
        ChildSignalReadyAndWait();
        return 0;
    });
    ASSERT_TRUE(other.WaitReady());
    EXPECT_FALSE(me.Manager->TryLockForEdit(3, &file, record));
    EXPECT_EQ(me.Manager->GetLockList(3).Locks.size(), 1u) << "nothing taken but the open";
    EXPECT_EQ(other.Finish(), 0);
    EXPECT_TRUE(me.Manager->UnlockTable(3, ltIS, &file, false, false));
    EXPECT_TRUE(me.Pm->GetDatabaseFile()->GetHeldLocks().empty()) << "the mutex is given back too";
}

TEST_F(LockTest, ShortReadKeepsTheMutexUntilAnotherLockCallOrManyPages) {
    Build(500, 500);
    Connection me = Connect();
    TMRVTableLocksFile &file = *me.Locks;
    TMRVTableLocksFile otherTable(me.Pm.get());
    otherTable.OpenFile(OtherLocksPage);
    // What another process finds on the table: 1 a read lock's byte, 2 a write lock granted at the
    // first try, 4 a read lock granted at the first try (each given back).
    auto childSees = [this] {
        return RunInChild([this] {
            Connection c = Connect();
            int seen = c.Locks->IsTableLockedByAnyOtherSession(7, ltS) ? 1 : 0;
            for (auto [kind, bit] : {std::pair{ltRW, 2}, {ltS, 4}})
                if (c.Manager->LockTable(7, kind, c.Locks.get(), 1, 0, false, true)) {
                    seen |= bit;
                    c.Manager->UnlockTable(7, kind, c.Locks.get(), false, false);
                }
            return seen;
        });
    };
    auto fetchPages = [&](Integer count) {
        for (Integer i = 0; i < count; ++i)
            me.Pm->PutPage(me.Pm->GetPage(-2, LocksPage, false, 255));
    };
    ASSERT_TRUE(me.Manager->LockTable(3, ltIS, &file, 1, 0, false, false));
    // Kept as the mutex, the read lock refuses every lock step of another process; it takes its byte
    // and gives the mutex up at any other lock call of this process, on any table, or once the read
    // has fetched its pages, and never before.
    const struct {
        const char *name;
        std::function<void()> settle;
    } cases[] = {
        {"another table's lock",
         [&] {
             ASSERT_TRUE(me.Manager->LockTable(4, ltIS, &otherTable, 1, 0, false, false));
             ASSERT_TRUE(me.Manager->UnlockTable(4, ltIS, &otherTable, false, false));
         }},
        {"another session's lock",
         [&] {
             ASSERT_TRUE(me.Manager->LockRecord(4, &file, {6, 1}, 1, 0));
         }},
        {"the pages fetched", [&] { fetchPages(1); }},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(me.Manager->LockTable(3, ltS, &file, 1, 0, false, true, true)) << c.name;
        ASSERT_TRUE(me.Manager->LockTable(3, ltS, &file, 1, 0, false, true, true)) << "counted, no byte";
        ASSERT_TRUE(me.Manager->UnlockTable(3, ltS, &file, false, false));
        fetchPages(TMRVDiskPageManager::MutexReadPages - 1);
        EXPECT_EQ(childSees(), 0) << c.name;
        c.settle();
        EXPECT_EQ(childSees(), 1 | 4) << c.name;
        EXPECT_TRUE(me.Manager->UnlockTable(3, ltS, &file, false, false));
        me.Manager->UnlockRecord(4, &file, {6, 1});
        EXPECT_EQ(childSees(), 2 | 4) << c.name;
    }
    // Given up while still the mutex, it leaves the table free.
    ASSERT_TRUE(me.Manager->LockTable(3, ltS, &file, 1, 0, false, true, true));
    EXPECT_TRUE(me.Manager->UnlockTable(3, ltS, &file, false, false));
    EXPECT_EQ(childSees(), 2 | 4);
    // A slot holding more than its open on the table reads under its byte.
    ASSERT_TRUE(me.Manager->LockTable(3, ltSIRW, &file, 1, 0, false, true));
    ASSERT_TRUE(me.Manager->LockTable(3, ltS, &file, 1, 0, false, true, true));
    EXPECT_EQ(childSees(), 1 | 4);
    for (TMRVLockType kind : {ltS, ltSIRW, ltIS})
        EXPECT_TRUE(me.Manager->UnlockTable(3, kind, &file, false, false));
    EXPECT_TRUE(me.Pm->GetDatabaseFile()->GetHeldLocks().empty());
}

TEST_F(LockTest, DeleteLocksInOneStepAndChangeLocksGoTogether) {
    Build(500, 500);
    Connection me = Connect();
    TMRVTableLocksFile &file = *me.Locks;
    const TMRVPageItemID record{5, 2};
    // 1: another process sees the write lock and the record lock of slot 3; 0: neither; 2: one only.
    auto childSees = [this, record](TMRVLockType kind) {
        return RunInChild([this, record, kind] {
            Connection c = Connect();
            const bool table = c.Locks->IsTableLockedByAnyOtherSession(7, kind);
            const bool row = c.Locks->IsRecordLockedByAnyOtherSession(7, record);
            return table && row ? 1 : !table && !row ? 0 : 2;
        });
    };
    ASSERT_TRUE(me.Manager->LockTable(3, ltIS, &file, 1, 0, false, false));
    ASSERT_TRUE(me.Manager->TryLockForDelete(3, &file, record));
    EXPECT_EQ(childSees(ltRW), 1);
    EXPECT_FALSE(me.Manager->TryLockForDelete(3, &file, {5, 3})) << "the slot holds more than its open";
    EXPECT_TRUE(me.Manager->ReleaseAfterChange(3, &file, &record, {ltRW}));
    EXPECT_EQ(childSees(ltRW), 0);
    EXPECT_EQ(me.Manager->GetLockList(3).Locks.size(), 1u) << "the open stays";

    // An edit's record lock, write intent and write lock go in one release; the open stays held.
    ASSERT_TRUE(me.Manager->TryLockForEdit(3, &file, record));
    ASSERT_TRUE(me.Manager->UnlockTable(3, ltS, &file, false, false));
    ASSERT_TRUE(me.Manager->LockTable(3, ltRW, &file, 1, 0, false, true)) << "past the slot's own intent";
    EXPECT_EQ(childSees(ltSIRW), 1);
    EXPECT_TRUE(me.Manager->ReleaseAfterChange(3, &file, &record, {ltSIRW, ltRW}));
    EXPECT_EQ(childSees(ltSIRW), 0);
    EXPECT_EQ(childSees(ltRW), 0);
    EXPECT_EQ(RunInChild([this] { return Connect().Locks->IsTableLockedByAnyOtherSession(7, ltIS) ? 0 : 1; }),
              0);

    // A write lock counted twice does not go with one release: nothing is released then.
    ASSERT_TRUE(me.Manager->TryLockForDelete(3, &file, record));
    ASSERT_TRUE(me.Manager->LockTable(3, ltRW, &file, 1, 0, false, true));
    EXPECT_FALSE(me.Manager->ReleaseAfterChange(3, &file, &record, {ltRW}));
    EXPECT_EQ(childSees(ltRW), 1);
    EXPECT_TRUE(me.Manager->UnlockTable(3, ltRW, &file, false, false));
    EXPECT_TRUE(me.Manager->ReleaseAfterChange(3, &file, &record, {ltRW}));
    EXPECT_EQ(childSees(ltRW), 0);

    // Another process's read lock, or its record lock on another record, sends the delete the usual
    // way with nothing taken.
    for (bool readLock : {true, false}) {
        ChildProcess other([this, readLock] {
            Connection c = Connect();
            const bool held = readLock ? c.Manager->LockTable(9, ltS, c.Locks.get(), 1, 0, false, false)
                                       : c.Manager->LockRecord(9, c.Locks.get(), {6, 1}, 1, 10);
            if (!held)
                return 1;
            ChildSignalReadyAndWait();
            return 0;
        });
        ASSERT_TRUE(other.WaitReady());
        EXPECT_FALSE(me.Manager->TryLockForDelete(3, &file, record)) << readLock;
        EXPECT_EQ(me.Manager->GetLockList(3).Locks.size(), 1u) << "nothing taken but the open";
        EXPECT_EQ(other.Finish(), 0);
    }
    EXPECT_TRUE(me.Manager->UnlockTable(3, ltIS, &file, false, false));
    EXPECT_TRUE(me.Pm->GetDatabaseFile()->GetHeldLocks().empty());
}

TEST_F(LockTest, WriteLockPastOwnIntentStillSeesEveryOtherSession) {
    Build(500, 500);
    Connection me = Connect();
    TMRVTableLocksFile &file = *me.Locks;
    ASSERT_TRUE(me.Manager->LockTable(3, ltSIRW, &file, 1, 0, false, true));
    // Another session of this process (the same handle) holding a read lock refuses the write lock.
    ASSERT_TRUE(me.Manager->LockTable(4, ltS, &file, 1, 0, false, false));
    EXPECT_FALSE(me.Manager->LockTable(3, ltRW, &file, 1, 0, false, true));
    ASSERT_TRUE(me.Manager->UnlockTable(4, ltS, &file, false, false));
    // So does another process's write intent of a transaction.
    ChildProcess other([this] {
        Connection c = Connect();
        if (!c.Manager->LockTable(9, ltXIRW, c.Locks.get(), 1, 0, false, true))
            return 1;
        ChildSignalReadyAndWait();
        return 0;
    });
    ASSERT_TRUE(other.WaitReady());
    EXPECT_FALSE(me.Manager->LockTable(3, ltRW, &file, 1, 0, false, true));
    EXPECT_EQ(other.Finish(), 0);
    // Another session's write intent, like the slot's own, lets it through.
    ASSERT_TRUE(me.Manager->LockTable(4, ltSIRW, &file, 1, 0, false, true));
    EXPECT_TRUE(me.Manager->LockTable(3, ltRW, &file, 1, 0, false, true));
    for (auto [slot, kind] : {std::pair{3, ltRW}, {3, ltSIRW}, {4, ltSIRW}})
        EXPECT_TRUE(me.Manager->UnlockTable(slot, kind, &file, false, false));
    EXPECT_TRUE(me.Pm->GetDatabaseFile()->GetHeldLocks().empty());
}
