// Threads, time and chance: the re-entrant critical section, Sleep (replaceable by tests), the
// monotonic millisecond tick and high-resolution counter, free physical memory, random numbers
// (the platform's Random and a system-quality source), GUID text and anonymous temporary files.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

#include "Files.h"
#include "Rtltypes.h"

// A re-entrant lock: the thread that holds it may enter again; each Enter needs its Leave.
class TCriticalSection {
public:
    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }
    void Acquire() { Enter(); }
    void Release() { Leave(); }
    bool TryEnter() { return FMutex.try_lock(); }
    // Lockable names so std::lock_guard / std::unique_lock work.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex FMutex;
};

// Sleeps the calling thread. Tests install a replacement (it receives the milliseconds) and restore
// the real sleep with SetSleepFunction(nullptr).
void Sleep(Cardinal milliseconds);
void SetSleepFunction(std::function<void(Cardinal)> sleeper);

// Milliseconds since an arbitrary start, monotonic. GetTickCount64 never wraps; GetTickCount is its
// low 32 bits (as on Win32; deadlines should use GetTickCount64).
UInt64 GetTickCount64();
Cardinal GetTickCount();
bool QueryPerformanceCounter(Int64 *count);       // nanoseconds of the monotonic clock
bool QueryPerformanceFrequency(Int64 *frequency); // 1'000'000'000

// Physical memory available to new allocations, in bytes (MemAvailable of /proc/meminfo; the free
// and buffer memory of sysinfo when that is missing).
UInt64 GetFreePhysicalMemory();

// The platform's pseudo-random numbers: a fixed-seeded generator shared by the process (guarded),
// so a run that never calls Randomize repeats its sequence. Random() is in [0, 1); Random(n) in
// [0, n) (0 when n <= 0).
double Random();
Integer Random(Integer range);
void Randomize();           // seeds from the system source
void RandSeed(UInt64 seed); // for tests
// Bytes from the system's cryptographic source (getrandom); raises EOSError if it fails.
void GetRandomBytes(void *buffer, std::size_t count);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": 38 characters, upper-case hex, a random version-4 value.
AnsiString CreateGuidString();

// The folder for temporary files with a trailing '/': $TMPDIR when set and a folder, else /tmp/.
AnsiString GetTempPathA();
// A new, empty temporary file in Dir (GetTempPathA() when empty) named Prefix + random letters,
// mode 0600, read/write; its name is removed at once, so the file vanishes with the handle and is
// never reopened by name. INVALID_HANDLE_VALUE with the last error on failure.
THandle CreateTempFile(const AnsiString &prefix, const AnsiString &dir = AnsiString());
