// Base of the cipher library: the reference-counted protection chain (TProtection) that every cipher
// and hash derives from, class references for the library's classes, small bit and buffer helpers,
// and the string formats (hexadecimal, MIME Base64, UU, XX) with their registry.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "Rtlexcept.h"
#include "Rtltypes.h"

// ---------------------------------------------------------------------------------------------------
// Class references. The library finds, registers and creates its classes by reference (a pointer to
// one static description per class); a description knows its name and its parent.

struct TClassInfo {
    const char *ClassName;
    const TClassInfo *Parent;

    bool InheritsFrom(const TClassInfo *other) const;
};

// ---------------------------------------------------------------------------------------------------
// Actions of a protection chain.

enum TPAction : Byte { paEncode = 0, paDecode = 1, paScramble = 2, paCalc = 3, paWipe = 4 };

// A set of TPAction values, one bit per action.
struct TPActions {
    Byte Bits = 0;
    static TPActions All() { return TPActions{0x1F}; }
    bool Contains(TPAction a) const { return (Bits >> a) & 1; }
    void Include(TPAction a) { Bits = static_cast<Byte>(Bits | (1u << a)); }
    void Exclude(TPAction a) { Bits = static_cast<Byte>(Bits & ~(1u << a)); }
};

class TProtection;
class TStream;

// Progress callback (sender, current, maximal).
using TProgressEvent = std::function<void(const void *sender, Integer current, Integer maximal)>;

class EProtection : public Exception {
public:
    using Exception::Exception;
};

class EStringFormat : public Exception {
public:
    using Exception::Exception;
};

// ---------------------------------------------------------------------------------------------------
// Counted reference to a protection object. Objects of the library are created through
// TProtection::Create and destroy themselves when the last reference goes.

template <class T> class TRef {
public:
    TRef() = default;
    TRef(std::nullptr_t) {}
    explicit TRef(T *p) : FPtr(p) { Acquire(); }
    TRef(const TRef &other) : FPtr(other.FPtr) { Acquire(); }
    TRef(TRef &&other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
    template <class U> TRef(const TRef<U> &other) : FPtr(other.Get()) { Acquire(); }
    ~TRef() { Reset(); }

    TRef &operator=(TRef other) noexcept {
        std::swap(FPtr, other.FPtr);
        return *this;
    }

    T *Get() const { return FPtr; }
    T *operator->() const { return FPtr; }
    T &operator*() const { return *FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }
    void Reset();

private:
    void Acquire();
    T *FPtr = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// TProtection: reference-counted base of every cipher and hash, with a chained protection that is
// applied around this object's own transform.

class TProtection {
public:
    static const TClassInfo ClassInfo;

    explicit TProtection(TProtection *protection = nullptr);
    virtual ~TProtection();
    TProtection(const TProtection &) = delete;
    TProtection &operator=(const TProtection &) = delete;

    // Makes an object of class T held by one counted reference.
    template <class T, class... A> static TRef<T> Create(A &&...args) {
        return TRef<T>(new T(std::forward<A>(args)...));
    }

    virtual const TClassInfo *ClassType() const { return &ClassInfo; }
    AnsiString ClassName() const { return ClassType()->ClassName; }

    // Add or release one counted reference; the object is destroyed when the count reaches 0.
    Integer AddRef();
    Integer Release();
    Integer RefCount() const { return FRefCount.load(); }

    TProtection *GetProtection() const { return FProtection.Get(); }
    // Raises EProtection 65522 when the chain of value leads back to this object.
    void SetProtection(TProtection *value);

    TPActions Actions;

    // Slots 0-2: the chain step; subclasses put their own transform around it.
    virtual void CodeInit(TPAction action);
    virtual void CodeDone(TPAction action);
    virtual void CodeBuf(void *buffer, Integer size, TPAction action);
    // CodeInit, CodeBuf and CodeDone (also when CodeBuf raises).
    void CodeBuffer(void *buffer, Integer size, TPAction action);
    // Codes dataSize bytes of source into dest (none: in place) in 4096-byte chunks; a negative size
    // means the whole source from its start. Stream errors pass through after the clean-up.
    void CodeStream(TStream *source, TStream *dest, Int64 dataSize, TPAction action);
    // Codes a file into another, or in place when the names are equal or the destination is blank.
    void CodeFile(const AnsiString &sourceName, const AnsiString &destName, TPAction action);
    // Codes the bytes of text through the chain in 4096-byte chunks; the result is encoded in (or, for
    // paDecode, the input is decoded from) the string format with the given identifier.
    AnsiString CodeString(const AnsiString &text, TPAction action, Integer format);

    // The complement of CRC16(IdentityBase, class name).
    Word Identity() const;

private:
    std::atomic<Integer> FRefCount{0};
    TRef<TProtection> FProtection;
};

template <class T> void TRef<T>::Acquire() {
    if (FPtr)
        static_cast<TProtection *>(FPtr)->AddRef();
}

template <class T> void TRef<T>::Reset() {
    if (FPtr)
        static_cast<TProtection *>(std::exchange(FPtr, nullptr))->Release();
}

// ---------------------------------------------------------------------------------------------------
// Process-wide values.

extern TProgressEvent Progress;
extern bool InitTestIsOk;
extern Word IdentityBase;

// ---------------------------------------------------------------------------------------------------
// Helpers.

// True when p designates a live protection object of cls or a descendant (checked against the
// registry of live objects, so a stale pointer answers false).
bool IsObject(const TProtection *p, const TClassInfo *cls);
// The class name without everything up to and including its first underscore.
AnsiString GetShortClassName(const TClassInfo *cls);

inline Cardinal ROL(Cardinal value, Integer n) {
    n &= 31;
    return n == 0 ? value : (value << n) | (value >> (32 - n));
}
inline Cardinal ROR(Cardinal value, Integer n) {
    n &= 31;
    return n == 0 ? value : (value >> n) | (value << (32 - n));
}
inline Cardinal ROLADD(Cardinal value, Cardinal addend, Integer n) {
    return ROL(value, n) + addend;
}
inline Cardinal ROLSUB(Cardinal value, Cardinal subtrahend, Integer n) {
    return ROL(value, n) - subtrahend;
}
inline Cardinal RORADD(Cardinal value, Cardinal addend, Integer n) {
    return ROR(value, n) + addend;
}
inline Cardinal RORSUB(Cardinal value, Cardinal subtrahend, Integer n) {
    return ROR(value, n) - subtrahend;
}

Cardinal SwapBits(Cardinal value);
Integer LSBit(Cardinal value);
Integer MSBit(Cardinal value);
Integer OneBit(Cardinal value);

// Byte order reversal of one word and of each word of a buffer.
Cardinal SwapInteger(Cardinal value);
void SwapIntegerBuffer(const void *source, void *destination, Integer count);

// Overwrites size bytes with zeros in a way the compiler does not drop.
void SecureZero(void *p, std::size_t size);
Integer MemCompare(const void *a, const void *b, Integer size);
// destination[i] := a[i] xor b[i]; the destination may be a or b.
void XORBuffers(const void *a, const void *b, Integer size, void *destination);
void DoProgress(const void *sender, Integer current, Integer maximal);

Integer RndTimeSeed();
// Scrambles the buffer with a linear congruential stream; returns the last seed.
Integer RndXORBuffer(Integer seed, void *buffer, Integer size);
// CRC-16/ARC from the given start value, no final inversion.
Word CRC16(Word crc, const void *data, Integer size);

double PerfCounter();
double PerfFreq();
Integer CPUType();
// The 32-byte input of every self-test.
const Byte *GetTestVector();

// ---------------------------------------------------------------------------------------------------
// String formats: text encodings of binary data, found by a numeric identifier. A format is a
// stateless object; its address is the class reference.

class TStringFormat;
using TStringFormatClass = const TStringFormat *;

class TStringFormat {
public:
    virtual ~TStringFormat() = default;
    // Decodes the format's text into bytes.
    virtual AnsiString ToStr(const char *value, Integer len) const;
    // Encodes bytes into the format's text.
    virtual AnsiString StrTo(const char *value, Integer len) const;
    virtual AnsiString Name() const;
    virtual Integer Format() const { return 1; }
    virtual bool IsValid(const char *value, Integer len, bool toStr) const;
    virtual const char *ClassName() const { return "TStringFormat"; }
};

class TStringFormat_HEX : public TStringFormat {
public:
    AnsiString ToStr(const char *value, Integer len) const override;
    AnsiString StrTo(const char *value, Integer len) const override;
    AnsiString Name() const override;
    Integer Format() const override { return 16; }
    bool IsValid(const char *value, Integer len, bool toStr) const override;
    const char *ClassName() const override { return "TStringFormat_HEX"; }
    virtual const char *CharTable() const;
};

class TStringFormat_HEXL : public TStringFormat_HEX {
public:
    AnsiString Name() const override;
    Integer Format() const override { return 1016; }
    const char *ClassName() const override { return "TStringFormat_HEXL"; }
    const char *CharTable() const override;
};

class TStringFormat_MIME64 : public TStringFormat_HEX {
public:
    AnsiString ToStr(const char *value, Integer len) const override;
    AnsiString StrTo(const char *value, Integer len) const override;
    AnsiString Name() const override;
    Integer Format() const override { return 4196; }
    const char *ClassName() const override { return "TStringFormat_MIME64"; }
    const char *CharTable() const override;
};

class TStringFormat_UU : public TStringFormat {
public:
    AnsiString ToStr(const char *value, Integer len) const override;
    AnsiString StrTo(const char *value, Integer len) const override;
    AnsiString Name() const override;
    Integer Format() const override { return 21845; }
    bool IsValid(const char *value, Integer len, bool toStr) const override;
    const char *ClassName() const override { return "TStringFormat_UU"; }
    virtual const char *CharTable() const;
};

class TStringFormat_XX : public TStringFormat_UU {
public:
    AnsiString Name() const override;
    Integer Format() const override { return 22616; }
    const char *ClassName() const override { return "TStringFormat_XX"; }
    const char *CharTable() const override;
};

// The single objects that stand for the six format classes.
TStringFormatClass StringFormatCopy();
TStringFormatClass StringFormatHEX();
TStringFormatClass StringFormatHEXL();
TStringFormatClass StringFormatMIME64();
TStringFormatClass StringFormatUU();
TStringFormatClass StringFormatXX();

// -1 stands for the default format; none when no registered format has the identifier.
TStringFormatClass StringFormat(Integer format);
Integer DefaultStringFormat();
void SetDefaultStringFormat(Integer format);
void RegisterStringFormats(const std::vector<TStringFormatClass> &classes);
// The registered formats in order, each with its Name.
std::vector<std::pair<AnsiString, TStringFormatClass>> GetStringFormats();

// Bytes to text in a format; a negative length means up to the first zero byte.
AnsiString StrToFormat(const char *value, Integer len, Integer format);
// Text in a format to bytes.
AnsiString FormatToStr(const char *value, Integer len, Integer format);
AnsiString ConvertFormat(const char *value, Integer len, Integer fromFormat, Integer toFormat);
bool IsValidFormat(const char *value, Integer len, Integer format);
bool IsValidString(const char *value, Integer len, Integer format);

AnsiString InsertCR(const AnsiString &value, Integer blockSize);
AnsiString DeleteCR(const AnsiString &value);
AnsiString InsertBlocks(const AnsiString &value, const AnsiString &blockStart, const AnsiString &blockEnd,
                        Integer blockSize);
AnsiString RemoveBlocks(const AnsiString &value, const AnsiString &blockStart, const AnsiString &blockEnd);
