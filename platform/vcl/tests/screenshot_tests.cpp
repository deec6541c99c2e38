// A sample form drawn by the layer, grabbed to PNG before and after the user fills it in, so that a
// person can look at what the layer draws (files under the build folder's vcl-artefacts, not kept
// in the tree); and bitmap resources read from the resources folder.
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "Application.h"
#include "Bitmap.h"
#include "Buttons.h"
#include "Comctrls.h"
#include "Cp1250.h"
#include "Extctrls.h"
#include "Forms.h"
#include "Maskedit.h"
#include "Menus.h"
#include "Stdctrls.h"
#include "Vcl.h" // the one-stop include must stand on its own

#ifndef VCL_ARTEFACT_DIR
#define VCL_ARTEFACT_DIR "vcl-artefacts"
#endif

TEST(Screenshot, SampleFormBeforeAndAfterInput) {
    Application->Initialize();
    TForm form;
    form.SetCaption("Átutalási megbízás"_a);
    form.SetClientSize(640, 420);
    auto *menu = form.Own<TMainMenu>(&form);
    menu->Add("Nyomtatás"_a)->SetShortCut(ShortCut('P', {ssCtrl}));
    auto *order = form.Add<TGroupBox>("Megbízás"_a);
    order->SetLayout(lkGrid, 2);
    order->Add<TLabel>("A fizető fél pénzforgalmi jelzőszáma:"_a);
    auto *account = order->Add<TMaskEdit>("99999999\\-99999999\\-99999999;1;_");
    order->Add<TLabel>("Összeg:"_a)->Font().SetStyle({fsBold});
    auto *amount = order->Add<TMaskEdit>("!999999999999;1;_");
    order->Add<TLabel>("A megbízó neve és címe:"_a);
    auto *payer = order->Add<TComboBox>();
    payer->Items().Add("Példa Hivatal"_a);
    order->Add<TLabel>("Terhelés napja:"_a);
    order->Add<TDateTimePicker>()->SetDate(46370);
    auto *print = form.Add<TGroupBox>("Nyomtatás"_a);
    print->SetLayout(lkHorizontal);
    print->Add<TRadioButton>("A4 (2 db/oldal)", true);
    print->Add<TRadioButton>("PF1 (A4)");
    auto *copies = print->Add<TCheckBox>("Két példányban"_a);
    auto *launch = print->Add<TBitBtn>("Nyomtatás"_a);
    TBitmap glyph;
    glyph.SetSize(16, 16);
    glyph.Canvas()->Brush().SetColor(clBlack);
    glyph.Canvas()->FillRect({4, 4, 12, 12});
    launch->SetGlyph(glyph);
    launch->SetLayout(blGlyphTop);
    auto *memo = form.Add<TMemo>();
    memo->SetAlignment(taRightJustify);
    form.Show();
    QApplication::processEvents();
    QImage before = form.Widget()->grab().toImage();

    QTest::keyClicks(account->LineEdit(), "1176400112345678");
    amount->LineEdit()->setCursorPosition(0);
    QTest::keyClicks(amount->LineEdit(), "150000");
    payer->SetText("Példa Hivatal"_a);
    copies->SetChecked(true);
    memo->SetText("egyszázötvenezer"_a);
    QApplication::processEvents();
    QImage after = form.Widget()->grab().toImage();

    QDir().mkpath(VCL_ARTEFACT_DIR);
    EXPECT_TRUE(before.save(QString(VCL_ARTEFACT_DIR) + "/sample-form-before.png"));
    EXPECT_TRUE(after.save(QString(VCL_ARTEFACT_DIR) + "/sample-form-after.png"));
    ASSERT_EQ(before.size(), after.size());
    EXPECT_GE(before.width(), 640);
    EXPECT_NE(before, after);
    // The filled-in account box looks different; the menu bar above it does not.
    QRect box = account->Widget()->rect().translated(account->Widget()->mapTo(form.Widget(), QPoint(0, 0)));
    EXPECT_NE(before.copy(box), after.copy(box));
    QRect bar(0, 0, before.width(), 10);
    EXPECT_EQ(before.copy(bar), after.copy(bar));
    EXPECT_EQ(account->Text(), "11764001-12345678-        ");
    EXPECT_EQ(amount->Text(), "      150000");
    auto *tool = static_cast<QToolButton *>(launch->Widget());
    EXPECT_EQ(tool->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // The glyph's bottom-left colour (white here) is transparent; the black square is not.
    QImage icon = tool->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(icon.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(8, 8)), 255);
}

TEST(Screenshot, BitmapResourcesComeFromTheResourcesFolder) {
    Application->Initialize();
    QTemporaryDir dir;
    QImage crest(70, 120, QImage::Format_Indexed8);
    crest.setColorCount(256);
    for (int i = 0; i < 256; ++i)
        crest.setColor(i, qRgb(i, i, 255 - i));
    crest.fill(7);
    ASSERT_TRUE(crest.save(dir.path() + "/101.bmp"));
    AnsiString previous = ResourceDir();
    SetResourceDir(dir.path().toStdString());
    TBitmap bitmap;
    bitmap.LoadFromResourceID(101);
    EXPECT_EQ(bitmap.Width(), 70);
    EXPECT_EQ(bitmap.Height(), 120);
    EXPECT_EQ(bitmap.Image().pixel(3, 3), qRgb(7, 7, 248));
    EXPECT_THROW(bitmap.LoadFromResourceID(102), EResNotFound);
    SetResourceDir(previous);
}
