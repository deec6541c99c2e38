// Compression throughput of the engine's coders on 1 MB of form-like text and 256 KB of random bytes, next
// to zlib and bzip2 called directly on the same buffers: each run reports the engine's MB/s, the
// library's MB/s and engine time / library time ("ratio", 1.0 = no overhead). The PPM coder has no
// library to compare with and reports its own speed; the BLOB stream reads a 4 MB BLOB in 4 KB pieces.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <chrono>
#include <random>
#include <vector>

#include "Mrvcompression.h"
#include "Mrvstreams.h"

namespace {

using TClock = std::chrono::steady_clock;

// Makes exactly size bytes of test data, either words drawn at random from the list or plain
// random bytes. The last word is cut off where the size is reached, even inside a multi-byte
// letter.
std::vector<Byte> Corpus(bool text, std::size_t size) {
    static const char *const words[] = {
        "Forint ",          "átutalási ", "megbízás ",    "kötelezettségvállalás ",
        "bejelentés ",      "összeg ",    "2014.01.05. ", "12345678-",
        "kedvezményezett ", "számla ",    "közlemény\n",  "Budapest, "};
    // The fixed seed gives the same bytes in each run, so sizes and speeds can be compared between
    // runs.
    std::mt19937 random(2026);
    std::vector<Byte> data;
    data.reserve(size);
    while (data.size() < size) {
        if (!text) {
            data.push_back(static_cast<Byte>(random()));
            continue;
        }
        // The 12 is the length of the word list and must follow it when words are added or
        // removed.
        for (const char *p = words[random() % 12]; *p != 0 && data.size() < size; p++)
            data.push_back(static_cast<Byte>(*p));
    }
    return data;
}

// Both buffers are built on the first call and then shared, 1,048,576 bytes of text and 262,144
// random ones. The references stay valid until the program ends.
const std::vector<Byte> &Data(bool text) {
    static const std::vector<Byte> textData = Corpus(true, 1 << 20);
    static const std::vector<Byte> randomData = Corpus(false, 256 << 10);
    return text ? textData : randomData;
}

double Seconds(TClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The library itself on the same buffer: zlib's compress2/uncompress, bzip2's buffer calls.
void RawCompress(TMRVCompressionAlgorithm algorithm, Byte mode, const std::vector<Byte> &in,
                 std::vector<Byte> &out) {
    // Leaves room for data that grows when packed, as random bytes do: 1,048,576 bytes get
    // 1,070,571. The buffer is cut to the real length afterwards.
    out.resize(in.size() + in.size() / 50 + 1024);
    if (algorithm == acaZLIB) {
        // Goes in as the room available and comes back as the bytes written.
        uLongf length = out.size();
        compress2(out.data(), &length, in.data(), in.size(), mode);
        out.resize(length);
    } else {
        unsigned length = static_cast<unsigned>(out.size());
        // The cast is needed because bzip2 takes its input as non-const. Here mode is the block
        // size in units of 100,000 bytes, so 9 means 900,000; for zlib it is the compression
        // level.
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(out.data()), &length,
                                 reinterpret_cast<char *>(const_cast<Byte *>(in.data())),
                                 static_cast<unsigned>(in.size()), mode, 0, 0);
        out.resize(length);
    }
}

void RawDecompress(TMRVCompressionAlgorithm algorithm, const std::vector<Byte> &in, std::vector<Byte> &out,
                   std::size_t expected) {
    // The packed data is not asked for its length, so expected must be at least the unpacked size.
    out.resize(expected);
    if (algorithm == acaZLIB) {
        uLongf length = out.size();
        uncompress(out.data(), &length, in.data(), in.size());
    } else {
        unsigned length = static_cast<unsigned>(out.size());
        BZ2_bzBuffToBuffDecompress(reinterpret_cast<char *>(out.data()), &length,
                                   reinterpret_cast<char *>(const_cast<Byte *>(in.data())),
                                   static_cast<unsigned>(in.size()), 0, 0);
    }
}

// args: algorithm, mode, text (1) or random (0), decompress (1) or compress (0).
void BM_Coder(benchmark::State &state) {
    auto algorithm = static_cast<TMRVCompressionAlgorithm>(state.range(0));
    auto mode = static_cast<Byte>(state.range(1));
    const std::vector<Byte> &input = Data(state.range(2) != 0);
    bool decompress = state.range(3) != 0;
    auto inputSize = static_cast<Integer>(input.size());
    std::vector<Byte> packed, out, raw;
    Integer size = 0;
    // Packed once before the timing starts, both as input for the decompression runs and for the
    // size percentage, which is reported in either direction.
    MRVInternalCompressBuffer(algorithm, mode, input.data(), inputSize, packed, size);
    bool hasRaw = algorithm != acaPPM;
    std::vector<Byte> rawPacked;
    // The library unpacks its own output, not the engine's, so neither side depends on the other's
    // format.
    if (hasRaw)
        RawCompress(algorithm, mode, input, rawPacked);

    double engineTime = 0, rawTime = 0;
    for (auto _ : state) {
        auto t0 = TClock::now();
        if (decompress) {
            size = inputSize;
            MRVInternalDecompressBuffer(algorithm, packed.data(), static_cast<Integer>(packed.size()), out,
                                        size);
        } else {
            MRVInternalCompressBuffer(algorithm, mode, input.data(), inputSize, out, size);
        }
        auto t1 = TClock::now();
        // Engine and library take turns within one iteration, so a change in machine load touches
        // both. For PPM the second span is almost empty and is not reported.
        if (hasRaw) {
            if (decompress)
                RawDecompress(algorithm, rawPacked, raw, input.size());
            else
                RawCompress(algorithm, mode, input, raw);
        }
        auto t2 = TClock::now();
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(raw.data());
        // Only the engine's share is given as the iteration's time; the library's part would
        // otherwise count in the reported figure.
        state.SetIterationTime(Seconds(t1 - t0));
        engineTime += Seconds(t1 - t0);
        rawTime += Seconds(t2 - t1);
    }
    // Counts uncompressed bytes in both directions, in units of a million: ten passes over
    // 1,048,576 bytes make 10.49.
    double megabytes = static_cast<double>(input.size()) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["engine_MBps"] = megabytes / engineTime;
    state.counters["size_pct"] =
        100.0 * static_cast<double>(packed.size()) / static_cast<double>(input.size());
    if (hasRaw) {
        state.counters["library_MBps"] = megabytes / rawTime;
        // An engine total of 1.2 s against 1.0 s for the library gives 1.2.
        state.counters["ratio"] = engineTime / rawTime;
    }
    state.SetBytesProcessed(static_cast<int64_t>(input.size()) * state.iterations());
}

// Registers 4 coder settings with 2 kinds of data and 2 directions, 16 runs in all. The order
// inside Args must match the state.range numbers in BM_Coder.
void CoderArgs(benchmark::internal::Benchmark *b) {
    const std::pair<int, int> coders[] = {{acaZLIB, 6}, {acaBZIP, 9}, {acaPPM, 1}, {acaPPM, 6}};
    for (auto [algorithm, mode] : coders)
        for (int text : {1, 0})
            for (int decompress : {0, 1})
                b->Args({algorithm, mode, text, decompress});
    b->ArgNames({"alg", "mode", "text", "decompress"});
}

// A 4 MB zlib BLOB read in 4 KB pieces, against inflating each of its blocks once with zlib itself.
void BM_BLOBStreamRead4K(benchmark::State &state) {
    std::vector<Byte> content = Corpus(true, 4 << 20);
    TMRVMemoryStream under;
    TMRVBLOBDescriptor descriptor;
    descriptor.CompressionAlgorithm = acaZLIB;
    descriptor.CompressionMode = 6;
    descriptor.BlockSize = BlockSizeForNormal;
    {
        // The writing stream lives only in this block and is gone before the memory stream is
        // read. Its descriptor is copied out after the write, and the reading streams are opened
        // with that state.
        TMRVCompressedBLOBStream blob(&under, descriptor, true);
        blob.Write(content.data(), static_cast<Integer>(content.size()));
        descriptor = blob.Descriptor;
    }
    std::vector<std::vector<Byte>> blocks;
    // The content length must be a multiple of BlockSizeForNormal, because the end of each slice
    // is not limited to the end of the content.
    for (std::size_t at = 0; at < content.size(); at += BlockSizeForNormal) {
        std::vector<Byte> block(content.begin() + static_cast<std::ptrdiff_t>(at),
                                content.begin() + static_cast<std::ptrdiff_t>(at + BlockSizeForNormal));
        blocks.emplace_back();
        RawCompress(acaZLIB, 6, block, blocks.back());
    }
    std::vector<Byte> piece(4096), raw;
    double engineTime = 0, rawTime = 0;
    for (auto _ : state) {
        auto t0 = TClock::now();
        // Opening the stream is timed with the reading. Each pass makes a new one, reading the
        // BLOB until Read returns 0.
        TMRVCompressedBLOBStream blob(&under, descriptor, false);
        while (blob.Read(piece.data(), 4096) > 0)
            benchmark::DoNotOptimize(piece.data());
        auto t1 = TClock::now();
        // The comparison inflates each block once and copies no small pieces, so the ratio
        // includes the stream's cost of serving 4 KB reads.
        for (const std::vector<Byte> &block : blocks)
            RawDecompress(acaZLIB, block, raw, BlockSizeForNormal);
        auto t2 = TClock::now();
        state.SetIterationTime(Seconds(t1 - t0));
        engineTime += Seconds(t1 - t0);
        rawTime += Seconds(t2 - t1);
    }
    state.counters["ratio"] = engineTime / rawTime;
    state.SetBytesProcessed(static_cast<int64_t>(content.size()) * state.iterations());
}

} // namespace

// UseManualTime makes the library use the times set by SetIterationTime; without it the zlib and
// bzip2 calls would be counted as well.
BENCHMARK(BM_Coder)->Apply(CoderArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.1);
BENCHMARK(BM_BLOBStreamRead4K)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.2);

// The standard main is enough here, as each run carries its ratio as a counter.
BENCHMARK_MAIN();
