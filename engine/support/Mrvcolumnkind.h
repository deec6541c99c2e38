// The kind of a result column that shows the values of two others (a set operation's column, CASE,
// COALESCE): one that holds every value of both, or none.
#pragma once

#include "Mrvtypes.h"

// The kind and size of a column that holds every value of a column of kind left (size leftSize) and of
// one of kind right (size rightSize); false when no kind does. Two integer kinds give the left one
// when it holds the right one, else the narrowest that holds both; an integer and a floating kind the
// floating kind whose mantissa holds the integer (SINGLE to 16 bits, FLOAT to 32, EXTENDED beyond);
// CURRENCY keeps 32-bit integers and goes into FLOAT beside a floating kind (EXTENDED beside LARGEINT);
// BOOLEAN takes the number beside it (FLOAT beside CURRENCY); DATE, TIME and DATETIME meet in DATETIME;
// two texts in the wider text of the longer size, a text and a number, BOOLEAN, date or GUID in the
// text, long enough for the value's text, a text and a memo in the memo; binary kinds and memos only
// with each other (bytes in VARBYTES, anything else in a BLOB). An unknown kind (a NULL) takes the other
// one. Autoincrement kinds count as their plain kinds.
bool GetColumnKindHoldingBoth(TMRVAdvancedFieldType left, Integer leftSize, TMRVAdvancedFieldType right,
                              Integer rightSize, TMRVAdvancedFieldType &kind, Integer &size);

// An autoincrement kind's plain counterpart (a result column computes nothing); any other kind itself.
TMRVAdvancedFieldType PlainFieldType(TMRVAdvancedFieldType type);

// The characters the text of any value of the kind takes (a number with its sign, a date with its
// time); -1 for a kind whose values have no text of bounded length.
Integer TextWidthOfKind(TMRVAdvancedFieldType kind);

class TMRVVariant;

// Converts a value into the kind of such a column, so that it goes back into its own kind unchanged:
// a number, date or time goes into a text with the digits and milliseconds it needs (a FLOAT
// 0.30000000000000004 stays that, not 0.3), a TIME into a DATETIME on 30 December 1899 (the day a
// date-time without a date has), a text beside a memo stays the text the memo's values are, and a
// memo into a BLOB is its bytes without a terminator, and a byte string into a VARBYTES or a BLOB its
// bytes. Any other pair converts as a cast does.
void CastToColumnKind(TMRVVariant &value, TMRVBaseFieldType kind);

// A CURRENCY amount's text: as a currency shows it when that reads back to the stored double, else
// with the digits the double needs (0.00005 is 5E-5, not 0,0001). Every conversion into a text uses it.
AnsiString ExactCurrencyText(double amount);
