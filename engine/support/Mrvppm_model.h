// Internals of the PPM coder: the sub-allocator of 12-byte units over one block of model memory, and
// the context model (contexts, symbol states, binary and secondary escape estimation) that the
// encoder and the decoder drive in step. Only Mrvppm*.cpp include this header.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>

#include "Rtltypes.h"

namespace mrvppm {

constexpr Cardinal UnitSize = 12;
constexpr int IndexCount = 38;
constexpr int MaxFreq = 124;
constexpr int PeriodBits = 7;
constexpr int TotBits = 14;
constexpr Cardinal BinScale = 1u << TotBits;
constexpr Cardinal RangeTop = 1u << 24;
constexpr Cardinal RangeBot = 1u << 15;
// A coding total must stay below RangeBot: a masked step adds at most 1023 for the escape to the
// summed frequency, so a context is rescaled before its sum passes this.
constexpr Cardinal SummLimit = RangeBot - 1024 - 8;
constexpr Cardinal ReserveUnits = 128 * 128;

// Model memory is addressed by 32-bit offsets from its base; offset 0 is "none", so the first unit
// of the block is never handed out.
class TPPMSubAllocator {
public:
    // Takes a zero-filled block of sizeBytes (+ the unused unit 0); false when it cannot be had.
    bool Start(Cardinal sizeBytes);
    // Forgets every allocation: empty free lists, reserve back in place, both ends at their start.
    void Init();

    Cardinal AllocContext();
    Cardinal AllocUnits(int units);
    // Grows a block of oldUnits by one unit; the block moves when the unit class changes. 0 on failure
    // (the old block is then untouched).
    Cardinal ExpandUnits(Cardinal block, int oldUnits);

    Byte *H = nullptr;

private:
    struct TFree {
        void operator()(Byte *p) const { std::free(p); }
    };

    void Push(int index, Cardinal block);
    Cardinal Pop(int index);
    Cardinal AllocUnitsRare(int index);
    void SplitBlock(Cardinal block, int oldIndex, int newIndex);

    std::unique_ptr<Byte, TFree> FMemory;
    Cardinal FSize = 0;
    Cardinal FReserveStart = 0;
    Cardinal FLoUnit = 0;
    Cardinal FHiUnit = 0;
    bool FReserveReleased = false;
    Cardinal FFreeList[IndexCount] = {};
};

struct TSee2Context {
    Word Summ;
    Byte Shift;
    Byte Count;

    Cardinal GetMean() {
        Cardinal r = Summ >> Shift;
        Summ = static_cast<Word>(Summ - r);
        r &= 0x3FF;
        return r != 0 ? r : 1;
    }
    void Update() {
        if (Shift < PeriodBits && --Count == 0) {
            Summ = static_cast<Word>(Summ + Summ);
            Count = static_cast<Byte>(3 << Shift++);
        }
    }
};

// The context model. A context is one unit: {u16 symbols, u16 summed frequency, u32 states} or, with
// one symbol, {u16 1, 6-byte state}; then u32 suffix. A state is {u8 symbol, u8 freq, u32 successor}.
class TPPMModel {
public:
    bool Start(int maxOrder, Cardinal memoryBytes);
    void Restart();

    // Model access for the coders.
    Byte *H() const { return SA.H; }
    int NS(Cardinal c) const { return Get16(c); }
    void SetNS(Cardinal c, int n) { Set16(c, static_cast<Word>(n)); }
    Cardinal Summ(Cardinal c) const { return Get16(c + 2); }
    void SetSumm(Cardinal c, Cardinal v) { Set16(c + 2, static_cast<Word>(v)); }
    Cardinal Stats(Cardinal c) const { return NS(c) == 1 ? c + 2 : Get32(c + 4); }
    Cardinal Suffix(Cardinal c) const { return Get32(c + 8); }
    int Sym(Cardinal s) const { return SA.H[s]; }
    int Freq(Cardinal s) const { return SA.H[s + 1]; }
    void SetFreq(Cardinal s, int f) { SA.H[s + 1] = static_cast<Byte>(f); }
    Cardinal Succ(Cardinal s) const { return Get32(s + 2); }
    void SetSucc(Cardinal s, Cardinal v) { Set32(s + 2, v); }

    bool Masked(int symbol) const { return CharMask[symbol] == EscCount; }
    void Mask(int symbol) { CharMask[symbol] = EscCount; }
    // A fresh mask for the next symbol.
    void NewMask();

    // The binary context's probability cell for its state s.
    Word &BinProb(Cardinal c, Cardinal s);
    // The secondary escape context and escape frequency of a masked context with d unmasked symbols.
    TSee2Context *MakeEscFreq(Cardinal c, int d, Cardinal &escFreq);

    void BinHit(Cardinal s, Word &p);
    void BinMiss(Cardinal s, Word &p);
    // Found state s in an unmasked context (s not the first): counts, keeps order; the state's place.
    Cardinal Update1(Cardinal c, Cardinal s);
    // Found state s in a masked context.
    Cardinal Update2(Cardinal c, Cardinal s);
    // Halves the counts; with a found state (not 0) it goes first with a bonus. The found state's place.
    Cardinal Rescale(Cardinal c, Cardinal found);
    // Keeps a context's sum within the coder's limit before it codes.
    void GuardSum(Cardinal c) {
        if (NS(c) >= 2 && Summ(c) > SummLimit)
            Rescale(c, 0);
    }

    // After symbol coding: the symbol was found as state fs of context found, foundOrder levels up.
    // Adds it to the contexts escaped from, moves to the next context; restarts when memory is out.
    void UpdateModel(Cardinal found, int foundOrder, Cardinal fs);

    Cardinal MaxContext = 0;
    int MaxContextOrder = 0;
    int PrevSuccess = 0;
    int NumMasked = 0;
    // Restarts because the model memory ran out.
    int Restarts = 0;

private:
    Word Get16(Cardinal o) const {
        Word v;
        std::memcpy(&v, SA.H + o, 2);
        return v;
    }
    void Set16(Cardinal o, Word v) { std::memcpy(SA.H + o, &v, 2); }
    Cardinal Get32(Cardinal o) const {
        Cardinal v;
        std::memcpy(&v, SA.H + o, 4);
        return v;
    }
    void Set32(Cardinal o, Cardinal v) { std::memcpy(SA.H + o, &v, 4); }
    void SwapStates(Cardinal a, Cardinal b);
    Cardinal FindState(Cardinal c, int symbol) const;
    Cardinal GetSuccessor(Cardinal c, int order, Cardinal s);
    bool AddSymbol(Cardinal pc, int symbol, int foundNS, int foundFreq, Cardinal s0, bool binaryFound);

    TPPMSubAllocator SA;
    int FMaxOrder = 0;
    Cardinal FRoot = 0;
    int InitEsc = 0;
    Byte EscCount = 1;
    Byte CharMask[256] = {};
    Word BinSumm[128][16] = {};
    TSee2Context See2[43][8] = {};
    TSee2Context DummySee2 = {};
};

} // namespace mrvppm
