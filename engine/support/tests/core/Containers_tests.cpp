// Integer array, bitmap with select/rank and stream form, null flags, names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <regex>
#include <unistd.h>
#include <vector>

#include "Coretesthelpers.h"
#include "Mrvexcept.h"
#include "Mrvstreams.h"
#include "Mrvtypesroutines.h"

namespace {

// Copies the items from 0 up to the count into a vector, so one EXPECT_EQ checks both values and
// length; capacity plays no part.
std::vector<Integer> Items(const TMRVIntegerArray &a) {
    std::vector<Integer> v;
    for (Integer i = 0; i < a.GetCount(); ++i)
        v.push_back(a[i]);
    return v;
}

// Fills the array through Append, so its capacity follows the steps that GrowthSteps checks: a few
// items give 20, the figure DeleteInsertAndMove relies on.
TMRVIntegerArray Make(std::initializer_list<Integer> values) {
    TMRVIntegerArray a(0, 10, 100);
    for (Integer v : values)
        a.Append(v);
    return a;
}

} // namespace

TEST(IntegerArray, GrowthSteps) {
    TMRVIntegerArray a(0, 10, 100);
    std::vector<std::pair<Integer, Integer>> seen;
    for (Integer i = 1; i <= 141; ++i) {
        const Integer before = a.GetCapacity();
        a.Append(i);
        // Noted only when the capacity moves, so each pair holds the number of the append that
        // found the array full and the capacity after it. The increases are 20, 40, 80 and 100,
        // which fits a step that starts at 10, doubles before each growth and stops at 100.
        if (a.GetCapacity() != before)
            seen.push_back({i, a.GetCapacity()});
    }
    EXPECT_EQ(seen, (std::vector<std::pair<Integer, Integer>>{{1, 20}, {21, 60}, {61, 140}, {141, 240}}));
    EXPECT_EQ(a.GetCount(), 141);
    EXPECT_EQ(a[140], 141);
}

TEST(IntegerArray, DeleteInsertAndMove) {
    // Deleting the only item gives the buffer up, down to capacity 0, while deleting one of three
    // further down leaves the capacity at 20.
    TMRVIntegerArray one = Make({5});
    one.Delete(0);
    EXPECT_EQ(one.GetCapacity(), 0);
    TMRVIntegerArray a = Make({1, 2, 3});
    a.Delete(1);
    EXPECT_EQ(Items(a), (std::vector<Integer>{1, 3}));
    EXPECT_EQ(a.GetCapacity(), 20);
    a.Insert(0, 9);
    // By now the array holds 9, 1, 3, so position 10 lies past the end: the item goes to the end
    // and no gap or error results.
    a.Insert(10, 8);
    EXPECT_EQ(Items(a), (std::vector<Integer>{9, 1, 3, 8}));

    const struct {
        Integer from, to;
        std::vector<Integer> result;
    } moves[] = {
        {0, 1, {11, 10, 12, 13}}, {0, 3, {11, 12, 10, 13}}, {3, 0, {13, 10, 11, 12}},
        {2, 2, {10, 11, 12, 13}}, {1, 0, {11, 10, 12, 13}},
    };
    // MoveTo works in place, so each case starts from a fresh array; otherwise a result would
    // depend on the moves before it.
    for (const auto &m : moves) {
        TMRVIntegerArray b = Make({10, 11, 12, 13});
        b.MoveTo(m.from, m.to);
        EXPECT_EQ(Items(b), m.result) << m.from << "->" << m.to;
    }
    EXPECT_EQ(a.IndexOf(77), -1);
    EXPECT_EQ(a.IndexOf(3), 2);
    TMRVIntegerArray copy;
    copy.Assign(a);
    EXPECT_EQ(Items(copy), Items(a));
    // The target starts out longer than the copied range, so the check also shows that CopyTo sets
    // its count: two items from index 1 of 9, 1, 3, 8 leave exactly 1, 3.
    TMRVIntegerArray part = Make({4, 4, 4, 4, 4});
    a.CopyTo(part, 1, 2);
    EXPECT_EQ(Items(part), (std::vector<Integer>{1, 3}));
}

TEST(IntegerArray, ElementsPastTheCountReadAsZero) {
    TMRVIntegerArray a = Make({1, 2, 3});
    // Cutting the count to 1 and raising it again must not bring back the old 2 and 3; regained
    // places read as zero.
    a.SetSize(1);
    a.SetSize(3);
    EXPECT_EQ(Items(a), (std::vector<Integer>{1, 0, 0}));
}

TEST(BitsArray, SelectRankAndFind) {
    TMRVBitsArray bits;
    bits.SetSize(10);
    for (Integer i : {1, 4, 9})
        bits.SetBit(i, true);
    bits.SetBit(4, true); // no change
    EXPECT_EQ(bits.GetSetBitCount(), 3);
    // Positions count from 0 among the set bits 1, 4 and 9, so position 2 is the third of them,
    // bit 9.
    EXPECT_EQ(bits.GetBitNoByBitPosition(2), 9);
    EXPECT_EQ(bits.GetBitNoByBitPosition(0), 1);
    EXPECT_EQ(bits.GetBitPositionByBitNo(4), 1);
    // Bit 5 is clear. The answer is the position of the last set bit at or before it, bit 4, hence
    // 1; with no set bit that early, as for bit 0, it is -1.
    EXPECT_EQ(bits.GetBitPositionByBitNo(5), 1);
    EXPECT_EQ(bits.GetBitPositionByBitNo(0), -1);
    EXPECT_EQ(bits.GetBitPositionByBitNo(9), 2);
    Integer index = -1;
    // With the first argument true the search begins at an edge and the start value does not
    // matter; the second argument picks the direction, here backward from the last bit.
    EXPECT_TRUE(bits.Find(true, false, 0, index));
    EXPECT_EQ(index, 9);
    // From a given place the search leaves that place out: bit 4 is itself set, yet the answers
    // are 9 forward and 1 backward.
    EXPECT_TRUE(bits.Find(false, true, 4, index));
    EXPECT_EQ(index, 9);
    EXPECT_TRUE(bits.Find(false, false, 4, index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(bits.Find(false, true, 9, index));
    EXPECT_TRUE(bits.FindBit(false, index));
    EXPECT_EQ(index, 0);
    try {
        bits.GetBit(10);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 10394);
        EXPECT_NE(e.Message().find("bit no = 10, number of bits = 10"), AnsiString::npos);
    }
    // Reading, writing, select and rank each report a bad argument under a code of their own. With
    // three set bits the valid positions are 0 to 2, so 3 is the first to fail.
    EXPECT_EQ(ErrorCodeOf([&] { bits.SetBit(-1, true); }), 10395);
    EXPECT_EQ(ErrorCodeOf([&] { bits.GetBitNoByBitPosition(3); }), 10428);
    EXPECT_EQ(ErrorCodeOf([&] { bits.GetBitPositionByBitNo(10); }), 10429);
}

// Find passes over runs of empty bytes in both directions and stops at bits on byte edges.
TEST(BitsArray, FindStepsOverEmptyBytesToEverySetBit) {
    // The sets cover an empty bitmap, its first and last bit, neighbours across a byte edge (7 and
    // 8), and a long empty stretch from 200 to 998.
    const std::vector<std::vector<Integer>> cases = {
        {}, {0}, {999}, {7, 8}, {0, 7, 8, 15, 63, 64, 200, 998, 999}};
    for (const std::vector<Integer> &set : cases) {
        TMRVBitsArray bits;
        bits.SetSize(1000);
        for (Integer i : set)
            bits.SetBit(i, true);
        std::vector<Integer> forward, backward;
        Integer index = 0;
        // Only the first call starts from the edge. Later calls pass the bit just found as the
        // start and get the next one in the same variable, so the loop ends when Find returns
        // false.
        for (bool edge = true; bits.Find(edge, true, index, index); edge = false)
            forward.push_back(index);
        // Going down, the bits turn up in falling order; putting each one in front yields the same
        // rising list as the forward pass. Starting at the edge makes the index left by the first
        // loop irrelevant.
        for (bool edge = true; bits.Find(edge, false, index, index); edge = false)
            backward.insert(backward.begin(), index);
        EXPECT_EQ(forward, set);
        EXPECT_EQ(backward, set);
    }
}

TEST(BitsArray, SelectAndRankAgreeOnALargeBitmap) {
    TMRVBitsArray bits;
    bits.SetSize(1000);
    std::vector<Integer> set;
    // 7919 leaves 2 when divided by 13, so the bits set are those whose number leaves 0, 1, 7 or
    // 8: four in every 13, 308 in all, unevenly spread over the bytes.
    for (Integer i = 0; i < 1000; ++i)
        if ((i * 7919) % 13 < 4) {
            bits.SetBit(i, true);
            set.push_back(i);
        }
    ASSERT_EQ(bits.GetSetBitCount(), static_cast<Integer>(set.size()));
    EXPECT_EQ(bits.GetNonZeroBitCount(), bits.GetSetBitCount());
    // Select and rank must undo each other for every set bit: position k leads to bit set[k], and
    // that bit leads back to k.
    for (Integer k = 0; k < static_cast<Integer>(set.size()); ++k) {
        EXPECT_EQ(bits.GetBitNoByBitPosition(k), set[static_cast<std::size_t>(k)]);
        EXPECT_EQ(bits.GetBitPositionByBitNo(set[static_cast<std::size_t>(k)]), k);
    }
}

// Find from every place of sparse bitmaps, both ways and from either edge, answers the nearest set
// bit as a walk bit by bit does: runs of empty bytes, set bits at byte edges, and a size that ends
// inside a byte.
TEST(BitsArray, FindAnswersTheNearestSetBitFromEveryPlace) {
    for (Integer size : {1, 8, 9, 1003}) {
        // The first set bit is at half the spacing. Spacing 2000 starts at 1000, so it sets one
        // bit near the end of size 1003 and none in the smaller sizes, which covers the search
        // that finds nothing.
        for (Integer spacing : {1, 7, 37, 2000}) {
            TMRVBitsArray bits;
            bits.SetSize(size);
            for (Integer i = spacing / 2; i < size; i += spacing)
                bits.SetBit(i, true);
            // The plain reference: it tests bit by bit from a given place and gives -1 when it
            // leaves the bitmap. The cast keeps both returns of one type, as a lambda with a
            // deduced return type requires.
            const auto walk = [&](Integer from, Integer step) {
                for (Integer i = from; i >= 0 && i < size; i += step)
                    if (bits.GetBit(i))
                        return i;
                return Integer(-1);
            };
            Integer index = -1;
            // The index counts only when Find returns true; a failed search is turned into -1 to
            // match the walk.
            EXPECT_EQ(bits.Find(true, true, 0, index) ? index : -1, walk(0, 1)) << size << " " << spacing;
            EXPECT_EQ(bits.Find(true, false, 0, index) ? index : -1, walk(size - 1, -1))
                << size << " " << spacing;
            // Starts run one place beyond either end: -1 going forward must still find bit 0, and
            // size going backward must still find the last bit.
            for (Integer start = -1; start <= size; ++start) {
                EXPECT_EQ(bits.Find(false, true, start, index) ? index : -1, walk(start + 1, 1))
                    << size << " " << spacing << " " << start;
                EXPECT_EQ(bits.Find(false, false, start, index) ? index : -1, walk(start - 1, -1))
                    << size << " " << spacing << " " << start;
            }
        }
    }
}

TEST(BitsArray, AllBitsAndResizingKeepTheCountConsistent) {
    TMRVBitsArray bits;
    bits.SetSize(10);
    bits.SetAllBits();
    EXPECT_EQ(bits.GetBitNoByBitPosition(7), 7);
    // The new bits 10 and 11 share a byte with bits 8 and 9, so whatever SetAllBits left in the
    // rest of that byte must not show up as set bits.
    bits.SetSize(12);
    EXPECT_FALSE(bits.GetBit(10));
    EXPECT_FALSE(bits.GetBit(11));
    EXPECT_EQ(bits.GetSetBitCount(), 10);
    EXPECT_EQ(bits.GetNonZeroBitCount(), 10);
    // Shrinking drops bits 5 to 9 from the count, and growing to 8 again stays within the same
    // byte, where the old bit 6 must not come back.
    bits.SetSize(5);
    EXPECT_EQ(bits.GetSetBitCount(), 5);
    bits.SetSize(8);
    EXPECT_FALSE(bits.GetBit(6));
    EXPECT_EQ(bits.GetNonZeroBitCount(), 5);
}

TEST(BitsArray, StreamForm) {
    TMRVBitsArray bits;
    bits.SetSize(10);
    bits.SetBit(1, true);
    bits.SetBit(9, true);
    TMRVMemoryStream stream;
    bits.SaveToStream(&stream);
    // Four bytes of size (10), four of set bit count (2), both lowest byte first, then the bitmap.
    // Bit 9 is bit 1 of the second byte, so both bitmap bytes read 0x02.
    const std::vector<Byte> expected = {0x0A, 0, 0, 0, 0x02, 0, 0, 0, 0x02, 0x02};
    EXPECT_EQ(std::vector<Byte>(stream.GetMemory(), stream.GetMemory() + stream.Size()), expected);
    stream.SetPosition(0);
    TMRVBitsArray back;
    back.LoadFromStream(&stream);
    EXPECT_TRUE(back.GetBit(1));
    EXPECT_TRUE(back.GetBit(9));
    EXPECT_EQ(back.GetSetBitCount(), 2);
}

TEST(BitsArray, LoadRecountsAndChecksTheStream) {
    // The stored count claims 200 set bits; select must not walk past the bitmap.
    const std::vector<Byte> lying = {0x0A, 0, 0, 0, 200, 0, 0, 0, 0x02, 0xFE};
    TMRVMemoryStream stream;
    stream.Write(lying.data(), static_cast<Integer>(lying.size()));
    stream.SetPosition(0);
    TMRVBitsArray bits;
    bits.LoadFromStream(&stream);
    // The count comes from the bitmap: bit 1 out of 0x02 and bit 9 out of 0xFE. The other bits of
    // 0xFE are numbers 10 to 15, past the size of 10, and do not count.
    EXPECT_EQ(bits.GetSetBitCount(), 2);
    EXPECT_EQ(bits.GetBitNoByBitPosition(1), 9);
    EXPECT_EQ(ErrorCodeOf([&] { bits.GetBitNoByBitPosition(2); }), 10428);
    // Sixteen bits need two bytes and only one follows the header.
    const std::vector<Byte> shortStream = {0x10, 0, 0, 0, 1, 0, 0, 0, 0x01};
    TMRVMemoryStream truncated;
    truncated.Write(shortStream.data(), static_cast<Integer>(shortStream.size()));
    truncated.SetPosition(0);
    EXPECT_EQ(ErrorCodeOf([&] { bits.LoadFromStream(&truncated); }), 10402);
    // Counts that claim more bits than the bytes after them hold size nothing.
    for (const std::vector<Byte> &claim : {std::vector<Byte>{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0x01},
                                           std::vector<Byte>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}}) {
        // The first claim is 2147483647 bits with a single byte behind it; the second reads as -1
        // in a signed four-byte field. Both end in the same error as the truncated stream.
        TMRVMemoryStream huge;
        huge.Write(claim.data(), static_cast<Integer>(claim.size()));
        huge.SetPosition(0);
        EXPECT_EQ(ErrorCodeOf([&] { bits.LoadFromStream(&huge); }), 10402);
    }
}

TEST(NullFlags, BitsOfAByteArea) {
    Byte area[2] = {0, 0};
    // Flag 9 sits in byte 9 / 8 = 1 at bit 9 % 8 = 1, hence the mask 0x02.
    SetNullFlag(true, 9, area);
    EXPECT_EQ(area[1], 0x02);
    EXPECT_TRUE(CheckNullFlag(9, area));
    EXPECT_FALSE(CheckNullFlag(8, area));
    SetNullFlag(false, 9, area);
    EXPECT_EQ(area[1], 0);
}

TEST(Names, BracketingAndTemporaryNames) {
    EXPECT_EQ(BracketFieldName("Amount"), "Amount");
    EXPECT_EQ(BracketFieldName("Last name"), "[Last name]");
    // This name and the next hold letters only, as Amount does, yet get brackets: the words
    // themselves count, not just their characters.
    EXPECT_EQ(BracketFieldName("select"), "[select]");
    EXPECT_EQ(BracketFieldName("Absolute"), "[Absolute]");
    const AnsiString a = GetTemporaryName("X"), b = GetTemporaryName("X");
    EXPECT_NE(a, b);
    const std::regex form("X\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    // One letter of prefix, 36 characters of hex digits and dashes, and two braces.
    EXPECT_EQ(a.size(), 39u);
}

TEST(Names, DatabaseFileNamesAreCanonicalAndCaseSensitive) {
    char pattern[] = "/tmp/mrvnamesXXXXXX";
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array and
    // not a literal.
    const std::string dir = ::mkdtemp(pattern);
    const std::string file = dir + "/a.mrv";
    ::close(::creat(file.c_str(), 0600));
    ASSERT_EQ(::symlink(file.c_str(), (dir + "/link.mrv").c_str()), 0);
    ASSERT_EQ(::link(file.c_str(), (dir + "/hard.mrv").c_str()), 0);
    const std::string other = dir + "/b.mrv";
    ::close(::creat(other.c_str(), 0600));
    // No folder sub is ever created, so the system could not open this path; the name has to be
    // folded without it.
    EXPECT_TRUE(SameDatabaseFileName(file, dir + "/./sub/../a.mrv"));
    EXPECT_TRUE(SameDatabaseFileName(file, dir + "/link.mrv"));
    // A hard link is the same file under a name of its own.
    EXPECT_TRUE(SameDatabaseFileName(file, dir + "/hard.mrv"));
    // Both files are empty, so equal contents do not make two names the same database.
    EXPECT_FALSE(SameDatabaseFileName(file, other));
    EXPECT_FALSE(SameDatabaseFileName(file, dir + "/A.mrv"));
    // A file that does not exist yet still gets the canonical form of its folder.
    EXPECT_EQ(CanonicalDatabaseFileName(dir + "/sub/../new.mrv"),
              CanonicalDatabaseFileName(dir) + "/new.mrv");
    ::unlink((dir + "/link.mrv").c_str());
    ::unlink((dir + "/hard.mrv").c_str());
    ::unlink(other.c_str());
    ::unlink(file.c_str());
    ::rmdir(dir.c_str());
}
