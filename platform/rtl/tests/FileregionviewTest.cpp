// The read view: what a positioned read would give, also after another process's write, and nothing
// outside its region or beyond the file's end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "Filelocks.h"
#include "Fileregionview.h"
#include "TempDir.h"

namespace {
// Runs TFileRegionView over real files in a temporary directory. Each test opens a handle, fills
// the file with positioned writes, opens the view on a byte region and compares the view's answers
// with the bytes expected in the file. Read and Write take offsets in the file, not in the region.
// Where a second process is needed, a forked child does the work and reports through its exit
// status, which the parent collects before it goes on.
constexpr Cardinal RW = GENERIC_READ | GENERIC_WRITE;
constexpr Cardinal ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The handle goes straight to pwrite, so it serves as a file descriptor, and its file position is
// left alone. A short write counts as a failure.
bool WriteAt(THandle h, Int64 offset, const std::string &text) {
    return pwrite(h, text.data(), text.size(), offset) == static_cast<ssize_t>(text.size());
}
} // namespace

TEST(Fileregionview, ReadsWhatThePositionedReadGivesAfterAnotherProcessWrites) {
    TTempDir dir;
    const AnsiString name = dir.File("db");
    THandle h = CreateFileA(name, RW, ShareAll, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WriteAt(h, 0, std::string(5000, 'a')));
    TFileRegionView view;
    // The region covers offsets 4090 to 4109, on both sides of the boundary at 4096.
    ASSERT_TRUE(view.Open(h, 4090, 20)) << "a region across a page boundary";
    char got[21] = {};
    ASSERT_TRUE(view.Read(4095, got, 10));
    EXPECT_EQ(std::string(got, 10), std::string(10, 'a'));
    // Another process writes through its own handle.
    pid_t pid = fork();
    if (pid == 0) {
        THandle other = CreateFileA(name, RW, ShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        // The child leaves by _exit, so destructors and exit handlers inherited from the parent do
        // not run twice.
        _exit(other != INVALID_HANDLE_VALUE && WriteAt(other, 4094, "0123456789") ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(view.Read(4090, got, 20));
    // Offsets 4090 to 4093 keep four 'a's, the digits fill 4094 to 4103, and six 'a's remain up to
    // 4109.
    EXPECT_EQ(std::string(got, 20), "aaaa0123456789aaaaaa");
    // A write through the view is what another process reads.
    ASSERT_TRUE(view.Write(4092, "xyz", 3));
    pid = fork();
    if (pid == 0) {
        THandle other = CreateFileA(name, RW, ShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        char back[3] = {};
        _exit(other != INVALID_HANDLE_VALUE && pread(other, back, 3, 4092) == 3 &&
                      std::string(back, 3) == "xyz"
                  ? 0
                  : 1);
    }
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The write would end at 4115, past the region's end at 4110, though the file itself has 5000
    // bytes.
    EXPECT_FALSE(view.Write(4105, "0123456789", 10)) << "ends after the region";
    EXPECT_FALSE(view.Read(4089, got, 2)) << "starts before the region";
    EXPECT_FALSE(view.Read(4100, got, 11)) << "ends after the region";
    view.Close();
    EXPECT_FALSE(view.Read(4090, got, 1));
    // The region would end at 5010, ten bytes past the end of the file.
    EXPECT_FALSE(view.Open(h, 4990, 20)) << "the file ends inside the region";
    EXPECT_FALSE(view.IsOpen());
    CloseHandle(h);
}

TEST(Fileregionview, AReadOnlyHandlesViewRefusesWrites) {
    TTempDir dir;
    const AnsiString name = dir.File("db");
    THandle h = CreateFileA(name, RW, ShareAll, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WriteAt(h, 0, std::string(100, 'r')));
    THandle reader = CreateFileA(name, GENERIC_READ, ShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    TFileRegionView view;
    ASSERT_TRUE(view.Open(reader, 0, 76));
    // The refusal follows the handle given to Open: the read-write handle on the same file makes
    // no difference.
    EXPECT_FALSE(view.Write(0, "w", 1));
    char got = 0;
    ASSERT_TRUE(view.Read(0, &got, 1));
    EXPECT_EQ(got, 'r');
    CloseHandle(reader);
    CloseHandle(h);
}

TEST(Fileregionview, AFileCutShortIsARefusedReadOrWrite) {
    TTempDir dir;
    THandle h = CreateFileA(dir.File("db"), RW, ShareAll, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WriteAt(h, 0, std::string(3 * 4096, 'b')));
    TFileRegionView view;
    ASSERT_TRUE(view.Open(h, 8192, 16));
    // The region was inside the file when the view was opened. Now its page lies wholly past the
    // end, where touching mapped memory raises SIGBUS, so the view has to answer with false
    // instead.
    ASSERT_EQ(ftruncate(h, 100), 0);
    char got[16];
    EXPECT_FALSE(view.Read(8192, got, 16));
    EXPECT_FALSE(view.Write(8192, got, 16));
    CloseHandle(h);
}

TEST(Fileregionview, TheHandlesLocksGoWithItsHandle) {
    TTempDir dir;
    const AnsiString name = dir.File("db");
    THandle h = CreateFileA(name, RW, ShareAll, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WriteAt(h, 0, std::string(200, 'c')));
    // Offset 360 is past the 200 bytes written; a lock needs no data under it.
    ASSERT_TRUE(LockFileRange(h, 360, 1));
    TFileRegionView view;
    ASSERT_TRUE(view.Open(h, 0, 76));
    CloseHandle(h); // the view stays mapped
    THandle other = CreateFileA(name, RW, ShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(LockFileRange(other, 360, 1)) << "the closed handle's lock is gone";
    char got[4];
    EXPECT_TRUE(view.Read(10, got, 4));
    CloseHandle(other);
}
