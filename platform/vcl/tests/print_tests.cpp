// Printing: the 0.01-mm mapping with its moved origin, the font-size rule, the half-turn world
// transform, mirrored StretchDraw, TextRect clipping, state kept between jobs, and the PDF replay.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

#include "Application.h"
#include "Bitmap.h"
#include "Canvaspaint.h"
#include "Cp1250.h"
#include "Gdi.h"
#include "Pdftextlayer.h"
#include "Printdialog.h"
#include "Printers.h"
#include "Scriptedboxes.h"

#ifndef VCL_ARTEFACT_DIR
#define VCL_ARTEFACT_DIR "vcl-artefacts"
#endif

namespace {

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application->Initialize();
        printer = Printer();
        printer->SetOutputNone();
        printer->SetOrientation(poPortrait);
        canvas = printer->Canvas();
        canvas->Brush().SetStyle(bsSolid);
        canvas->Pen().SetWidth(1);
    }
    void TearDown() override {
        if (printer->Printing())
            printer->Abort();
    }
    // The start of every full-page print: 0.01 mm with y up, origin 5 mm inside the printable area.
    void BeginHimetric() {
        printer->BeginDoc();
        canvas->Font().SetName("Arial");
        HDC dc = canvas->Handle();
        SetMapMode(dc, MM_HIMETRIC);
        TPoint old;
        GetWindowOrgEx(dc, &old);
        SetWindowOrgEx(dc, old.x - 500, old.y + 500, nullptr);
    }
    TPrinter *printer = nullptr;
    TCanvas *canvas = nullptr;
};

// Counts the pixels of an image darker than mid-grey inside or outside a rectangle.
int DarkPixels(const QImage &image, const QRect &area, bool inside) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (area.contains(x, y) == inside && qGray(image.pixel(x, y)) < 128)
                ++n;
    return n;
}

} // namespace

TEST_F(PrintTest, CornerStrokesAndTextAreRecordedInLogicalUnitsAtTheirPlaceOnThePage) {
    BeginHimetric();
    Integer ppi = canvas->Font().PixelsPerInch();
    EXPECT_EQ(ppi, PdfPrinterDpi);
    canvas->Pen().SetWidth(50);
    canvas->MoveTo(0, 0);
    canvas->LineTo(300, 0);
    canvas->MoveTo(18500, -26000);
    canvas->LineTo(18500, -25700);
    canvas->Font().SetSize(24000 / ppi);
    canvas->TextOut(1000, -2000, "A");
    const auto &ops = canvas->Ops();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].Kind, TCanvasOpKind::Line);
    EXPECT_EQ(ops[0].From, (TPoint{0, 0}));
    EXPECT_EQ(ops[0].To, (TPoint{300, 0}));
    EXPECT_EQ(ops[1].PenWidth, 50);
    EXPECT_EQ(ops[2].Text, "A");
    EXPECT_EQ(ops[2].FontSize, 40);
    EXPECT_EQ(ops[2].FontHeight, 333); // 40 pt x 600 / 72: 3.33 mm
    // Logical (0, 0) lies 5 mm right of and 5 mm below the printable area's corner; y grows upwards.
    QPointF origin = ops[0].ToDevice.map(QPointF(0, 0));
    EXPECT_NEAR(origin.x(), 5.0 / 25.4 * 600, 0.01);
    EXPECT_NEAR(origin.y(), 5.0 / 25.4 * 600, 0.01);
    QPointF text = ops[2].ToDevice.map(QPointF(1000, -2000));
    EXPECT_NEAR(text.x(), 15.0 / 25.4 * 600, 0.01);
    EXPECT_NEAR(text.y(), 25.0 / 25.4 * 600, 0.01);
    // The clip rectangle is the printable area in the same units (an A4 sheet, all printable).
    TRect clip = canvas->ClipRect();
    EXPECT_EQ(clip.Left, -500);
    EXPECT_EQ(clip.Top, 500);
    EXPECT_NEAR(clip.Right, 21000 - 500, 3);
    EXPECT_NEAR(clip.Bottom, 500 - 29700, 3);
    printer->EndDoc();
    EXPECT_EQ(printer->Pages().size(), 1u);
}

TEST_F(PrintTest, FontSizesGiveTheirCharacterHeightsWhateverTheResolution) {
    // The print code sets N div ppi points; the height is points x ppi / 72 logical units.
    struct TCase {
        Integer N;
        Integer Points;
        Integer Height;
    } cases[] = {{15000, 25, 208}, {18000, 30, 250}, {19800, 33, 275}, {21000, 35, 292},
                 {24000, 40, 333}, {27000, 45, 375}, {30000, 50, 417}};
    printer->BeginDoc();
    for (const auto &c : cases) {
        canvas->Font().SetSize(c.N / canvas->Font().PixelsPerInch());
        EXPECT_EQ(canvas->Font().Size(), c.Points) << c.N;
        EXPECT_EQ(canvas->FontHeight(), c.Height) << c.N;
    }
    // A text's width in logical units does not depend on the device's resolution.
    SetMapMode(canvas->Handle(), MM_HIMETRIC);
    canvas->Font().SetSize(40);
    Integer at600 = canvas->TextWidth("Árvíztűrő tükörfúrógép W");
    TDeviceCaps caps = canvas->Device();
    caps.DpiX = caps.DpiY = 300;
    canvas->SetDevice(caps);
    canvas->Font().SetSize(80);
    EXPECT_NEAR(canvas->TextWidth("Árvíztűrő tükörfúrógép W"), at600, 2);
    EXPECT_GT(at600, 3000);
    printer->Abort();
}

TEST_F(PrintTest, WorldTransformTurnsThePictureAndCompatibleModeNeedsTheIdentity) {
    printer->BeginDoc();
    HDC dc = canvas->Handle();
    XFORM turn;
    const float a = 4.7123889f;
    turn.eM11 = std::cos(a);
    turn.eM12 = std::sin(a);
    turn.eM21 = -std::sin(a);
    turn.eM22 = std::cos(a);
    EXPECT_EQ(SetWorldTransform(dc, &turn), 0); // refused in the compatible mode
    EXPECT_EQ(SetGraphicsMode(dc, GM_ADVANCED), GM_COMPATIBLE);
    EXPECT_EQ(SetWorldTransform(dc, &turn), 1);
    EXPECT_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), 0); // not while the transform is not the identity
    // The picture's rectangle of the turned A6 placement: its top edge runs up the sheet's left edge.
    Integer pw = GetDeviceCaps(dc, PHYSICALWIDTH), ph = GetDeviceCaps(dc, PHYSICALHEIGHT);
    QTransform m = canvas->LogicalToDevice();
    QPointF topLeft = m.map(QPointF(-ph, 0)), topRight = m.map(QPointF(0, 0)),
            bottomRight = m.map(QPointF(0, pw));
    EXPECT_NEAR(topLeft.x(), 0, 0.5);
    EXPECT_NEAR(topLeft.y(), ph, 0.5);
    EXPECT_NEAR(topRight.x(), 0, 0.5);
    EXPECT_NEAR(topRight.y(), 0, 0.5);
    EXPECT_NEAR(bottomRight.x(), pw, 0.5);
    ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
    EXPECT_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), GM_ADVANCED);
    printer->EndDoc();
    // The next job starts in device units again, with no transform.
    printer->BeginDoc();
    EXPECT_EQ(GetMapMode(canvas->Handle()), MM_TEXT);
    EXPECT_EQ(GetGraphicsMode(canvas->Handle()), GM_COMPATIBLE);
    printer->Abort();
}

TEST_F(PrintTest, StretchDrawWithReversedCornersTurnsThePictureHalfATurn) {
    TBitmap picture;
    picture.SetMonochrome(true);
    picture.SetSize(150, 102);
    picture.Canvas()->Brush().SetStyle(bsSolid);
    picture.Canvas()->Brush().SetColor(clBlack);
    picture.Canvas()->FillRect({0, 0, 20, 20}); // a mark in the top-left corner
    BeginHimetric();
    TRect clip = canvas->ClipRect();
    TRect copyA{0, 0, 15000, -10200};
    TRect copyB{clip.Right - 500, clip.Bottom + 500, clip.Right - 15500, clip.Bottom + 10700};
    canvas->StretchDraw(copyA, &picture);
    canvas->StretchDraw(copyB, &picture);
    printer->EndDoc();
    // Replay onto a small page image: A's mark is near the top-left, B's near the bottom-right.
    const auto &ops = printer->Pages().at(0);
    ASSERT_EQ(ops.size(), 2u);
    QImage page(210, 297, QImage::Format_RGB32); // one pixel per millimetre
    page.fill(Qt::white);
    QPainter painter(&page);
    QTransform toPage = QTransform::fromScale(25.4 / 600, 25.4 / 600);
    for (const auto &op : ops)
        PaintCanvasOp(painter, op, toPage);
    painter.end();
    EXPECT_GT(DarkPixels(page, QRect(5, 5, 20, 20), true), 100);     // copy A, 5..25 mm
    EXPECT_GT(DarkPixels(page, QRect(185, 272, 20, 20), true), 100); // copy B, turned
    EXPECT_EQ(DarkPixels(page, QRect(25, 25, 160, 247), true), 0);   // nothing in between
}

TEST_F(PrintTest, TextRectIsClippedAndOpaqueWhileTheBrushIsNotClear) {
    TBitmap bitmap;
    bitmap.SetMonochrome(true);
    bitmap.SetSize(200, 60);
    TCanvas *c = bitmap.Canvas();
    c->Font().SetName("Arial");
    c->Font().SetSize(25);
    EXPECT_EQ(c->FontHeight(), 33); // 25 pt at the screen's 96 ppi
    TRect cell{20, 10, 40, 50};
    c->TextRect(cell, 20, 10, "WWWW");
    QImage surface = bitmap.Surface();
    QRect inside(cell.Left, cell.Top, cell.Width(), cell.Height());
    EXPECT_GT(DarkPixels(surface, inside, true), 20);
    EXPECT_EQ(DarkPixels(surface, inside, false), 0);
    // Only black and white: the picture is drawn without antialiasing.
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x) {
            int g = qGray(surface.pixel(x, y));
            ASSERT_TRUE(g == 0 || g == 255) << x << "," << y;
        }
    // An opaque TextRect paints its rectangle with the brush over what was there.
    c->Brush().SetColor(clBlack);
    c->FillRect({100, 0, 200, 60});
    c->Brush().SetColor(clWhite);
    c->TextRect({100, 0, 200, 60}, 100, 0, "");
    EXPECT_EQ(DarkPixels(bitmap.Surface(), QRect(100, 0, 100, 60), true), 0);
    EXPECT_EQ(bitmap.Image().format(), QImage::Format_Mono);
}

TEST_F(PrintTest, Pf1PictureIsDrawnInPixelsAndStretchedOntoThePage) {
    // The transfer-order picture: 1500 x 1020 pixels, 0.1 mm each, Arial 25 pt at 96 ppi, pen 5.
    TBitmap picture;
    picture.SetMonochrome(true);
    picture.SetSize(1500, 1020);
    TCanvas *c = picture.Canvas();
    c->Font().SetName("Arial");
    c->Font().SetSize((24000 / c->Font().PixelsPerInch()) / 10);
    EXPECT_EQ(c->Font().Size(), 25);
    c->Pen().SetWidth(5);
    c->TextOut(55, 200, "8"); // the first cell of the grid's first row
    c->MoveTo(50, 170);
    c->LineTo(80, 170); // a corner guide
    QImage image = picture.Image();
    EXPECT_EQ(image.format(), QImage::Format_Mono);
    QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // The glyph lies below and right of its top-left point, within its character height.
    EXPECT_GT(DarkPixels(rgb, QRect(55, 200, c->TextWidth("8"), c->FontHeight() + 4), true), 40);
    EXPECT_EQ(DarkPixels(rgb, QRect(0, 0, 1500, 160), true), 0);
    // The stroke is 5 pixels wide around y 170.
    EXPECT_LT(qGray(rgb.pixel(65, 168)), 128);
    EXPECT_LT(qGray(rgb.pixel(65, 172)), 128);
    EXPECT_GT(qGray(rgb.pixel(65, 176)), 128);
    // Copies A and B on one A4 page, kept as a PDF for a person to look at.
    QDir().mkpath(VCL_ARTEFACT_DIR);
    AnsiString file = std::string(VCL_ARTEFACT_DIR) + "/pf1-two-up.pdf";
    printer->SetOutputPdf(file);
    BeginHimetric();
    TRect clip = canvas->ClipRect();
    canvas->StretchDraw({0, 0, 15000, -10200}, &picture);
    canvas->StretchDraw({clip.Right - 500, clip.Bottom + 500, clip.Right - 15500, clip.Bottom + 10700},
                        &picture);
    printer->EndDoc();
    printer->SetOutputNone();
    QFile pdf(QString::fromStdString(file));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF-"));
}

// A PDF carries its text as text in an embedded font: what the canvas wrote, and what a picture's
// canvas wrote onto the picture, is in the text layer at the place the page shows it, so it can be
// searched and copied. A picture loaded from a file stays a picture.
TEST_F(PrintTest, APdfCarriesItsTextAndThePicturesTextAsText) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TBitmap picture; // as the transfer order's form is drawn: 0.1 mm per pixel, one call per character
    picture.SetMonochrome(true);
    picture.SetSize(1500, 1020);
    TCanvas *c = picture.Canvas();
    c->Font().SetName("Arial");
    c->Font().SetSize(25);
    const QString name = QString::fromUtf8("ÁRVÍZTŰRŐ KFT");
    for (qsizetype i = 0; i < name.size(); ++i)
        c->TextOut(static_cast<Integer>(55 + 51 * i), 200, FromQString(name.mid(i, 1)));
    c->TextOut(50, 915, "Ivelda programmal nyomtatva. (2.0)");
    TBitmap loaded;
    loaded.LoadFromResourceID(101);

    const AnsiString file = (dir.path() + "/page.pdf").toStdString();
    printer->SetOutputPdf(file);
    BeginHimetric();
    canvas->Font().SetSize(40);
    canvas->Font().SetStyle(TFontStyles{fsBold});
    canvas->TextOut(0, 0, "DEVIZA-ÁTUTALÁSI MEGBÍZÁS"_a);
    canvas->Font().SetStyle(TFontStyles());
    for (int i = 0; i < 3; ++i) // one character per cell, clipped to it
        canvas->TextRect({1000 + 500 * i, -1000, 1500 + 500 * i, -1500}, 1000 + 500 * i + 20, -1000,
                         AnsiString(1, "017"[i]));
    canvas->StretchDraw({0, -3000, 15000, -13200}, &picture);
    canvas->StretchDraw({0, -15000, 1050, -16800}, &loaded);
    printer->EndDoc();
    printer->SetOutputNone();

    EXPECT_EQ(MissingPdfTexts(file, printer->Pages(), canvas->Device()), std::vector<std::string>{});
    const QString layout = ReadPdfLayout(file);
    for (const char *text : {"DEVIZA-ÁTUTALÁSI MEGBÍZÁS", "Ivelda programmal nyomtatva. (2.0)"})
        EXPECT_TRUE(layout.contains(QString::fromUtf8(text))) << text << " in\n" << layout.toStdString();
    EXPECT_TRUE(layout.simplified().remove(' ').contains(QString::fromUtf8("017")));
    EXPECT_TRUE(layout.simplified().remove(' ').contains(QString::fromUtf8("ÁRVÍZTŰRŐKFT")));
    QFile pdf(QString::fromStdString(file));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QString bytes = QString::fromLatin1(pdf.readAll());
    EXPECT_EQ(bytes.count(QStringLiteral("/FontFile2")), 2) << "the regular and the bold font, embedded";
    EXPECT_EQ(bytes.count(QRegularExpression("/Subtype\\s*/Image")), 1) << "only the loaded picture";
}

TEST_F(PrintTest, PrinterStateLastsBetweenJobsAndOrientationIsFixedWhilePrinting) {
    printer->BeginDoc();
    canvas->Brush().SetStyle(bsClear);
    canvas->Pen().SetWidth(10);
    EXPECT_THROW(printer->SetOrientation(poLandscape), EPrinter);
    EXPECT_THROW(printer->BeginDoc(), EPrinter);
    printer->EndDoc();
    printer->SetOrientation(poLandscape);
    printer->BeginDoc();
    EXPECT_EQ(canvas->Brush().Style(), bsClear);
    EXPECT_EQ(canvas->Pen().Width(), 10);
    EXPECT_GT(printer->PageWidth(), printer->PageHeight());
    printer->Abort();
    EXPECT_TRUE(printer->Aborted());
    EXPECT_THROW(printer->NewPage(), EPrinter);
}

TEST_F(PrintTest, ReplayWritesAPdfWithThePagesAndTheSheetSize) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct TCase {
        TPrinterOrientation Orientation;
        const char *MediaBox; // points: A4 portrait or landscape
    } cases[] = {{poPortrait, "595 842"}, {poLandscape, "842 595"}};
    for (const auto &c : cases) {
        AnsiString file = (dir.path() + "/out.pdf").toStdString();
        printer->SetOutputPdf(file);
        printer->SetOrientation(c.Orientation);
        BeginHimetric();
        canvas->Font().SetSize(40);
        canvas->TextOut(0, 0, "Ivelda programmal nyomtatva. (2.0)");
        printer->NewPage();
        canvas->Rectangle(0, 0, 1000, -1000);
        printer->NewPage();
        canvas->MoveTo(0, 0);
        canvas->LineTo(300, 0);
        printer->EndDoc();
        QFile pdf(QString::fromStdString(file));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        QByteArray bytes = pdf.readAll();
        EXPECT_TRUE(bytes.startsWith("%PDF-"));
        QString text = QString::fromLatin1(bytes);
        EXPECT_EQ(text.count(QRegularExpression("/Type\\s*/Page[^s]")), 3);
        QRegularExpressionMatch box =
            QRegularExpression("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)").match(text);
        ASSERT_TRUE(box.hasMatch());
        QString size = QString::number(std::lround(box.captured(1).toDouble())) + " " +
                       QString::number(std::lround(box.captured(2).toDouble()));
        EXPECT_EQ(size.toStdString(), c.MediaBox);
    }
    printer->SetOrientation(poPortrait);
    // An output that cannot be written ends the job with an error.
    printer->SetOutputPdf("/nonexistent-folder/x.pdf");
    printer->BeginDoc();
    EXPECT_THROW(printer->EndDoc(), EPrinter);
    EXPECT_FALSE(printer->Printing());
    printer->SetOutputNone();
}

TEST_F(PrintTest, PrintDialogGoesThroughTheReplaceableFunction) {
    TPrintDialog dialog;
    dialog.Options.Include(poPrintToFile);
    int asked = 0;
    auto previous = SetPrintDialogFunction([&](TPrintDialog &d, TPrinter &) {
        ++asked;
        return d.Options.Contains(poPrintToFile);
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(asked, 1);
    SetPrintDialogFunction(std::move(previous));
    {
        TScriptedPrintDialog script; // the answerer the window tests use
        script.ExpectCancel();
        script.ExpectPrint("/tmp/chosen.pdf");
        EXPECT_FALSE(dialog.Execute());
        EXPECT_TRUE(dialog.Execute());
        EXPECT_EQ(script.Shown(), 2);
    }
    EXPECT_EQ(printer->Output(), TPrinter::outPdf);
    EXPECT_EQ(printer->OutputFileName(), "/tmp/chosen.pdf");
    printer->SetOutputNone();
}
