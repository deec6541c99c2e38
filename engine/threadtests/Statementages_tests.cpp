// Who waits on a multi-user file: statements meet in the order of their ages, which every process reads
// from byte locks at places fixed by the file format (docs/threads.md, "Who waits"). Another process's
// statement is played here by a handle of the test's own that takes those bytes where the format puts
// them, computed here again and not by the engine, so that a build that moved them fails.
#include "Threadtestutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "Mrvdiskengine_locks.h"
#include "Mrvlocalengine.h"

namespace {

// Where the format puts a slot's statement age and its waits for a table's locks.
constexpr Int64 AgesStart = Int64(1) << 47;
constexpr Int64 AgeRow = Int64(1) << 32;
constexpr Int64 WaitMarksStart = Int64(1) << 48;
Int64 AgeByte(Integer slot, UInt64 age) {
    return AgesStart + slot * AgeRow + static_cast<Int64>(age % (UInt64(1) << 32));
}
// The row of a table's waits: FNV-1a (32 bits) of its lower-case name, modulo 2^16.
Int64 WaitMarkByte(const std::string &lowerCaseName, TMRVLockType kind, Integer slot) {
    std::uint32_t hash = 2166136261u;
    for (const char c : lowerCaseName) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    const Int64 row = hash % (std::uint32_t(1) << 16);
    return WaitMarksStart + row * (Int64(1) << 19) + Int64(kind) * (Int64(1) << 16) + slot;
}
// Where a slot shows that its statement is firm (it cannot give back what it holds).
Int64 FirmByte(Integer slot) {
    return AgesStart - (Int64(1) << 14) + slot;
}
// The age of a statement begun Ago before now: the real-time clock in milliseconds.
UInt64 AgeOfAStatementBegun(std::chrono::milliseconds ago) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return static_cast<UInt64>((now - ago).count());
}

// A slot no session of the tests takes.
constexpr Integer ForeignSlot = 400;

// Another process's handle on the database file: single bytes it locks, each given back at its end.
class TForeignHandle {
public:
    explicit TForeignHandle(const AnsiString &file) : FFd(open(file.c_str(), O_RDWR)) {}
    ~TForeignHandle() {
        if (FFd >= 0)
            close(FFd);
    }
    bool Lock(Int64 byte) { return Command(F_WRLCK, byte); }
    bool Unlock(Int64 byte) { return Command(F_UNLCK, byte); }

private:
    bool Command(short type, Int64 byte) {
        struct flock fl {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(byte);
        fl.l_len = 1;
        return fcntl(FFd, F_OFD_SETLK, &fl) == 0;
    }
    int FFd;
};

class StatementAgesTest : public ThreadTest {};

} // namespace

// Another process's statement that began a minute ago and waits to write to y goes first: a younger
// UPDATE of x that reads y gives way to it (everything it holds goes) and runs again once that
// statement has ended, and a writer of z, which that statement does not meet, does not wait at all,
// whatever else that process holds beyond the file's pages (here also the byte just before the
// writers' marks, which earlier builds took for a file-wide turn of one statement).
TEST_P(StatementAgesTest, AnOlderWaiterGoesFirstAndNoUnrelatedWriterWaits) {
    for (const char *table : {"x", "y", "z"})
        Main->Exec(AnsiString("CREATE TABLE ") + table + " (k INTEGER, n INTEGER)");
    for (const char *table : {"x", "y"})
        Main->Exec(AnsiString("INSERT INTO ") + table + " VALUES (1, 0)");
    TForeignHandle other(File);
    const Int64 age = AgeByte(ForeignSlot, AgeOfAStatementBegun(std::chrono::minutes(1)));
    const Int64 waitsForY = WaitMarkByte("y", ltRW, ForeignSlot);
    const Int64 formerTurn = (Int64(1) << 46) - 1;
    ASSERT_TRUE(other.Lock(age));
    ASSERT_TRUE(other.Lock(waitsForY));
    ASSERT_TRUE(other.Lock(formerTurn));

    std::atomic<bool> xWritten{false};
    std::thread writer([&] {
        TThreadSession own(1, File, true);
        EXPECT_EQ(own.Exec("UPDATE x SET n = 1 WHERE EXISTS (SELECT k FROM y WHERE y.k = x.k)"), 1);
        xWritten = true;
    });
    TThreadSession own(2, File, true);
    EXPECT_EQ(own.Exec("INSERT INTO z VALUES (1, 0)"), 1);
    EXPECT_EQ(own.Exec("UPDATE z SET n = 2"), 1);
    // The UPDATE of x has had time to go through had it not given way.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(xWritten) << "a younger statement went before the older one that waits for y";
    // The older statement ends: its wait and its age go.
    ASSERT_TRUE(other.Unlock(waitsForY));
    ASSERT_TRUE(other.Unlock(age));
    writer.join();
    EXPECT_TRUE(xWritten);
    EXPECT_EQ(Main->Scalar("SELECT n FROM x"), 1);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM z WHERE n = 2"), 1);
}

// Another process's statement that began a minute ago and waits to read x (its parse, which cannot
// give way) goes first: a younger INSERT into x does not take x's write lock before it, and goes
// through once that statement has read.
TEST_P(StatementAgesTest, AYoungerWriterLetsAnOlderReaderWaitingForTheTableGoFirst) {
    Main->Exec("CREATE TABLE x (k INTEGER)");
    TForeignHandle other(File);
    const Int64 age = AgeByte(ForeignSlot, AgeOfAStatementBegun(std::chrono::minutes(1)));
    const Int64 waitsToReadX = WaitMarkByte("x", ltS, ForeignSlot);
    ASSERT_TRUE(other.Lock(age));
    ASSERT_TRUE(other.Lock(waitsToReadX));

    std::atomic<bool> written{false};
    std::thread writer([&] {
        TThreadSession own(1, File, true);
        EXPECT_EQ(own.Exec("INSERT INTO x VALUES (1)"), 1);
        written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(written) << "a younger writer took the table an older reader waits for";
    ASSERT_TRUE(other.Unlock(waitsToReadX));
    ASSERT_TRUE(other.Unlock(age));
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM x"), 1);
}

// A statement that waits publishes its age and its wait where the format puts them, so that another
// process of any build sees it: while a writer of x waits for the table held for writing by another
// session (its parse waits to read x's definitions, its run for x's write lock), its slot shows an age
// of about now and a wait for x.
TEST_P(StatementAgesTest, AWaitingStatementShowsItsAgeAndItsWait) {
    Main->Exec("CREATE TABLE x (k INTEGER)");
    TThreadSession holder(1, File, true);
    TMRVTable held;
    BindTable(held, holder, "x");
    held.Open();
    ASSERT_TRUE(held.Cursor()->LockTable(ltRW, 1, 0, true));

    const UInt64 before = AgeOfAStatementBegun(std::chrono::milliseconds(0));
    std::atomic<bool> written{false};
    std::thread writer([&] {
        TThreadSession own(2, File, true);
        own.Exec("INSERT INTO x VALUES (1)");
        written = true;
    });
    // Some slot waits for x's write lock, and that slot shows an age at or after Before.
    TForeignHandle probe(File);
    const auto lockedByAnother = [&](Int64 byte) {
        if (!probe.Lock(byte))
            return true;
        probe.Unlock(byte);
        return false;
    };
    Integer waiter = -1;
    EXPECT_TRUE(WaitUntil([&] {
        for (Integer slot = 0; slot < 64 && waiter < 0; ++slot)
            for (const TMRVLockType kind : {ltS, ltRW})
                if (waiter < 0 && lockedByAnother(WaitMarkByte("x", kind, slot)))
                    waiter = slot;
        return waiter >= 0;
    })) << "no wait for x shows";
    if (waiter >= 0) {
        const UInt64 after = AgeOfAStatementBegun(std::chrono::milliseconds(0));
        bool shown = false;
        for (UInt64 age = before; age <= after && !shown; ++age)
            shown = lockedByAnother(AgeByte(waiter, age));
        EXPECT_TRUE(shown) << "the waiting slot shows no age between the statement's start and now";
    }
    EXPECT_FALSE(written);
    held.Cursor()->UnlockTable(ltRW, true);
    held.Close();
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM x"), 1);
}

// A table component's Post (how the windows write) takes part in the order too: one that waits for
// x's write lock, held by another session, goes before a younger INSERT into x that began to wait
// after it, once the holder lets go.
TEST_P(StatementAgesTest, AWaitingComponentPostGoesBeforeAYoungerStatement) {
    Main->Exec("CREATE TABLE x (k INTEGER)");
    TThreadSession holder(1, File, true);
    TMRVTable held;
    BindTable(held, holder, "x");
    held.Open();

    std::atomic<int> done{0};
    int postedAs = 0, insertedAs = 0;
    std::atomic<bool> appended{false}, locked{false};
    std::thread poster([&] {
        TThreadSession own(2, File, true);
        TMRVTable t;
        BindTable(t, own, "x");
        t.Open();
        t.Append();
        t.FieldByName("k")->SetAsInteger(1);
        appended = true;
        EXPECT_TRUE(WaitUntil([&] { return locked.load(); }));
        t.Post();
        postedAs = ++done;
        t.Close();
    });
    ASSERT_TRUE(WaitUntil([&] { return appended.load(); }));
    ASSERT_TRUE(held.Cursor()->LockTable(ltRW, 1, 0, true));
    locked = true;
    // The Post has begun to wait, and shows it, before the INSERT begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::thread inserter([&] {
        TThreadSession own(3, File, true);
        EXPECT_EQ(own.Exec("INSERT INTO x VALUES (2)"), 1);
        insertedAs = ++done;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(done.load(), 0) << "a write went through while the table was held";
    held.Cursor()->UnlockTable(ltRW, true);
    held.Close();
    poster.join();
    inserter.join();
    EXPECT_EQ(postedAs, 1) << "the younger INSERT went before the Post that waited first";
    EXPECT_EQ(insertedAs, 2);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM x"), 2);
}

// A firm statement goes first whatever its age: a Post that waits keeps its edit's record lock, and
// waits itself for the write lock that the run meeting that record holds. Here a session's edit holds
// row 1 of x while its slot shows, as another process would show it, the age of a statement younger
// than the UPDATE and that it is firm: the UPDATE's run gives way rather than wait for the record, so
// it runs again only once that statement has ended (not as soon as the edit lets the record go), and
// then changes every row.
TEST_P(StatementAgesTest, ARunGivesWayToAFirmStatementThoughItIsYounger) {
    Main->Exec("CREATE TABLE x (k INTEGER, n INTEGER)");
    for (Integer k = 1; k <= 3; ++k)
        Main->Exec("INSERT INTO x VALUES (" + Number(k) + ", 0)");
    TThreadSession editor(1, File, true);
    TMRVTable edited;
    BindTable(edited, editor, "x");
    edited.Open();
    ASSERT_TRUE(edited.Locate("k", 1, {}));
    edited.Edit();
    const Integer slot = edited.Cursor()->Session->SessionID;
    TForeignHandle other(File);
    const Int64 age = AgeByte(slot, AgeOfAStatementBegun(-std::chrono::minutes(1)));
    ASSERT_TRUE(other.Lock(age));
    ASSERT_TRUE(other.Lock(FirmByte(slot)));

    std::atomic<bool> updated{false};
    std::thread writer([&] {
        TThreadSession own(2, File, true);
        try {
            EXPECT_EQ(own.Exec("UPDATE x SET n = 1"), 3);
            updated = true;
        } catch (const Exception &e) {
            ADD_FAILURE() << e.Message();
        }
    });
    // The UPDATE meets the edit's record, and the edit then lets it go.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    edited.Cancel();
    edited.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_FALSE(updated) << "the UPDATE waited for the record of the firm statement rather than give way";
    ASSERT_TRUE(other.Unlock(FirmByte(slot)));
    ASSERT_TRUE(other.Unlock(age));
    writer.join();
    EXPECT_TRUE(updated);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM x WHERE n = 1"), 3);
}

INSTANTIATE_TEST_SUITE_P(Files, StatementAgesTest, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool> &) { return std::string("MultiUser"); });
