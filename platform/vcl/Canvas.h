// The canvas: drawing calls in logical units under a GDI-style mapping (mapping mode, window origin,
// world transform). Every drawing call is recorded with the state it ran under, so tests assert on
// the recording and the printer replays it onto a Qt paint device (Canvaspaint.h).
#pragma once

#include <QImage>
#include <QTransform>
#include <memory>
#include <vector>

#include "Graphics.h"
#include "Vcltypes.h"

class TBitmap;

// What the device behind a canvas is like, in device pixels (the printable area's top-left is the
// device origin; the physical offsets say where it lies on the sheet).
struct TDeviceCaps {
    Integer DpiX = 96;
    Integer DpiY = 96;
    Integer PhysicalWidth = 0;
    Integer PhysicalHeight = 0;
    Integer OffsetX = 0;
    Integer OffsetY = 0;
    Integer HorzRes = 0; // printable width
    Integer VertRes = 0; // printable height
};

enum class TCanvasOpKind : Byte { Line, Rectangle, FillRect, TextOut, TextRect, StretchDraw };

// One recorded drawing call, with the attributes and mapping it ran under.
struct TCanvasOp {
    TCanvasOpKind Kind = TCanvasOpKind::Line;
    TPoint From; // Line: start; TextOut, TextRect: the text's top-left reference point
    TPoint To;   // Line: end
    TRect Rect;  // Rectangle, FillRect, TextRect's clip, StretchDraw's destination (as given)
    AnsiString Text;
    AnsiString FontName;
    Integer FontSize = 0;   // points
    Integer FontHeight = 0; // character height in logical units (Size x PixelsPerInch / 72)
    TFontStyles FontStyle;
    TColor FontColor = clBlack;
    Integer PenWidth = 1;
    TColor PenColor = clBlack;
    TBrushStyle BrushStyle = bsSolid;
    TColor BrushColor = clWhite;
    int MapMode = 1;
    TPoint WindowOrg;
    bool YUp = false;    // the mapping's y grows upwards
    QTransform ToDevice; // logical units to device pixels
    QImage Picture;      // StretchDraw
    // StretchDraw of a picture that holds only what its canvas drew: those calls, in the picture's
    // pixels, which the replay paints in place of the pixels, so its text stays text. Null for a
    // picture loaded from a file.
    std::shared_ptr<const std::vector<TCanvasOp>> Drawing;
};

class TCanvas : public TObject {
public:
    TCanvas();
    ~TCanvas() override;

    TFont &Font() { return FFont; }
    TPen &Pen() { return FPen; }
    TBrush &Brush() { return FBrush; }

    void MoveTo(Integer x, Integer y) { FPenPos = {x, y}; }
    void LineTo(Integer x, Integer y);
    TPoint PenPos() const { return FPenPos; }
    // Outline with the pen, inside filled with the brush unless it is clear.
    void Rectangle(Integer left, Integer top, Integer right, Integer bottom);
    void Rectangle(const TRect &rect) { Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom); }
    void FillRect(const TRect &rect);
    // (x, y) is the top-left of the text; while the brush is not clear the text's cell is filled.
    void TextOut(Integer x, Integer y, const AnsiString &text);
    // Text clipped to rect; the rect is filled with the brush first while the brush is not clear.
    void TextRect(const TRect &rect, Integer x, Integer y, const AnsiString &text);
    // Widths and heights in logical units of the current font.
    Integer TextWidth(const AnsiString &text) const;
    Integer TextHeight(const AnsiString &text) const;
    // The picture's top-left goes to (Left, Top) and its bottom-right to (Right, Bottom): reversed
    // corners mirror it, both reversed turn it half a turn.
    void StretchDraw(const TRect &rect, const TBitmap *picture);
    // The device's printable area in logical units (y-up mappings give Top above Bottom).
    TRect ClipRect() const;
    TCanvas *Handle() { return this; }

    // ---- device and mapping (also reached through the GDI functions of Gdi.h) ----
    const TDeviceCaps &Device() const { return FDevice; }
    void SetDevice(const TDeviceCaps &device);
    int MapMode() const { return FMapMode; }
    int SetMapMode(int mode);
    TPoint WindowOrg() const { return FWindowOrg; }
    void SetWindowOrg(TPoint origin) { FWindowOrg = origin; }
    int GraphicsMode() const { return FGraphicsMode; }
    int SetGraphicsMode(int mode);
    QTransform WorldTransform() const { return FWorld; }
    bool SetWorldTransform(const QTransform &world);
    // Back to MM_TEXT, origin (0, 0), compatible mode, identity transform; font, pen and brush stay.
    void ResetMapping();
    // Logical units to device pixels under the current mapping.
    QTransform LogicalToDevice() const;
    bool YUp() const;
    // The font's character height in logical units.
    Integer FontHeight() const;

    // ---- recording ----
    const std::vector<TCanvasOp> &Ops() const { return FOps; }
    std::vector<TCanvasOp> TakeOps();

protected:
    // Receives each drawing call; the default records it.
    virtual void Emit(TCanvasOp op);
    TCanvasOp NewOp(TCanvasOpKind kind) const;

private:
    TFont FFont;
    TPen FPen;
    TBrush FBrush;
    TPoint FPenPos;
    TDeviceCaps FDevice;
    int FMapMode = 1;
    TPoint FWindowOrg;
    int FGraphicsMode = 1;
    QTransform FWorld;
    std::vector<TCanvasOp> FOps;
};
