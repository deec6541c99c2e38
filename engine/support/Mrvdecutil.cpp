// The protection base (reference counts, the live-object registry, the chain) and the small bit,
// buffer, checksum and timing helpers of the cipher library.
#include "Mrvdecutil.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_set>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// ---------------------------------------------------------------------------------------------------
// Registry of live protection objects: IsObject answers from it, so a pointer to an object that is
// gone is recognised instead of being dereferenced.

namespace {

// Keeps a mutex-guarded set of the protection objects that exist, which constructors enter and
// destructors leave, so that IsObject can judge a pointer before using it. Protection objects form
// a chain through counted references, and the base coding methods hand their work to the next
// object in it. CodeBuffer and CodeString drive that chain in the order CodeInit, CodeBuf,
// CodeDone, and call CodeDone even when CodeBuf throws. The remaining functions are independent
// helpers for bits, buffers, checksums, seeds and timing.
struct TLiveObjects {
    std::mutex Lock;
    std::unordered_set<const TProtection *> Objects;
};

// Never destroyed: protection objects held by other statics may go after it at exit.
TLiveObjects &LiveObjects() {
    // Created on first use, so objects constructed during static initialisation of other files
    // find it ready; the language makes this first use thread-safe.
    static TLiveObjects *live = new TLiveObjects;
    return *live;
}

} // namespace

// Walks from this class up through its parents. A class counts as inheriting from itself, and a
// null argument gives false.
bool TClassInfo::InheritsFrom(const TClassInfo *other) const {
    for (const TClassInfo *c = this; c; c = c->Parent)
        if (c == other)
            return true;
    return false;
}

TProgressEvent Progress;
bool InitTestIsOk = true;
// Start value of the checksum in Identity; changing it changes the identity of the classes.
Word IdentityBase = 0x234C;

const TClassInfo TProtection::ClassInfo = {"TProtection", nullptr};

TProtection::TProtection(TProtection *protection) {
    {
        // The inner block releases the lock before SetProtection runs: that calls IsObject, which
        // takes the same non-recursive mutex and would otherwise deadlock.
        TLiveObjects &live = LiveObjects();
        std::lock_guard<std::mutex> guard(live.Lock);
        live.Objects.insert(this);
    }
    Actions = TPActions::All();
    if (protection)
        SetProtection(protection);
}

TProtection::~TProtection() {
    // Done before the lock is taken, because dropping the reference may destroy the chained
    // object, whose own destructor needs the same lock.
    FProtection.Reset();
    TLiveObjects &live = LiveObjects();
    std::lock_guard<std::mutex> guard(live.Lock);
    live.Objects.erase(this);
}

Integer TProtection::AddRef() {
    return ++FRefCount;
}

Integer TProtection::Release() {
    // The count is kept in a local variable because the member is gone after the delete. A result
    // of 0 tells the caller that the object no longer exists.
    Integer count = --FRefCount;
    if (count == 0)
        delete this; // the last counted reference owns the object
    return count;
}

void TProtection::SetProtection(TProtection *value) {
    if (value == FProtection.Get())
        return;
    // Follows the chain from the new object. With A chained to B, giving B the protection A
    // reaches B again and throws; such a ring would make CodeInit call itself without end. The old
    // protection stays in place after the exception.
    for (TProtection *p = value; p && IsObject(p, &TProtection::ClassInfo); p = p->GetProtection())
        if (p == this)
            throw EProtection("Circular Protection detected, Protection Object is invalid.");
    FProtection = TRef<TProtection>(value);
}

void TProtection::CodeInit(TPAction action) {
    if (FProtection)
        FProtection->CodeInit(action);
}

void TProtection::CodeDone(TPAction action) {
    if (FProtection)
        FProtection->CodeDone(action);
}

// At the end of the chain nothing is called and the buffer stays as it is.
void TProtection::CodeBuf(void *buffer, Integer size, TPAction action) {
    if (FProtection)
        FProtection->CodeBuf(buffer, size, action);
}

void TProtection::CodeBuffer(void *buffer, Integer size, TPAction action) {
    // Stands outside the try block: when CodeInit itself throws, CodeDone is not called.
    CodeInit(action);
    try {
        CodeBuf(buffer, size, action);
    } catch (...) {
        CodeDone(action);
        throw;
    }
    CodeDone(action);
}

AnsiString TProtection::CodeString(const AnsiString &text, TPAction action, Integer format) {
    if (text.empty())
        return AnsiString();
    // Decoding first turns the formatted text into bytes; other actions start from a copy of the
    // text, so the caller's string is not changed by the coding in place.
    AnsiString data =
        action == paDecode ? FormatToStr(text.data(), static_cast<Integer>(text.size()), format) : text;
    // The same chunking as a stream coded in place: CodeInit, 4096-byte CodeBuf calls, CodeDone.
    CodeInit(action);
    try {
        for (std::size_t done = 0; done < data.size(); done += 4096) {
            // The last chunk is the remainder: 10000 bytes go through as 4096, 4096 and 1808.
            Integer chunk = static_cast<Integer>(std::min<std::size_t>(4096, data.size() - done));
            CodeBuf(data.data() + done, chunk, action);
        }
    } catch (...) {
        CodeDone(action);
        throw;
    }
    CodeDone(action);
    if (action == paDecode)
        return data;
    return StrToFormat(data.data(), static_cast<Integer>(data.size()), format);
}

// Derived from the class name alone, so objects of one class share it and renaming a class changes
// it.
Word TProtection::Identity() const {
    const char *name = ClassType()->ClassName;
    return static_cast<Word>(~CRC16(IdentityBase, name, static_cast<Integer>(std::strlen(name))));
}

// ---------------------------------------------------------------------------------------------------

bool IsObject(const TProtection *p, const TClassInfo *cls) {
    if (!p)
        return false;
    TLiveObjects &live = LiveObjects();
    // The lock is held until the class has been read, so the object's destructor cannot complete
    // in between.
    std::lock_guard<std::mutex> guard(live.Lock);
    if (!live.Objects.count(p))
        return false;
    return !cls || p->ClassType()->InheritsFrom(cls);
}

AnsiString GetShortClassName(const TClassInfo *cls) {
    if (!cls)
        return AnsiString();
    AnsiString name = cls->ClassName;
    // Cuts at the first underscore: A_B_C gives B_C, and a name without one is returned whole.
    std::size_t at = name.find('_');
    return at == AnsiString::npos ? name : name.substr(at + 1);
}

Cardinal SwapBits(Cardinal value) {
    Cardinal result = 0;
    for (int i = 0; i < 32; ++i) {
        // Takes bits from the low end and pushes them in from the right, which reverses their
        // order: 1 becomes 0x80000000.
        result = (result << 1) | (value & 1);
        value >>= 1;
    }
    return result;
}

Integer LSBit(Cardinal value) {
    // The builtin is undefined for 0, hence the test. A result of 0 therefore means either bit 0
    // or no bit at all.
    return value == 0 ? 0 : __builtin_ctz(value);
}

Integer MSBit(Cardinal value) {
    return value == 0 ? 0 : 31 - __builtin_clz(value);
}

Integer OneBit(Cardinal value) {
    // value & (value - 1) clears the lowest set bit: 8 & 7 is 0, so 8 gives 3, while 12 & 11
    // leaves 8, so 12 gives 0. The value 1 gives 0 as well.
    return (value != 0 && (value & (value - 1)) == 0) ? LSBit(value) : 0;
}

Cardinal SwapInteger(Cardinal value) {
    return __builtin_bswap32(value);
}

void SwapIntegerBuffer(const void *source, void *destination, Integer count) {
    const Byte *s = static_cast<const Byte *>(source);
    Byte *d = static_cast<Byte *>(destination);
    // count is in 32-bit words, not bytes. The copies through w allow unaligned buffers and let
    // source and destination be the same buffer.
    for (Integer i = 0; i < count; ++i) {
        Cardinal w;
        std::memcpy(&w, s + 4 * i, 4);
        w = __builtin_bswap32(w);
        std::memcpy(d + 4 * i, &w, 4);
    }
}

void SecureZero(void *p, std::size_t size) {
    // Writing through volatile keeps the compiler from dropping the stores when the memory is not
    // read afterwards.
    volatile Byte *b = static_cast<volatile Byte *>(p);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = 0;
}

Integer MemCompare(const void *a, const void *b, Integer size) {
    const Byte *x = static_cast<const Byte *>(a);
    const Byte *y = static_cast<const Byte *>(b);
    for (Integer i = 0; i < size; ++i)
        if (x[i] != y[i])
            return static_cast<Integer>(x[i]) - static_cast<Integer>(y[i]);
    return 0;
}

void XORBuffers(const void *a, const void *b, Integer size, void *destination) {
    const Byte *x = static_cast<const Byte *>(a);
    const Byte *y = static_cast<const Byte *>(b);
    Byte *d = static_cast<Byte *>(destination);
    for (Integer i = 0; i < size; ++i)
        d[i] = static_cast<Byte>(x[i] ^ y[i]);
}

void DoProgress(const void *sender, Integer current, Integer maximal) {
    if (Progress)
        Progress(sender, current, maximal);
}

double PerfCounter() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds, matching PerfFreq: a difference of two readings divided by PerfFreq is a time
    // in seconds.
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double PerfFreq() {
    return 1e9;
}

Integer RndTimeSeed() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    time_t secs = now.tv_sec;
    gmtime_r(&secs, &utc);
    // Milliseconds since midnight UTC, later mixed with both halves of the monotonic counter.
    Cardinal seed = static_cast<Cardinal>(((utc.tm_hour * 60 + utc.tm_min) * 60 + utc.tm_sec) * 1000 +
                                          now.tv_nsec / 1000000);
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    UInt64 counter = static_cast<UInt64>(mono.tv_sec) * 1000000000ull + static_cast<UInt64>(mono.tv_nsec);
    seed ^= static_cast<Cardinal>(counter) ^ static_cast<Cardinal>(counter >> 32);
    return static_cast<Integer>(seed);
}

Integer RndXORBuffer(Integer seed, void *buffer, Integer size) {
    if (!buffer || size <= 0)
        return seed;
    Cardinal s = static_cast<Cardinal>(seed);
    Byte *p = static_cast<Byte *>(buffer);
    for (Integer i = 0; i < size; ++i) {
        // The buffer byte is mixed into the low byte of the state, the state steps modulo 2^32,
        // and its top byte replaces the buffer byte. Seed 0 over two zero bytes gives states 1 and
        // 0x08088406, so the bytes become 00 and 08. The returned state lets a later call continue
        // the run.
        s = (s & ~0xFFu) | ((s ^ p[i]) & 0xFFu);
        s = s * 134775813u + 1u;
        p[i] = static_cast<Byte>(s >> 24);
    }
    return static_cast<Integer>(s);
}

Word CRC16(Word crc, const void *data, Integer size) {
    // Built once, on the first call: entry i is the remainder of the byte i after eight steps,
    // lowest bit first. The crc goes in and comes out unmodified, so data may be summed in several
    // pieces.
    static const auto table = [] {
        std::array<Word, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
            t[i] = static_cast<Word>(c);
        }
        return t;
    }();
    if (!data)
        return crc;
    const Byte *p = static_cast<const Byte *>(data);
    for (Integer i = 0; i < size; ++i)
        crc = static_cast<Word>((crc >> 8) ^ table[(crc ^ p[i]) & 0xFF]);
    return crc;
}

Integer CPUType() {
#if defined(__x86_64__) || defined(__i386__)
    static const Integer type = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
            return 4;
        // Bits 8 to 11 of the processor signature, the base family, without the extended family
        // field; the result is at most 15.
        return static_cast<Integer>((eax >> 8) & 0x0F);
    }();
    return type;
#else
    return 4; // no processor identification: a modern processor with a byte-swap instruction
#endif
}

const Byte *GetTestVector() {
    // The bytes are a constant of the library; every self-test starts from them.
    static const Byte vector[32] = {0x30, 0x44, 0xED, 0x6E, 0x45, 0xA4, 0x96, 0xF5, 0xF6, 0x35, 0xA2,
                                    0xEB, 0x3D, 0x1A, 0x5D, 0xD6, 0xCB, 0x1D, 0x09, 0x82, 0x2D, 0xBD,
                                    0xF5, 0x60, 0xC2, 0xB8, 0x58, 0xA1, 0x91, 0xF9, 0x81, 0xB1};
    // Points to 32 bytes of static storage, which the caller must not free.
    return vector;
}
