// The PPM coder's sub-allocator: 12-byte units in 38 size classes with one free list each. Blocks
// are cut upward after a reserve of 128 x 128 units, contexts downward from the top; when the two
// ends meet the reserve is freed as 128-unit blocks and larger free blocks are split.
#include <array>

#include "Mrvppm_model.h"

namespace mrvppm {

namespace {

constexpr Byte Indx2Units[IndexCount] = {1,  2,  3,  4,  6,   8,   10,  12,  15,  18,  21,  24, 28,
                                         32, 36, 40, 44, 48,  52,  56,  60,  64,  68,  72,  76, 80,
                                         84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};

// Units2Indx[n - 1]: the smallest class that holds n units.
constexpr std::array<Byte, 128> MakeUnits2Indx() {
    std::array<Byte, 128> table{};
    int index = 0;
    for (int n = 1; n <= 128; n++) {
        while (Indx2Units[index] < n)
            index++;
        table[n - 1] = static_cast<Byte>(index);
    }
    return table;
}
constexpr std::array<Byte, 128> Units2Indx = MakeUnits2Indx();

Cardinal UnitsToBytes(int units) {
    return static_cast<Cardinal>(units) * UnitSize;
}

} // namespace

bool TPPMSubAllocator::Start(Cardinal sizeBytes) {
    // calloc: the block comes zero-filled from the system, at no cost for pages never touched.
    FMemory.reset(static_cast<Byte *>(std::calloc(static_cast<std::size_t>(sizeBytes) + UnitSize, 1)));
    if (!FMemory)
        return false;
    H = FMemory.get();
    FSize = sizeBytes;
    Init();
    return true;
}

void TPPMSubAllocator::Init() {
    std::memset(FFreeList, 0, sizeof(FFreeList));
    FReserveStart = UnitSize;
    FLoUnit = FReserveStart + UnitsToBytes(ReserveUnits);
    FHiUnit = UnitSize + FSize / UnitSize * UnitSize;
    FReserveReleased = false;
}

void TPPMSubAllocator::Push(int index, Cardinal block) {
    std::memcpy(H + block, &FFreeList[index], 4);
    FFreeList[index] = block;
}

Cardinal TPPMSubAllocator::Pop(int index) {
    Cardinal block = FFreeList[index];
    std::memcpy(&FFreeList[index], H + block, 4);
    return block;
}

void TPPMSubAllocator::SplitBlock(Cardinal block, int oldIndex, int newIndex) {
    int rest = Indx2Units[oldIndex] - Indx2Units[newIndex];
    Cardinal p = block + UnitsToBytes(Indx2Units[newIndex]);
    while (rest > 0) {
        int index = Units2Indx[rest - 1];
        if (Indx2Units[index] != rest)
            index--; // the largest class not above the rest
        Push(index, p);
        p += UnitsToBytes(Indx2Units[index]);
        rest -= Indx2Units[index];
    }
}

Cardinal TPPMSubAllocator::AllocUnitsRare(int index) {
    if (!FReserveReleased) {
        FReserveReleased = true;
        for (Cardinal i = 0; i < 128; i++)
            Push(IndexCount - 1, FReserveStart + i * UnitsToBytes(128));
        if (FFreeList[index] != 0)
            return Pop(index);
    }
    for (int i = index + 1; i < IndexCount; i++) {
        if (FFreeList[i] != 0) {
            Cardinal block = Pop(i);
            SplitBlock(block, i, index);
            return block;
        }
    }
    return 0;
}

Cardinal TPPMSubAllocator::AllocUnits(int units) {
    int index = Units2Indx[units - 1];
    if (FFreeList[index] != 0)
        return Pop(index);
    Cardinal bytes = UnitsToBytes(Indx2Units[index]);
    if (FHiUnit - FLoUnit >= bytes) {
        Cardinal block = FLoUnit;
        FLoUnit += bytes;
        return block;
    }
    return AllocUnitsRare(index);
}

Cardinal TPPMSubAllocator::AllocContext() {
    if (FHiUnit != FLoUnit) {
        FHiUnit -= UnitSize;
        return FHiUnit;
    }
    if (FFreeList[0] != 0)
        return Pop(0);
    return AllocUnitsRare(0);
}

Cardinal TPPMSubAllocator::ExpandUnits(Cardinal block, int oldUnits) {
    int oldIndex = Units2Indx[oldUnits - 1];
    if (oldIndex == Units2Indx[oldUnits])
        return block;
    Cardinal moved = AllocUnits(oldUnits + 1);
    if (moved != 0) {
        std::memcpy(H + moved, H + block, UnitsToBytes(oldUnits));
        Push(oldIndex, block);
    }
    return moved;
}

} // namespace mrvppm
