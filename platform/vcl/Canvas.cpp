// TCanvas: the GDI-style mapping state, text metrics, and the recording of each drawing call; and the
// GDI free functions over it.
#include "Canvas.h"

#include <QFontMetricsF>
#include <cmath>

#include "Bitmap.h"
#include "Gdi.h"
#include "Vcltext.h"

namespace {

// Logical units per inch of the metric and English mapping modes (0: device pixels).
double UnitsPerInch(int mode) {
    switch (mode) {
    case MM_LOMETRIC:
        return 254.0;
    case MM_HIMETRIC:
        return 2540.0;
    case MM_LOENGLISH:
        return 100.0;
    case MM_HIENGLISH:
        return 1000.0;
    case MM_TWIPS:
        return 1440.0;
    default:
        // Zero tells YUp and LogicalToDevice that a logical unit is one device pixel and y grows
        // downwards.
        return 0.0;
    }
}

Integer RoundToInt(double v) {
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<Integer>(std::lround(v));
}

} // namespace

TCanvas::TCanvas() = default;
TCanvas::~TCanvas() = default;

void TCanvas::SetDevice(const TDeviceCaps &device) {
    FDevice = device;
    // The font turns points into a height with the vertical resolution: at 600 dpi, 12 points make
    // 100 units.
    FFont.SetPixelsPerInch(device.DpiY);
}

int TCanvas::SetMapMode(int mode) {
    // A refused mode leaves the state alone and returns 0, which is no mapping mode and so cannot
    // be mistaken for the previous one.
    if (mode < MM_TEXT || mode > MM_TWIPS)
        return 0;
    int previous = FMapMode;
    // The window origin keeps its numbers: after a move in device units they read as the new units.
    FMapMode = mode;
    return previous;
}

int TCanvas::SetGraphicsMode(int mode) {
    if (mode != GM_COMPATIBLE && mode != GM_ADVANCED)
        return 0;
    // LogicalToDevice ignores the world transform in compatible mode, so a canvas still holding
    // one must first be set back to identity. FWorld is therefore always identity while the mode
    // is compatible.
    if (mode == GM_COMPATIBLE && !FWorld.isIdentity())
        return 0;
    int previous = FGraphicsMode;
    FGraphicsMode = mode;
    return previous;
}

bool TCanvas::SetWorldTransform(const QTransform &world) {
    if (FGraphicsMode != GM_ADVANCED)
        return false;
    FWorld = world;
    return true;
}

void TCanvas::ResetMapping() {
    // The fields are written directly because SetGraphicsMode would refuse to leave advanced mode
    // under a world transform.
    FMapMode = MM_TEXT;
    FWindowOrg = {};
    FWorld = QTransform();
    FGraphicsMode = GM_COMPATIBLE;
}

bool TCanvas::YUp() const {
    return UnitsPerInch(FMapMode) > 0;
}

QTransform TCanvas::LogicalToDevice() const {
    double perInch = UnitsPerInch(FMapMode);
    double sx = perInch > 0 ? FDevice.DpiX / perInch : 1.0;
    double sy = perInch > 0 ? -FDevice.DpiY / perInch : 1.0;
    // The offsets send the window origin to device (0, 0). In MM_LOMETRIC at 600 dpi, sx is 600 /
    // 254 and sy its negative: with origin (0, 0), logical (254, -254) lands on pixel (600, 600).
    QTransform page(sx, 0, 0, sy, -FWindowOrg.x * sx, -FWindowOrg.y * sy);
    // Qt applies the left factor first, so points pass through the world transform and then the
    // page mapping.
    return FGraphicsMode == GM_ADVANCED ? FWorld * page : page;
}

Integer TCanvas::FontHeight() const {
    // A negative font Height denotes character height; the sign is flipped because QtFontOf is
    // given a positive size.
    return -FFont.Height();
}

// Copies the drawing state by value, so later changes to font, pen, brush or mapping do not alter
// calls already recorded. The drawing methods add only their own geometry, text or picture.
TCanvasOp TCanvas::NewOp(TCanvasOpKind kind) const {
    TCanvasOp op;
    op.Kind = kind;
    op.FontName = FFont.Name();
    op.FontSize = FFont.Size();
    op.FontHeight = FontHeight();
    op.FontStyle = FFont.Style();
    op.FontColor = FFont.Color();
    op.PenWidth = FPen.Width();
    op.PenColor = FPen.Color();
    op.BrushStyle = FBrush.Style();
    op.BrushColor = FBrush.Color();
    op.MapMode = FMapMode;
    op.WindowOrg = FWindowOrg;
    op.YUp = YUp();
    op.ToDevice = LogicalToDevice();
    return op;
}

void TCanvas::Emit(TCanvasOp op) {
    FOps.push_back(std::move(op));
}

std::vector<TCanvasOp> TCanvas::TakeOps() {
    std::vector<TCanvasOp> ops;
    // The swap leaves FOps empty, so the next drawing call starts a new recording.
    ops.swap(FOps);
    return ops;
}

void TCanvas::LineTo(Integer x, Integer y) {
    TCanvasOp op = NewOp(TCanvasOpKind::Line);
    // The start must be read before FPenPos moves. After MoveTo(0, 0), LineTo(10, 0) and
    // LineTo(10, 5) record (0, 0)-(10, 0) and (10, 0)-(10, 5).
    op.From = FPenPos;
    op.To = {x, y};
    FPenPos = {x, y};
    Emit(std::move(op));
}

void TCanvas::Rectangle(Integer left, Integer top, Integer right, Integer bottom) {
    TCanvasOp op = NewOp(TCanvasOpKind::Rectangle);
    op.Rect = {left, top, right, bottom};
    Emit(std::move(op));
}

void TCanvas::FillRect(const TRect &rect) {
    TCanvasOp op = NewOp(TCanvasOpKind::FillRect);
    op.Rect = rect;
    Emit(std::move(op));
}

void TCanvas::TextOut(Integer x, Integer y, const AnsiString &text) {
    TCanvasOp op = NewOp(TCanvasOpKind::TextOut);
    op.From = {x, y};
    op.Text = text;
    Emit(std::move(op));
    // The pen ends at the right edge of the text, so a following LineTo starts there; TextRect
    // leaves the pen where it was.
    FPenPos = {x + TextWidth(text), y};
}

void TCanvas::TextRect(const TRect &rect, Integer x, Integer y, const AnsiString &text) {
    TCanvasOp op = NewOp(TCanvasOpKind::TextRect);
    op.Rect = rect;
    op.From = {x, y};
    op.Text = text;
    Emit(std::move(op));
}

Integer TCanvas::TextWidth(const AnsiString &text) const {
    // The font is built at its logical height, so the advance is already in logical units and
    // needs no mapping.
    QFontMetricsF metrics(QtFontOf(FFont, FontHeight()));
    return RoundToInt(metrics.horizontalAdvance(ToQString(text)));
}

Integer TCanvas::TextHeight(const AnsiString &text) const {
    QFontMetricsF metrics(QtFontOf(FFont, FontHeight()));
    // The height is that of the font's line, whatever the text; an empty string gets the same
    // answer.
    static_cast<void>(text);
    return RoundToInt(metrics.height());
}

void TCanvas::StretchDraw(const TRect &rect, const TBitmap *picture) {
    if (!picture || picture->Empty())
        return;
    TCanvasOp op = NewOp(TCanvasOpKind::StretchDraw);
    op.Rect = rect;
    // The op keeps its own QImage and a share in the drawing's ownership, so replay does not need
    // the TBitmap.
    op.Picture = picture->Image();
    op.Drawing = picture->Drawing();
    Emit(std::move(op));
}

TRect TCanvas::ClipRect() const {
    bool invertible = false;
    // The mapping has no inverse when the world transform flattens the plane, or when a resolution
    // is zero in a metric or English mode; the result is then an empty rectangle.
    QTransform back = LogicalToDevice().inverted(&invertible);
    if (!invertible)
        return {};
    QPointF a = back.map(QPointF(0, 0));
    QPointF b = back.map(QPointF(FDevice.HorzRes, FDevice.VertRes));
    // The device's top edge maps to Top whichever way y grows.
    return {RoundToInt(std::min(a.x(), b.x())), RoundToInt(a.y()), RoundToInt(std::max(a.x(), b.x())),
            RoundToInt(b.y())};
}

// ---- GDI functions ----

int SetMapMode(HDC dc, int mode) {
    return dc ? dc->SetMapMode(mode) : 0;
}
int GetMapMode(HDC dc) {
    return dc ? dc->MapMode() : 0;
}

BOOL GetWindowOrgEx(HDC dc, TPoint *origin) {
    if (!dc || !origin)
        return 0;
    *origin = dc->WindowOrg();
    return 1;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, TPoint *old) {
    if (!dc)
        return 0;
    // The old origin has to be read before it is overwritten.
    if (old)
        *old = dc->WindowOrg();
    dc->SetWindowOrg({x, y});
    return 1;
}

int SetGraphicsMode(HDC dc, int mode) {
    return dc ? dc->SetGraphicsMode(mode) : 0;
}
int GetGraphicsMode(HDC dc) {
    return dc ? dc->GraphicsMode() : 0;
}

BOOL SetWorldTransform(HDC dc, const XFORM *x) {
    if (!dc || !x)
        return 0;
    // XFORM and QTransform both multiply row vectors, so the six elements pass over in the same
    // order. The result is 0 unless the canvas is in advanced mode.
    return dc->SetWorldTransform(QTransform(x->eM11, x->eM12, x->eM21, x->eM22, x->eDx, x->eDy)) ? 1 : 0;
}

BOOL GetWorldTransform(HDC dc, XFORM *x) {
    if (!dc || !x)
        return 0;
    // The canvas holds doubles and XFORM floats, so reading a transform and setting it again can
    // lose precision.
    QTransform w = dc->WorldTransform();
    *x = {static_cast<float>(w.m11()), static_cast<float>(w.m12()), static_cast<float>(w.m21()),
          static_cast<float>(w.m22()), static_cast<float>(w.dx()),  static_cast<float>(w.dy())};
    return 1;
}

BOOL ModifyWorldTransform(HDC dc, const XFORM *x, DWORD mode) {
    if (!dc || dc->GraphicsMode() != GM_ADVANCED)
        return 0;
    // Identity is handled before the null check because it does not use x.
    if (mode == MWT_IDENTITY)
        return dc->SetWorldTransform(QTransform()) ? 1 : 0;
    if (!x)
        return 0;
    QTransform m(x->eM11, x->eM12, x->eM21, x->eM22, x->eDx, x->eDy);
    QTransform w = dc->WorldTransform();
    // A left multiply applies x before the present transform, any other mode after it. With a
    // present shift of 10 and an x that doubles, 5 becomes 20 by the left and 30 by the right.
    return dc->SetWorldTransform(mode == MWT_LEFTMULTIPLY ? m * w : w * m) ? 1 : 0;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!dc)
        return 0;
    const TDeviceCaps &d = dc->Device();
    switch (index) {
    case LOGPIXELSX:
        return d.DpiX;
    case LOGPIXELSY:
        return d.DpiY;
    case HORZRES:
        return d.HorzRes;
    case VERTRES:
        return d.VertRes;
    case HORZSIZE:
        // Pixels become millimetres: 4800 at 600 dpi is 203.2, reported as 203. A zero resolution
        // gives 0 instead of a division by zero.
        return d.DpiX ? RoundToInt(d.HorzRes * 25.4 / d.DpiX) : 0;
    case VERTSIZE:
        return d.DpiY ? RoundToInt(d.VertRes * 25.4 / d.DpiY) : 0;
    case PHYSICALWIDTH:
        return d.PhysicalWidth;
    case PHYSICALHEIGHT:
        return d.PhysicalHeight;
    case PHYSICALOFFSETX:
        return d.OffsetX;
    case PHYSICALOFFSETY:
        return d.OffsetY;
    default:
        return 0;
    }
}
