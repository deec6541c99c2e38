// The write view: which writes it copies, that a copy is the file's bytes for every reader, and that a
// page the file system refuses is answered with a refused write rather than the end of the process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "Files.h"
#include "Filewriteview.h"
#include "Guardedcopy.h"
#include "TempDir.h"

namespace {
constexpr Int64 Page = 4096;

struct TViewFile {
    TTempDir Dir;
    THandle Handle;
    TFileWriteView View;

    explicit TViewFile(Int64 size) {
        Handle = CreateFileA(Dir.File("v.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL);
        EXPECT_NE(Handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(ftruncate(Handle, size), 0);
        EXPECT_TRUE(View.Open(Handle));
    }
    ~TViewFile() {
        View.Close();
        CloseHandle(Handle);
    }
    // A write as the database file makes it: through the view when it takes it, positioned otherwise.
    bool Write(Int64 offset, const std::string &bytes) {
        if (View.Write(offset, bytes.data(), bytes.size()))
            return true;
        EXPECT_TRUE(WriteFileAt(Handle, offset, bytes.data(), static_cast<Cardinal>(bytes.size())));
        return false;
    }
    std::string Read(Int64 offset, std::size_t count) {
        std::string back(count, '\0');
        Cardinal got = 0;
        EXPECT_TRUE(ReadFileAt(Handle, offset, back.data(), static_cast<Cardinal>(count), &got));
        back.resize(got);
        return back;
    }
    // Writes the range until the view takes it; answers how many writes went the positioned way.
    int MakeHot(Int64 offset, std::size_t count) {
        int positioned = 0;
        while (!Write(offset, std::string(count, 'h')) && positioned < 100)
            ++positioned;
        return positioned;
    }
};
} // namespace

TEST(FileWriteView, CopiesAPageOnlyOnceItIsHotAndEveryReaderSeesTheBytes) {
    struct Case {
        const char *name;
        Int64 offset;
        std::size_t count;
    };
    // Ranges at a page's start, inside one and across two (the database's pages do not sit on the
    // system's page boundaries).
    const Case cases[] = {{"page start", 0, 76},
                          {"inside a page", Page + 380, 500},
                          {"across two pages", 3 * Page - 100, 4096}};
    for (const Case &c : cases) {
        TViewFile file(8 * Page);
        EXPECT_EQ(file.MakeHot(c.offset, c.count), int(TFileWriteView::HotWrites)) << c.name;
        for (char fill : {'a', 'b'}) {
            const std::string bytes(c.count, fill);
            EXPECT_TRUE(file.Write(c.offset, bytes)) << c.name;
            EXPECT_EQ(file.Read(c.offset, c.count), bytes) << c.name;
        }
        // A neighbour that was never written is not hot.
        EXPECT_FALSE(file.Write(6 * Page, "x")) << c.name;
    }
}

TEST(FileWriteView, RefusesWritesPastTheFileAndPagesCutOffAndGrownAgain) {
    TViewFile file(2 * Page);
    file.MakeHot(Page, 100);
    // Past the end and across it: refused, whatever the page's writes.
    EXPECT_FALSE(file.View.Write(2 * Page, "x", 1));
    EXPECT_FALSE(file.View.Write(2 * Page - 10, std::string(20, 'y').data(), 20));
    EXPECT_EQ(file.Read(0, 3 * Page).size(), std::size_t(2 * Page));

    // The file cut below the hot page and grown again: the page has to prove itself anew.
    ASSERT_EQ(ftruncate(file.Handle, Page), 0);
    file.View.Resized(Page);
    ASSERT_EQ(ftruncate(file.Handle, 4 * Page), 0);
    file.View.Resized(4 * Page);
    EXPECT_EQ(file.MakeHot(Page, 100), int(TFileWriteView::HotWrites));
    EXPECT_EQ(file.Read(Page, 100), std::string(100, 'h'));

    // Grown past the first mapping's reserve: the view maps again and keeps copying.
    const Int64 large = Int64(600) << 20;
    ASSERT_EQ(ftruncate(file.Handle, large), 0);
    file.View.Resized(large);
    EXPECT_TRUE(file.Write(Page, "grown"));
    file.MakeHot(large - Page, 10);
    EXPECT_TRUE(file.Write(large - Page, "end"));
    EXPECT_EQ(file.Read(large - Page, 3), "end");
}

TEST(FileWriteView, GatheredBuffersAreCopiedAllOrNone) {
    TViewFile file(4 * Page);
    const std::string first(Page, '1'), second(Page, '2');
    const void *buffers[] = {first.data(), second.data()};
    int positioned = 0;
    while (!file.View.WriteGathered(Page, buffers, 2, Page) && positioned < 100) {
        ASSERT_TRUE(WriteFileGatherAt(file.Handle, Page, buffers, 2, Page));
        ++positioned;
    }
    EXPECT_EQ(positioned, int(TFileWriteView::HotWrites));
    EXPECT_EQ(file.Read(Page, 2 * Page), first + second);
    // One hot page and one cold: nothing is copied.
    EXPECT_FALSE(file.View.WriteGathered(2 * Page, buffers, 2, Page));
}

// A closed view's mapping and counts serve the next open of the same file, not of a new file that
// took its name.
TEST(FileWriteView, AClosedViewServesTheNextOpenOfItsFileOnly) {
    TViewFile file(4 * Page);
    file.MakeHot(Page, 10);
    file.View.Close();
    ASSERT_TRUE(file.View.Open(file.Handle));
    EXPECT_TRUE(file.Write(Page, "kept"));
    EXPECT_EQ(file.Read(Page, 4), "kept");

    // The file replaced under its name: the new one starts cold.
    file.View.Close();
    CloseHandle(file.Handle);
    ASSERT_EQ(unlink(file.Dir.File("v.bin").c_str()), 0);
    file.Handle = CreateFileA(file.Dir.File("v.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL);
    ASSERT_EQ(ftruncate(file.Handle, 4 * Page), 0);
    ASSERT_TRUE(file.View.Open(file.Handle));
    EXPECT_FALSE(file.Write(Page, "new"));
    EXPECT_EQ(file.MakeHot(Page, 10), int(TFileWriteView::HotWrites) - 1);
}

// Another process cuts the file short under a hot page: the copy into it is refused (the system's
// SIGBUS is caught), and the page goes back to the positioned write for good.
TEST(FileWriteView, APageTheFileSystemRefusesIsARefusedWrite) {
    TViewFile file(4 * Page);
    file.MakeHot(2 * Page, 10);
    ASSERT_EQ(truncate(file.Dir.File("v.bin").c_str(), Page), 0);
    EXPECT_FALSE(file.View.Write(2 * Page, "cut", 3));
    // The positioned write takes it and grows the file; the page stays with that write.
    ASSERT_TRUE(WriteFileAt(file.Handle, 2 * Page, "cut", 3));
    for (int i = 0; i < 2 * int(TFileWriteView::HotWrites); ++i)
        EXPECT_FALSE(file.View.Write(2 * Page, "cut", 3));
    EXPECT_EQ(file.Read(2 * Page, 3), "cut");
}

// A SIGBUS outside a guarded copy is not swallowed: a fault, or the signal sent by another, still ends
// the process.
TEST(FileWriteViewDeathTest, ABusErrorOutsideAGuardedCopyStillEndsTheProcess) {
    TTempDir dir;
    const std::string name = dir.File("d.bin");
    for (bool sent : {false, true}) {
        // Every other way out of the block exits with 0, which the death test counts as surviving.
        // (Under the address sanitizer its own handler reports the fault and exits instead.)
        EXPECT_DEATH(
            {
                THandle h =
                    CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
                if (ftruncate(h, Page) != 0)
                    _exit(0);
                auto *map =
                    static_cast<char *>(mmap(nullptr, Page, PROT_READ | PROT_WRITE, MAP_SHARED, h, 0));
                char byte = 'g';
                if (!GuardedCopy(map, &byte, 1)) // installs the guard's handler
                    _exit(0);
                if (sent) {
                    kill(getpid(), SIGBUS);
                } else {
                    if (ftruncate(h, 0) != 0)
                        _exit(0);
                    static_cast<volatile char *>(map)[0] = 'x';
                }
                _exit(0);
            },
            "")
            << (sent ? "sent" : "fault");
    }
}
