// The picture button: a push button with a glyph beside or above its caption.
#pragma once

#include "Stdctrls.h"

class TBitmap;

enum TButtonLayout : Byte { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

class TBitBtn : public TButton {
public:
    explicit TBitBtn(TWinControl *parent, const AnsiString &caption = "");
    // The glyph's bottom-left pixel colour shows as transparent, as on the platform.
    void SetGlyph(const TBitmap &glyph);
    void SetLayout(TButtonLayout layout);
};
