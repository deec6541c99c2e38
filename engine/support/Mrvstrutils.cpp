// The 8-bit case maps (the run-time layer's constant Windows-1250 tables) and the collation ranks.
#include "Mrvstrutils.h"

#include <string_view>

#include "Collation.h"
#include "Rtlcase.h"

// Case changes are one table lookup per byte, done in place by ChangeCaseCustom with the map its
// callers pass, while the collation ranks are computed separately by comparing every byte with
// every other.
const std::array<Byte, 256> &ToUpperChars = rtl_case::AnsiUpperMap;
const std::array<Byte, 256> &ToLowerChars = rtl_case::AnsiLowerMap;

const std::array<Byte, 256> &OrderedChars() {
    // The static is filled once, on the first call, at the cost of 65,536 comparisons.
    static const std::array<Byte, 256> ranks = [] {
        std::array<Byte, 256> r{};
        for (int c = 0; c < 256; ++c) {
            const char cc = static_cast<char>(c);
            int rank = 0;
            for (int k = 0; k < 256; ++k) {
                const char kk = static_cast<char>(k);
                if (CollateCompare(std::string_view(&cc, 1), std::string_view(&kk, 1), false) > 0)
                    ++rank;
            }
            r[static_cast<std::size_t>(c)] = static_cast<Byte>(rank > 255 ? 255 : rank);
        }
        return r;
    }();
    return ranks;
}

char *ChangeCaseCustom(char *text, const Byte *map) {
    if (!text || !map)
        return nullptr;
    // The cast to Byte keeps characters from 128 up as indexes 128 to 255 where char is signed;
    // the map needs 256 entries.
    for (; *text; ++text)
        *text = static_cast<char>(map[static_cast<Byte>(*text)]);
    return text;
}

char *ToUpperCase(char *text) {
    return ChangeCaseCustom(text, ToUpperChars.data());
}
char *ToLowerCase(char *text) {
    return ChangeCaseCustom(text, ToLowerChars.data());
}
