// Byte-range locks: per handle, across processes, surviving other descriptors, with the Win32 rules.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Filelocks.h"
#include "TempDir.h"

namespace {
constexpr Cardinal RW = GENERIC_READ | GENERIC_WRITE;
// Several handles to one file can be open together only if each of them shares reading and
// writing.
constexpr Cardinal ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

THandle OpenShared(const AnsiString &name) {
    return CreateFileA(name, RW, ShareAll, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
}

// In a child process: 0 when the lock is granted, 33 when refused as a conflict, 32 when the file
// cannot be opened for a sharing violation, 99 otherwise.
int LockInChild(const AnsiString &name, UInt64 offset) {
    // The child opens a handle of its own, so it competes as a separate owner. It leaves through
    // _exit, which skips the exit handlers and buffered output copied from the parent, and its
    // lock ends with it.
    pid_t pid = fork();
    if (pid == 0) {
        THandle h = OpenShared(name);
        if (h == INVALID_HANDLE_VALUE)
            _exit(GetLastError() == ERROR_SHARING_VIOLATION ? 32 : 99);
        if (LockFileRange(h, offset, 1))
            _exit(0);
        _exit(GetLastError() == ERROR_LOCK_VIOLATION ? 33 : 99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code and gives -1, which matches none of the expected
    // results.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(Filelocks, TwoHandlesInOneProcessExcludeEachOther) {
    TTempDir dir;
    AnsiString name = dir.File("db");
    THandle a = OpenShared(name), b = OpenShared(name);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    // The arguments are the offset's low and high halves, then the length's low and high halves:
    // one byte at offset 4.
    ASSERT_TRUE(LockFile(a, 4, 0, 1, 0));
    EXPECT_FALSE(LockFile(b, 4, 0, 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION); // a conflict, never access denied
    EXPECT_FALSE(LockFileRange(b, 0, 10));           // overlapping range
    EXPECT_TRUE(LockFileRange(b, 5, 1));             // the neighbour byte is free
    // Far beyond the end of the (empty) file.
    EXPECT_TRUE(LockFile(a, 0x10, 0x1000, 1, 0));
    // The high half 0x1000 and low half 0x10 make offset 0x100000000010; dropping the high half
    // would lock byte 16 instead.
    EXPECT_FALSE(LockFile(b, 0x10, 0x1000, 1, 0));
    ASSERT_TRUE(UnlockFile(a, 4, 0, 1, 0));
    EXPECT_TRUE(LockFile(b, 4, 0, 1, 0));
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Filelocks, ProbeAnswersAsALockWouldWithoutTakingTheRange) {
    TTempDir dir;
    AnsiString name = dir.File("db");
    THandle a = OpenShared(name), b = OpenShared(name);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(LockFileRange(a, 10, 5));
    // The return value tells whether the probe could be made, and the answer itself arrives in
    // lockable. Starting from true shows that the first probe really writes it.
    bool lockable = true;
    ASSERT_TRUE(ProbeFileRange(b, 0, 11, lockable));
    EXPECT_FALSE(lockable) << "another handle holds byte 10";
    ASSERT_TRUE(ProbeFileRange(a, 12, 1, lockable));
    EXPECT_FALSE(lockable) << "the handle's own range, as Win32 refuses it";
    // The held range is bytes 10 to 14, so a probe from 15 touches its edge without overlapping.
    ASSERT_TRUE(ProbeFileRange(b, 15, 100, lockable));
    EXPECT_TRUE(lockable);
    EXPECT_EQ(LockInChild(name, 15), 0) << "the probe left the range free";
    EXPECT_EQ(LockInChild(name, 14), 33);
    EXPECT_FALSE(ProbeFileRange(b, 0, 0, lockable));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Filelocks, ProbePassingOwnBytesSeesEveryOtherLock) {
    TTempDir dir;
    AnsiString name = dir.File("db");
    THandle a = OpenShared(name), b = OpenShared(name);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(LockFileRange(a, 20, 1));
    ASSERT_TRUE(LockFileRange(a, 30, 1));
    // These are the offsets of single bytes the probe steps over; the count passed with them
    // decides how many entries are used.
    const UInt64 own[] = {20, 30};
    bool lockable = false;
    // The probe covers bytes 10 to 49, so it has to look at the gaps 10-19, 21-29 and 31-49.
    ASSERT_TRUE(ProbeFileRangePassing(a, 10, 40, own, 2, lockable));
    EXPECT_TRUE(lockable) << "only the handle's own listed bytes lie there";
    ASSERT_TRUE(ProbeFileRangePassing(a, 10, 40, own, 1, lockable));
    EXPECT_FALSE(lockable) << "byte 30 is held by the handle but not passed over";
    ASSERT_TRUE(LockFileRange(b, 25, 1));
    ASSERT_TRUE(ProbeFileRangePassing(a, 10, 40, own, 2, lockable));
    EXPECT_FALSE(lockable) << "another handle of the process holds byte 25";
    ASSERT_TRUE(UnlockFileRange(b, 25, 1));
    // Another process's lock between the passed bytes.
    pid_t pid = fork();
    // The child keeps its lock by sleeping, since ending would release it. Exit code 99 means it
    // never got the lock.
    if (pid == 0) {
        THandle h = OpenShared(name);
        _exit(h != INVALID_HANDLE_VALUE && LockFileRange(h, 45, 1) ? (sleep(5), 0) : 99);
    }
    bool seen = false;
    // Nothing signals when the child has locked its byte, so the parent polls every 10 ms, up to
    // 500 times or about five seconds.
    for (int i = 0; i < 500 && !seen; ++i) {
        ASSERT_TRUE(ProbeFileRangePassing(a, 10, 40, own, 2, lockable));
        seen = !lockable;
        if (!seen)
            usleep(10000);
    }
    EXPECT_TRUE(seen) << "the other process's byte 45";
    // Killing the child saves waiting out its sleep, and waitpid then reaps it.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Filelocks, UnlockRangesReleasesOnlyThoseRanges) {
    TTempDir dir;
    AnsiString name = dir.File("db");
    THandle a = OpenShared(name), b = OpenShared(name);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    for (UInt64 offset : {10, 20, 30, 40})
        ASSERT_TRUE(LockFileRange(a, offset, 1));
    ASSERT_TRUE(LockFileRange(b, 15, 1)); // another handle's byte between two released ones
    const UInt64 offsets[] = {10, 20, 40}, counts[] = {1, 1, 1};
    // The starting value 99 shows that the call itself sets the count.
    std::size_t done = 99;
    // Releasing one span from 10 to 40 would also free bytes 15 and 30, so the ranges must be
    // released one by one or merged only where they touch.
    ASSERT_TRUE(UnlockFileRanges(a, offsets, counts, 3, done));
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(LockInChild(name, 10), 0);
    EXPECT_EQ(LockInChild(name, 20), 0);
    EXPECT_EQ(LockInChild(name, 40), 0);
    EXPECT_EQ(LockInChild(name, 30), 33) << "the held byte between released ones stays locked";
    EXPECT_EQ(LockInChild(name, 15), 33) << "another handle's byte stays locked";
    // A second unlock failing shows that the handle's own record of the range is gone too, not
    // just the system's lock.
    EXPECT_FALSE(UnlockFileRange(a, 20, 1)) << "released ranges are no longer held";
    EXPECT_TRUE(UnlockFileRange(a, 30, 1));
    // A range that is not held releases nothing.
    ASSERT_TRUE(LockFileRange(a, 50, 1));
    // Byte 50 is held and 60 is not. The whole list is refused before anything is released, so
    // done is 0 and byte 50 stays locked.
    const UInt64 missing[] = {50, 60};
    EXPECT_FALSE(UnlockFileRanges(a, missing, counts, 2, done));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(LockInChild(name, 50), 33);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Filelocks, SameHandleRulesOfWin32) {
    TTempDir dir;
    THandle h = OpenShared(dir.File("db"));
    // The handle now holds bytes 100 to 109.
    ASSERT_TRUE(LockFileRange(h, 100, 10));
    EXPECT_FALSE(LockFileRange(h, 105, 1)); // a re-lock of a held byte by the same handle is refused
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    // An unlock must name exactly the range that was locked; part of it is not enough.
    EXPECT_FALSE(UnlockFileRange(h, 100, 5)); // not the held range
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_FALSE(UnlockFileRange(h, 200, 1)); // nothing held there
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    // Probing a byte (lock, then unlock) must not release the handle's own lock.
    ASSERT_TRUE(LockFileRange(h, 110, 1));
    ASSERT_TRUE(UnlockFileRange(h, 110, 1));
    // Byte 100 is still refused after its neighbour 110 was locked and released.
    EXPECT_FALSE(LockFileRange(h, 100, 1));
    ASSERT_TRUE(UnlockFileRange(h, 100, 10));
    EXPECT_FALSE(UnlockFileRange(h, 100, 10));
    EXPECT_FALSE(LockFileRange(h, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(LockFileRange(h, UInt64(1) << 62, 1)); // the share-mode bytes are out of reach
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(h);
    // A closed handle is reported as invalid, not as a conflict.
    EXPECT_FALSE(LockFileRange(h, 0, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Filelocks, AnotherDescriptorOpenedAndClosedKeepsTheLocks) {
    TTempDir dir;
    AnsiString name = dir.File("db");
    THandle a = OpenShared(name);
    ASSERT_TRUE(LockFileRange(a, 7, 1));
    // With classic POSIX record locks, closing any descriptor of a file drops all the locks the
    // process holds on it. The locks here must survive that, for a plain descriptor and for
    // another handle.
    int raw = open(name.c_str(), O_RDONLY); // as a read-only probe of the file would do
    ASSERT_GE(raw, 0);
    close(raw);
    THandle third = OpenShared(name);
    CloseHandle(third);
    THandle b = OpenShared(name);
    EXPECT_FALSE(LockFileRange(b, 7, 1));
    // The check inside this process is not enough: the lock must also still hold against another
    // one.
    EXPECT_EQ(LockInChild(name, 7), 33);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Filelocks, SecondProcessIsExcludedUntilTheHandleCloses) {
    TTempDir dir;
    AnsiString name = dir.File("db");
    THandle a = OpenShared(name);
    ASSERT_TRUE(LockFileRange(a, 3, 1));
    EXPECT_EQ(LockInChild(name, 3), 33);
    EXPECT_EQ(LockInChild(name, 2), 0);
    // Closing the handle releases its locks without an explicit unlock.
    CloseHandle(a);
    EXPECT_EQ(LockInChild(name, 3), 0);
}

TEST(Filelocks, ExclusiveOpenExcludesASecondProcess) {
    TTempDir dir;
    AnsiString name = dir.File("db");
    // A share mode of 0 refuses further opens while the handle lives, so the child fails at
    // opening, before it tries a lock.
    THandle a = CreateFileA(name, RW, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    EXPECT_EQ(LockInChild(name, 0), 32); // the child cannot even open it
    CloseHandle(a);
    EXPECT_EQ(LockInChild(name, 0), 0);
}
