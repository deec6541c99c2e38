// TBitBtn over QToolButton, which can put its icon above the text.
#include "Buttons.h"

#include <QBitmap>
#include <QPixmap>
#include <QToolButton>

#include "Bitmap.h"

// The base class is handed a QToolButton here; the unchecked casts in SetGlyph and SetLayout
// depend on it.
TBitBtn::TBitBtn(TWinControl *parent, const AnsiString &caption) : TButton(parent, caption, new QToolButton) {
    SetLayout(blGlyphLeft);
}

void TBitBtn::SetGlyph(const TBitmap &glyph) {
    auto *button = static_cast<QToolButton *>(Widget());
    if (glyph.Empty()) {
        button->setIcon(QIcon());
        return;
    }
    QImage image = glyph.Image().convertToFormat(QImage::Format_ARGB32);
    QPixmap pixmap = QPixmap::fromImage(image);
    // The mask matches the corner colour exactly, so a pixel of a nearly equal shade stays
    // visible.
    pixmap.setMask(
        QBitmap::fromImage(image.createMaskFromColor(image.pixel(0, image.height() - 1), Qt::MaskInColor)));
    button->setIcon(QIcon(pixmap));
    // Without this Qt would fit the glyph into the button's default icon size.
    button->setIconSize(pixmap.size());
}

void TBitBtn::SetLayout(TButtonLayout layout) {
    auto *button = static_cast<QToolButton *>(Widget());
    // blGlyphRight lays out like blGlyphLeft, and blGlyphBottom like blGlyphTop.
    button->setToolButtonStyle(layout == blGlyphTop || layout == blGlyphBottom
                                   ? Qt::ToolButtonTextUnderIcon
                                   : Qt::ToolButtonTextBesideIcon);
}
