// A bitmap with its own canvas at 96 pixels per inch (the screen's setting), drawn at once and
// without antialiasing, so a monochrome picture holds only black and white; and bitmap resources
// loaded from the program's resources folder. A picture keeps the calls its canvas drew onto it, so
// a printer can draw those in place of its pixels.
#pragma once

#include <QImage>
#include <memory>

#include "Canvas.h"
#include "Rtlexcept.h"

// A bitmap resource that is not there.
RTL_DECLARE_EXCEPTION(EResNotFound, Exception);

class TBitmap;

class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap *owner) : FOwner(owner) {}

protected:
    void Emit(TCanvasOp op) override;

private:
    TBitmap *FOwner;
};

class TBitmap : public TObject {
public:
    TBitmap();
    ~TBitmap() override;

    bool Monochrome() const { return FMonochrome; }
    void SetMonochrome(bool value) { FMonochrome = value; }
    Integer Width() const { return FImage.width(); }
    Integer Height() const { return FImage.height(); }
    // A new size starts white.
    void SetSize(Integer width, Integer height);
    void SetWidth(Integer width) { SetSize(width, Height()); }
    void SetHeight(Integer height) { SetSize(Width(), height); }
    bool Empty() const { return FImage.isNull(); }
    TCanvas *Canvas() { return &FCanvas; }

    // The picture (one bit per pixel, black and white, when monochrome). The one-bit copy is made
    // once per drawing state: every stretch of an unchanged picture hands out the same image, so a
    // PDF holds it once however many copies a page shows.
    QImage Image() const;
    // What the canvas drew onto the picture since it was made blank (SetSize), in its pixels; null
    // when the picture holds more than that (it was loaded, or its surface was changed directly).
    // Like Image(), one list per drawing state.
    std::shared_ptr<const std::vector<TCanvasOp>> Drawing() const;
    // The drawing surface of the canvas; the caller that changes it directly calls Changed().
    QImage &Surface() { return FImage; }
    void Changed();

    // Raises EFOpenError when the file is missing or not a picture.
    void LoadFromFile(const AnsiString &fileName);
    // "<id>.bmp" (or .png) in the resources folder.
    void LoadFromResourceID(Integer id);
    void LoadFromResourceName(const AnsiString &name);

private:
    friend class TBitmapCanvas;
    // The canvas drew onto the surface: the copies handed out are out of date.
    void Drawn();
    // drawnOnly: the image is blank, so the canvas's calls from here on are all it holds.
    void Adopt(QImage image, bool drawnOnly);
    QImage FImage;
    mutable QImage FMonoImage; // the one-bit copy of FImage, made on demand
    mutable std::shared_ptr<const std::vector<TCanvasOp>> FDrawing; // made on demand
    bool FDrawnOnly = true;
    bool FMonochrome = false;
    TBitmapCanvas FCanvas;
};

// The folder bitmap resources are read from: the one set last, else $IVELDA_RESOURCES, else the
// project's resources folder.
AnsiString ResourceDir();
void SetResourceDir(const AnsiString &dir);
