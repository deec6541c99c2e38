// Basic types of the run-time layer: the integer widths, text types and date-time scale that the
// engine and the windows share. Text is Windows-1250 bytes (AnsiString) or UTF-16 (WideString).
#pragma once

#include <cstdint>
#include <string>

using AnsiString = std::string;     // Windows-1250 bytes; lengths count bytes
using WideString = std::u16string;  // UTF-16 code units

using Byte = std::uint8_t;
using Shortint = std::int8_t;
using Smallint = std::int16_t;
using Word = std::uint16_t;
using Integer = std::int32_t;
using Cardinal = std::uint32_t;
using LongWord = std::uint32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;
