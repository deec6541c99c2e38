// Page encryption: each algorithm value names a cipher class and a hash class; the key is the hash of
// the password cut to the key size, the initial vector the all-0xFF block, the mode cmCTS, and every
// call starts a fresh stream. Keyed ciphers are cached per thread and (password, algorithm).
#include "Mrvsecurity.h"

#include <list>

#include "Mrvcipher.h"

const char *const CryptoAlgorithmNames[CryptoAlgorithmCount] = {"Rijndael_128", "Rijndael_256", "DES_Single",
                                                                "DES_Triple",   "Blowfish",     "Twofish_128",
                                                                "Twofish_256",  "Square"};

namespace {

struct TCryptoPairing {
    TCipherClass Cipher;
    THashClass Hash;
};

const TCryptoPairing &Pairing(TMRVCryptoAlgorithm algorithm) {
    static const TCryptoPairing pairings[CryptoAlgorithmCount] = {
        {&TCipher_Rijndael::ClassInfo, &THash_RipeMD128::ClassInfo},
        {&TCipher_Rijndael::ClassInfo, &THash_RipeMD256::ClassInfo},
        {&TCipher_1DES::ClassInfo, &THash_RipeMD128::ClassInfo},
        {&TCipher_3TDES::ClassInfo, &THash_RipeMD128::ClassInfo},
        {&TCipher_Blowfish::ClassInfo, &THash_RipeMD256::ClassInfo},
        {&TCipher_Twofish::ClassInfo, &THash_RipeMD128::ClassInfo},
        {&TCipher_Twofish::ClassInfo, &THash_RipeMD256::ClassInfo},
        {&TCipher_Square::ClassInfo, &THash_RipeMD128::ClassInfo},
    };
    return pairings[algorithm];
}

// A cipher keyed for one (password, algorithm). Done() before each use returns its feedback to the
// initial vector, which gives the same output as a fresh object keyed the same way.
struct TKeyedCipher {
    TMRVCryptoAlgorithm Algorithm;
    AnsiString Password;
    TRef<TCipher> Cipher;

    TKeyedCipher(TMRVCryptoAlgorithm algorithm, const AnsiString &password, TRef<TCipher> cipher)
        : Algorithm(algorithm), Password(password), Cipher(std::move(cipher)) {}
    TKeyedCipher(const TKeyedCipher &) = delete;
    TKeyedCipher &operator=(const TKeyedCipher &) = delete;
    ~TKeyedCipher() { SecureZero(Password.data(), Password.size()); }
};

// Most recently used first. Per thread, so that no lock is needed and no cipher is shared.
const std::size_t KeyCacheSize = 4;

TCipher &KeyedCipher(TMRVCryptoAlgorithm algorithm, const AnsiString &password) {
    thread_local std::list<TKeyedCipher> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->Algorithm == algorithm && it->Password == password) {
            cache.splice(cache.begin(), cache, it);
            return *cache.front().Cipher;
        }
    const TCryptoPairing &pairing = Pairing(algorithm);
    TRef<TCipher> cipher = TCipher::Create(pairing.Cipher, AnsiString());
    cipher->SetHashClass(pairing.Hash);
    cipher->InitKey(password, cipher->Vector()); // own vector: the initial vector stays FF..FF
    cache.emplace_front(algorithm, password, std::move(cipher));
    if (cache.size() > KeyCacheSize)
        cache.pop_back();
    return *cache.front().Cipher;
}

bool CodePage(TMRVCryptoAlgorithm algorithm, void *buffer, Integer size, const AnsiString &password,
              bool encode) {
    if (!IsValidCryptoAlgorithm(algorithm) || (!buffer && size > 0))
        return false;
    try {
        TCipher &cipher = KeyedCipher(algorithm, password);
        cipher.Done();
        if (encode)
            cipher.EncodeBuffer(buffer, buffer, size);
        else
            cipher.DecodeBuffer(buffer, buffer, size);
        cipher.Done();
        return true;
    } catch (const std::exception &) {
        return false; // Exception and allocation failures alike
    }
}

} // namespace

bool MRVInternalEncryptBuffer(TMRVCryptoAlgorithm cryptoAlgorithm, void *buffer, Integer size,
                              const AnsiString &password) {
    return CodePage(cryptoAlgorithm, buffer, size, password, true);
}

bool MRVInternalDecryptBuffer(TMRVCryptoAlgorithm cryptoAlgorithm, void *buffer, Integer size,
                              const AnsiString &password) {
    return CodePage(cryptoAlgorithm, buffer, size, password, false);
}
