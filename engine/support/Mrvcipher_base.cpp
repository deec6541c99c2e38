// The block-cipher base: buffers of one keyed cipher, keys from passwords through a hash object, the
// eight feedback modes over buffers of any length, and the self-test.
#include <cstring>

#include "Mrvcipher.h"

// Runs keyed block ciphers over buffers of any length. Init or InitKey wipes the old state, lets
// the concrete class build its schedule, sets the initial vector and copies it to the feedback
// register. EncodeBuffer and DecodeBuffer then choose a routine by Mode, which calls the virtual
// one-block Encode or Decode and moves the register on. Done returns the register to the vector,
// so that the next message starts like the first. The CodeInit, CodeBuf and CodeDone hooks drive
// the same steps for a chain of protections.
bool CheckCipherKeySize = false;

namespace {

// Zero sizes for the abstract base: no block, no key, no schedule area.
void NoContext(Integer &bufSize, Integer &keySize, Integer &userSize) {
    bufSize = keySize = userSize = 0;
}

TRef<TCipher> CreateBaseCipher(TProtection *) {
    return nullptr;
}

const Byte *BaseTestVector() {
    return GetTestVector();
}

// Writes over a buffer in a way the compiler may not drop.
void Wipe(void *p, Byte value, std::size_t size) {
    volatile Byte *b = static_cast<volatile Byte *>(p);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = value;
}

} // namespace

const TCipherClassInfo TCipher::ClassInfo = {
    {"TCipher", &TProtection::ClassInfo}, &CreateBaseCipher, &NoContext, &BaseTestVector};

void RaiseCipherException(Integer errorCode, const AnsiString &message) {
    throw ECipherException(message, errorCode);
}

// The class record comes in as an argument because virtual calls made here do not reach the
// derived class yet, so CipherClass() would answer for TCipher.
TCipher::TCipher(TCipherClass cls, TProtection *protection) : TProtection(protection) {
    FHashClass = DefaultHashClass();
    cls->GetContext(FBufSize, FKeySize, FUserSize);
    FVector.assign(static_cast<std::size_t>(FBufSize), 0);
    FFeedback.assign(static_cast<std::size_t>(FBufSize), 0);
    FBuffer.assign(static_cast<std::size_t>(FBufSize), 0);
    // Rounds up to whole words: 129 bytes need (129 + 3) / 4 = 33 words, which is 132 bytes.
    FUser.assign(static_cast<std::size_t>((FUserSize + 3) / 4), 0);
    // Gives a new object the same wiped, unkeyed state that a later Protect gives.
    Protect();
}

TCipher::~TCipher() {
    // Must happen here, while the vectors still exist, so that key material is overwritten before
    // its memory is released. During destruction the call runs this class's version, not an
    // override.
    Protect();
}

TRef<TCipher> TCipher::Create(TCipherClass cls, const AnsiString &key, TProtection *protection) {
    TRef<TCipher> cipher = cls->Create(protection);
    if (cipher && !key.empty())
        cipher->InitKey(key, nullptr);
    // With an empty key text the cipher comes back unkeyed, and coding raises code 3 until Init or
    // InitKey is called. The reference is null if the class makes no objects.
    return cipher;
}

void TCipher::SetFlag(Integer index, bool value) {
    Cardinal bit = 1u << (index & 31);
    FFlags = value ? (FFlags | bit) : (FFlags & ~bit);
}

Integer TCipher::MaxKeySize(TCipherClass cls) {
    Integer bufSize, keySize, userSize;
    cls->GetContext(bufSize, keySize, userSize);
    return keySize;
}

// Makes the hash object on first use and keeps it. The pointer belongs to the cipher and should
// not be held across SetHashClass, which drops the object.
THash *TCipher::GetHash() {
    if (!FHash) {
        if (!FHashClass)
            FHashClass = DefaultHashClass();
        FHash = FHashClass->Create(nullptr);
    }
    return FHash.Get();
}

void TCipher::SetHashClass(THashClass value) {
    if (value == FHashClass)
        return;
    // Drops the object of the old class; the next GetHash makes one of the new class. A null value
    // selects the default class.
    FHash.Reset();
    FHashClass = value ? value : DefaultHashClass();
}

void TCipher::Protect() {
    SetFlag(0, false);
    SetFlag(1, false);
    const std::size_t userBytes = FUser.size() * 4;
    // Three passes over each buffer: 0xAA, its complement 0x55, then the final values below.
    for (Byte fill : {Byte(0xAA), Byte(0x55)}) {
        Wipe(FVector.data(), fill, FVector.size());
        Wipe(FFeedback.data(), fill, FFeedback.size());
        Wipe(FBuffer.data(), fill, FBuffer.size());
        Wipe(FUser.data(), fill, userBytes);
    }
    // This final value matters beyond wiping: with no initial vector given, InitEnd encrypts these
    // 0xFF bytes to get one. Changing the fill changes the ciphertext of every such cipher.
    Wipe(FVector.data(), 0xFF, FVector.size());
    Wipe(FFeedback.data(), 0xFF, FFeedback.size());
    Wipe(FBuffer.data(), 0x00, FBuffer.size());
    Wipe(FUser.data(), 0x00, userBytes);
}

void TCipher::InitBegin(Integer &size) {
    SetFlag(1, false);
    // Comes before the length check, so a refused key leaves the cipher wiped and unkeyed instead
    // of still holding the previous key.
    Protect();
    if (size < 0)
        size = 0;
    if (size > FKeySize) {
        if (CheckCipherKeySize) {
            RaiseCipherException(2, "Length from Encryptionkey is invalid.\r\nKeysize for " + ClassName() +
                                        " must be to 0-" + std::to_string(FKeySize) + " bytes");
        }
        // With a key size of 16, a 20-byte key is used as its first 16 bytes.
        size = FKeySize;
    }
}

void TCipher::Init(const void *, Integer size, const void *iVector) {
    InitBegin(size);
    InitEnd(iVector);
}

// A given vector must supply a full block. Without one the vector is the encryption of the 0xFF
// block left by Protect, so it depends on the key alone.
void TCipher::InitEnd(const void *iVector) {
    if (iVector)
        std::memmove(FVector.data(), iVector, FVector.size()); // may be the object's own vector
    else
        Encode(FVector.data());
    std::memcpy(FFeedback.data(), FVector.data(), FFeedback.size());
    // Set last, so a failure earlier in the setup leaves the cipher marked as unkeyed.
    SetFlag(1, true);
}

void TCipher::InitKey(const AnsiString &key, const void *iVector) {
    THash *hash = GetHash();
    hash->Init();
    hash->Calc(key.data(), static_cast<Integer>(key.size()));
    hash->Done();
    const Integer digestSize = hash->DigestKeySize();
    // A 32-byte digest with a 16-byte key size gives its first 16 bytes. As n cannot exceed the
    // key size, a text key does not trigger the length error in InitBegin.
    const Integer n = std::min(digestSize, FKeySize);
    // Points at the hash's own digest memory, which is written to below; hence the cast.
    Byte *digest = const_cast<Byte *>(hash->DigestKey());
    Init(digest, n, iVector);
    // The hash object must not keep the key: the digest is encrypted in place.
    EncodeBuffer(digest, digest, digestSize);
    // The encryption above moved the feedback register, so it has to return to the vector before
    // real data is coded.
    Done();
    // Comes after Init, whose wipe clears this flag. A key set directly through Init leaves it
    // clear.
    SetFlag(0, true);
}

void TCipher::Done() {
    // When the register has moved, its last value is saved in the work block before being reset;
    // an unmoved register leaves the work block as it is.
    if (std::memcmp(FVector.data(), FFeedback.data(), FVector.size()) != 0) {
        std::memcpy(FBuffer.data(), FFeedback.data(), FBuffer.size());
        std::memcpy(FFeedback.data(), FVector.data(), FFeedback.size());
    }
}

void TCipher::CheckInitialized() const {
    if (!GetFlag(1))
        RaiseCipherException(3, ClassName() + " is not initialized call Init() or InitKey() before.");
}

// Starts a run from the initial vector, with two exceptions: a wipe stirs the register with
// time-seeded random data, and a calculation continues from the register as it stands.
void TCipher::CodeInit(TPAction action) {
    CheckInitialized();
    if (action == paWipe)
        RndXORBuffer(RndTimeSeed(), FFeedback.data(), FBufSize);
    else if (action != paCalc)
        Done();
    TProtection::CodeInit(action);
}

// After paCalc the register is left alone, so that the calculated value can still be read from
// Feedback().
void TCipher::CodeDone(TPAction action) {
    TProtection::CodeDone(action);
    if (action == paWipe)
        RndXORBuffer(RndTimeSeed(), FFeedback.data(), FBufSize);
    else if (action != paCalc)
        Done();
}

// Decoding removes this cipher's layer before the base step, while the other actions run the base
// step first. The orders mirror each other, so decoding undoes what encoding did.
void TCipher::CodeBuf(void *buffer, Integer size, TPAction action) {
    if (action == paDecode) {
        if (Actions.Contains(paDecode))
            DecodeBuffer(buffer, buffer, size);
        TProtection::CodeBuf(buffer, size, action);
    } else {
        TProtection::CodeBuf(buffer, size, action);
        if (Actions.Contains(action))
            EncodeBuffer(buffer, buffer, size);
    }
}

// ---------------------------------------------------------------------------------------------------
// Modes. B = block size, F = feedback register, W = work block.

// A tail shorter than a block: output = input xor E(F); F := E(F) xor F.
void TCipher::CodeTail(const Byte *s, Byte *d, Integer size) {
    // Encode serves both directions because xor with E(F) undoes itself. With 8-byte blocks and a
    // 3-byte tail, 3 bytes are written, yet all 8 bytes of the register advance.
    Byte *w = FBuffer.data();
    Byte *f = FFeedback.data();
    std::memcpy(w, f, static_cast<std::size_t>(FBufSize));
    Encode(w);
    XORBuffers(s, w, size, d);
    XORBuffers(w, f, FBufSize, f);
}

// For each whole block C := E(P xor F), then F := C xor F. Source and dest may be the same, since
// P is not needed after the first xor.
void TCipher::EncodeCTS(const Byte *s, Byte *d, Integer size) {
    Byte *f = FFeedback.data();
    while (size >= FBufSize) {
        XORBuffers(s, f, FBufSize, d);
        Encode(d);
        XORBuffers(d, f, FBufSize, f);
        s += FBufSize;
        d += FBufSize;
        size -= FBufSize;
    }
    if (size > 0)
        CodeTail(s, d, size);
}

void TCipher::DecodeCTS(const Byte *s, Byte *d, Integer size) {
    Byte *f = FFeedback.data();
    Byte *w = FBuffer.data();
    while (size >= FBufSize) {
        if (s != d)
            std::memmove(d, s, static_cast<std::size_t>(FBufSize));
        // The next register value must be taken now, because the decryption overwrites C in place.
        XORBuffers(d, f, FBufSize, w); // T := C xor F
        Decode(d);
        XORBuffers(d, f, FBufSize, d);
        // Delayed until here because the line above still needs the old F to recover the
        // plaintext.
        std::memcpy(f, w, static_cast<std::size_t>(FBufSize));
        s += FBufSize;
        d += FBufSize;
        size -= FBufSize;
    }
    if (size > 0)
        CodeTail(s, d, size);
}

// For each whole block C := E(P xor F), then F := C. A short rest takes the same tail step as in
// CTS.
void TCipher::EncodeCBC(const Byte *s, Byte *d, Integer size) {
    Byte *f = FFeedback.data();
    while (size >= FBufSize) {
        XORBuffers(s, f, FBufSize, d);
        Encode(d);
        std::memcpy(f, d, static_cast<std::size_t>(FBufSize));
        s += FBufSize;
        d += FBufSize;
        size -= FBufSize;
    }
    if (size > 0)
        CodeTail(s, d, size);
}

void TCipher::DecodeCBC(const Byte *s, Byte *d, Integer size) {
    Byte *f = FFeedback.data();
    Byte *w = FBuffer.data();
    while (size >= FBufSize) {
        std::memcpy(w, s, static_cast<std::size_t>(FBufSize)); // keep C
        if (s != d)
            std::memmove(d, s, static_cast<std::size_t>(FBufSize));
        Decode(d);
        XORBuffers(d, f, FBufSize, d);
        std::memcpy(f, w, static_cast<std::size_t>(FBufSize));
        s += FBufSize;
        d += FBufSize;
        size -= FBufSize;
    }
    if (size > 0)
        CodeTail(s, d, size);
}

// CFB and OFB, one byte per cipher step; F shifts one byte towards its start each time.
void TCipher::CodeByteWise(const Byte *s, Byte *d, Integer size, bool decode) {
    Byte *f = FFeedback.data();
    Byte *w = FBuffer.data();
    const std::size_t shift = static_cast<std::size_t>(FBufSize - 1);
    for (Integer i = 0; i < size; ++i) {
        std::memcpy(w, f, static_cast<std::size_t>(FBufSize));
        // Both directions encrypt here: the key stream comes from E(F), so Decode is not used in
        // these modes.
        Encode(w);
        // Read before d[i] is written, so that in-place coding still feeds the original byte back.
        Byte in = s[i];
        // With 8-byte blocks, f[1..7] move to f[0..6] and f[7] is free for the new byte.
        std::memmove(f, f + 1, shift);
        Byte out = static_cast<Byte>(in ^ w[0]);
        if (Mode == cmOFB)
            f[shift] = w[0];
        else if (Mode == cmCFB)
            f[shift] = decode ? in : out;
        else // cmCFBMAC: no output
            f[shift] = out;
        if (Mode != cmCFBMAC)
            d[i] = out;
    }
}

void TCipher::CodeECB(const Byte *s, Byte *d, Integer size, bool decode) {
    // No register is involved, so equal plaintext blocks give equal ciphertext blocks.
    while (size >= FBufSize) {
        if (s != d)
            std::memmove(d, s, static_cast<std::size_t>(FBufSize));
        if (decode)
            Decode(d);
        else
            Encode(d);
        s += FBufSize;
        d += FBufSize;
        size -= FBufSize;
    }
    if (size > 0) {
        // The library's tail rule: the tail over the start of the work block, encrypted, written back.
        Byte *w = FBuffer.data();
        std::memcpy(w, s, static_cast<std::size_t>(size));
        Encode(w);
        std::memcpy(d, w, static_cast<std::size_t>(size));
    }
}

// CTSMAC and CBCMAC: only the feedback register advances.
void TCipher::CodeMAC(const Byte *s, Integer size) {
    Byte *f = FFeedback.data();
    Byte *w = FBuffer.data();
    while (size >= FBufSize) {
        // The sum goes to the work block, which leaves the source data unchanged.
        XORBuffers(s, f, FBufSize, w);
        Encode(w);
        // The same register rules as in the CTS and CBC encoders, so over whole blocks the
        // register ends as it would after encoding.
        if (Mode == cmCTSMAC)
            XORBuffers(w, f, FBufSize, f);
        else
            std::memcpy(f, w, static_cast<std::size_t>(FBufSize));
        s += FBufSize;
        size -= FBufSize;
    }
    if (size > 0) {
        std::memcpy(w, f, static_cast<std::size_t>(FBufSize));
        Encode(w);
        XORBuffers(w, f, FBufSize, f);
    }
}

void TCipher::EncodeBuffer(const void *source, void *dest, Integer dataSize) {
    // Checked before the length, so an unkeyed cipher raises code 3 even for empty data.
    CheckInitialized();
    if (dataSize <= 0)
        return;
    const Byte *s = static_cast<const Byte *>(source);
    Byte *d = static_cast<Byte *>(dest);
    switch (Mode) {
    case cmCTS:
        EncodeCTS(s, d, dataSize);
        break;
    case cmCBC:
        EncodeCBC(s, d, dataSize);
        break;
    case cmCFB:
    case cmOFB:
    case cmCFBMAC:
        CodeByteWise(s, d, dataSize, false);
        break;
    case cmECB:
        CodeECB(s, d, dataSize, false);
        break;
    // No dest is passed on, as these modes produce no data.
    case cmCTSMAC:
    case cmCBCMAC:
        CodeMAC(s, dataSize);
        break;
    }
}

void TCipher::DecodeBuffer(const void *source, void *dest, Integer dataSize) {
    CheckInitialized();
    if (dataSize <= 0)
        return;
    const Byte *s = static_cast<const Byte *>(source);
    Byte *d = static_cast<Byte *>(dest);
    switch (Mode) {
    case cmCTS:
        DecodeCTS(s, d, dataSize);
        break;
    case cmCBC:
        DecodeCBC(s, d, dataSize);
        break;
    case cmCFB:
    case cmOFB:
    // Direction makes no difference here: the routine feeds back the xor result either way, so
    // encoding and decoding calls leave the same register.
    case cmCFBMAC:
        CodeByteWise(s, d, dataSize, true);
        break;
    case cmECB:
        CodeECB(s, d, dataSize, true);
        break;
    case cmCTSMAC:
    case cmCBCMAC:
        CodeMAC(s, dataSize);
        break;
    }
}

// Encrypts 32 bytes with the class name as key and compares them with the class's vector, then
// decrypts them in place and compares with the input. A wrong result gives false, while an
// exception is passed on.
bool TCipher::SelfTest(TCipherClass cls) {
    bool result = InitTestIsOk;
    const bool savedCheck = CheckCipherKeySize;
    Byte buffer[64] = {};
    try {
        TRef<TCipher> cipher = cls->Create(nullptr);
        // The class name may be longer than the key size and must then be cut, not refused. The
        // switch is global, so both ways out restore the caller's setting.
        CheckCipherKeySize = false;
        cipher->Mode = cmCTS;
        const char *name = cls->ClassName;
        cipher->Init(name, static_cast<Integer>(std::strlen(name)), nullptr);
        cipher->EncodeBuffer(GetTestVector(), buffer, 32);
        result = result && std::memcmp(buffer, cls->TestVector(), 32) == 0;
        // Decryption has to start from the same register value as the encryption did.
        cipher->Done();
        cipher->DecodeBuffer(buffer, buffer, 32);
        result = result && std::memcmp(buffer, GetTestVector(), 32) == 0;
    } catch (...) {
        CheckCipherKeySize = savedCheck;
        Wipe(buffer, 0, sizeof(buffer));
        throw;
    }
    CheckCipherKeySize = savedCheck;
    Wipe(buffer, 0, sizeof(buffer));
    return result;
}
