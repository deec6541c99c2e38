// The record managers of both engines on their own: slots and free-slot bitmap with record numbers
// (MEMORY), append-only records with the spill file and its exact offsets (TEMP).
#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <sys/stat.h>

#include "Memtemptestutil.h"
#include "Mrvmemengine_records.h"
#include "Mrvtempengine_records.h"

namespace {

// Twelve bytes per record make the spill file offsets further down easy to check: record n of the
// file starts at n x 12.
constexpr Integer RecordSize = 12;

// A record whose bytes all hold value.
std::vector<Byte> Record(Byte value) {
    return std::vector<Byte>(RecordSize, value);
}

// Navigates once; answers the result and, on grrOK, the first byte read.
std::pair<TMRVGetRecordResult, int> Move(TMRVBaseRecordManager &manager, TMRVNavigationInfo &info,
                                         TMRVGetRecordMode mode) {
    // The info is the caller's and keeps the position between calls, so consecutive moves walk the
    // table. The buffer lives only for this call.
    std::vector<Byte> buffer(RecordSize, 0);
    info.GetRecordMode = mode;
    info.RecordBuffer = buffer.data();
    manager.GetRecordBuffer(0, info);
    // The local buffer dies on return, so the caller's info must not keep pointing into it.
    info.RecordBuffer = nullptr;
    // Minus one cannot be a byte value, so a failed move is never mistaken for a record filled
    // with zeros.
    return {info.GetRecordResult, info.GetRecordResult == grrOK ? buffer[0] : -1};
}

// Answers the place the manager chose. In the MEMORY engine its PageNo is the slot, which the
// tests below rely on.
TMRVPageItemID Add(TMRVBaseRecordManager &manager, Byte value) {
    std::vector<Byte> record = Record(value);
    TMRVPageItemID id;
    EXPECT_TRUE(manager.AddRecord(0, record.data(), id));
    return id;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// MEMORY

TEST(MemoryRecordManager, DeletingTheMiddleRecordRenumbersTheRest) {
    // The values 1, 2 and 3 land in slots 0, 1 and 2. Deleting slot 1 leaves a hole between the
    // two records that remain.
    TMRVMemoryRecordManager manager(RecordSize, 1000);
    Add(manager, 1);
    TMRVPageItemID middle = Add(manager, 2);
    Add(manager, 3);
    ASSERT_TRUE(manager.DeleteRecord(0, middle));
    EXPECT_EQ(manager.RecordCount, 2);
    EXPECT_FALSE(manager.NoHoles);
    // The two lookups are inverse but count differently: GetTablePositionByRecordID answers from
    // 1, FindRecord takes a number from 0. So slot 2 is position 2 and FindRecord(1) leads back to
    // slot 2, while FindRecord(2) is past the end.
    EXPECT_EQ(manager.GetTablePositionByRecordID(2), 2);
    EXPECT_EQ(manager.FindRecord(1), 2);
    EXPECT_EQ(manager.FindRecord(2), -1);

    TMRVNavigationInfo info;
    info.IsBOF = true;
    EXPECT_EQ(Move(manager, info, grmNext), std::make_pair(grrOK, 1));
    EXPECT_FALSE(info.IsBOF);
    EXPECT_EQ(Move(manager, info, grmNext), std::make_pair(grrOK, 3));
    EXPECT_EQ(Move(manager, info, grmNext).first, grrEOF);
    // The refused step past the end left the position on slot 2. Stepping back from there skips
    // the hole and gives value 1, not 3 again.
    EXPECT_EQ(Move(manager, info, grmPrior), std::make_pair(grrOK, 1));
    EXPECT_EQ(Move(manager, info, grmPrior).first, grrBOF);
    // The deleted record is gone for grmCurrent; its neighbours are still reached from it.
    info.RecordID = {1, 0};
    EXPECT_EQ(Move(manager, info, grmCurrent).first, grrError);
    info.RecordID = {1, 0};
    EXPECT_EQ(Move(manager, info, grmNext), std::make_pair(grrOK, 3));
    // The step before moved the position on to slot 2, so the hole has to be set again to test the
    // other direction.
    info.RecordID = {1, 0};
    EXPECT_EQ(Move(manager, info, grmPrior), std::make_pair(grrOK, 1));
}

TEST(MemoryRecordManager, EdgesOfTheSlotRange) {
    TMRVMemoryRecordManager manager(RecordSize, 2);
    TMRVNavigationInfo info;
    // An empty table answers grrEOF for every mode, grmPrior included. There is no separate grrBOF
    // answer here.
    for (TMRVGetRecordMode mode : {grmCurrent, grmNext, grmPrior})
        EXPECT_EQ(Move(manager, info, mode).first, grrEOF) << int(mode);

    for (Byte v = 1; v <= 4; ++v)
        Add(manager, v);
    // Slots are allocated in blocks of the second constructor argument, so four records fill two
    // blocks of two.
    EXPECT_EQ(manager.Capacity, 4);
    // Deleting the last record hands back the new last slot; deleting the first moves FirstSlot.
    TMRVPageItemID last{3, 0};
    // DeleteRecord takes the position by reference and may change it. Here slot 3 goes and the
    // caller is handed slot 2.
    ASSERT_TRUE(manager.DeleteRecord(0, last));
    EXPECT_EQ(last.PageNo, 2);
    TMRVPageItemID first{0, 0};
    ASSERT_TRUE(manager.DeleteRecord(0, first));
    // With slots 0 and 3 freed, the range of used slots has shrunk from both ends to 1..2.
    EXPECT_EQ(manager.FirstSlot, 1);
    EXPECT_EQ(manager.LastSlot, 2);
    TMRVPageItemID again{0, 0};
    // Slot 0 is free by now, and deleting a free slot answers false instead of raising an error.
    EXPECT_FALSE(manager.DeleteRecord(0, again));

    // Updating a free slot is refused and changes nothing.
    const Integer state = manager.TableState;
    std::vector<Byte> record = Record(9);
    EXPECT_FALSE(manager.UpdateRecord(0, record.data(), {0, 0}));
    EXPECT_FALSE(manager.UpdateRecord(0, record.data(), {3, 0}));
    EXPECT_EQ(manager.TableState, state);
    EXPECT_TRUE(manager.UpdateRecord(0, record.data(), {2, 0}));
    // Only a change that really happened moves the table state, and it moves by exactly one.
    EXPECT_EQ(manager.TableState, state + 1);

    // While records remain, new ones go after the last; once empty, slot 0 is used again.
    EXPECT_EQ(Add(manager, 5).PageNo, 3);
    for (Integer slot : {1, 2, 3}) {
        // A fresh position is needed in each round because DeleteRecord may overwrite the one it
        // gets.
        TMRVPageItemID id{slot, 0};
        ASSERT_TRUE(manager.DeleteRecord(0, id));
    }
    EXPECT_EQ(manager.RecordCount, 0);
    EXPECT_EQ(Add(manager, 6).PageNo, 0);
    info = {};
    // Starting behind the last record, grmPrior lands on that record itself, the only one left.
    info.IsEOF = true;
    EXPECT_EQ(Move(manager, info, grmPrior), std::make_pair(grrOK, 6));
}

TEST(MemoryRecordManager, ApproximateRecNoStaysWithinTheRecordCount) {
    TMRVMemoryRecordManager manager(RecordSize, 1000);
    for (Byte v = 0; v < 10; ++v)
        Add(manager, v);
    // Holes at slots 1..7: three records at slots 0, 8, 9.
    for (Integer slot = 1; slot <= 7; ++slot) {
        TMRVPageItemID id{slot, 0};
        ASSERT_TRUE(manager.DeleteRecord(0, id));
    }
    struct Case {
        Integer slot;
        Int64 expected;
    };
    // The number is the slot's share of the range, scaled to the record count less one, rounded,
    // plus one. Slot 8 gives 8 / 9 x 2 = 1.78, so 2 + 1 = 3, though it is really the second
    // record. The answer is an estimate, but it never exceeds the count of 3. Slots outside the
    // range give -1.
    for (const Case &c : {Case{0, 1}, Case{8, 3}, Case{9, 3}, Case{10, -1}, Case{-1, -1}})
        EXPECT_EQ(manager.GetApproximateRecNo(0, {c.slot, 0}), c.expected) << c.slot;
    // Halves round to even: six records at slots 0, 1, 2, 3, 5, 10 put slot 5 at (5 / 10) x 5 = 2.5.
    TMRVMemoryRecordManager six(RecordSize, 1000);
    for (Byte v = 0; v < 11; ++v)
        Add(six, v);
    for (Integer slot : {4, 6, 7, 8, 9}) {
        TMRVPageItemID id{slot, 0};
        ASSERT_TRUE(six.DeleteRecord(0, id));
    }
    EXPECT_EQ(six.RecordCount, 6);
    // 2.5 rounds to the even 2, plus one is 3. Rounding halves up would give 4.
    EXPECT_EQ(six.GetApproximateRecNo(0, {5, 0}), 3);

    TMRVMemoryRecordManager single(RecordSize, 1000);
    Add(single, 1);
    // With one record the first and last slot coincide, so there is no range to divide by. The
    // answer must still be 1.
    EXPECT_EQ(single.GetApproximateRecNo(0, {0, 0}), 1);
}

TEST(MemoryRecordManager, RecordNumbersAgreeWithAReferenceUnderChurn) {
    // A block of 37 slots is not a multiple of eight, so the ends of the blocks do not fall on
    // byte boundaries of the bitmap.
    TMRVMemoryRecordManager manager(RecordSize, 37);
    std::vector<Integer> used; // ascending used slots
    // The fixed seed repeats the same sequence in every run, so a failing step can be reproduced.
    std::mt19937 random(8);
    for (Integer step = 0; step < 3000; ++step) {
        // Roughly two steps in three add a record, so the table grows while holes keep appearing.
        // An empty table always gets an add, as there is nothing to delete.
        if (used.empty() || random() % 3 != 0) {
            // Appending keeps the reference sorted only because new records go after the last used
            // slot, or to slot 0 once the table is empty. Reusing holes would break this list.
            used.push_back(Add(manager, Byte(step)).PageNo);
        } else {
            const std::size_t k = random() % used.size();
            TMRVPageItemID id{used[k], 0};
            ASSERT_TRUE(manager.DeleteRecord(0, id));
            used.erase(used.begin() + static_cast<std::ptrdiff_t>(k));
        }
        // The full comparison looks at each used slot, so it runs only at steps 0, 97, 194 and so
        // on.
        if (step % 97 != 0)
            continue;
        ASSERT_EQ(manager.RecordCount, static_cast<Int64>(used.size()));
        for (std::size_t p = 0; p < used.size(); ++p) {
            // Both directions are checked against the list: number p leads to slot used[p], and
            // that slot leads back to position p + 1.
            ASSERT_EQ(manager.FindRecord(static_cast<Int64>(p)), used[p]) << "step " << step;
            ASSERT_EQ(manager.GetTablePositionByRecordID(used[p]), static_cast<Int64>(p) + 1);
        }
        EXPECT_EQ(manager.FindRecord(static_cast<Int64>(used.size())), -1);
    }
}

TEST(MemoryRecordManager, EmptyMovesTheTableStateAndZeroSizeIsRefused) {
    TMRVMemoryRecordManager manager(RecordSize, 4);
    for (Byte value : {1, 2, 3})
        Add(manager, value);
    // The state is remembered before emptying, since the adds have already moved it.
    const Integer state = manager.TableState;
    manager.Empty(-2);
    EXPECT_EQ(manager.RecordCount, 0);
    EXPECT_NE(manager.TableState, state);
    // Emptied to be filled again, it keeps its one block of slots, every one of them free: the
    // records added next are the only ones it walks.
    EXPECT_EQ(manager.Capacity, 4);
    for (Integer slot = 0; slot < 4; ++slot)
        EXPECT_FALSE(manager.IsSlotUsed(slot)) << slot;
    TMRVNavigationInfo info;
    info.IsBOF = true;
    EXPECT_EQ(Move(manager, info, grmNext).first, grrEOF);
    Add(manager, 7);
    // A new info drops the position left by the walk over the empty table.
    info = TMRVNavigationInfo();
    info.IsBOF = true;
    EXPECT_EQ(Move(manager, info, grmNext), std::make_pair(grrOK, 7));
    // A slot still marked as used from the three earlier records would show up here as a second
    // record.
    EXPECT_EQ(Move(manager, info, grmNext).first, grrEOF);
    EXPECT_EQ(manager.GetTablePositionByRecordID(0), 1);
    // Grown past one block, it gives all its memory back.
    for (Byte value = 0; value < 5; ++value)
        Add(manager, value);
    // Six records no longer fit into one block of four, so this time the slots are released and
    // Capacity falls to 0.
    manager.Empty(-2);
    EXPECT_EQ(manager.Capacity, 0);
    EXPECT_EQ(manager.RecordCount, 0);
    EXPECT_MRV_ERROR(TMRVMemoryRecordManager(0, 1000), 10011);
}

// ---------------------------------------------------------------------------------------------
// TEMP

TEST(TemporaryRecordManager, RecordIDsCarry48BitNumbers) {
    // The values sit at the seams of the split: the largest number that fits in the low 32 bits,
    // the first that needs the upper part, and the largest of all 48 bits.
    for (Int64 n : {Int64(0), Int64(1), Int64(0xFFFFFFFF), Int64(0x100000000), (Int64(1) << 48) - 1}) {
        const TMRVPageItemID id = MRVTemporaryRecordID(n);
        EXPECT_EQ(MRVTemporaryRecordNo(id), n);
    }
    // The upper 16 bits go to ItemNo: 0x123456789AB shifted right by 32 is 0x123.
    EXPECT_EQ(MRVTemporaryRecordID(0x123456789AB).ItemNo, 0x123);
}

TEST(TemporaryRecordManager, MemoryShareIsClampedIn64Bits) {
    struct Case {
        Int64 freeMemory;
        Integer recordSize;
        Integer expected;
    };
    // The share is a tenth of the free memory in records, but at least the third argument.
    // 5,000,000 bytes / (100 x 10) gives 5000, no free memory gives the floor of 1000, and 30 GB /
    // 10 is about 3.2 billion, cut to INT32_MAX.
    const Case cases[] = {
        {0, 100, 1000},
        {Int64(100) * 10 * 5000, 100, 5000},
        {Int64(30) << 30, 1, INT32_MAX}, // 30 GB free would overflow a 32-bit count
    };
    for (const Case &c : cases)
        EXPECT_EQ(TMRVTemporaryRecordManager::CalcMaxRecordsInMemory(c.freeMemory, c.recordSize, 1000),
                  c.expected);
}

// GoogleTest does not allow TEST and TEST_F in one suite, so the tests that need the temporary
// folder have a suite name of their own.
class TemporaryRecordManagerTest : public TempFolderTest {};

TEST_F(TemporaryRecordManagerTest, RecordsBeyondTheMemoryShareGoToTheSpillFileInOrder) {
    TMRVTemporaryRecordManager manager(RecordSize, 10, 1000, false);
    // Overrides the share worked out from free memory, so the fourth record spills on any machine.
    manager.MaxRecordsInMemory = 3;
    for (Byte v = 1; v <= 4; ++v)
        Add(manager, v);
    ASSERT_NE(manager.SpillFile, nullptr);
    const int fd = manager.SpillFile->GetHandle();
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No directory entry is left, so the system frees the file as soon as its last handle is
    // closed.
    EXPECT_EQ(st.st_nlink, 0u);
    // The fourth record waits in the spill buffer; reading it writes it out first, at offset 0.
    EXPECT_EQ(manager.SpillBufferCount, 1);
    std::vector<Byte> buffer(RecordSize);
    // ReadRecord counts from 0, so number 3 is the fourth record, the first one outside memory.
    ASSERT_TRUE(manager.ReadRecord(buffer.data(), 3));
    EXPECT_EQ(buffer, Record(4));
    EXPECT_EQ(manager.SpillBufferCount, 0);
    Add(manager, 5);
    // Nothing is read between these two appends, so it is the sixth record that pushes the fifth
    // out to the file.
    Add(manager, 6);
    EXPECT_EQ(manager.MemoryRecordCount, 3);
    // Records 4 and 5 at offsets 0 and RecordBufferSize; record 6 still waits.
    Byte raw[RecordSize * 2];
    // pread goes past the manager and leaves the handle's own file position alone, so looking at
    // the raw bytes does not disturb later reads.
    ASSERT_EQ(::pread(fd, raw, sizeof raw, 0), static_cast<ssize_t>(sizeof raw));
    EXPECT_EQ(raw[0], 4);
    EXPECT_EQ(raw[RecordSize], 5);

    TMRVNavigationInfo info;
    info.IsBOF = true;
    // One walk crosses all three places: records 1 to 3 in memory, 4 and 5 in the file, 6 from the
    // spill buffer.
    for (Byte v = 1; v <= 6; ++v)
        EXPECT_EQ(Move(manager, info, grmNext), std::make_pair(grrOK, int(v)));
    EXPECT_EQ(Move(manager, info, grmNext).first, grrEOF);
    EXPECT_TRUE(FolderEntries().empty());

    // Emptying drops the spill file together with the records, so fd must not be used from here
    // on.
    manager.Empty(-2);
    EXPECT_EQ(manager.SpillFile, nullptr);
    EXPECT_EQ(manager.RecordCount, 0);
}

TEST_F(TemporaryRecordManagerTest, KeepInMemoryNeverSpills) {
    TMRVTemporaryRecordManager manager(RecordSize, 10, 2, true);
    manager.MaxRecordsInMemory = 3;
    for (Byte v = 1; v <= 9; ++v)
        Add(manager, v);
    EXPECT_EQ(manager.SpillFile, nullptr);
    // All nine records stay in memory although the limit is 3: the flag overrides the limit.
    EXPECT_EQ(manager.MemoryRecordCount, 9);
    std::vector<Byte> buffer(RecordSize);
    ASSERT_TRUE(manager.ReadRecord(buffer.data(), 8));
    EXPECT_EQ(buffer, Record(9));
    EXPECT_TRUE(FolderEntries().empty());
}

TEST(TemporaryRecordManager, NavigationChangesAndTableState) {
    TMRVTemporaryRecordManager manager(RecordSize, 0, 1000, true);
    // Even with 0 as the second argument, a spill page holds at least one record.
    EXPECT_EQ(manager.RecordsPerSpillPage, 1);
    TMRVNavigationInfo info;
    for (TMRVGetRecordMode mode : {grmCurrent, grmNext, grmPrior})
        EXPECT_EQ(Move(manager, info, mode).first, grrEOF);

    const Integer state = manager.TableState;
    Add(manager, 1);
    TMRVPageItemID second = Add(manager, 2);
    // Every append moves the table state, like any insert.
    EXPECT_EQ(manager.TableState, state + 2);
    std::vector<Byte> record = Record(7);
    EXPECT_FALSE(manager.UpdateRecord(0, record.data(), second));
    EXPECT_FALSE(manager.DeleteRecord(0, second));
    EXPECT_EQ(manager.RecordCount, 2);

    struct Case {
        bool bof, eof;
        Int64 from;
        TMRVGetRecordMode mode;
        TMRVGetRecordResult result;
        int value;
    };
    // The records are numbers 0 and 1. An edge flag outranks the number: with bof set, grmNext
    // gives value 1, while the same number 0 without it gives value 2. At an edge grmCurrent is an
    // error, as it is for number 2, one past the last.
    const Case cases[] = {
        {true, false, 0, grmNext, grrOK, 1},        {true, false, 0, grmPrior, grrBOF, -1},
        {true, false, 0, grmCurrent, grrError, -1}, {false, true, 0, grmPrior, grrOK, 2},
        {false, true, 0, grmNext, grrEOF, -1},      {false, true, 0, grmCurrent, grrError, -1},
        {false, false, 0, grmNext, grrOK, 2},       {false, false, 1, grmNext, grrEOF, -1},
        {false, false, 1, grmPrior, grrOK, 1},      {false, false, 0, grmPrior, grrBOF, -1},
        {false, false, 1, grmCurrent, grrOK, 2},    {false, false, 2, grmCurrent, grrError, -1},
    };
    for (const Case &c : cases) {
        info = {};
        info.IsBOF = c.bof;
        info.IsEOF = c.eof;
        info.RecordID = MRVTemporaryRecordID(c.from);
        EXPECT_EQ(Move(manager, info, c.mode), std::make_pair(c.result, c.value))
            << c.bof << c.eof << c.from << int(c.mode);
    }
    // Append-only records have no holes, so the number is exact: number 1 is record 2, and number
    // 2 is out of range.
    EXPECT_EQ(manager.GetApproximateRecNo(0, MRVTemporaryRecordID(1)), 2);
    EXPECT_EQ(manager.GetApproximateRecNo(0, MRVTemporaryRecordID(2)), -1);
    EXPECT_MRV_ERROR(TMRVTemporaryRecordManager(0, 10, 1000, true), 10124);
}
