// The KT window-test harness: a temporary working directory, the program's windows, a fixed today.
#include "Ktfixture.h"

#include <QPainter>
#include <unistd.h>

#include "Application.h"
#include "Canvaspaint.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Dbgrids.h"
#include "Ktmodificationform.h"
#include "Printers.h"
#include "Scriptedboxes.h"
#include "Unit3.h"

void KtTest::SetUp() {
    FOldDir = std::filesystem::current_path();
    char pattern[] = "/tmp/kt-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    FDir = pattern;
    std::filesystem::current_path(FDir);
    SetClock([] { return EncodeDate(2014, 1, 31); });
    Printer()->SetOutputNone();
    CreateProgramForms();
    ASSERT_NE(Form3, nullptr);
    ASSERT_FALSE(Form3->ConfigurationFailed);
}

void KtTest::TearDown() {
    Application->DestroyForms();
    SetClock(nullptr);
    Printer()->SetOutputNone();
    std::filesystem::current_path(FOldDir);
    std::error_code error;
    std::filesystem::remove_all(FDir, error);
}

std::filesystem::path KtTest::ArtefactDir() {
    std::filesystem::path dir(KT_ARTEFACT_DIR);
    std::filesystem::create_directories(dir);
    return dir;
}

void KtTest::AddStored(TDataSet &table, const TKtRow &fields) {
    TDataSetNotifyEvent afterScroll = table.AfterScroll;
    table.AfterScroll = nullptr;
    table.Append();
    for (const auto &[field, value] : fields)
        table.FieldByName(field)->SetAsString(value);
    table.Post();
    table.AfterScroll = afterScroll;
}

void KtTest::AddStored(TKtModificationForm &form, const TKtRow &fields) {
    AddStored(*form.Documents, fields);
}

std::vector<TKtRow> KtTest::Rows(TDataSet &table) {
    std::vector<TKtRow> rows;
    TDataSetNotifyEvent afterScroll = table.AfterScroll;
    table.AfterScroll = nullptr;
    TBookmark here = table.GetBookmark();
    for (table.First(); !table.Eof(); table.Next()) {
        TKtRow row;
        for (Integer i = 0; i < table.FieldCount(); ++i)
            row[table.Fields()[i]->FieldName()] = table.Fields()[i]->AsString();
        rows.push_back(row);
    }
    if (!here.empty())
        table.GotoBookmark(here);
    table.AfterScroll = afterScroll;
    return rows;
}

void KtTest::SelectRow(TKtModificationForm &form, const AnsiString &field, const AnsiString &value) {
    ASSERT_TRUE(form.Documents->Locate(field, Variant(value), {})) << value;
    form.DBGrid1->SelectedRows().SetCurrentRowSelected(true);
}

void KtTest::SaveFirstPage(const std::filesystem::path &png) {
    const TDeviceCaps &device = Printer()->Canvas()->Device();
    const double scale = 50.0 / device.DpiX;
    QImage page(static_cast<int>(device.PhysicalWidth * scale),
                static_cast<int>(device.PhysicalHeight * scale), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QTransform toPage =
        QTransform::fromTranslate(device.OffsetX, device.OffsetY) * QTransform::fromScale(scale, scale);
    for (const TCanvasOp &op : Printer()->Pages().at(0))
        PaintCanvasOp(painter, op, toPage);
    painter.end();
    ASSERT_TRUE(page.save(QString::fromStdString(png.string())));
}

void KtTest::SaveScreenshot(TKtModificationForm &form, const std::filesystem::path &png) {
    // A virtual screen of its own size: the maximised window would take the test screen's.
    form.SetWindowState(wsNormal);
    form.SetClientSize(1280, 960);
    Application->ProcessMessages();
    QImage shot = form.Widget()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 400);
    EXPECT_TRUE(shot.save(QString::fromStdString(png.string())));
}

std::size_t KtTest::PrintSelected(TKtModificationForm &form, std::initializer_list<const char *> serials,
                                  const std::filesystem::path &pdf) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    boxes.Expect(IDOK);
    dialog.ExpectPrint(pdf.string());
    form.CheckBox1->SetChecked(true);
    for (const char *serial : serials)
        SelectRow(form, "bsorszam", serial);
    form.nyomtatClick(nullptr);
    return Printer()->Pages().size();
}
