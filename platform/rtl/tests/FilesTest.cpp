// Files: opening with share modes, transfers, seeking, sizes and names.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "Cp1250.h"
#include "Files.h"
#include "Rtlexcept.h"
#include "TempDir.h"

namespace {
// Checks the file calls for the results Win32 callers expect: the returned value first, then
// GetLastError straight after the call concerned, before another call can replace it. Open fixes
// the attributes and defaults to OPEN_EXISTING, so the tests vary just access, sharing and
// disposition. Each test that touches files works in its own temporary directory, and the order of
// steps inside a test matters because later checks build on the file's size, content and position.
THandle Open(const AnsiString &name, Cardinal access, Cardinal share, Cardinal disposition = OPEN_EXISTING) {
    return CreateFileA(name, access, share, disposition, FILE_ATTRIBUTE_NORMAL);
}
constexpr Cardinal RW = GENERIC_READ | GENERIC_WRITE;
constexpr Cardinal ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
} // namespace

TEST(Files, CreateWriteSeekReadTruncate) {
    TTempDir dir;
    AnsiString name = dir.File("data.db");
    THandle h = Open(name, RW, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Cardinal n = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &n));
    EXPECT_EQ(n, 11u);
    Int64 pos;
    ASSERT_TRUE(SetFilePointerEx(h, 6, &pos, FILE_BEGIN));
    char buf[16] = {};
    // Ten bytes are asked for, but five remain after offset 6. The buffer starts zeroed, so the
    // text is terminated for the string comparison.
    ASSERT_TRUE(ReadFile(h, buf, 10, &n));
    EXPECT_EQ(n, 5u); // short at the end of the file, as Win32 answers
    EXPECT_STREQ(buf, "world");
    SetFilePointerEx(h, 0, nullptr, FILE_BEGIN);
    // Twelve bytes of an eleven-byte file: the exact read turns the short count into an error.
    EXPECT_FALSE(ReadFileExact(h, buf, 12));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);

    // 64-bit positions: extend past 4 GiB sparsely, then cut back.
    Integer high = 1;
    // The distance is split in two halves: high 1 and low 16 make 4294967312. The low half of the
    // new position is returned and the high half is written back.
    EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    // The file's end is set at the current position, so the seek must come first.
    ASSERT_TRUE(SetEndOfFile(h));
    Cardinal sizeHigh = 0;
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 16u);
    EXPECT_EQ(sizeHigh, 1u);
    // Without a high half the distance is a plain 32-bit one. Cutting here leaves "hello".
    EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
    ASSERT_TRUE(SetEndOfFile(h));
    Int64 size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size, 5);
    // The position is 5, so moving by -10 would land at -5.
    EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    ASSERT_TRUE(WriteFileAt(h, 1, "EL", 2));
    ASSERT_TRUE(ReadFileAt(h, 0, buf, 5, &n));
    EXPECT_EQ(std::string(buf, 5), "hELlo");
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    // The closed handle has to be recognised as such by both the second close and the read after
    // it.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReadFile(h, buf, 1, &n));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Files, DispositionsAndErrors) {
    TTempDir dir;
    AnsiString name = dir.File("f");
    EXPECT_EQ(Open(name, GENERIC_READ, ShareAll), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // CREATE_ALWAYS creates the file but not the directory it would lie in.
    EXPECT_EQ(Open(dir.File("missing/f"), GENERIC_READ, ShareAll, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(AnsiString(dir.Path()), GENERIC_READ, ShareAll), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    THandle h = Open(name, RW, ShareAll, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    WriteFile(h, "abc", 3, nullptr);
    CloseHandle(h);
    EXPECT_EQ(Open(name, RW, ShareAll, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    h = Open(name, RW, ShareAll, CREATE_ALWAYS);
    // The open succeeded; the error code only tells that a file was already there. Its three bytes
    // are gone, hence the size of 0.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    Int64 size = -1;
    GetFileSizeEx(h, &size);
    EXPECT_EQ(size, 0);
    CloseHandle(h);

    // Access asked for is enforced even though the descriptor is read-write.
    h = Open(name, GENERIC_READ, ShareAll);
    EXPECT_FALSE(WriteFile(h, "x", 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(h);
}

TEST(Files, ShareModesExcludeOtherHandlesInOneProcess) {
    TTempDir dir;
    AnsiString name = dir.File("shared");
    // The cases open with OPEN_EXISTING, so the file must exist. The exclusive handle is closed at
    // once, or it would block the first case.
    CloseHandle(Open(name, RW, 0, CREATE_ALWAYS));
    // Sharing is checked both ways: the first handle's share must allow the second's access, and
    // the second's share must allow the first's access. In the last row the second only reads,
    // which the first allows, but its share denies the write access the first already holds.
    struct Case {
        Cardinal FirstAccess, FirstShare, SecondAccess, SecondShare;
        bool SecondOpens;
    } cases[] = {
        {RW, 0, GENERIC_READ, ShareAll, false},                        // exclusive first
        {RW, ShareAll, RW, 0, false},                                  // exclusive second
        {RW, ShareAll, RW, ShareAll, true},                            // deny none both
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, ShareAll, true}, // deny write vs reader
        {GENERIC_READ, FILE_SHARE_READ, RW, ShareAll, false},          // deny write vs writer
        {RW, ShareAll, GENERIC_READ, FILE_SHARE_READ, false},          // a writer is open: cannot deny write
    };
    for (const Case &c : cases) {
        THandle first = Open(name, c.FirstAccess, c.FirstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        THandle second = Open(name, c.SecondAccess, c.SecondShare);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.SecondOpens) << c.FirstShare << "/" << c.SecondShare;
        if (second == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        else
            CloseHandle(second);
        // A handle left open here would take part in the next case's sharing check.
        CloseHandle(first);
    }
    // Closing the exclusive handle lets the next one in.
    THandle excl = Open(name, RW, 0);
    CloseHandle(excl);
    THandle again = Open(name, RW, 0);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST(Files, NamesAttributesAndMove) {
    TTempDir dir;
    AnsiString a = dir.File("a.dat"), b = dir.File("b.dat");
    CloseHandle(Open(a, RW, 0, CREATE_ALWAYS));
    CloseHandle(Open(b, RW, 0, CREATE_ALWAYS));
    EXPECT_TRUE(FileExists(a));
    // A directory is not a file to FileExists, though the path exists.
    EXPECT_FALSE(FileExists(AnsiString(dir.Path())));
    EXPECT_TRUE(DirectoryExists(AnsiString(dir.Path())));
    EXPECT_FALSE(MoveFileA(a, b)); // never overwrites
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The refused move left both files in place, so the target has to go before the move can
    // succeed.
    ASSERT_TRUE(DeleteFileA(b));
    ASSERT_TRUE(MoveFileA(a, b));
    EXPECT_FALSE(FileExists(a));
    EXPECT_FALSE(DeleteFileA(a));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA(a), INVALID_FILE_ATTRIBUTES);
    if (geteuid() != 0) { // root may write anything
        ASSERT_TRUE(SetFileAttributesA(b, FILE_ATTRIBUTE_READONLY));
        EXPECT_EQ(GetFileAttributesA(b), FILE_ATTRIBUTE_READONLY);
        // A read-only file still opens for reading and takes locks.
        THandle h = Open(b, GENERIC_READ, ShareAll);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
        ASSERT_TRUE(SetFileAttributesA(b, FILE_ATTRIBUTE_NORMAL));
    }
    // Holds on both paths: root skipped the block above, and other users have just set the
    // attribute back.
    EXPECT_EQ(GetFileAttributesA(b), FILE_ATTRIBUTE_NORMAL);
    // Windows-1250 names reach the file system as UTF-8.
    AnsiString hungarian = AnsiString(dir.Path()) + "/" + "árvíztűrő.db"_a;
    CloseHandle(Open(hungarian, RW, 0, CREATE_ALWAYS));
    // Looks the name up through the standard library, so a wrong conversion cannot hide behind the
    // same conversion on the way back.
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/árvíztűrő.db"));
    EXPECT_TRUE(FileExists(hungarian));
    EXPECT_EQ(ExtractFileName("/x/y/z.txt"), "z.txt");
    EXPECT_EQ(ExtractFilePath("/x/y/z.txt"), "/x/y/");
    // The dot belongs to the directory "x.y"; the last part of the path has no extension.
    EXPECT_EQ(ExtractFileExt("/x.y/z"), "");
    EXPECT_EQ(ChangeFileExt("a/b.txt", ".bak"), "a/b.bak");
}

TEST(Files, ErrnoMappingKeepsConflictsNonCritical) {
    // EAGAIN is what a non-blocking POSIX lock request may give when another holds the lock, so it
    // has to read as a lock conflict.
    EXPECT_EQ(ErrnoToWin32(EAGAIN), ERROR_LOCK_VIOLATION);
    EXPECT_EQ(ErrnoToWin32(EBADF), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ErrnoToWin32(EIO), ERROR_GEN_FAILURE);
    EXPECT_EQ(ErrnoToWin32(ESTALE), ERROR_NETNAME_DELETED);
    EXPECT_EQ(ErrnoToWin32(ENOTCONN), ERROR_UNEXP_NET_ERR);
    EXPECT_EQ(ErrnoToWin32(ENOLCK), ERROR_SHARING_BUFFER_EXCEEDED);
    EXPECT_EQ(ErrnoToWin32(ENOSPC), ERROR_DISK_FULL);
    try {
        RaiseLastOSError(ERROR_SHARING_VIOLATION);
        // Reached only if nothing was raised.
        ADD_FAILURE();
    } catch (const EOSError &e) {
        EXPECT_EQ(e.ErrorCode, ERROR_SHARING_VIOLATION);
        EXPECT_EQ(e.Message(), "System Error.  Code: 32.\nThe process cannot access the file because it is "
                               "being used by another process.");
    }
}
