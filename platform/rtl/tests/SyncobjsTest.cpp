// Critical section, sleep hook, clocks, random numbers, GUIDs and temporary files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

#include "Rtlexcept.h"
#include "Rtlmath.h"
#include "Syncobjs.h"
#include "TempDir.h"

// Checks the run-time library's locking, sleep and clock calls, random numbers, GUIDs, temporary
// files and checked arithmetic. The sleep hook and the random seed are set through free functions
// and outlast the call, so a test that replaces the hook puts it back, and one that needs a known
// sequence seeds first.
TEST(Syncobjs, CriticalSectionIsReentrantAndExcludesOtherThreads) {
    TCriticalSection cs;
    cs.Enter();
    cs.Enter();
    bool otherGotIt = true;
    // The try needs a second thread, since the owner could simply enter again. The join before the
    // check makes the plain bool readable without a lock.
    std::thread t([&] { otherGotIt = cs.TryEnter(); });
    t.join();
    EXPECT_FALSE(otherGotIt);
    // Two Enters need two Leaves; after just one the section would still be held and the second
    // thread would fail.
    cs.Leave();
    cs.Leave();
    std::thread t2([&] {
        otherGotIt = cs.TryEnter();
        if (otherGotIt)
            cs.Leave();
    });
    t2.join();
    EXPECT_TRUE(otherGotIt);
}

TEST(Syncobjs, SleepCanBeReplacedAndClocksAdvance) {
    std::vector<Cardinal> slept;
    SetSleepFunction([&](Cardinal ms) { slept.push_back(ms); });
    Sleep(1000);
    Sleep(20);
    // Null brings the real sleep back. With the hook still in place, Sleep(2) below would add to
    // the list and no time need pass.
    SetSleepFunction(nullptr);
    EXPECT_EQ(slept, (std::vector<Cardinal>{1000, 20}));
    UInt64 t0 = GetTickCount64();
    Sleep(2);
    EXPECT_GE(GetTickCount64(), t0 + 2);
    Int64 freq = 0, c = 0;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&c);
    // A billion ticks per second means the counter runs in nanoseconds.
    EXPECT_EQ(freq, 1000000000);
    EXPECT_GT(c, 0);
    EXPECT_GT(GetFreePhysicalMemory(), 0u);
}

TEST(Syncobjs, RandomGuidAndTempFiles) {
    RandSeed(7);
    std::vector<Integer> first;
    for (int i = 0; i < 5; ++i)
        first.push_back(Random(10));
    // The same seed must replay the same sequence, so the five numbers kept above come again in
    // order.
    RandSeed(7);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Random(10), first[i]);
    for (int i = 0; i < 100; ++i) {
        double r = Random();
        EXPECT_TRUE(r >= 0 && r < 1);
        Integer n = Random(3);
        EXPECT_TRUE(n >= 0 && n < 3);
    }
    // An empty range gives 0 instead of failing.
    EXPECT_EQ(Random(0), 0);

    AnsiString g = CreateGuidString();
    // 32 hex digits, 4 dashes and 2 braces make 38. The test stops here on another length, because
    // the loop below indexes g by the positions of the shape.
    ASSERT_EQ(g.size(), 38u);
    // H stands for an upper-case hex digit and V for the variant digit (8, 9, A or B); other
    // characters, the version digit 4 among them, must match exactly.
    const std::string shape = "{HHHHHHHH-HHHH-4HHH-VHHH-HHHHHHHHHHHH}";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        char c = g[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        bool ok = shape[i] == 'H'   ? hex
                  : shape[i] == 'V' ? (c == '8' || c == '9' || c == 'A' || c == 'B')
                                    : c == shape[i];
        EXPECT_TRUE(ok) << g << " at " << i;
    }
    EXPECT_NE(CreateGuidString(), g);

    TTempDir dir;
    THandle h = CreateTempFile("MRV", AnsiString(dir.Path()));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct stat st {};
    // The handle serves as a file descriptor, so the file can be examined although it has no name.
    ASSERT_EQ(fstat(h, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u); // the name is gone at once
    EXPECT_TRUE(WriteFile(h, "spill", 5, nullptr));
    Int64 size;
    EXPECT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size, 5);
    // With no name left, closing the last handle also frees the file's storage.
    CloseHandle(h);
}

TEST(Rtlmath, FailuresRaiseInsteadOfNaN) {
    EXPECT_THROW(Ln(0), EZeroDivide);
    EXPECT_THROW(Ln(-1), EInvalidOp);
    EXPECT_THROW(Sqrt(-1), EInvalidOp);
    EXPECT_THROW(ArcCos(2), EInvalidOp);
    EXPECT_THROW(Exp(1e6), EOverflow);
    // 3e9 is above the largest 32-bit Integer, 2147483647, so the result has no valid value.
    EXPECT_THROW(Floor(3e9), EInvalidOp);
    EXPECT_EQ(Floor(-2.5), -3);
    EXPECT_EQ(Ceil(-2.5), -2);
    // A tie goes to the even neighbour: 2.5 lies between 2 and 3 and gives 2.
    EXPECT_EQ(Round(2.5), 2);
    EXPECT_DOUBLE_EQ(static_cast<double>(Sqrt(16)), 4.0);
    EXPECT_THROW(CheckedAdd(MaxInt, 1), EIntOverflow);
    // The quotient would be 2147483648, one more than MaxInt.
    EXPECT_THROW(CheckedDiv(MinInt, -1), EIntOverflow);
    EXPECT_THROW(CheckedDiv(1, 0), EDivByZero);
    EXPECT_EQ(CheckedMul64(3, -4), -12);
    try {
        CheckedAdd(MaxInt, 1);
    } catch (const EIntOverflow &e) {
        EXPECT_EQ(e.Message(), "Integer overflow");
    }
}
