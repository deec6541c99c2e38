// Hash and cipher classes of the cipher library: MD4 and RIPEMD-128/256 digests, the block-cipher base
// with its eight feedback modes and password keys, the seven block ciphers the page encryption can
// choose, and the registries of cipher and hash classes with their defaults.
#pragma once

#include <utility>
#include <vector>

#include "Mrvdecutil.h"

// Declares keyed block ciphers and digests as object families whose classes are described by
// static info records. Callers pick a class by its record, which creates objects, reports sizes
// and gives test data without an instance. A hash takes Init, Calc and Done, then hands out its
// digest. A cipher must be keyed through Init or InitKey before EncodeBuffer or DecodeBuffer;
// those carry a feedback register from call to call until Done puts it back to the initial vector.
// Concrete ciphers supply the key schedule and the one-block Encode and Decode, while TCipher owns
// the buffers and runs the modes.
class THash;
class TCipher;

// Class reference of a hash class: its name, how to make one and its class-level answers.
struct THashClassInfo : TClassInfo {
    // The result is a counted reference, so a caller has to hold the TRef for as long as it uses
    // the object.
    TRef<THash> (*Create)(TProtection *protection);
    // In bytes, and a class-level function so that the size is known before a hash object exists.
    Integer (*DigestKeySize)();
    const Byte *(*TestVector)();
};
using THashClass = const THashClassInfo *;

// Class reference of a cipher class.
struct TCipherClassInfo : TClassInfo {
    // May give null: the record of TCipher itself does, as the base class has no objects of its
    // own. Test the reference before use.
    TRef<TCipher> (*Create)(TProtection *protection);
    // Block size, longest key and key-schedule area, all in bytes. The TCipher constructor sizes
    // its buffers from these three values.
    void (*GetContext)(Integer &bufSize, Integer &keySize, Integer &userSize);
    // At least 32 bytes: the ciphertext that TCipher::SelfTest expects from the class.
    const Byte *(*TestVector)();
};
using TCipherClass = const TCipherClassInfo *;

// Has the signature of TCipherClassInfo::Create, so an instance of this template can fill that
// slot; the new T is returned as a TCipher reference.
template <class T> TRef<TCipher> CreateCipherOf(TProtection *protection) {
    return TProtection::Create<T>(protection);
}

// ---------------------------------------------------------------------------------------------------
// Hashes.

class THash : public TProtection {
public:
    // A subclass hides this record with its own and must override ClassType and HashClass with it,
    // otherwise its objects report the parent's digest size and name.
    static const THashClassInfo ClassInfo;
    explicit THash(TProtection *protection = nullptr) : TProtection(protection) {}
    ~THash() override;
    const TClassInfo *ClassType() const override { return &ClassInfo; }
    virtual THashClass HashClass() const { return &ClassInfo; }

    void CodeInit(TPAction action) override;
    void CodeDone(TPAction action) override;
    void CodeBuf(void *buffer, Integer size, TPAction action) override;

    // The base versions of Init, Calc and Done compute nothing, since Protect has an empty body;
    // real hashes override them.
    virtual void Init() { Protect(true); }
    virtual void Calc(const void *, Integer) {}
    virtual void Done() { Protect(false); }
    virtual const Byte *DigestKey() { return GetTestVector(); }
    // Goes through the virtual HashClass, so a call on a THash pointer gives the size of the
    // actual class.
    Integer DigestKeySize() const { return HashClass()->DigestKeySize(); }
    // The digest in the given string format.
    AnsiString DigestStr(Integer format);

    static AnsiString CalcBuffer(THashClass cls, const void *buffer, Integer size,
                                 TProtection *protection = nullptr, Integer format = -1);
    static AnsiString CalcString(THashClass cls, const AnsiString &value, TProtection *protection = nullptr,
                                 Integer format = -1);
    // Over size bytes of the stream (negative: all of it from its start), in 4096-byte chunks.
    static AnsiString CalcStream(THashClass cls, TStream *stream, Int64 size,
                                 TProtection *protection = nullptr, Integer format = -1);
    static AnsiString CalcFile(THashClass cls, const AnsiString &fileName, TProtection *protection = nullptr,
                               Integer format = -1);
    static bool SelfTest(THashClass cls);

protected:
    void Protect(bool) {}
};

// Also the frame for the RIPEMD classes below. They inherit Calc, Done and DigestKey and replace
// the block transform, which works because both families use 64-byte blocks and the same padding.
class THash_MD4 : public THash {
public:
    static const THashClassInfo ClassInfo;
    explicit THash_MD4(TProtection *protection = nullptr) : THash(protection) {}
    ~THash_MD4() override;
    const TClassInfo *ClassType() const override { return &ClassInfo; }
    THashClass HashClass() const override { return &ClassInfo; }

    void Init() override;
    void Calc(const void *data, Integer size) override;
    void Done() override;
    const Byte *DigestKey() override;

protected:
    // Takes one 64-byte block. It has to stay virtual: the inherited Calc and Done have no other
    // way to reach the RIPEMD transforms.
    virtual void Transform(const Byte *block);
    Cardinal FCount = 0;
    Byte FBuffer[64] = {};
    // Sized for the widest user with room to spare: MD4 and RIPEMD-128 need 4 words (16 bytes),
    // RIPEMD-256 needs 8 (32 bytes), and 10 are held.
    Cardinal FDigest[10] = {};
};

// Needs no Init of its own, because RIPEMD-128 starts from the same four chaining words as MD4.
class THash_RipeMD128 : public THash_MD4 {
public:
    static const THashClassInfo ClassInfo;
    using THash_MD4::THash_MD4;
    const TClassInfo *ClassType() const override { return &ClassInfo; }
    THashClass HashClass() const override { return &ClassInfo; }

protected:
    void Transform(const Byte *block) override;
};

class THash_RipeMD256 : public THash_MD4 {
public:
    static const THashClassInfo ClassInfo;
    using THash_MD4::THash_MD4;
    const TClassInfo *ClassType() const override { return &ClassInfo; }
    THashClass HashClass() const override { return &ClassInfo; }
    // Overridden because RIPEMD-256 runs two parallel lines and so starts from eight chaining
    // words instead of four.
    void Init() override;

protected:
    void Transform(const Byte *block) override;
};

// Adds a class identity and nothing else; the hashing methods are those of THash.
class TChecksum : public THash {
public:
    static const THashClassInfo ClassInfo;
    using THash::THash;
    const TClassInfo *ClassType() const override { return &ClassInfo; }
    THashClass HashClass() const override { return &ClassInfo; }
};

// ---------------------------------------------------------------------------------------------------
// Cipher base.

enum TCipherMode : Byte {
    // Chains like CBC, but the register becomes ciphertext xor old register. This is the mode of a
    // new cipher.
    cmCTS = 0,
    // The register becomes the last ciphertext block.
    cmCBC = 1,
    // Works byte by byte with one block encryption per byte, so it costs as many cipher steps as
    // there are bytes. The ciphertext byte enters the register.
    cmCFB = 2,
    // As CFB, but the key-stream byte enters the register, so encoding and decoding are the same
    // operation.
    cmOFB = 3,
    // Whole blocks are coded independently and the feedback register is not used.
    cmECB = 4,
    // This and the next two modes write nothing to dest; their result is what the feedback
    // register holds afterwards.
    cmCTSMAC = 5,
    cmCBCMAC = 6,
    cmCFBMAC = 7
};

// Carries a number beside the text so that handlers can tell cases apart: 2 for a key that is too
// long, 3 for use before a key is set.
class ECipherException : public Exception {
public:
    ECipherException(AnsiString message, Integer errorCode)
        : Exception(std::move(message)), ErrorCode(errorCode) {}
    Integer ErrorCode;
};

[[noreturn]] void RaiseCipherException(Integer errorCode, const AnsiString &message);

// When true a key longer than the cipher's key size raises code 2; when false it is cut.
extern bool CheckCipherKeySize;

// One object serves one data stream at a time: the feedback register and the work block change
// during every coding call that has data, so interleaving two streams on one object mixes their
// chaining.
class TCipher : public TProtection {
public:
    static const TCipherClassInfo ClassInfo;
    ~TCipher() override;
    const TClassInfo *ClassType() const override { return &ClassInfo; }
    virtual TCipherClass CipherClass() const { return &ClassInfo; }

    void CodeInit(TPAction action) override;
    void CodeDone(TPAction action) override;
    void CodeBuf(void *buffer, Integer size, TPAction action) override;

    // Bit 1 means a key is set, bit 0 that it came from InitKey. The index is taken modulo 32, so
    // 33 reads bit 1.
    bool GetFlag(Integer index) const { return (FFlags >> (index & 31)) & 1; }
    virtual void SetFlag(Integer index, bool value);

    // Key schedule from the first size bytes of key; vector: initial vector or none (then E(vector)).
    virtual void Init(const void *key, Integer size, const void *iVector);
    // The key is the hash of the text's bytes, cut to the key size.
    void InitKey(const AnsiString &key, const void *iVector);
    // Returns the feedback register to the initial vector.
    virtual void Done();
    // Wipes key material and clears both flags; the cipher then refuses to code until it is keyed
    // again.
    virtual void Protect();

    THash *GetHash();
    THashClass HashClass() const { return FHashClass; }
    void SetHashClass(THashClass value);

    // Source and dest may be the same buffer. Calls continue one another, but in the block modes a
    // chunk that is not a whole number of blocks ends in a tail step. With 8-byte blocks, 20 bytes
    // in one call are two blocks and a 4-byte tail; as 10 + 10 they are twice one block and a
    // 2-byte tail, which gives different output.
    void EncodeBuffer(const void *source, void *dest, Integer dataSize);
    void DecodeBuffer(const void *source, void *dest, Integer dataSize);

    // Keying does not change it. Both sides must use the same mode, set before the first coding
    // call.
    TCipherMode Mode = cmCTS;
    Integer BufSize() const { return FBufSize; }
    Integer KeySize() const { return FKeySize; }
    Integer UserSize() const { return FUserSize; }
    // Writable, BufSize bytes. Done copies from here, so a change takes effect at the next Done
    // and not at once.
    Byte *Vector() { return FVector.data(); }
    // Read a MAC result from here before calling Done, which overwrites it with the initial
    // vector.
    Byte *Feedback() { return FFeedback.data(); }
    bool Initialized() const { return GetFlag(1); }

    // Makes a cipher of the class; a non-empty key text is set with InitKey(key, none).
    static TRef<TCipher> Create(TCipherClass cls, const AnsiString &key, TProtection *protection = nullptr);
    static Integer MaxKeySize(TCipherClass cls);
    static bool SelfTest(TCipherClass cls);

protected:
    // Allocates the buffers with the sizes of cls; the key is set by Create or Init/InitKey.
    TCipher(TCipherClass cls, TProtection *protection);
    // First step of a key setup: wipes the old key and brings size into 0..KeySize. It must run
    // before the schedule is written, because it zeroes that area.
    void InitBegin(Integer &size);
    // Last step of a key setup. It may encrypt the vector, so the schedule must be complete by
    // then.
    virtual void InitEnd(const void *iVector);
    // Codes exactly one block of BufSize bytes in place. The base versions leave the data
    // unchanged.
    virtual void Encode(void *) {}
    virtual void Decode(void *) {}
    // The key-schedule area, word aligned.
    void *User() { return FUser.data(); }

private:
    void EncodeCTS(const Byte *s, Byte *d, Integer size);
    void DecodeCTS(const Byte *s, Byte *d, Integer size);
    void EncodeCBC(const Byte *s, Byte *d, Integer size);
    void DecodeCBC(const Byte *s, Byte *d, Integer size);
    // Shared by encoding and decoding, as it applies a key stream.
    void CodeTail(const Byte *s, Byte *d, Integer size);
    void CodeByteWise(const Byte *s, Byte *d, Integer size, bool decode);
    void CodeECB(const Byte *s, Byte *d, Integer size, bool decode);
    void CodeMAC(const Byte *s, Integer size);
    void CheckInitialized() const;

    TRef<THash> FHash;
    THashClass FHashClass = nullptr;
    Integer FKeySize = 0;
    Integer FBufSize = 0;
    Integer FUserSize = 0;
    // Scratch block; coding calls overwrite it, so nothing may rely on it between calls.
    std::vector<Byte> FBuffer;
    std::vector<Byte> FVector;
    std::vector<Byte> FFeedback;
    // Held as words rather than bytes so that key schedules can be accessed as 32-bit values.
    std::vector<Cardinal> FUser;
    Cardinal FFlags = 0;
};

// Declares the class-reference plumbing of a concrete cipher.
#define MRV_CIPHER_CLASS(Name, Base)                                                                         \
public:                                                                                                      \
    static const TCipherClassInfo ClassInfo;                                                                 \
    explicit Name(TProtection *protection = nullptr) : Name(&ClassInfo, protection) {}                       \
    const TClassInfo *ClassType() const override {                                                           \
        return &ClassInfo;                                                                                   \
    }                                                                                                        \
    TCipherClass CipherClass() const override {                                                              \
        return &ClassInfo;                                                                                   \
    }                                                                                                        \
    static void GetContext(Integer &bufSize, Integer &keySize, Integer &userSize);                           \
    static const Byte *TestVector();                                                                         \
                                                                                                             \
protected:                                                                                                   \
    Name(TCipherClass cls, TProtection *protection) : Base(cls, protection) {}                               \
                                                                                                             \
private:

class TCipher_Rijndael : public TCipher {
    // The macro ends in a private section, so the access label after it is needed. It also adds
    // the protected constructor that passes a subclass's record down to TCipher.
    MRV_CIPHER_CLASS(TCipher_Rijndael, TCipher)

public:
    // An override has to keep the order InitBegin, key schedule, InitEnd.
    void Init(const void *key, Integer size, const void *iVector) override;

protected:
    void Encode(void *data) override;
    void Decode(void *data) override;

private:
    // Kept per object because Rijndael's round count grows with the key: 10 rounds for 16 bytes,
    // 14 for 32.
    Integer FRounds = 0;
};

class TCipher_Blowfish : public TCipher {
    MRV_CIPHER_CLASS(TCipher_Blowfish, TCipher)

public:
    void Init(const void *key, Integer size, const void *iVector) override;
    // Public access to the raw block step: it bypasses the mode, the feedback register and the
    // check that a key is set.
    void Encode386(void *data) { Encode(data); }
    void Decode386(void *data) { Decode(data); }

protected:
    void Encode(void *data) override;
    void Decode(void *data) override;

private:
};

class TCipher_1DES : public TCipher {
    MRV_CIPHER_CLASS(TCipher_1DES, TCipher)

public:
    void Init(const void *key, Integer size, const void *iVector) override;

protected:
    void Encode(void *data) override;
    void Decode(void *data) override;
    // One DES subkey set (128 bytes) from 8 key bytes; reverse gives the decryption order.
    static void MakeKey(const Byte *key, Byte *subkeys, bool reverse);
    // Has no direction argument: DES decrypts with the same rounds when the subkeys come in
    // reverse order, so the set from MakeKey decides. Its 128 bytes are 8 for each of the 16
    // rounds.
    static void DESFunc(const Byte *subkeys, Byte *block);
};

// Derives from single DES to reuse MakeKey and DESFunc.
class TCipher_3DES : public TCipher_1DES {
    MRV_CIPHER_CLASS(TCipher_3DES, TCipher_1DES)

public:
    void Init(const void *key, Integer size, const void *iVector) override;

protected:
    void Encode(void *data) override;
    void Decode(void *data) override;
};

// Inherits the 3DES key setup and changes the data step. Its own GetContext lets it report other
// sizes than its parent.
class TCipher_3TDES : public TCipher_3DES {
    MRV_CIPHER_CLASS(TCipher_3TDES, TCipher_3DES)

protected:
    void Encode(void *data) override;
    void Decode(void *data) override;
};

class TCipher_Twofish : public TCipher {
    MRV_CIPHER_CLASS(TCipher_Twofish, TCipher)

public:
    void Init(const void *key, Integer size, const void *iVector) override;

protected:
    void Encode(void *data) override;
    void Decode(void *data) override;

private:
};

class TCipher_Square : public TCipher {
    MRV_CIPHER_CLASS(TCipher_Square, TCipher)

public:
    void Init(const void *key, Integer size, const void *iVector) override;

protected:
    void Encode(void *data) override;
    void Decode(void *data) override;

private:
};

// ---------------------------------------------------------------------------------------------------
// Registries and defaults.

struct TRegistryEntry {
    AnsiString Text; // name=description
    // Held as the common base record because the cipher and hash lists share this entry type; a
    // reader has to cast back to the list's own kind.
    const TClassInfo *Class;
};

bool RegisterCipher(TCipherClass cls, const AnsiString &name, const AnsiString &description);
bool UnregisterCipher(TCipherClass cls);
const std::vector<TRegistryEntry> &CipherList();
// One (name, class) per registered cipher, in registry order.
std::vector<std::pair<AnsiString, TCipherClass>> CipherNames();
TCipherClass GetCipherClass(const AnsiString &name);
AnsiString GetCipherName(TCipherClass cls);
TCipherClass DefaultCipherClass();
void SetDefaultCipherClass(TCipherClass cls);

bool RegisterHash(THashClass cls, const AnsiString &name, const AnsiString &description);
bool UnregisterHash(THashClass cls);
const std::vector<TRegistryEntry> &HashList();
std::vector<std::pair<AnsiString, THashClass>> HashNames();
THashClass GetHashClass(const AnsiString &name);
AnsiString GetHashName(THashClass cls);
THashClass DefaultHashClass();
// A cipher picks up the default when it is built, so a change here does not reach ciphers that
// already exist.
void SetDefaultHashClass(THashClass cls);
