// The engine's choice of cipher and hash for an encrypted database, and the page-encryption dispatch
// that turns a password and that choice into the in-place encryption of one page buffer.
#pragma once

#include "Rtltypes.h"

// Stored in byte 2 of the crypto header and byte 20 of every encrypted page.
enum TMRVCryptoAlgorithm : Byte {
    craRijndael_128 = 0,
    craRijndael_256 = 1,
    craDES_Single = 2,
    craDES_Triple = 3,
    craBlowfish = 4,
    craTwofish_128 = 5,
    craTwofish_256 = 6,
    craSquare = 7
};

inline constexpr int CryptoAlgorithmCount = 8;

extern const char *const CryptoAlgorithmNames[CryptoAlgorithmCount];

// A database password with the algorithm its pages are encrypted with.
struct TMRVPassword {
    AnsiString Password;
    TMRVCryptoAlgorithm CryptoAlgorithm = craRijndael_128;
};

// True for the eight algorithm values a file may name.
inline bool IsValidCryptoAlgorithm(TMRVCryptoAlgorithm value) {
    return value < CryptoAlgorithmCount;
}

// Encrypt or decrypt size bytes in place (the output has the input's length). Never raise: a failure
// of the cipher library answers false; an algorithm value above 7, or a missing buffer, answers false
// and leaves the buffer unchanged (a page is never stored in the clear by mistake).
bool MRVInternalEncryptBuffer(TMRVCryptoAlgorithm cryptoAlgorithm, void *buffer, Integer size,
                              const AnsiString &password);
bool MRVInternalDecryptBuffer(TMRVCryptoAlgorithm cryptoAlgorithm, void *buffer, Integer size,
                              const AnsiString &password);
