// TBitmap over a QImage; its canvas paints each call at once with the same painting code the printer
// replays with.
#include "Bitmap.h"

#include <QFileInfo>
#include <QPainter>
#include <cstdlib>

#include "Application.h"
#include "Canvaspaint.h"
#include "Vcltext.h"

namespace {

// Keeps a picture's pixels together with the canvas calls that made them. Each call is painted
// onto the image, passed on to the base canvas, and followed by Drawn, which drops the one-bit
// copy and the call list so that Image and Drawing build them anew when asked. SetSize and
// LoadFromFile both bring in their image through Adopt, which starts a new record and tells the
// canvas its new size. Resources are plain picture files looked up by name in the folder
// ResourceDir chooses.
AnsiString &ChosenResourceDir() {
    static AnsiString dir;
    return dir;
}

constexpr Integer ScreenPpi = 96;

} // namespace

AnsiString ResourceDir() {
    if (!ChosenResourceDir().empty())
        return ChosenResourceDir();
    // A variable that is set but empty counts as not set.
    if (const char *env = std::getenv("IVELDA_RESOURCES"); env && *env)
        return env;
#ifdef IVELDA_RESOURCE_DIR
    return IVELDA_RESOURCE_DIR;
#else
    return "resources";
#endif
}

void SetResourceDir(const AnsiString &dir) {
    ChosenResourceDir() = dir;
}

void TBitmapCanvas::Emit(TCanvasOp op) {
    QImage &surface = FOwner->Surface();
    // An empty bitmap has nothing to paint on, but the call still goes to the base canvas.
    if (!surface.isNull()) {
        QPainter painter(&surface);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        PaintCanvasOp(painter, op, QTransform());
    }
    // The call is moved away here, so painting has to come first.
    TCanvas::Emit(std::move(op));
    FOwner->Drawn();
}

TBitmap::TBitmap() : FCanvas(this) {
    Application->Initialize(); // fonts need the toolkit
    TDeviceCaps caps;
    caps.DpiX = caps.DpiY = ScreenPpi;
    FCanvas.SetDevice(caps);
}

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(Integer width, Integer height) {
    if (width <= 0 || height <= 0) {
        // A width or height of zero or less makes the bitmap empty.
        Adopt(QImage(), true);
        return;
    }
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::white);
    Adopt(std::move(image), true);
}

void TBitmap::Drawn() {
    FMonoImage = QImage();
    FDrawing.reset();
}

void TBitmap::Changed() {
    Drawn();
    // The recorded calls no longer account for all the pixels, so Drawing returns null until
    // SetSize starts a blank picture.
    FDrawnOnly = false;
}

void TBitmap::Adopt(QImage image, bool drawnOnly) {
    FImage = std::move(image);
    Drawn();
    FDrawnOnly = drawnOnly;
    // Calls recorded for the previous picture must not be replayed as part of this one.
    FCanvas.TakeOps();
    // Starting from the present capabilities keeps the 96 dpi set in the constructor; only the
    // sizes change.
    TDeviceCaps caps = FCanvas.Device();
    caps.PhysicalWidth = caps.HorzRes = FImage.width();
    caps.PhysicalHeight = caps.VertRes = FImage.height();
    FCanvas.SetDevice(caps);
}

QImage TBitmap::Image() const {
    if (!FMonochrome || FImage.isNull())
        return FImage;
    if (FMonoImage.isNull()) {
        FMonoImage = FImage.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::ThresholdDither);
        // Black on white in this order: a PDF then keeps the picture as a one-bit mask.
        QList<QRgb> table = FMonoImage.colorTable();
        // When the table has white first, the bits are flipped before the table is replaced, so
        // index 0 becomes black and the picture looks the same.
        if (table.size() == 2 && table[0] != qRgb(0, 0, 0))
            FMonoImage.invertPixels();
        FMonoImage.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    return FMonoImage;
}

std::shared_ptr<const std::vector<TCanvasOp>> TBitmap::Drawing() const {
    if (!FDrawnOnly || FImage.isNull())
        return nullptr;
    // The list is a snapshot under shared ownership: a caller may keep it after further drawing
    // makes Drawn let go of it.
    if (!FDrawing)
        FDrawing = std::make_shared<const std::vector<TCanvasOp>>(FCanvas.Ops());
    return FDrawing;
}

void TBitmap::LoadFromFile(const AnsiString &fileName) {
    QImage image(ToQString(fileName));
    if (image.isNull())
        throw EFOpenError("Cannot open file \"" + fileName + "\"");
    // The pixels came from a file and not from canvas calls, hence false. The format is the one
    // SetSize uses, so drawing works alike on both.
    Adopt(image.convertToFormat(QImage::Format_RGB32), false);
}

void TBitmap::LoadFromResourceID(Integer id) {
    LoadFromResourceName(std::to_string(id));
}

void TBitmap::LoadFromResourceName(const AnsiString &name) {
    // The .bmp file wins when both exist.
    for (const char *ext : {".bmp", ".png"}) {
        AnsiString path = ResourceDir() + "/" + name + ext;
        if (QFileInfo::exists(ToQString(path))) {
            LoadFromFile(path);
            return;
        }
    }
    throw EResNotFound("Resource " + name + " not found");
}
