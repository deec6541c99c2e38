// Per-character Windows-1250 mapping through the run-time layer's code-page table.
#include "Vcltext.h"

#include "Cp1250.h"

// Text crosses between single-byte strings and Qt's UTF-16 one unit at a time, so both conversions
// keep length and positions. AnsiCharOf decides what the code page can hold, with a negative
// result for no byte, and the checks, the filter and FromQString rest on it.
QString ToQString(const AnsiString &text) {
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (char c : text)
        out.append(QChar(rtl_cp1250::ByteToUnicode(static_cast<unsigned char>(c))));
    return out;
}

int AnsiCharOf(QChar ch) {
    if (ch.isSurrogate())
        return -1;
    return rtl_cp1250::UnicodeToByte(static_cast<char32_t>(ch.unicode()));
}

bool IsAnsiChar(QChar ch) {
    return AnsiCharOf(ch) >= 0;
}

bool IsAnsiText(const QString &text) {
    for (QChar ch : text)
        if (!IsAnsiChar(ch))
            return false;
    return true;
}

AnsiString FromQString(const QString &text) {
    AnsiString out;
    out.reserve(static_cast<size_t>(text.size()));
    for (QChar ch : text) {
        int b = AnsiCharOf(ch);
        // A surrogate pair becomes two question marks, one per half; KeepAnsiChars drops both
        // instead.
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

// True for a thin space (U+2009), false for the no-break space, which Windows-1250 has.
bool IsWordBreakTheCodePageLacks(QChar ch) {
    const QChar::Category category = ch.category();
    return (category == QChar::Separator_Space || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph) &&
           !IsAnsiChar(ch);
}

QString KeepAnsiChars(const QString &text) {
    QString out;
    for (QChar ch : text)
        if (IsAnsiChar(ch))
            out.append(ch);
    return out;
}
