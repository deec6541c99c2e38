// Sleep, clocks, free memory, random numbers, GUID text and anonymous temporary files.
#include "Syncobjs.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <thread>
#include <unistd.h>

#include "Cp1250.h"
#include "Rtlexcept.h"
#include "Rtlhandles.h"

namespace {

// Wraps the system's clock, memory and random-number calls in Win32-style functions over
// process-wide state. The sleep replacement, the pseudo-random generator and the cached memory
// figure each have their own mutex. GetRandomBytes feeds both Randomize and CreateGuidString, so
// GUIDs do not depend on a seed set with RandSeed. CreateTempFile finds its default folder through
// GetTempPathA and enters the new descriptor in the handle registry.
std::mutex SleepLock;
std::function<void(Cardinal)> &Sleeper() {
    static std::function<void(Cardinal)> sleeper;
    return sleeper;
}

std::mutex RandomLock;
std::mt19937_64 &Generator() {
    static std::mt19937_64 generator(0x4D52562D52414E44ull); // fixed: an unseeded run repeats
    return generator;
}

} // namespace

void Sleep(Cardinal milliseconds) {
    std::function<void(Cardinal)> sleeper;
    {
        // The function is copied under the lock and called after its release, so a replacement may
        // itself call SetSleepFunction without deadlock and a long sleep holds up no other caller.
        std::lock_guard<std::mutex> guard(SleepLock);
        sleeper = Sleeper();
    }
    if (sleeper)
        sleeper(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetSleepFunction(std::function<void(Cardinal)> sleeper) {
    std::lock_guard<std::mutex> guard(SleepLock);
    Sleeper() = std::move(sleeper);
}

UInt64 GetTickCount64() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Both parts are cut to whole milliseconds: 12 s and 345678901 ns give 12000 + 345 = 12345.
    return static_cast<UInt64>(ts.tv_sec) * 1000u + static_cast<UInt64>(ts.tv_nsec) / 1000000u;
}

Cardinal GetTickCount() {
    return static_cast<Cardinal>(GetTickCount64());
}

bool QueryPerformanceCounter(Int64 *count) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    *count = static_cast<Int64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return true;
}

bool QueryPerformanceFrequency(Int64 *frequency) {
    *frequency = 1000000000;
    return true;
}

namespace {
UInt64 ReadFreePhysicalMemory() {
    if (FILE *f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kb = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(f);
        if (found)
            return static_cast<UInt64>(kb) * 1024u;
    }
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return 0;
    // freeram and bufferram count units of mem_unit bytes, so their sum is scaled to bytes.
    return (static_cast<UInt64>(info.freeram) + info.bufferram) * info.mem_unit;
}

std::mutex FreeMemoryLock;
UInt64 FreeMemoryValue = 0;
std::chrono::steady_clock::time_point FreeMemoryReadAt{};
// Marks the first call: the default time point is the clock's epoch, which may be under a second
// ago just after boot.
bool FreeMemoryKnown = false;
} // namespace

// Every page manager asks when it is created; reading the system file each time made opening a
// table slow, so the value is read again only once it is older than a second.
UInt64 GetFreePhysicalMemory() {
    constexpr auto MaxAge = std::chrono::seconds(1);
    std::lock_guard<std::mutex> guard(FreeMemoryLock);
    const auto now = std::chrono::steady_clock::now();
    if (!FreeMemoryKnown || now - FreeMemoryReadAt >= MaxAge) {
        // Read with the lock held, so threads arriving together share one read. A 0 from a failed
        // read is kept for the second as well.
        FreeMemoryValue = ReadFreePhysicalMemory();
        FreeMemoryReadAt = now;
        FreeMemoryKnown = true;
    }
    return FreeMemoryValue;
}

double Random() {
    std::lock_guard<std::mutex> guard(RandomLock);
    // The shift leaves 53 bits, which a double holds exactly; the largest result is (2^53 - 1) /
    // 2^53, just below 1.
    return static_cast<double>(Generator()() >> 11) * 0x1.0p-53;
}

Integer Random(Integer range) {
    // Returns before the generator is touched, so such a call does not advance the sequence.
    if (range <= 0)
        return 0;
    std::lock_guard<std::mutex> guard(RandomLock);
    return static_cast<Integer>(Generator()() % static_cast<UInt64>(range));
}

void Randomize() {
    UInt64 seed;
    // Fetched before RandSeed takes the lock; if this throws, the generator keeps its current
    // state.
    GetRandomBytes(&seed, sizeof seed);
    RandSeed(seed);
}

void RandSeed(UInt64 seed) {
    std::lock_guard<std::mutex> guard(RandomLock);
    Generator().seed(seed);
}

void GetRandomBytes(void *buffer, std::size_t count) {
    auto *p = static_cast<unsigned char *>(buffer);
    while (count > 0) {
        // May deliver fewer bytes than asked, so the loop advances by n until count is 0; a call
        // interrupted by a signal is repeated.
        ssize_t n = getrandom(p, count, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EOSError("getrandom failed", ErrnoToWin32(errno));
        }
        p += n;
        count -= static_cast<std::size_t>(n);
    }
}

AnsiString CreateGuidString() {
    unsigned char b[16];
    GetRandomBytes(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // variant 1
    // 38 characters and the terminating zero that snprintf writes.
    char text[39];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return AnsiString(text, 38);
}

AnsiString GetTempPathA() {
    const char *dir = std::getenv("TMPDIR");
    if (dir && *dir) {
        struct stat st {};
        if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) {
            AnsiString path = Utf8ToAnsi(dir);
            if (path.back() != '/')
                path += '/';
            return path;
        }
    }
    return "/tmp/";
}

THandle CreateTempFile(const AnsiString &prefix, const AnsiString &dir) {
    AnsiString folder = dir.empty() ? GetTempPathA() : dir;
    if (folder.back() != '/')
        folder += '/';
    // mkostemp needs the six X at the very end and overwrites them in place, so templ then holds
    // the real name for unlink.
    std::string templ = AnsiToUtf8(folder + prefix) + "XXXXXX";
    // mkstemp creates the file with mode 0600 and O_EXCL: no other process can have it open.
    int fd = mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) {
        SetLastError(ErrnoToWin32(errno));
        return INVALID_HANDLE_VALUE;
    }
    // The open descriptor keeps the data alive; the system frees it when the last descriptor
    // closes.
    unlink(templ.c_str());
    std::lock_guard<std::mutex> guard(rtl_handles::RegistryLock());
    rtl_handles::THandleState state;
    state.CanRead = state.CanWrite = state.OsWritable = true;
    rtl_handles::Register(fd, state);
    SetLastError(ERROR_SUCCESS);
    return fd;
}
