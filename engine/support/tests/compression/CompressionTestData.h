// Inputs shared by the compression tests: text that compresses well and random bytes that do not.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "Rtltypes.h"

// Builds byte buffers of an exact size that are the same on every run, because both generators
// start from a fixed seed.
inline std::vector<Byte> TextSample(std::size_t size) {
    static const char *const words[] = {"budget ", "order ", "treasury ", "transfer ", "amount ", "payer ",
                                        "form ",   "1250 ",  "2014. ",    "HUF ",      "note\n",  "bank "};
    std::mt19937 random(7);
    std::vector<Byte> text;
    text.reserve(size);
    while (text.size() < size) {
        // The 12 must match the number of entries in words.
        const char *word = words[random() % 12];
        // Checking the size for each character may cut the last word short, which keeps the length
        // exact.
        for (const char *p = word; *p != 0 && text.size() < size; p++)
            text.push_back(static_cast<Byte>(*p));
    }
    return text;
}

inline std::vector<Byte> RandomBytes(std::size_t size, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::vector<Byte> bytes(size);
    for (Byte &b : bytes)
        b = static_cast<Byte>(random());
    return bytes;
}
