// The amount boxes of the document windows: what may be typed and pasted into them. A comma is the
// decimal point, as a Hungarian user writes it (a point is taken too), and the box keeps the amount
// with a point. An amount is digits with at most one decimal point and at most two decimals; a blank
// or any other character inside it is refused. A pasted amount follows the same rules once the
// spaces between its groups of three digits are dropped ("1 234 567,89", as documents write it):
// when it is no amount or does not fit the box it is refused whole with a message, never cut; so is
// one with a character the code page lacks (a minus sign, a thin space), never read without it.
#pragma once

#include <cstddef>

#include "Rtltypes.h"

class TMaskEdit;
class TMemo;

struct TAmountLimits {
    std::size_t Width;         // characters the box holds, the point included
    std::size_t IntegerDigits; // digits before the point
};

// A whole amount as the user gives it (blanks and line breaks around it ignored): true, with the
// amount in the box's form ("1234,5" gives "1234.5"), when it is one and fits the limits. A text of
// blanks only is the empty amount.
bool ReadAmount(const AnsiString &text, const TAmountLimits &limits, AnsiString &amount);
// What an amount box may hold while it is typed into: leading blanks, then digits with at most one
// point and at most two decimals.
bool IsAmountInProgress(const AnsiString &text);
// An amount's value in hundredths (blanks around it ignored); false when the text is no amount or has
// more than 16 digits before its point (more would not fit 64 bits once added up).
bool AmountHundredths(const AnsiString &text, Int64 &value);
// Hundredths as a total is written: whole amounts as plain digits, others with two decimals.
AnsiString HundredthsText(Int64 value);
// An amount box's text when it is left: every blank removed, a trailing point dropped.
AnsiString LeftAmountText(const AnsiString &text);

// The rules on a right-aligned masked amount box of digit places (its width is the mask's): a typed
// comma becomes the point, a typed character that would leave no amount is refused with the box's
// refusal mark, and a paste (or a drop) is read whole, its digit groups joined.
void AttachAmountEntry(TMaskEdit *box);
// A paste (or a drop) into a memo amount box is read whole by the limits, its digit groups joined;
// refusedMessage says why one is refused.
void AttachAmountPaste(TMemo *box, const TAmountLimits &limits, const AnsiString &refusedMessage);
