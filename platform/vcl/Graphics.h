// Font, pen and brush: the drawing attributes shared by the controls (font only) and the canvases.
// A change notifies the owner, which applies it to its widget or records it with the next drawing.
#pragma once

#include <functional>

#include "Vcltypes.h"

class QFont;
class QString;

class TFont {
public:
    AnsiString Name() const { return FName; }
    void SetName(const AnsiString &name);
    // Whole points. The character height is Size x PixelsPerInch / 72 (rounded) in the units of
    // the canvas the font draws on.
    Integer Size() const { return FSize; }
    void SetSize(Integer points);
    // The character height in logical units; setting it moves Size to match.
    Integer Height() const;
    void SetHeight(Integer height);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles style);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    // Pixels per inch of the device the font belongs to (printer, bitmap or screen).
    Integer PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(Integer ppi) { FPixelsPerInch = ppi; }

    void Assign(const TFont &other);
    std::function<void()> OnChange;

private:
    void Changed();
    AnsiString FName = "MS Sans Serif";
    Integer FSize = 8;
    TFontStyles FStyle;
    TColor FColor = clBlack;
    Integer FPixelsPerInch = 96;
};

// A Qt font for the given font at a character height in pixels of its target (0 keeps the point size).
QFont QtFontOf(const TFont &font, int pixelHeight);
// Font names of the original platform that Linux lacks are served by look-alike faces:
// "Arial" by a face with Arial's metrics, "MS Sans Serif" and "Tahoma" by a sans face.
QString QtFontFamily(const AnsiString &name);

enum TPenStyle : Byte { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
class TPen {
public:
    Integer Width() const { return FWidth; }
    void SetWidth(Integer width) { FWidth = width; }
    TColor Color() const { return FColor; }
    void SetColor(TColor color) { FColor = color; }
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle style) { FStyle = style; }

private:
    Integer FWidth = 1;
    TColor FColor = clBlack;
    TPenStyle FStyle = psSolid;
};

enum TBrushStyle : Byte { bsSolid, bsClear };
class TBrush {
public:
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle style) { FStyle = style; }
    TColor Color() const { return FColor; }
    void SetColor(TColor color) { FColor = color; }

private:
    TBrushStyle FStyle = bsSolid;
    TColor FColor = clWhite;
};
