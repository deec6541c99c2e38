// The platform's edit-mask notation and the content of a masked edit, free of any widget.
// Mask "body;save;blank": '0' digit, '9' digit or blank, '#' digit, sign or blank, 'L' letter,
// 'l' letter or blank, 'A' letter or digit, 'a' letter, digit or blank, 'C' any character, 'c' any
// or blank, '\' makes the next character a literal, every other character is a literal; a leading
// '!' right-aligns: unfilled places read as leading blanks. save 1 keeps literals in Text, 0 drops
// them; blank is the character shown for an unfilled place (default '_').
#pragma once

#include <vector>

#include "Rtltypes.h"

class TEditMask {
public:
    enum TCellKind : Byte {
        ckLiteral,
        ckDigit,
        ckDigitOpt,
        ckDigitSign,
        ckLetter,
        ckLetterOpt,
        ckAlnum,
        ckAlnumOpt,
        ckAny,
        ckAnyOpt
    };
    struct TCell {
        TCellKind Kind;
        char Literal; // for ckLiteral
    };

    TEditMask() = default;
    explicit TEditMask(const AnsiString &mask);

    bool Empty() const { return FCells.empty(); }
    const std::vector<TCell> &Cells() const { return FCells; }
    size_t Width() const { return FCells.size(); }
    bool SaveLiterals() const { return FSaveLiterals; }
    bool Reverse() const { return FReverse; }
    char Blank() const { return FBlank; }
    bool IsLiteral(size_t cell) const { return FCells[cell].Kind == ckLiteral; }
    // Whether the character may fill the data cell (a blank fills an optional cell).
    bool Accepts(size_t cell, char c) const;

private:
    std::vector<TCell> FCells;
    bool FSaveLiterals = true;
    bool FReverse = false;
    char FBlank = '_';
};

// What a masked edit holds: per data cell a character or nothing; literals are fixed.
class TMaskContent {
public:
    TMaskContent() = default;
    explicit TMaskContent(TEditMask mask);

    const TEditMask &Mask() const { return FMask; }
    // Full width: literals (when kept), characters, and a blank for each unfilled cell; with '!' the
    // unfilled cells come first.
    AnsiString Text() const;
    // Lays a value through the mask: left to right, or from the right with '!'. A literal of the
    // value is taken where the mask has that literal; characters are placed without checking. A
    // value with nothing but blanks in the places leaves every place unfilled (it reads the same).
    void SetText(const AnsiString &value);
    // What the control shows: every cell, unfilled ones as the blank character.
    AnsiString EditText() const;
    void Clear();

    // Typing c with the cursor before cell `cursor`: returns the new cursor, or -1 when refused.
    int Type(size_t cursor, char c);
    // Puts c into the data cell unchecked; returns the cursor after it.
    int Place(size_t cell, char c);
    bool Filled(size_t cell) const { return FValues[cell] >= 0; }
    char At(size_t cell) const { return static_cast<char>(FValues[cell]); }
    // Empties the data cells in [from, to).
    void ClearRange(size_t from, size_t to);
    // Backspace: empties the data cell before the cursor; returns the new cursor.
    size_t Backspace(size_t cursor);
    // The first data cell at or after pos (Width() when none); the last before pos (-1 when none).
    size_t NextDataCell(size_t pos) const;
    long PrevDataCell(size_t pos) const;

private:
    TEditMask FMask;
    std::vector<int> FValues; // per cell: the character as unsigned byte, or -1 when unfilled
};
