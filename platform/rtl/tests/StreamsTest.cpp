// Streams: memory stream behaviour, buffer errors, and the file stream over handles.
#include <gtest/gtest.h>

#include "Rtlexcept.h"
#include "Streams.h"
#include "TempDir.h"

// Pins down how size and position move together in a memory stream, and how a file stream cuts,
// shares and refuses files. The memory test takes one stream through a chain of states, so each
// check depends on the position left by the step before; the file test writes a file, then opens
// it again by name in several modes.
TEST(Streams, MemoryStream) {
    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    EXPECT_EQ(m.Size(), 6);
    EXPECT_EQ(m.Position(), 6);
    // Two back from size 6 is position 4, so a read of 8 gets just "ef" and returns 2 without
    // raising.
    m.Seek(-2, soFromEnd);
    char buf[8] = {};
    EXPECT_EQ(m.Read(buf, 8), 2);
    EXPECT_STREQ(buf, "ef");
    m.SetPosition(8);
    m.WriteBuffer("x", 1); // the gap reads as zeros
    EXPECT_EQ(m.Size(), 9);
    EXPECT_EQ(m.Memory()[7], 0);
    // Cutting to 3 pulls the position back from 9. After the rewind 3 bytes remain, fewer than the
    // 4 that ReadBuffer must deliver in full.
    m.SetSize(3);
    EXPECT_EQ(m.Position(), 3);
    m.SetPosition(0);
    EXPECT_THROW(m.ReadBuffer(buf, 4), EReadError);
}

TEST(Streams, FileStreamRoundTripAndErrors) {
    TTempDir dir;
    AnsiString name = dir.File("s.bin");
    {
        // The inner block closes this stream before the file is loaded by name below.
        TFileStream f(name, fmCreate);
        f.WriteBuffer("0123456789", 10);
        f.SetSize(4);
        EXPECT_EQ(f.Size(), 4);
    }
    TMemoryStream m;
    m.LoadFromFile(name);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m.Memory()), 4), "0123");
    {
        // Must still be open during the next line: an exclusive holder shuts out even an opener
        // that denies nothing.
        TFileStream excl(name, fmOpenReadWrite | fmShareExclusive);
        EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareDenyNone), EFOpenError);
    }
    EXPECT_THROW(TFileStream(dir.File("none"), fmOpenRead), EFOpenError);
    try {
        TFileStream(dir.File("no/such/dir"), fmCreate);
        ADD_FAILURE();
    } catch (const EFCreateError &e) {
        EXPECT_NE(e.Message().find("Cannot create file"), AnsiString::npos);
    }
    TFileStream reader(name, fmOpenRead | fmShareDenyWrite);
    TMemoryStream copy;
    // A count of 0 copies the whole source, here the 4 bytes left by SetSize.
    EXPECT_EQ(copy.CopyFrom(reader, 0), 4);
    EXPECT_EQ(copy.Size(), 4);
}
