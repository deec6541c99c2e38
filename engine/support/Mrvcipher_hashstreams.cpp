// Digests of streams and files: the hash classes' CalcStream and CalcFile.
#include <memory>
#include <vector>

#include "Mrvcipher.h"
#include "Streams.h"

// Feeds a stream to a new hash in chunks of up to 4096 bytes, reporting progress after each, and
// returns the formatted digest; CalcFile opens a file and sends it down the same path.
AnsiString THash::CalcStream(THashClass cls, TStream *stream, Int64 size, TProtection *protection,
                             Integer format) {
    TRef<THash> hash = cls->Create(protection);
    hash->Init();
    // Without a stream the result is the digest of no data.
    if (stream) {
        // A negative size means the whole stream from its start; otherwise reading begins at the
        // current position.
        if (size < 0) {
            stream->SetPosition(0);
            size = stream->Size();
        }
        std::vector<Byte> buffer(4096);
        DoProgress(hash.Get(), 0, static_cast<Integer>(size));
        Int64 done = 0;
        try {
            while (done < size) {
                Integer got =
                    stream->Read(buffer.data(), static_cast<Integer>(std::min<Int64>(4096, size - done)));
                // A stream that ends early is no error: the digest then covers the bytes actually
                // read.
                if (got < 1)
                    break;
                hash->Calc(buffer.data(), got);
                done += got;
                DoProgress(hash.Get(), static_cast<Integer>(done), static_cast<Integer>(size));
            }
        } catch (...) {
            // The closing 0, 0 report is sent on failure too, before the exception travels on.
            DoProgress(hash.Get(), 0, 0);
            throw;
        }
        DoProgress(hash.Get(), 0, 0);
    }
    hash->Done();
    return hash->DigestStr(format);
}

AnsiString THash::CalcFile(THashClass cls, const AnsiString &fileName, TProtection *protection,
                           Integer format) {
    auto file = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyNone);
    return CalcStream(cls, file.get(), -1, protection, format);
}
