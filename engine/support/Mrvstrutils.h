// The 8-bit case maps and collation ranks of the Windows-1250 code page, built once at start-up.
// The wide case maps and comparisons are the run-time layer's (WideUpperCase, WideLowerCase,
// CompareStringW); there is no optional Unicode library to load on this platform.
#pragma once

#include <array>

#include "Rtltypes.h"

// Entry c is the upper-case / lower-case form of byte c.
extern const std::array<Byte, 256> &ToUpperChars;
extern const std::array<Byte, 256> &ToLowerChars;
// Entry c is the rank of byte c in the collation (the number of bytes that sort before it); built
// on first use, since nothing in the engine reads it.
const std::array<Byte, 256> &OrderedChars();

// In place up to the terminator; each returns the position of the terminator. A nil text or map
// does nothing (and returns nil).
char *ToUpperCase(char *text);
char *ToLowerCase(char *text);
char *ChangeCaseCustom(char *text, const Byte *map);
