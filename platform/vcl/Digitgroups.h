// Numbers written with their digits in groups of three ("1 234 567,89"), as documents, statements and
// spreadsheets show amounts: a box that takes amounts joins the groups of a pasted number.
#pragma once

#include <QString>

// The text with the blanks, no-break spaces and narrow no-break spaces dropped that stand between
// the digit groups of a grouped number: a first group of one to three digits, then groups of
// exactly three, each after one such space. Any other space stays, so a text that is not one
// grouped number ("12 34", "1234 567", "2 db") keeps its spaces.
QString WithoutDigitGroupSpaces(const QString &text);
