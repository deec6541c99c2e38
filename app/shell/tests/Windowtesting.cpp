// The window tests' working directory, windows, clock and printer, and the page picture.
#include "Windowtesting.h"

#include <stdexcept>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "Application.h"
#include "Canvaspaint.h"
#include "Datetime.h"
#include "Documenteditor.h"
#include "Forms.h"
#include "Forms_globals.h"
#include "Printers.h"
#include "Scriptedboxes.h"
#include "Unit3.h"

TWindowTestRun::TWindowTestRun(const char *prefix) {
    // Kept before the folder changes, since the destructor returns here.
    FOldDir = std::filesystem::current_path();
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    // mkdtemp writes the unique name over the six X's in place, so it needs the string's own
    // writable buffer.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("no temporary directory");
    FDir = pattern;
    std::filesystem::current_path(FDir);
    SetClock([] { return EncodeDate(2014, 1, 31); });
    Printer()->SetOutputNone();
    CreateProgramForms();
}

TWindowTestRun::~TWindowTestRun() {
    // The windows go while their folder, fixed clock and recording printer are still in place.
    Application->DestroyForms();
    SetClock(nullptr);
    Printer()->SetOutputNone();
    std::filesystem::current_path(FOldDir);
    std::error_code error;
    // With an error code a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(FDir, error);
}

void SavePrintedPage(const std::filesystem::path &png, std::size_t page) {
    const TDeviceCaps &device = Printer()->Canvas()->Device();
    // At a DpiX of 600 the scale is 1/12, so a page 4960 dots wide becomes 413 pixels.
    const double scale = 50.0 / device.DpiX;
    QImage picture(static_cast<int>(device.PhysicalWidth * scale),
                   static_cast<int>(device.PhysicalHeight * scale), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // Qt applies the left transform first: the offset is added in device dots, then the sum is
    // scaled.
    QTransform toPage =
        QTransform::fromTranslate(device.OffsetX, device.OffsetY) * QTransform::fromScale(scale, scale);
    for (const TCanvasOp &op : Printer()->Pages().at(page))
        PaintCanvasOp(painter, op, toPage);
    painter.end();
    picture.save(QString::fromStdString(png.string()));
}

void CloseDroppingTypedWork(TScriptedBoxes &boxes, TForm &window) {
    // The answer must be queued before Close, which asks its question while it runs.
    if (const auto *editor = dynamic_cast<const TDocumentEditor *>(&window);
        editor && editor->HoldsUnsavedChanges())
        boxes.Expect(IDNO);
    window.Close();
    EXPECT_FALSE(window.Visible());
}

void ExpectProgramCloses(TScriptedBoxes &boxes, const std::vector<int> &answers, const TForm &editor) {
    // Boxes shown earlier do not count: after two, three answers must bring the total to five.
    const std::size_t shown = boxes.Shown().size();
    for (int answer : answers)
        boxes.Expect(answer);
    Form3->Close();
    EXPECT_EQ(boxes.Shown().size(), shown + answers.size());
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(editor.Visible());
}
