// Text at the edge between the program (Windows-1250 AnsiString) and Qt (Unicode QString).
// A character the code page lacks cannot enter the program: input filters ask IsAnsiChar first.
#pragma once

#include <QString>

#include "Rtltypes.h"

QString ToQString(const AnsiString &text);
// Characters outside Windows-1250 become '?'; input paths refuse them before they get here.
AnsiString FromQString(const QString &text);
// True when the code page has the character.
bool IsAnsiChar(QChar ch);
// True when the code page has every character of the text.
bool IsAnsiText(const QString &text);
// The Windows-1250 byte of a character, or -1.
int AnsiCharOf(QChar ch);
// Keeps only the characters the code page has (for pasted text).
QString KeepAnsiChars(const QString &text);
// True for a character that parts words and that the code page lacks (a thin or narrow no-break
// space, a line or paragraph separator): a text box takes it as a blank, typed or pasted.
bool IsWordBreakTheCodePageLacks(QChar ch);
