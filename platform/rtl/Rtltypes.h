// Basic types of the run-time layer: the integer widths, text types and date-time scale that the
// engine and the windows share. Text is Windows-1250 bytes (AnsiString) or UTF-16 (WideString).
#pragma once

#include <compare>
#include <cstdint>
#include <string>

using AnsiString = std::string;    // Windows-1250 bytes; lengths count bytes
using WideString = std::u16string; // UTF-16 code units

using Byte = std::uint8_t;
using Shortint = std::int8_t;
using Smallint = std::int16_t;
using Word = std::uint16_t;
using Integer = std::int32_t;
using Cardinal = std::uint32_t;
using LongWord = std::uint32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;

using Boolean = bool;
using Char = char;
using Single = float;
using Double = double;
using Extended = long double; // x87 80-bit on x86-64; see Extended80.h for the 10-byte form

inline constexpr Integer MaxInt = 2147483647;
inline constexpr Integer MinInt = -2147483647 - 1;

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

// Fixed-point money: the value times 10000 in a signed 64-bit integer (four decimals).
struct Currency {
    Int64 Value = 0; // the amount x 10000

    static constexpr Currency FromScaled(Int64 scaled) { return Currency{scaled}; }
    constexpr double ToDouble() const { return static_cast<double>(Value) / 10000.0; }
    friend constexpr bool operator==(Currency a, Currency b) { return a.Value == b.Value; }
    friend constexpr auto operator<=>(Currency a, Currency b) { return a.Value <=> b.Value; }
};

// The common base of objects kept in lists by pointer (string-list objects, list items).
class TObject {
public:
    virtual ~TObject() = default;
};
