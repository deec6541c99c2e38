// The seven integer kinds of the seeded SQL comparisons: their column types, base types, ranges and
// parameter setters, and values near the edges of every kind, where a wrap into another kind would
// change an answer.
#pragma once

#include <cstdint>
#include <vector>

#include "Mrvlexer.h"

struct TIntegerKind {
    const char *Name; // the column type
    TMRVBaseFieldType Base;
    Int64 Low, High; // LARGEINT's stay clear of its edges, which SQLite's arithmetic turns into reals
    void (*Set)(TMRVSQLParam &, Int64);
};

inline const std::vector<TIntegerKind> IntegerKinds = {
    {"SHORTINT", bftSignedInt8, -128, 127,
     [](TMRVSQLParam &p, Int64 v) { p.SetDataAsSignedInt8(static_cast<Shortint>(v)); }},
    {"SMALLINT", bftSignedInt16, -32768, 32767,
     [](TMRVSQLParam &p, Int64 v) { p.SetDataAsSignedInt16(static_cast<Smallint>(v)); }},
    {"INTEGER", bftSignedInt32, INT32_MIN, INT32_MAX,
     [](TMRVSQLParam &p, Int64 v) { p.SetDataAsSignedInt32(static_cast<Integer>(v)); }},
    {"LARGEINT", bftSignedInt64, -9000000000000000000, 9000000000000000000,
     [](TMRVSQLParam &p, Int64 v) { p.SetDataAsSignedInt64(v); }},
    {"BYTE", bftUnsignedInt8, 0, 255,
     [](TMRVSQLParam &p, Int64 v) { p.SetDataAsUnsignedInt8(static_cast<Byte>(v)); }},
    {"WORD", bftUnsignedInt16, 0, 65535,
     [](TMRVSQLParam &p, Int64 v) { p.SetDataAsUnsignedInt16(static_cast<Word>(v)); }},
    {"TOLVANOR", bftUnsignedInt32, 0, UINT32_MAX,
     [](TMRVSQLParam &p, Int64 v) { p.SetDataAsUnsignedInt32(static_cast<Cardinal>(v)); }},
};

// A value of the kind: mostly one near an edge of some integer kind, where wraps show. TGenerator gives
// Chance(percent), Pick(items) and Number(below).
template <class TGenerator> Int64 EdgeValue(TGenerator &g, const TIntegerKind &kind) {
    static const std::vector<Int64> edges = {
        0,     1,          -1,         2,           5,           127,          128,          -128,
        -129,  255,        256,        32767,       32768,       -32768,       -32769,       65535,
        65536, 2147483647, 2147483648, -2147483648, -2147483649, 4294967295LL, 4294967296LL, -4294967295LL};
    for (;;) {
        const Int64 v = g.Chance(80) ? g.Pick(edges) : g.Number(600) - 300;
        if (v >= kind.Low && v <= kind.High)
            return v;
    }
}
