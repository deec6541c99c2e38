#include "Digitgroups.h"

#include <QRegularExpression>

namespace {

// The three spaces that group digits. The narrow no-break space has no place in the code page, so
// it goes here, between groups, before the paste is judged; anywhere else it makes the paste refused.
const QString GroupSpace = QStringLiteral("[ \\x{00A0}\\x{202F}]");

} // namespace

QString WithoutDigitGroupSpaces(const QString &text) {
    // Not inside a longer run of digits or groups, nor among the decimals after a decimal sign.
    static const QRegularExpression grouped(QStringLiteral("(?<![0-9.,])(?<![0-9]%1)[0-9]{1,3}(?:%1[0-9]{3})+"
                                                           "(?![0-9])(?!%1[0-9])")
                                                .arg(GroupSpace));
    static const QRegularExpression space(GroupSpace);
    QString result;
    qsizetype done = 0;
    for (auto it = grouped.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        result += text.mid(done, match.capturedStart() - done);
        result += match.captured().remove(space);
        done = match.capturedEnd();
    }
    return result + text.mid(done);
}
