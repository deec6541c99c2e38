// TPrinter: device capabilities from the output, the recorded job, and its replay at EndDoc.
#include "Printers.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <cmath>

#include "Application.h"
#include "Canvaspaint.h"
#include "Vcltext.h"

// Records drawing per page and touches the output only when the job ends. BeginDoc measures the
// device and hands its capabilities to the canvas, NewPage and EndDoc move the canvas's recorded
// operations into the page list, and Replay paints that list through Qt, scaling from the recorded
// resolution to the painter's. The Qt printer is created only on first need, so a job that goes
// nowhere can be recorded and measured without one. The single shared instance is built on the
// first call here.
TPrinter *Printer() {
    static TPrinter printer;
    return &printer;
}

TPrinter::TPrinter() {
    // With no Qt printer yet, this gives the canvas a portrait A4 sheet, so it can be measured
    // before any job begins.
    FCanvas.SetDevice(DeviceCaps());
    FCanvas.Font().SetName("Arial");
    FCanvas.Font().SetSize(10);
}

TPrinter::~TPrinter() {
    // The program-wide printer outlives the toolkit at exit; its Qt printer is left to the system.
    static_cast<void>(FQt.release());
}

QPrinter &TPrinter::QtPrinter() {
    if (!FQt) {
        Application->Initialize();
        FQt = std::make_unique<QPrinter>(QPrinter::HighResolution);
        FQt->setPageSize(QPageSize(QPageSize::A4));
        FQt->setFullPage(true);
    }
    return *FQt;
}

void TPrinter::SetOrientation(TPrinterOrientation orientation) {
    if (FPrinting)
        throw EPrinter("Printing in progress");
    FOrientation = orientation;
}

void TPrinter::SetOutputNone() {
    FOutput = outNone;
    FFileName.clear();
}

void TPrinter::SetOutputPdf(const AnsiString &fileName) {
    FOutput = outPdf;
    FFileName = fileName;
}

void TPrinter::SetOutputDevice() {
    FOutput = outDevice;
    FFileName = FromQString(QtPrinter().outputFileName());
}

TDeviceCaps TPrinter::DeviceCaps() const {
    TDeviceCaps caps;
    // A device output that the dialog turned into a PDF file is not in native format, so it falls
    // through to the whole-sheet figures below.
    if (FOutput == outDevice && FQt && FQt->outputFormat() == QPrinter::NativeFormat) {
        // A real printer: its resolution and its unprintable margins.
        QPrinter &q = *FQt;
        caps.DpiX = caps.DpiY = q.resolution();
        QRectF paper = q.paperRect(QPrinter::DevicePixel);
        QRectF page = q.pageRect(QPrinter::DevicePixel);
        caps.PhysicalWidth = static_cast<Integer>(std::lround(paper.width()));
        caps.PhysicalHeight = static_cast<Integer>(std::lround(paper.height()));
        caps.OffsetX = static_cast<Integer>(std::lround(page.left() - paper.left()));
        caps.OffsetY = static_cast<Integer>(std::lround(page.top() - paper.top()));
        caps.HorzRes = static_cast<Integer>(std::lround(page.width()));
        caps.VertRes = static_cast<Integer>(std::lround(page.height()));
        return caps;
    }
    // The PDF printer: the whole sheet is printable.
    QSizeF mm = FQt ? FQt->pageLayout().pageSize().size(QPageSize::Millimeter) : QSizeF(210, 297);
    if (FOrientation == poLandscape)
        mm.transpose();
    caps.DpiX = caps.DpiY = PdfPrinterDpi;
    // A4 portrait: 210 / 25.4 * 600 = 4960.6, so 4961 pixels wide, and 297 mm gives 7016 high;
    // landscape swaps the two.
    caps.PhysicalWidth = caps.HorzRes = static_cast<Integer>(std::lround(mm.width() / 25.4 * PdfPrinterDpi));
    caps.PhysicalHeight = caps.VertRes =
        static_cast<Integer>(std::lround(mm.height() / 25.4 * PdfPrinterDpi));
    return caps;
}

void TPrinter::BeginDoc() {
    if (FPrinting)
        throw EPrinter("Printing in progress");
    FPages.clear();
    // Drops anything drawn on the canvas between jobs, which would otherwise land on the first
    // page.
    FCanvas.TakeOps();
    FCanvas.SetDevice(DeviceCaps());
    FCanvas.ResetMapping(); // a new device context: mapping back to device units, attributes kept
    FCanvas.MoveTo(0, 0);
    FAborted = false;
    FPrinting = true;
}

void TPrinter::NewPage() {
    if (!FPrinting)
        throw EPrinter("Printer is not currently printing");
    FPages.push_back(FCanvas.TakeOps());
    FCanvas.MoveTo(0, 0);
}

// Without a running job this does nothing, whereas NewPage and EndDoc raise.
void TPrinter::Abort() {
    if (!FPrinting)
        return;
    FCanvas.TakeOps();
    FPages.clear();
    FPrinting = false;
    FAborted = true;
}

void TPrinter::EndDoc() {
    if (!FPrinting)
        throw EPrinter("Printer is not currently printing");
    FPages.push_back(FCanvas.TakeOps());
    // Cleared before the replay, so a replay that raises still leaves the job ended and a new one
    // can begin.
    FPrinting = false;
    if (FOutput != outNone)
        Replay();
}

void TPrinter::Replay() {
    QPrinter &q = QtPrinter();
    TDeviceCaps caps = FCanvas.Device();
    if (FOutput == outPdf) {
        q.setOutputFormat(QPrinter::PdfFormat);
        q.setOutputFileName(ToQString(FFileName));
        q.setResolution(PdfPrinterDpi);
    }
    // Page settings must be in place before the painter begins, because that starts the Qt job.
    q.setPageOrientation(FOrientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    q.setDocName(ToQString(Title));
    q.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&q))
        throw EPrinter("Cannot print to \"" + FFileName + "\"");
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Device pixels of the recording onto the painter's pixels, shifted by the unprintable margin.
    double scaleX = double(painter.device()->logicalDpiX()) / caps.DpiX;
    double scaleY = double(painter.device()->logicalDpiY()) / caps.DpiY;
    // Full-page mode puts the origin at the paper's corner, while the recording starts at the
    // printable area, hence the added margin. Recorded at 600 and painted at 1200 per inch, the
    // scale is 2 and an offset of 100 becomes 200.
    QTransform deviceToPaint(scaleX, 0, 0, scaleY, caps.OffsetX * scaleX, caps.OffsetY * scaleY);
    for (size_t i = 0; i < FPages.size(); ++i) {
        // Beginning the painter already opened the first page.
        if (i > 0 && !q.newPage()) {
            painter.end();
            throw EPrinter("Cannot start a new page");
        }
        for (const auto &op : FPages[i])
            PaintCanvasOp(painter, op, deviceToPaint);
    }
    painter.end();
}
