// TFont and its Qt face. Sizes follow the platform's rule: height = Size x PixelsPerInch / 72,
// rounded half away from zero as MulDiv does.
#include "Graphics.h"

#include <QFont>

#include "Vcltext.h"

namespace {

Integer MulDiv(Integer a, Integer b, Integer c) {
    if (c == 0)
        return -1;
    long long p = static_cast<long long>(a) * b;
    long long half = (c > 0 ? c : -c) / 2;
    long long q = (p >= 0) == (c > 0) ? (p + (p >= 0 ? half : -half)) / c : (p + (p >= 0 ? half : -half)) / c;
    return static_cast<Integer>(q);
}

} // namespace

void TFont::SetName(const AnsiString &name) {
    if (name == FName)
        return;
    FName = name;
    Changed();
}

void TFont::SetSize(Integer points) {
    if (points == FSize)
        return;
    FSize = points;
    Changed();
}

// The platform keeps a negative height: the character height without internal leading.
Integer TFont::Height() const {
    return -MulDiv(FSize, FPixelsPerInch, 72);
}

void TFont::SetHeight(Integer height) {
    SetSize(-MulDiv(height, 72, FPixelsPerInch));
}

void TFont::SetStyle(TFontStyles style) {
    if (style == FStyle)
        return;
    FStyle = style;
    Changed();
}

void TFont::SetColor(TColor color) {
    if (color == FColor)
        return;
    FColor = color;
    Changed();
}

void TFont::Assign(const TFont &other) {
    FName = other.FName;
    FSize = other.FSize;
    FStyle = other.FStyle;
    FColor = other.FColor;
    Changed();
}

void TFont::Changed() {
    if (OnChange)
        OnChange();
}

QString QtFontFamily(const AnsiString &name) {
    // Liberation Sans has Arial's advance widths, so text widths measured here match the forms.
    if (name == "Arial")
        return QStringLiteral("Liberation Sans");
    if (name == "MS Sans Serif" || name == "Tahoma")
        return QStringLiteral("DejaVu Sans");
    return ToQString(name);
}

QFont QtFontOf(const TFont &font, int pixelHeight) {
    QFont q(QtFontFamily(font.Name()));
    if (pixelHeight > 0)
        q.setPixelSize(pixelHeight);
    else if (font.Size() > 0)
        q.setPointSize(font.Size());
    q.setBold(font.Style().Contains(fsBold));
    q.setItalic(font.Style().Contains(fsItalic));
    q.setUnderline(font.Style().Contains(fsUnderline));
    q.setStrikeOut(font.Style().Contains(fsStrikeOut));
    // Widths must not depend on the device's hinting: design metrics at every size.
    q.setHintingPreference(QFont::PreferNoHinting);
    return q;
}
