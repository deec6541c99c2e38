// The PPM coder's entry points: the carry-less range coder, the coding of one symbol in each
// direction (binary context, first context, masked contexts down to the root) and the whole-buffer
// compression and decompression with the 4-byte stream header. End of data is an escape from the root.
#include "Mrvppm.h"

#include <cstring>
#include <memory>

#include "Mrvppm_model.h"

// Compression and decompression drive the same context model through the same calls in the same
// order, and a range coder turns each choice into stream bytes or back. For each symbol the
// longest non-empty context is tried first; an escape there leads to shorter contexts, where
// symbols already ruled out are masked, until the symbol is found or the root is left. The model
// is then updated, so the next symbol is coded with the new counts. The stream carries just the
// order and memory size from which the decoder rebuilds the model, so a change to one direction's
// model calls must be made in the other too.
const Integer PPM_MO[10] = {0, 2, 3, 4, 5, 7, 8, 10, 13, 16};
const Integer PPM_SA[10] = {0, 2, 3, 7, 16, 22, 25, 40, 100, 100};

// Order 1..16 fits the low 4 bits and memory 1..256 the next 8 once each is lowered by one; larger
// values would spill into the neighbouring field. Order 7 with 22 MB gives 6 | 21 << 4 | 6 << 12 =
// 0x6156.
Cardinal PPMHeaderValue(Integer maxOrder, Integer memoryMB) {
    return static_cast<Cardinal>(maxOrder - 1) | static_cast<Cardinal>(memoryMB - 1) << 4 | PPMVariant << 12;
}

namespace mrvppm {
namespace {

constexpr Integer HeaderSize = 4;
thread_local Integer LastRestartCount = 0;

class TRangeEncoder {
public:
    TRangeEncoder(Byte *output, Integer capacity, Integer position)
        : FOutput(output), FCapacity(capacity), Position(position) {}

    // Narrows the interval to the share [cum, cum + freq) of total, which must not be 0. With a
    // range of 1000, total 10, cum 3 and freq 2, the step is 100, the low end rises by 300 and the
    // range becomes 200.
    void Encode(Cardinal cum, Cardinal freq, Cardinal total) {
        FRange /= total;
        FLow += cum * FRange;
        FRange *= freq;
        Normalize();
    }
    // The total is the power of two BinScale, so a shift replaces the division. A hit takes the
    // lower p shares and an escape the rest; the decoder's test count < p relies on this order.
    void EncodeBit(bool hit, Cardinal p) {
        FRange >>= TotBits;
        if (hit) {
            FRange *= p;
        } else {
            FLow += p * FRange;
            FRange *= BinScale - p;
        }
        Normalize();
    }
    // Sends all four bytes of the low end, because the decoder holds a 32-bit register. It belongs
    // after the last symbol, and before Position is taken as the stream length.
    void Flush() {
        for (int i = 0; i < 4; i++) {
            Out(FLow >> 24);
            FLow <<= 8;
        }
    }

    // Stays set once a byte did not fit. Coding can go on without writing, but Position is then no
    // longer the stream length.
    bool Overflow = false;

private:
    void Normalize() {
        // Bytes leave in two cases: both ends of the interval agree in their top bits, or the
        // range has become too small to divide further. In the second case the range is cut to the
        // distance to the next multiple of RangeBot, so no later addition can carry into bytes
        // already sent. The assignment sits inside the condition and the comma makes that branch
        // true.
        while ((FLow ^ (FLow + FRange)) < RangeTop ||
               (FRange < RangeBot && ((FRange = (0u - FLow) & (RangeBot - 1)), true))) {
            Out(FLow >> 24);
            FLow <<= 8;
            FRange <<= 8;
        }
    }
    void Out(Cardinal byte) {
        if (Position < FCapacity)
            FOutput[Position++] = static_cast<Byte>(byte);
        else
            Overflow = true;
    }

    Byte *FOutput;
    Integer FCapacity;
    Cardinal FLow = 0;
    Cardinal FRange = 0xFFFFFFFFu;

public:
    // Starts behind the header, so its final value counts the header bytes as well.
    Integer Position;
};

class TRangeDecoder {
public:
    TRangeDecoder(const Byte *input, Integer length, Integer position)
        : FInput(input), FLength(length), FPosition(position) {
        // Loads the full register before the first symbol, the counterpart of the four bytes sent
        // by Flush.
        for (int i = 0; i < 4; i++)
            FCode = FCode << 8 | In();
    }

    // Leaves FRange divided by total, so a Decode must follow before the next query. With a range
    // of 1000, total 10 and an offset of 350 the answer is 3. The answer can reach total or more,
    // which callers must reject.
    Cardinal GetFreq(Cardinal total) {
        FRange /= total;
        return (FCode - FLow) / FRange;
    }
    void Decode(Cardinal cum, Cardinal freq) {
        FLow += cum * FRange;
        FRange *= freq;
        Normalize();
    }
    Cardinal GetBinCount() {
        FRange >>= TotBits;
        return (FCode - FLow) / FRange;
    }
    void DecodeBit(bool hit, Cardinal p) {
        if (hit) {
            FRange *= p;
        } else {
            FLow += p * FRange;
            FRange *= BinScale - p;
        }
        Normalize();
    }

private:
    // The loop conditions must stay identical to the encoder's, since both sides have to shift at
    // the same moments; here a byte is taken in where the encoder sends one.
    void Normalize() {
        while ((FLow ^ (FLow + FRange)) < RangeTop ||
               (FRange < RangeBot && ((FRange = (0u - FLow) & (RangeBot - 1)), true))) {
            FCode = FCode << 8 | In();
            FLow <<= 8;
            FRange <<= 8;
        }
    }
    // Past the end of the input a read gives -1, which fills the whole register with ones.
    Cardinal In() { return FPosition < FLength ? FInput[FPosition++] : 0xFFFFFFFFu; }

    const Byte *FInput;
    Integer FLength;
    Integer FPosition;
    Cardinal FLow = 0;
    Cardinal FRange = 0xFFFFFFFFu;
    // The stream window aligned with FLow; FCode - FLow is the offset inside the current interval.
    Cardinal FCode = 0;
};

// States lie this many bytes apart in the model's heap, and contexts and states are handled as
// offsets into it, with 0 meaning none.
constexpr int StateSize = 6;

void MaskAll(TPPMModel &m, Cardinal c) {
    int n = m.NS(c);
    Cardinal s = m.Stats(c);
    for (int i = 0; i < n; i++, s += StateSize)
        m.Mask(m.Sym(s));
}

// The model's side of coding, the same for the coder and the decoder so that both stay in step.

// Starts a symbol: clears the masks and finds the longest context that has symbols.
Cardinal FirstContext(TPPMModel &m, int &order) {
    // NewMask normally just steps a counter instead of clearing the 256 marks, which keeps the
    // start of each symbol cheap.
    m.NewMask();
    m.NumMasked = 0;
    Cardinal ctx = m.MaxContext;
    order = m.MaxContextOrder;
    // Ends at the root at the latest, as Restart gives it all 256 symbols. Right after a restart
    // with maximum order 4, the order-4 context is empty, so coding starts at order 3. The order
    // is kept in step because UpdateModel derives the number of escaped contexts from it.
    while (m.NS(ctx) == 0) {
        ctx = m.Suffix(ctx);
        order--;
    }
    return ctx;
}

// The most probable symbol of a context with several was coded: it gains frequency.
Cardinal FirstSymbolHit(TPPMModel &m, Cardinal ctx, Cardinal s, Cardinal total) {
    int f = m.Freq(s);
    // Compared with the total before the gain; BinProb later uses the result to choose its column.
    // A count of 30 in a total of 50 sets it to 1.
    m.PrevSuccess = 2 * static_cast<Cardinal>(f) > total;
    m.SetFreq(s, f + 4);
    m.SetSumm(ctx, total + 4);
    // Rescale reorders the states, so the caller must go on with the returned offset and not with
    // s.
    return f + 4 > MaxFreq ? m.Rescale(ctx, s) : s;
}

// An escape from a context with several symbols: all of them are masked in the shorter contexts.
void EscapeAll(TPPMModel &m, Cardinal ctx, int ns) {
    MaskAll(m, ctx);
    m.NumMasked = ns;
}

// An escape from a shorter context: its unmasked symbols are masked and the escape estimate learns.
void EscapeUnmasked(TPPMModel &m, TSee2Context *see, Cardinal total, const Cardinal *unmasked, int d) {
    see->Summ = static_cast<Word>(see->Summ + total);
    // Symbols masked earlier are not in the list, so adding d counts each masked symbol once.
    for (int i = 0; i < d; i++)
        m.Mask(m.Sym(unmasked[i]));
    m.NumMasked += d;
}

// Codes symbol (or, with -1, the end of data) and updates the model.
void EncodeSymbol(TPPMModel &m, TRangeEncoder &rc, int symbol) {
    int order;
    Cardinal ctx = FirstContext(m, order);
    Cardinal fs = 0;
    if (m.NS(ctx) == 1) {
        // A one-symbol context holds its state inside itself at offset 2 rather than in a separate
        // array.
        Cardinal s = ctx + 2;
        Word &p = m.BinProb(ctx, s);
        if (m.Sym(s) == symbol) {
            // p refers to the model's own table entry, so it must be coded before BinHit or
            // BinMiss changes it.
            rc.EncodeBit(true, p);
            m.BinHit(s, p);
            fs = s;
        } else {
            rc.EncodeBit(false, p);
            m.BinMiss(s, p);
        }
    } else {
        m.GuardSum(ctx);
        int ns = m.NS(ctx);
        Cardinal s = m.Stats(ctx);
        Cardinal total = m.Summ(ctx);
        if (m.Sym(s) == symbol) {
            rc.Encode(0, m.Freq(s), total);
            fs = FirstSymbolHit(m, ctx, s, total);
        } else {
            m.PrevSuccess = 0;
            // hi sums the counts of the states passed so far. With counts 5, 3, 2 and a total of
            // 12, the third symbol is coded as cum 8, freq 2, and an escape as cum 10, freq 2.
            Cardinal hi = m.Freq(s);
            for (int i = 1; i < ns; i++) {
                s += StateSize;
                if (m.Sym(s) == symbol) {
                    rc.Encode(hi, m.Freq(s), total);
                    fs = m.Update1(ctx, s);
                    break;
                }
                hi += m.Freq(s);
            }
            if (fs == 0) {
                rc.Encode(hi, total - hi, total);
                EscapeAll(m, ctx, ns);
            }
        }
    }
    Cardinal unmasked[256];
    while (fs == 0) {
        int d = 0;
        Cardinal hi = 0, lo = 0, found = 0;
        // A context whose symbols are all masked is skipped without coding anything, since an
        // escape from it is certain; the decoder skips the same ones.
        while (d == 0) {
            ctx = m.Suffix(ctx);
            order--;
            // Restart gives the root suffix 0. A byte value is found in the root at the latest, so
            // just symbol -1 gets here, and the model is not updated for it.
            if (ctx == 0)
                return; // the end of data has left the root
            m.GuardSum(ctx);
            int ns = m.NS(ctx);
            Cardinal s = m.Stats(ctx);
            for (int i = 0; i < ns; i++, s += StateSize) {
                int sym = m.Sym(s);
                if (m.Masked(sym))
                    continue;
                unmasked[d++] = s;
                if (sym == symbol) {
                    // The scan goes on after the match because the total needs the counts of all
                    // unmasked symbols.
                    lo = hi;
                    found = s;
                }
                hi += m.Freq(s);
            }
        }
        Cardinal escFreq;
        // The estimate is chosen by d and by NumMasked, so d must be final and NumMasked must
        // still describe the longer contexts alone.
        TSee2Context *see = m.MakeEscFreq(ctx, d, escFreq);
        Cardinal total = hi + escFreq;
        if (found != 0) {
            rc.Encode(lo, m.Freq(found), total);
            see->Update();
            fs = m.Update2(ctx, found);
        } else {
            rc.Encode(hi, escFreq, total);
            EscapeUnmasked(m, see, total, unmasked, d);
        }
    }
    // fs must be the offset returned by the update calls, because swapping and rescaling move
    // states.
    m.UpdateModel(ctx, order, fs);
}

// Decodes one symbol and updates the model: the byte, -1 at the end of data, -2 for damaged data.
int DecodeSymbol(TPPMModel &m, TRangeDecoder &rc) {
    int order;
    Cardinal ctx = FirstContext(m, order);
    Cardinal fs = 0;
    if (m.NS(ctx) == 1) {
        Cardinal s = ctx + 2;
        Word &p = m.BinProb(ctx, s);
        Cardinal count = rc.GetBinCount();
        if (count >= BinScale)
            return -2;
        if (count < p) {
            rc.DecodeBit(true, p);
            m.BinHit(s, p);
            fs = s;
        } else {
            rc.DecodeBit(false, p);
            m.BinMiss(s, p);
        }
    } else {
        m.GuardSum(ctx);
        int ns = m.NS(ctx);
        Cardinal s = m.Stats(ctx);
        Cardinal total = m.Summ(ctx);
        Cardinal count = rc.GetFreq(total);
        // The division drops a remainder, so an offset can lie past the last share: a range of
        // 1000 with total 3 gives steps of 333, and offset 999 answers 3. The encoder produces no
        // such position, so the data is damaged.
        if (count >= total)
            return -2;
        Cardinal hi = m.Freq(s);
        if (count < hi) {
            rc.Decode(0, m.Freq(s));
            fs = FirstSymbolHit(m, ctx, s, total);
        } else {
            m.PrevSuccess = 0;
            for (int i = 1; i < ns; i++) {
                s += StateSize;
                if (count < hi + m.Freq(s)) {
                    rc.Decode(hi, m.Freq(s));
                    fs = m.Update1(ctx, s);
                    break;
                }
                hi += m.Freq(s);
            }
            if (fs == 0) {
                rc.Decode(hi, total - hi);
                EscapeAll(m, ctx, ns);
            }
        }
    }
    Cardinal unmasked[256];
    while (fs == 0) {
        int d = 0;
        Cardinal hi = 0;
        while (d == 0) {
            ctx = m.Suffix(ctx);
            order--;
            if (ctx == 0)
                return -1;
            m.GuardSum(ctx);
            int ns = m.NS(ctx);
            Cardinal s = m.Stats(ctx);
            for (int i = 0; i < ns; i++, s += StateSize) {
                if (m.Masked(m.Sym(s)))
                    continue;
                // The states are remembered because the symbol is still unknown; the total must be
                // complete before the coder can be asked for a position.
                unmasked[d++] = s;
                hi += m.Freq(s);
            }
        }
        Cardinal escFreq;
        TSee2Context *see = m.MakeEscFreq(ctx, d, escFreq);
        Cardinal total = hi + escFreq;
        Cardinal count = rc.GetFreq(total);
        if (count >= total)
            return -2;
        if (count < hi) {
            Cardinal cum = 0;
            int i = 0;
            // Cannot run past the list, as count is below the sum hi. With counts 4, 2, 1 and
            // count 5, it stops at the second state with cum 4.
            while (count >= cum + m.Freq(unmasked[i]))
                cum += m.Freq(unmasked[i++]);
            rc.Decode(cum, m.Freq(unmasked[i]));
            see->Update();
            fs = m.Update2(ctx, unmasked[i]);
        } else {
            rc.Decode(hi, escFreq);
            EscapeUnmasked(m, see, total, unmasked, d);
        }
    }
    // Read before UpdateModel, which may restart the model and overwrite the heap that fs points
    // into.
    int symbol = m.Sym(fs);
    m.UpdateModel(ctx, order, fs);
    return symbol;
}

// The ranges are those the header fields can hold, so header values read back while decompressing
// need no such check.
bool ValidParameters(Integer maxOrder, Integer memoryMB) {
    return maxOrder >= 1 && maxOrder <= 16 && memoryMB >= 1 && memoryMB <= 256;
}

// Where decoded bytes go: a fixed buffer, or a vector that doubles up to a limit.
struct TPPMSink {
    Byte *Buffer = nullptr;
    // Bytes that can be written now; Limit is the most it may grow to. Without a Vector, the
    // buffer is fixed and Put fails once it is full.
    Integer Room = 0;
    Integer Limit = 0;
    std::vector<Byte> *Vector = nullptr;
    Integer Length = 0;

    bool Put(int byte) {
        if (Length == Room) {
            if (Vector == nullptr || Room >= Limit)
                return false;
            // Comparing with half the limit keeps the doubling from overflowing. With a limit of
            // 10 MB, room goes from 4 to 8 and then to 10 MB.
            Room = Room > Limit / 2 ? Limit : Room * 2;
            Vector->resize(static_cast<std::size_t>(Room));
            // Growing may move the vector's storage, so the pointer is fetched again.
            Buffer = Vector->data();
        }
        Buffer[Length++] = static_cast<Byte>(byte);
        return true;
    }
};

bool Decompress(const Byte *input, Integer inputLength, TPPMSink &sink) {
    if (input == nullptr || inputLength < 4)
        return false;
    Cardinal header = static_cast<Cardinal>(input[0]) | static_cast<Cardinal>(input[1]) << 8 |
                      static_cast<Cardinal>(input[2]) << 16 | static_cast<Cardinal>(input[3]) << 24;
    // Compares all of bits 12 to 31, so a nonzero upper half of the header is refused too.
    if (header >> 12 != PPMVariant)
        return false;
    int maxOrder = static_cast<int>(header & 0x0F) + 1;
    int memoryMB = static_cast<int>(header >> 4 & 0xFF) + 1;
    LastRestartCount = 0;
    auto model = std::make_unique<TPPMModel>();
    if (!model->Start(maxOrder, static_cast<Cardinal>(memoryMB) << 20))
        return false;
    TRangeDecoder rc(input, inputLength, HeaderSize);
    for (;;) {
        int symbol = DecodeSymbol(*model, rc);
        // Stored after each symbol, so the count also holds when damaged data ends the loop.
        LastRestartCount = model->Restarts;
        if (symbol == -1)
            return true;
        if (symbol < 0 || !sink.Put(symbol))
            return false;
    }
}

} // namespace
} // namespace mrvppm

using namespace mrvppm;

Integer PPMLastRestartCount() {
    return LastRestartCount;
}

Integer PPMCompressBuf(const void *input, Integer inputLength, void *output, Integer outputCapacity,
                       Integer maxOrder, Integer memoryMB) {
    // A null input is accepted with length 0; the stream then holds the header and the coded end
    // of data.
    if ((input == nullptr && inputLength > 0) || inputLength < 0 || output == nullptr ||
        outputCapacity < HeaderSize || !ValidParameters(maxOrder, memoryMB))
        return 0;
    auto *out = static_cast<Byte *>(output);
    Cardinal header = PPMHeaderValue(maxOrder, memoryMB);
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<Byte>(header >> (8 * i));
    LastRestartCount = 0;
    auto model = std::make_unique<TPPMModel>();
    if (!model->Start(maxOrder, static_cast<Cardinal>(memoryMB) << 20))
        return 0;
    TRangeEncoder rc(out, outputCapacity, HeaderSize);
    const auto *in = static_cast<const Byte *>(input);
    for (Integer i = 0; i < inputLength; i++) {
        EncodeSymbol(*model, rc, in[i]);
        if (rc.Overflow)
            return 0;
    }
    EncodeSymbol(*model, rc, -1);
    rc.Flush();
    LastRestartCount = model->Restarts;
    // The end symbol and Flush write bytes too, so overflow is tested once more after the loop.
    return rc.Overflow ? 0 : rc.Position;
}

// 0 is also the result for a valid stream of no bytes. After a failure the output may already hold
// decoded bytes.
Integer PPMDecompressBuf(const void *input, Integer inputLength, void *output, Integer outputCapacity) {
    if (output == nullptr || outputCapacity < 0)
        return 0;
    TPPMSink sink;
    sink.Buffer = static_cast<Byte *>(output);
    sink.Room = outputCapacity;
    sink.Limit = outputCapacity;
    if (!Decompress(static_cast<const Byte *>(input), inputLength, sink))
        return 0;
    return sink.Length;
}

bool PPMDecompressToVector(const void *input, Integer inputLength, Integer limit, std::vector<Byte> &output) {
    output.clear();
    if (limit <= 0)
        return false;
    // Start at most at 4 MB and double: a damaged expected length costs nothing until bytes come.
    constexpr Integer InitialRoom = 4 * 1048576;
    TPPMSink sink;
    // Room is at least 1 because limit is positive, which the doubling in Put needs.
    sink.Room = limit < InitialRoom ? limit : InitialRoom;
    sink.Limit = limit;
    sink.Vector = &output;
    output.resize(static_cast<std::size_t>(sink.Room));
    sink.Buffer = output.data();
    bool ok = Decompress(static_cast<const Byte *>(input), inputLength, sink);
    // Cuts the spare room off down to the decoded length, or empties the vector after a failure so
    // no partial data is handed out.
    output.resize(ok ? static_cast<std::size_t>(sink.Length) : 0);
    return ok;
}
