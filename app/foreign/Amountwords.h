// The amount of a foreign-currency order: the rules of its typing box (digits, one point, at most
// 16 digits without the point and 2 after it) and the amount spelled out in upper-case Hungarian
// words with the decimals as a fraction of 100. The word forms ("kettő", "tízen", "husz") are the
// printed form's own and are kept as they stand.
#pragma once

#include <cstddef>

#include "Rtltypes.h"

// Lower-case words of one to three digits ("120" -> "százhusz"); "000" gives an empty text.
AnsiString DigitGroupToWords(const AnsiString &group);
// Upper-case words of a text of at most 18 digits (blanks around it are ignored): up to 2000 the
// groups are written together, above it every non-empty group is followed by one blank. Raises
// EConvertError for any other text.
AnsiString AmountToWords(const AnsiString &digits);

// Leaving the amount box: the box's new text and the words with their " NN/100" fraction. False,
// with both outputs untouched, for a text that is not digits with at most one point and two
// decimals, or whose integer part has more than 18 digits (only a text set by the program can be such:
// a paste is read whole by the box's rules).
bool AmountExitTexts(const AnsiString &fieldText, AnsiString &fieldAfter, AnsiString &words);

// What the amount box holds: 19 characters, 18 digits before the point.
inline constexpr std::size_t ForeignAmountWidth = 19;
inline constexpr std::size_t ForeignAmountDigits = 18;
// Why a text is refused as the order's amount.
AnsiString ForeignAmountRefused();

// The box's text with every CR LF pair removed.
AnsiString AmountFieldText(const AnsiString &text);
// Whether a typed character is let into the box whose text before the key was `before`.
bool AmountKeyAccepted(const AnsiString &before, char key);
// After a key: the text the box must show (`before` again when the key left more than two
// decimals, else `after`).
AnsiString AmountAfterKey(const AnsiString &before, const AnsiString &after);
