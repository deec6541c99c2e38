// Coding of streams and files through a protection chain, in 4096-byte chunks, with progress reports.
#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "Mrvdecutil.h"
#include "Streams.h"

namespace {

// Letter case is ignored. The size test comes first because std::equal would otherwise read past
// the end of a shorter b.
bool SameFileName(const AnsiString &a, const AnsiString &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values, which a plain char may hold, hence
               // the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Control characters count as blank too, and an empty string is blank because all_of is true for
// no elements.
bool IsBlank(const AnsiString &s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

const Integer ChunkSize = 4096;

} // namespace

// A null source does nothing, and a null dest means coding in place. A negative dataSize codes the
// whole stream from its start; otherwise coding begins at the source's current position.
void TProtection::CodeStream(TStream *source, TStream *dest, Int64 dataSize, TPAction action) {
    if (!source)
        return;
    if (!dest)
        dest = source;
    if (dataSize < 0) {
        dataSize = source->Size();
        source->SetPosition(0);
    }
    CodeInit(action);
    std::vector<Byte> buffer(ChunkSize, 0);
    try {
        DoProgress(this, 0, static_cast<Integer>(dataSize));
        Int64 sourcePos = source->Position();
        // Read after the rewind above, so that in-place coding of a whole stream writes from 0 as
        // well.
        Int64 destPos = dest->Position();
        Int64 done = 0;
        while (done < dataSize) {
            // For 10000 bytes the chunks are 4096, 4096 and 1808.
            Integer want = static_cast<Integer>(std::min<Int64>(ChunkSize, dataSize - done));
            if (action == paCalc) {
                Integer got = source->Read(buffer.data(), want);
                // A source that ends before dataSize ends the loop without an error.
                if (got <= 0)
                    break;
                CodeBuf(buffer.data(), got, action);
                done += got;
            } else {
                // Positions are kept for both streams so that they may be one and the same.
                source->SetPosition(sourcePos);
                Integer got = source->Read(buffer.data(), want);
                sourcePos = source->Position();
                if (got <= 0)
                    break;
                CodeBuf(buffer.data(), got, action);
                dest->SetPosition(destPos);
                dest->WriteBuffer(buffer.data(), got);
                destPos = dest->Position();
                done += got;
            }
            DoProgress(this, static_cast<Integer>(done), static_cast<Integer>(dataSize));
        }
    } catch (...) {
        // The same three steps as on the normal exit: the buffer is wiped before its memory is
        // freed, and CodeDone pairs with CodeInit.
        DoProgress(this, 0, 0);
        SecureZero(buffer.data(), buffer.size());
        CodeDone(action);
        throw;
    }
    DoProgress(this, 0, 0);
    SecureZero(buffer.data(), buffer.size());
    CodeDone(action);
}

void TProtection::CodeFile(const AnsiString &sourceName, const AnsiString &destName, TPAction action) {
    // Equal names, or a blank destName unless the action is paCalc, lead to coding in place, since
    // fmCreate would empty the source.
    if (!SameFileName(sourceName, destName) && (!IsBlank(destName) || action == paCalc)) {
        auto source = std::make_unique<TFileStream>(sourceName, fmOpenRead | fmShareDenyNone);
        std::unique_ptr<TFileStream> dest;
        if (action != paCalc)
            dest = std::make_unique<TFileStream>(destName, fmCreate);
        try {
            CodeStream(source.get(), dest ? dest.get() : source.get(), source->Size(), action);
        } catch (...) {
            // The destination ends at its current position even when coding fails.
            if (dest)
                dest->SetSize(dest->Position());
            throw;
        }
        if (dest)
            dest->SetSize(dest->Position());
    } else {
        auto source = std::make_unique<TFileStream>(sourceName, fmOpenReadWrite);
        CodeStream(source.get(), source.get(), source->Size(), action);
    }
}
