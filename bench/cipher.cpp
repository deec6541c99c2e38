// Page encryption throughput per crypto algorithm. SQLite has no page cipher, so the yardstick is a
// plain memcpy of the same pages: the counter "x_memcpy" is the engine's time per page divided by the
// time of copying that page. Pages are the 4,056-byte data part of 4 KB database pages; a run covers
// both directions through the dispatch (cached keys) and, for contrast, a fresh key schedule per page.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "Mrvcipher.h"
#include "Mrvsecurity.h"

namespace {

const Integer PageDataSize = 4096 - 40;
const int PageCount = 64;

std::vector<Byte> MakePages() {
    std::vector<Byte> pages(static_cast<std::size_t>(PageDataSize) * PageCount);
    for (std::size_t i = 0; i < pages.size(); ++i)
        pages[i] = static_cast<Byte>(i * 131 + (i >> 7));
    return pages;
}

// Nanoseconds to copy one page, measured once per process over the same pages.
double MemcpyNanosPerPage() {
    static const double nanos = [] {
        std::vector<Byte> source = MakePages(), target(source.size());
        const int rounds = 2000;
        auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; ++r) {
            for (int p = 0; p < PageCount; ++p)
                std::memcpy(target.data() + p * PageDataSize, source.data() + p * PageDataSize, PageDataSize);
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }
        std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        return elapsed.count() / (rounds * PageCount);
    }();
    return nanos;
}

void Report(benchmark::State &state, double nanos, std::int64_t pages) {
    state.SetBytesProcessed(pages * PageDataSize);
    state.SetLabel(CryptoAlgorithmNames[state.range(0)]);
    state.counters["x_memcpy"] = (nanos / static_cast<double>(pages)) / MemcpyNanosPerPage();
}

template <bool Encrypt> void BM_PageDispatch(benchmark::State &state) {
    const auto algorithm = static_cast<TMRVCryptoAlgorithm>(state.range(0));
    std::vector<Byte> pages = MakePages();
    if (!Encrypt)
        for (int p = 0; p < PageCount; ++p)
            MRVInternalEncryptBuffer(algorithm, pages.data() + p * PageDataSize, PageDataSize,
                                     "bench password");
    std::int64_t done = 0;
    double nanos = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int p = 0; p < PageCount; ++p) {
            Byte *page = pages.data() + p * PageDataSize;
            bool ok = Encrypt ? MRVInternalEncryptBuffer(algorithm, page, PageDataSize, "bench password")
                              : MRVInternalDecryptBuffer(algorithm, page, PageDataSize, "bench password");
            benchmark::DoNotOptimize(ok);
        }
        nanos += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        done += PageCount;
    }
    Report(state, nanos, done);
}

// What a key schedule per page would cost: a new cipher keyed from the password for every page.
void BM_PageFreshKey(benchmark::State &state) {
    static const TCipherClass ciphers[CryptoAlgorithmCount] = {
        &TCipher_Rijndael::ClassInfo, &TCipher_Rijndael::ClassInfo, &TCipher_1DES::ClassInfo,
        &TCipher_3TDES::ClassInfo,    &TCipher_Blowfish::ClassInfo, &TCipher_Twofish::ClassInfo,
        &TCipher_Twofish::ClassInfo,  &TCipher_Square::ClassInfo};
    static const THashClass hashes[CryptoAlgorithmCount] = {
        &THash_RipeMD128::ClassInfo, &THash_RipeMD256::ClassInfo, &THash_RipeMD128::ClassInfo,
        &THash_RipeMD128::ClassInfo, &THash_RipeMD256::ClassInfo, &THash_RipeMD128::ClassInfo,
        &THash_RipeMD256::ClassInfo, &THash_RipeMD128::ClassInfo};
    const auto a = state.range(0);
    std::vector<Byte> pages = MakePages();
    std::int64_t done = 0;
    double nanos = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int p = 0; p < PageCount; ++p) {
            TRef<TCipher> cipher = TCipher::Create(ciphers[a], AnsiString());
            cipher->SetHashClass(hashes[a]);
            cipher->InitKey("bench password", cipher->Vector());
            Byte *page = pages.data() + p * PageDataSize;
            cipher->EncodeBuffer(page, page, PageDataSize);
        }
        nanos += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        done += PageCount;
    }
    Report(state, nanos, done);
}

void BM_PageMemcpy(benchmark::State &state) {
    std::vector<Byte> source = MakePages(), target(source.size());
    std::int64_t done = 0;
    for (auto _ : state) {
        for (int p = 0; p < PageCount; ++p)
            std::memcpy(target.data() + p * PageDataSize, source.data() + p * PageDataSize, PageDataSize);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        done += PageCount;
    }
    state.SetBytesProcessed(done * PageDataSize);
}

} // namespace

BENCHMARK(BM_PageMemcpy)->MinTime(0.2);
BENCHMARK(BM_PageDispatch<true>)
    ->Name("BM_PageEncrypt")
    ->DenseRange(0, CryptoAlgorithmCount - 1)
    ->MinTime(0.2);
BENCHMARK(BM_PageDispatch<false>)
    ->Name("BM_PageDecrypt")
    ->DenseRange(0, CryptoAlgorithmCount - 1)
    ->MinTime(0.2);
BENCHMARK(BM_PageFreshKey)->DenseRange(0, CryptoAlgorithmCount - 1)->MinTime(0.2);

BENCHMARK_MAIN();
