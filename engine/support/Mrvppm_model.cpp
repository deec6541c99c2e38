// The PPM context model: start and restart, binary contexts, secondary escape estimation, counts,
// rescaling, and the update after each symbol that adds it to the contexts escaped from (with
// counts inherited from the context where it was found) and moves to the next context.
#include <array>
#include <utility>

#include "Mrvppm_model.h"

namespace mrvppm {

namespace {

constexpr Word InitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6550, 0x5C50,
                                 0x65C0, 0x5DB0, 0x6600, 0x5EE0, 0x6632, 0x6051, 0x6690, 0x6150};
constexpr Byte ExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
constexpr int StateSize = 6;

// Column step of a binary context by its suffix's number of symbols.
int NS2BSIndx(int n) {
    if (n <= 0)
        return 0;
    if (n <= 6)
        return 2 * (n - 1);
    if (n <= 50)
        return 12;
    return 14;
}

// Row of the secondary escape table by the number d (1..255) of unmasked symbols.
constexpr std::array<Byte, 256> MakeD2Row() {
    std::array<Byte, 256> table{};
    for (int d = 1; d < 256; d++) {
        int row;
        if (d <= 4)
            row = d - 1;
        else if (d <= 12)
            row = (d - 5) / 2 + 4;
        else if (d <= 44)
            row = (d - 13) / 4 + 8;
        else
            row = (d - 45) / 8 + 16;
        table[d] = static_cast<Byte>(row);
    }
    return table;
}
constexpr std::array<Byte, 256> D2Row = MakeD2Row();

} // namespace

bool TPPMModel::Start(int maxOrder, Cardinal memoryBytes) {
    FMaxOrder = maxOrder;
    if (!SA.Start(memoryBytes))
        return false;
    Restart();
    return true;
}

void TPPMModel::Restart() {
    SA.Init();
    std::memset(CharMask, 0, sizeof(CharMask));
    EscCount = 1;
    NumMasked = 0;
    PrevSuccess = 0;
    InitEsc = ExpEscape[15];

    // Order 0: every symbol once. The memory is at least 1 MB, so these requests always succeed.
    FRoot = SA.AllocContext();
    Cardinal stats = SA.AllocUnits(128);
    SetNS(FRoot, 256);
    SetSumm(FRoot, 257);
    Set32(FRoot + 4, stats);
    Set32(FRoot + 8, 0);
    for (int i = 0; i < 256; i++) {
        Cardinal s = stats + i * StateSize;
        SA.H[s] = static_cast<Byte>(i);
        SetFreq(s, 1);
        SetSucc(s, 0);
    }
    // A history of zero bytes: one-symbol contexts "0", "00", ... up to the maximum order, whose
    // context is left empty; coding starts there and falls to the order below.
    Cardinal previous = FRoot;
    Cardinal previousState = stats;
    for (int order = 1; order <= FMaxOrder; order++) {
        Cardinal c = SA.AllocContext();
        SetNS(c, 1);
        SA.H[c + 2] = 0;
        SetFreq(c + 2, 1);
        SetSucc(c + 2, 0);
        Set32(c + 8, previous);
        SetSucc(previousState, c);
        previous = c;
        previousState = c + 2;
    }
    SetNS(previous, 0);
    MaxContext = previous;
    MaxContextOrder = FMaxOrder;

    for (int i = 0; i < 128; i++)
        for (int k = 0; k < 16; k++)
            BinSumm[i][k] = static_cast<Word>(BinScale - InitBinEsc[k] / (i + 2));
    for (int i = 0; i < 43; i++)
        for (int k = 0; k < 8; k++)
            See2[i][k] = {static_cast<Word>((4 * i + 10) << 3), 3, 3};
    DummySee2 = {0, PeriodBits, 64};
}

void TPPMModel::NewMask() {
    if (++EscCount == 0) {
        std::memset(CharMask, 0, sizeof(CharMask));
        EscCount = 1;
    }
}

Word &TPPMModel::BinProb(Cardinal c, Cardinal s) {
    Cardinal suffix = Suffix(c);
    int column = PrevSuccess + NS2BSIndx(suffix != 0 ? NS(suffix) : 0);
    return BinSumm[Freq(s) - 1][column];
}

TSee2Context *TPPMModel::MakeEscFreq(Cardinal c, int d, Cardinal &escFreq) {
    int ns = NS(c);
    if (ns == 256) {
        escFreq = 1;
        return &DummySee2;
    }
    Cardinal suffix = Suffix(c);
    int suffixNS = suffix != 0 ? NS(suffix) : 0;
    int summ = ns >= 2 ? static_cast<int>(Summ(c)) : Freq(c + 2) + 1;
    int column = (d < suffixNS - ns) + 2 * (summ < 11 * ns) + 4 * (NumMasked > d);
    TSee2Context *see = &See2[D2Row[d]][column];
    escFreq = see->GetMean();
    return see;
}

void TPPMModel::BinHit(Cardinal s, Word &p) {
    p = static_cast<Word>(p + 128 - ((p + 32) >> PeriodBits));
    if (Freq(s) < 128)
        SetFreq(s, Freq(s) + 1);
    PrevSuccess = 1;
}

void TPPMModel::BinMiss(Cardinal s, Word &p) {
    p = static_cast<Word>(p - ((p + 32) >> PeriodBits));
    InitEsc = ExpEscape[p >> 10];
    PrevSuccess = 0;
    Mask(Sym(s));
    NumMasked = 1;
}

void TPPMModel::SwapStates(Cardinal a, Cardinal b) {
    Byte tmp[StateSize];
    std::memcpy(tmp, SA.H + a, StateSize);
    std::memcpy(SA.H + a, SA.H + b, StateSize);
    std::memcpy(SA.H + b, tmp, StateSize);
}

Cardinal TPPMModel::FindState(Cardinal c, int symbol) const {
    int n = NS(c);
    Cardinal s = Stats(c);
    for (int i = 0; i < n; i++, s += StateSize)
        if (Sym(s) == symbol)
            return s;
    return 0;
}

Cardinal TPPMModel::Update1(Cardinal c, Cardinal s) {
    int f = Freq(s) + 4;
    SetFreq(s, f);
    SetSumm(c, Summ(c) + 4);
    Cardinal previous = s - StateSize;
    if (f > Freq(previous)) {
        SwapStates(s, previous);
        s = previous;
        if (f > MaxFreq)
            s = Rescale(c, s);
    }
    return s;
}

Cardinal TPPMModel::Update2(Cardinal c, Cardinal s) {
    if (NS(c) == 1) {
        SetFreq(s, Freq(s) + 4 <= 128 ? Freq(s) + 4 : 128);
        return s;
    }
    int f = Freq(s) + 4;
    SetFreq(s, f);
    SetSumm(c, Summ(c) + 4);
    if (f > MaxFreq)
        s = Rescale(c, s);
    return s;
}

Cardinal TPPMModel::Rescale(Cardinal c, Cardinal found) {
    int ns = NS(c);
    Cardinal stats = Stats(c);
    int symbol = -1;
    if (found != 0) {
        symbol = Sym(found);
        Byte tmp[StateSize];
        std::memcpy(tmp, SA.H + found, StateSize);
        std::memmove(SA.H + stats + StateSize, SA.H + stats, found - stats);
        std::memcpy(SA.H + stats, tmp, StateSize);
        SetFreq(stats, Freq(stats) + 4);
        SetSumm(c, Summ(c) + 4);
    }
    int total = 0;
    for (int i = 0; i < ns; i++)
        total += Freq(stats + i * StateSize);
    int escFreq = static_cast<int>(Summ(c)) - total;
    if (escFreq < 1)
        escFreq = 1;
    // Halve (never to 0, so every symbol stays and each context keeps those of its longer contexts)
    // and keep the states sorted by falling count.
    int sum = 0;
    for (int i = 0; i < ns; i++) {
        Cardinal s = stats + i * StateSize;
        int f = (Freq(s) + 1) >> 1;
        SetFreq(s, f);
        sum += f;
        int j = i;
        while (j > 0 && Freq(stats + (j - 1) * StateSize) < f)
            j--;
        if (j != i) {
            Byte tmp[StateSize];
            std::memcpy(tmp, SA.H + s, StateSize);
            Cardinal target = stats + j * StateSize;
            std::memmove(SA.H + target + StateSize, SA.H + target, s - target);
            std::memcpy(SA.H + target, tmp, StateSize);
        }
    }
    SetSumm(c, sum + escFreq - (escFreq >> 1));
    return symbol >= 0 ? FindState(c, symbol) : 0;
}

// The context that follows state s (symbol x) of context c of the given order: made when missing,
// empty, with the successor of x in c's suffix as its suffix. At the maximum order the successor is
// the maximum-order context of the suffix. 0 when memory is out.
Cardinal TPPMModel::GetSuccessor(Cardinal c, int order, Cardinal s) {
    Cardinal successor = Succ(s);
    if (successor != 0)
        return successor;
    Cardinal suffixSuccessor = FRoot;
    if (order > 0) {
        Cardinal suffix = Suffix(c);
        Cardinal q = suffix != 0 ? FindState(suffix, Sym(s)) : 0;
        if (q == 0)
            return 0;
        suffixSuccessor = GetSuccessor(suffix, order - 1, q);
        if (suffixSuccessor == 0)
            return 0;
    }
    if (order >= FMaxOrder) {
        SetSucc(s, suffixSuccessor);
        return suffixSuccessor;
    }
    Cardinal n = SA.AllocContext();
    if (n == 0)
        return 0;
    SetNS(n, 0);
    Set32(n + 8, suffixSuccessor);
    SetSucc(s, n);
    return n;
}

bool TPPMModel::AddSymbol(Cardinal pc, int symbol, int foundNS, int foundFreq, Cardinal s0,
                          bool binaryFound) {
    int pns = NS(pc);
    if (pns == 0) {
        // First symbol of a context: its count comes from the suffix, which already holds it.
        Cardinal suffix = Suffix(pc);
        Cardinal q = FindState(suffix, symbol);
        if (q == 0)
            return false;
        int f;
        if (NS(suffix) == 1) {
            f = Freq(q);
        } else {
            int cf = Freq(q) - 1;
            int s0s = static_cast<int>(Summ(suffix)) - NS(suffix) - cf;
            if (s0s < 1)
                s0s = 1;
            f = 1 + ((2 * cf <= s0s) ? (5 * cf > s0s) : ((2 * cf + 3 * s0s - 1) / (2 * s0s)));
        }
        if (f > MaxFreq)
            f = MaxFreq;
        SetNS(pc, 1);
        SA.H[pc + 2] = static_cast<Byte>(symbol);
        SetFreq(pc + 2, f);
        SetSucc(pc + 2, 0);
        return true;
    }
    Cardinal stats;
    if (pns == 1) {
        stats = SA.AllocUnits(1);
        if (stats == 0)
            return false;
        std::memcpy(SA.H + stats, SA.H + pc + 2, StateSize);
        int f = Freq(stats);
        f = f < MaxFreq / 4 - 1 ? f + f : MaxFreq - 4;
        SetFreq(stats, f);
        Set32(pc + 4, stats);
        SetSumm(pc, f + InitEsc + (foundNS > 3));
    } else {
        stats = Get32(pc + 4);
        if ((pns & 1) == 0) {
            stats = SA.ExpandUnits(stats, pns / 2);
            if (stats == 0)
                return false;
            Set32(pc + 4, stats);
        }
        Cardinal summ = Summ(pc);
        SetSumm(pc, summ + (2 * pns < foundNS) + 2 * ((4 * pns <= foundNS) & (summ <= Cardinal(8 * pns))));
    }
    int cf;
    if (binaryFound) {
        cf = 1;
        SetSumm(pc, Summ(pc) + 3);
    } else {
        Cardinal weight = 2 * foundFreq * (Summ(pc) + 6);
        Cardinal sf = s0 + Summ(pc);
        if (weight < 6 * sf) {
            cf = 1 + (weight > sf) + (weight >= 4 * sf);
            SetSumm(pc, Summ(pc) + 3);
        } else {
            cf = 4 + (weight >= 9 * sf) + (weight >= 12 * sf) + (weight >= 15 * sf);
            SetSumm(pc, Summ(pc) + cf);
        }
    }
    Cardinal s = stats + pns * StateSize;
    SA.H[s] = static_cast<Byte>(symbol);
    SetFreq(s, cf);
    SetSucc(s, 0);
    SetNS(pc, pns + 1);
    return true;
}

void TPPMModel::UpdateModel(Cardinal found, int foundOrder, Cardinal fs) {
    int symbol = Sym(fs);
    int foundFreq = Freq(fs);
    Cardinal suffix = Suffix(found);
    if (foundFreq < MaxFreq / 4 && suffix != 0) {
        if (NS(suffix) == 1) {
            Cardinal p = suffix + 2;
            if (Freq(p) < 32)
                SetFreq(p, Freq(p) + 1);
        } else if (Cardinal p = FindState(suffix, symbol); p != 0) {
            if (p != Stats(suffix) && Freq(p) >= Freq(p - StateSize)) {
                SwapStates(p, p - StateSize);
                p -= StateSize;
            }
            if (Freq(p) < MaxFreq - 9) {
                SetFreq(p, Freq(p) + 2);
                SetSumm(suffix, Summ(suffix) + 2);
            }
        }
    }

    // The contexts escaped from, highest first; the symbol joins them lowest first, so that each
    // one's suffix already holds it.
    int escaped = MaxContextOrder - foundOrder;
    Cardinal chain[64];
    Cardinal c = MaxContext;
    for (int i = 0; i < escaped; i++, c = Suffix(c))
        chain[i] = c;
    int foundNS = NS(found);
    bool binaryFound = foundNS == 1;
    Cardinal s0 = 1;
    if (!binaryFound) {
        int v = static_cast<int>(Summ(found)) - foundNS - (foundFreq - 1);
        s0 = v > 0 ? static_cast<Cardinal>(v) : 1;
    }
    for (int i = escaped - 1; i >= 0; i--) {
        if (!AddSymbol(chain[i], symbol, foundNS, foundFreq, s0, binaryFound)) {
            Restarts++;
            Restart();
            return;
        }
    }

    Cardinal top = escaped > 0 ? chain[0] : found;
    Cardinal topState = escaped > 0 ? FindState(top, symbol) : fs;
    Cardinal next = topState != 0 ? GetSuccessor(top, MaxContextOrder, topState) : 0;
    if (next == 0) {
        Restarts++;
        Restart();
        return;
    }
    MaxContext = next;
    if (MaxContextOrder < FMaxOrder)
        MaxContextOrder++;
}

} // namespace mrvppm
