// The guarded allocator: limits, overruns, foreign pointers and resizing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Coretesthelpers.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"

// Takes memory managers through allocation, resizing and release, checking along the way that
// GetBytesInUse equals the sizes still held. Expected failures are read as error codes through
// ErrorCodeOf, or caught by hand where the text or the state afterwards matters too. Tests that
// count bytes build their own TMRVMemoryManager, so nothing another test holds can disturb them;
// only the header test uses the global MemoryManager. MRVMove is checked against memmove on equal
// buffers.
TEST(MemoryManager, ZeroBytesAndLimit) {
    TMRVMemoryManager mm(1000);
    EXPECT_EQ(ErrorCodeOf([&] { mm.GetMem(0); }), 30286);
    void *p = mm.GetMem(900);
    EXPECT_EQ(mm.GetBytesInUse(), 900);
    try {
        // 900 + 101 is one byte over the limit of 1000, so the request is refused and the count
        // stays at 900. The request for 100 further down reaches the limit exactly and must
        // succeed.
        mm.GetMem(101);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 30004);
        EXPECT_NE(e.Message().find("1000"), AnsiString::npos);
    }
    EXPECT_EQ(mm.GetBytesInUse(), 900);
    void *q = mm.GetMem(100);
    EXPECT_EQ(mm.GetBytesInUse(), 1000);
    mm.FreeMem(q);
    mm.FreeMem(p);
    EXPECT_EQ(mm.GetBytesInUse(), 0);
}

TEST(MemoryManager, SizesBeyondTheHeaderRangeAreRefused) {
    TMRVMemoryManager mm;
    EXPECT_EQ(ErrorCodeOf([&] { mm.GetMem(MRVMaxMemoryBlockSize + 1); }), 30015);
    // Cut to 32 bits this size would be 0 and look like an empty request, which has the code
    // 30286; the range check therefore has to see all 64 bits.
    EXPECT_EQ(ErrorCodeOf([&] { mm.GetMem(Int64{1} << 32); }), 30015);
    EXPECT_EQ(ErrorCodeOf([&] { mm.GetMem(-5); }), 30015);
    EXPECT_EQ(mm.GetBytesInUse(), 0);
}

TEST(MemoryManager, OverrunIsFoundAfterTheRelease) {
    TMRVMemoryManager mm;
    Byte *p = static_cast<Byte *>(mm.AllocMem(10));
    p[10] = 0x55; // one byte past the end
    try {
        mm.FreeAndNillMem(p);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 30137);
    }
    // The error is raised only once the block is gone: the variable is already cleared and the
    // count is back at zero, so a handler must not free the block again.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(mm.GetBytesInUse(), 0);
}

TEST(MemoryManager, ForeignAndNilPointers) {
    TMRVMemoryManager mm;
    Byte foreign[32] = {};
    // Pointing into the middle of the array leaves 16 readable bytes ahead of the pointer, where a
    // real block has its header, so the check can look there without leaving the array.
    void *p = foreign + 16;
    EXPECT_EQ(ErrorCodeOf([&] { mm.FreeAndNillMem(p); }), 30001);
    EXPECT_EQ(p, foreign + 16);
    try {
        mm.ReallocMem(p, 20);
        FAIL();
    } catch (const EMRVException &e) {
        // A failed resize has its own code, 30014, whatever the cause; the cause is found only in
        // the text.
        EXPECT_EQ(e.NativeError, 30014);
        EXPECT_NE(e.Message().find("Invalid pointer"), AnsiString::npos);
    }
    EXPECT_EQ(ErrorCodeOf([&] { mm.GetMemoryBufferSize(p); }), 30005);
    void *nil = nullptr;
    EXPECT_EQ(ErrorCodeOf([&] { mm.FreeAndNillMem(nil); }), 30001);
    EXPECT_EQ(ErrorCodeOf([&] { mm.ReallocMem(nil, 8); }), 30014);
    // Asking the size of a null pointer is allowed and gives 0, while freeing or resizing one
    // raises an error.
    EXPECT_EQ(mm.GetMemoryBufferSize(nullptr), 0);
    EXPECT_EQ(mm.GetBytesInUse(), 0);
}

TEST(MemoryManager, ReallocKeepsDataAndClearsTheTail) {
    TMRVMemoryManager mm;
    Byte *p = static_cast<Byte *>(mm.GetMem(8));
    std::memset(p, 0xAB, 8);
    mm.ReallocMemAndClearTail(p, 16);
    EXPECT_EQ(mm.GetMemoryBufferSize(p), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], i < 8 ? 0xAB : 0) << i;
    mm.ReallocMem(p, 8);
    EXPECT_EQ(mm.GetMemoryBufferSize(p), 8);
    EXPECT_EQ(p[7], 0xAB);
    EXPECT_EQ(mm.GetBytesInUse(), 8);
    // FreeMem leaves the caller's variable alone; FreeAndNillMem clears it.
    Byte *copy = p;
    mm.FreeMem(copy);
    EXPECT_EQ(copy, p);
    EXPECT_EQ(mm.GetBytesInUse(), 0);
}

TEST(MemoryManager, ReallocOfAnOverrunBlockHandsBackTheNewBlock) {
    TMRVMemoryManager mm;
    Byte *p = static_cast<Byte *>(mm.GetMem(4));
    std::memcpy(p, "abcd", 4);
    p[4] = 0; // overrun
    try {
        mm.ReallocMem(p, 8);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 30014);
        EXPECT_NE(e.Message().find("Memory overrun detected"), AnsiString::npos);
    }
    // Here the resize was carried out before the overrun was reported, so p already points to the
    // new block of 8 bytes and the caller still has to free it. A resize that is refused keeps the
    // old block instead.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
    EXPECT_EQ(mm.GetBytesInUse(), 8);
    mm.FreeAndNillMem(p);
    EXPECT_EQ(mm.GetBytesInUse(), 0);
}

TEST(MemoryManager, BlocksRecordTheGlobalHeapMethod) {
    for (Int64 size : {1, 726, 64501, 1048577}) {
        Byte *p = static_cast<Byte *>(MemoryManager->GetMem(size));
        // The method is kept in the header, five bytes before the data. Sizes from 1 to one byte
        // past 1 MiB must all record the same value, so the size must not select another method.
        EXPECT_EQ(p[-5], 2) << size;
        MemoryManager->FreeMem(p);
    }
}

TEST(MRVMove, OverlapsByAFewBytesMoveLikeMemmove) {
    for (int shift : {1, 2, 3, -1, -2, -3, 7}) {
        Byte a[32], b[32];
        for (int i = 0; i < 32; ++i)
            a[i] = b[i] = static_cast<Byte>(i);
        // MRVMove takes the source first and memmove the destination first. With 16 bytes from
        // index 8, shifts from -3 to 7 touch indexes 5 to 30, inside both arrays.
        MRVMove(a + 8, a + 8 + shift, 16);
        std::memmove(b + 8 + shift, b + 8, 16);
        EXPECT_EQ(std::memcmp(a, b, 32), 0) << shift;
    }
    Byte c[4] = {1, 2, 3, 4};
    MRVMove(c, c + 1, 0);
    EXPECT_EQ(c[1], 2);
}

// A block grows through sizes on both sides of the C heap's mapping threshold and shrinks again, its
// bytes kept at every step; a resize refused by the limit, or for a bad size, leaves the block and the
// count as they were.
TEST(MemoryManager, ResizesKeepTheBytesAndARefusalKeepsTheBlock) {
    TMRVMemoryManager mm(Int64{64} << 20);
    Int64 size = 1000;
    Byte *p = static_cast<Byte *>(mm.GetMem(size));
    // i * 7 alone repeats every 256 bytes; adding i / 4096 shifts the pattern by one in each
    // 4096-byte stretch, so a stretch copied to the wrong place is noticed.
    const auto byteAt = [](Int64 i) { return static_cast<Byte>((i * 7 + i / 4096) & 0xFF); };
    for (Int64 i = 0; i < size; ++i)
        p[i] = byteAt(i);
    for (Int64 next :
         {Int64{5000}, Int64{200000}, Int64{3} << 20, Int64{9} << 20, Int64{150000}, Int64{24}}) {
        mm.ReallocMemAndClearTail(p, next);
        ASSERT_EQ(mm.GetMemoryBufferSize(p), next);
        EXPECT_EQ(mm.GetBytesInUse(), next);
        for (Int64 i = 0; i < next; ++i)
            ASSERT_EQ(p[i], i < size ? byteAt(i) : 0) << "byte " << i << " of " << next;
        // The cleared tail gets the pattern too, because the next round expects it in every byte
        // below the old size.
        for (Int64 i = size; i < next; ++i)
            p[i] = byteAt(i);
        size = next;
    }
    Byte *const before = p;
    // 65 MiB is over the limit of 64 MiB set above. Zero and negative sizes have codes of their
    // own in GetMem, but a resize reports all three as 30014.
    for (Int64 refused : {Int64{65} << 20, Int64{0}, Int64{-1}}) {
        EXPECT_EQ(ErrorCodeOf([&] { mm.ReallocMem(p, refused); }), 30014) << refused;
        EXPECT_EQ(p, before);
        EXPECT_EQ(mm.GetBytesInUse(), 24);
        for (Int64 i = 0; i < 24; ++i)
            ASSERT_EQ(p[i], byteAt(i));
    }
    mm.FreeAndNillMem(p);
    EXPECT_EQ(mm.GetBytesInUse(), 0);
}
