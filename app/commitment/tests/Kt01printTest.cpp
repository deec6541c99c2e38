// The KT-01 print on the recording printer: the run (validator, version warning, selection, dialog,
// pages in grid order, rows flagged after the job), the page's text layer and frames, the values one
// character per cell from a stored row and from the editor with every difference between the two
// modes, and a PDF and a window screenshot written for a person to look at.
#include <QPainter>
#include <algorithm>
#include <filesystem>
#include <map>

#include "Canvaspaint.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Kt01fixture.h"
#include "Kt01print.h"
#include "Numtext.h"
#include "Printers.h"
#include "Scriptedboxes.h"
#include "Unit10.h"
#include "Unit3.h"
#include "Unit7.h"
#include "Vcl.h"

namespace {

const AnsiString OldWarning = "A kinyomtatott megbízás 2014. január 1. után nem beadható!"_a;
using TPage = std::vector<TCanvasOp>;

// The characters drawn through the cell rule, by (row, cell) of their text rectangle.
std::map<std::pair<Integer, Integer>, AnsiString> Cells(const TPage &page) {
    std::map<std::pair<Integer, Integer>, AnsiString> cells;
    for (const TCanvasOp &op : page)
        if (op.Kind == TCanvasOpKind::TextRect)
            cells[{(-500 - op.Rect.Top) / 700, (op.Rect.Left - 560) / 400}] += op.Text;
    return cells;
}

// The run of cells first .. last of a row as one text, a blank where a cell holds nothing.
AnsiString CellRun(const TPage &page, Integer row, Integer first, Integer last) {
    auto cells = Cells(page);
    AnsiString text;
    for (Integer c = first; c <= last; ++c) {
        auto it = cells.find({row, c});
        text += it == cells.end() ? AnsiString(" ") : it->second;
    }
    return text;
}

std::vector<const TCanvasOp *> Ops(const TPage &page, TCanvasOpKind kind) {
    std::vector<const TCanvasOp *> ops;
    for (const TCanvasOp &op : page)
        if (op.Kind == kind)
            ops.push_back(&op);
    return ops;
}

const TCanvasOp *TextOutOf(const TPage &page, const AnsiString &text) {
    for (const TCanvasOp *op : Ops(page, TCanvasOpKind::TextOut))
        if (op->Text == text)
            return op;
    return nullptr;
}

class Kt01PrintTest : public Kt01Test {
protected:
    TScriptedBoxes Boxes;
    TScriptedPrintDialog Dialog;

    // Prints with "Kijelölteket" as given; the version warning is answered.
    void Print(bool selectedRows) {
        Form7->CheckBox1->SetChecked(selectedRows);
        Boxes.Expect(IDOK);
        Dialog.ExpectPrint();
        Form7->nyomtatClick(nullptr);
    }
    std::vector<AnsiString> Flags() {
        std::vector<AnsiString> flags;
        for (TRow &row : Rows(*Form7->Notifications))
            flags.push_back(row["nyomtatva"]);
        return flags;
    }
};

TEST_F(Kt01PrintTest, RunWarnsFirstThenChecksTheSelectionAndFlagsRowsAfterTheJob) {
    Form7->Show();
    AddRows(*Form7->Notifications,
            {StoredNotification({{"bsorszam", "1"}}), StoredNotification({{"bsorszam", "2"}}),
             StoredNotification({{"bsorszam", "3"}, {"targy", "Utolsó"_a}})});
    Form7->ujClick(nullptr);

    // Selected rows without a selection: the version warning, then "Nincs kijelölt sor!", no job.
    Form7->CheckBox1->SetChecked(true);
    Boxes.Expect(IDOK);
    Boxes.Expect(IDOK);
    Form7->nyomtatClick(nullptr);
    ASSERT_EQ(Boxes.Shown().size(), 2u);
    EXPECT_EQ(Boxes.Shown()[0].Text, OldWarning);
    EXPECT_EQ(Boxes.Shown()[0].Caption, "Figyelmeztetés"_a);
    EXPECT_EQ(Boxes.Shown()[1].Text, "Nincs kijelölt sor!"_a);
    EXPECT_EQ(Dialog.Shown(), 0);

    // The cleared editor: the validator (kind 2) stops the run before the warning.
    Form7->CheckBox1->SetChecked(false);
    Form7->nyomtatClick(nullptr);
    EXPECT_EQ(Boxes.Shown().size(), 2u);
    EXPECT_TRUE(Form10->Visible());
    EXPECT_EQ(Form10->errorlist->Lines().Count(), 7);
    EXPECT_EQ(Form10->errorlist->Lines()[0], "-Sorszám"_a);
    EXPECT_EQ(Form10->errorlist->Lines()[6], "-Összesen"_a);
    EXPECT_EQ(Dialog.Shown(), 0);
    // A one-page document whose amount and total differ is refused as well.
    Form7->Notifications->First();
    Form7->osszegossz->SetText("1751");
    Form7->nyomtatClick(nullptr);
    EXPECT_EQ(Form10->errorlist->Lines().Count(), 2);
    EXPECT_EQ(Form10->errorlist->Lines()[1], "-Az Összeg és az Összesen mezô értéke meg kell egyezzen!"_a);
    EXPECT_EQ(Dialog.Shown(), 0);

    // Cancelled dialog: nothing printed, nothing flagged.
    SelectNotification("bsorszam", "1");
    Form7->CheckBox1->SetChecked(true);
    Boxes.Expect(IDOK);
    Dialog.ExpectCancel();
    Form7->nyomtatClick(nullptr);
    EXPECT_EQ(Flags(), (std::vector<AnsiString>{"", "", ""}));

    // Selected from the bottom up: one warning, one dialog, pages in the grid's order.
    Form7->ujClick(nullptr);
    SelectNotification("bsorszam", "3");
    SelectNotification("bsorszam", "2");
    SelectNotification("bsorszam", "1");
    std::size_t before = Boxes.Shown().size();
    Print(true);
    EXPECT_EQ(Boxes.Shown().size(), before + 1);
    ASSERT_EQ(Printer()->Pages().size(), 3u);
    for (Integer page = 0; page < 3; ++page)
        EXPECT_EQ(CellRun(Printer()->Pages()[page], 3, 33, 33), IntToStr(page + 1));
    EXPECT_EQ(Flags(), (std::vector<AnsiString>{"Y", "Y", "Y"}));
    EXPECT_EQ(Form7->targy->Text(), "Utolsó"_a) << "the editor shows the last printed row";

    // A job that fails flags nothing.
    Form7->nyomtatott->SetChecked(false);
    AddRows(*Form7->Notifications, {StoredNotification({{"bsorszam", "4"}})});
    Form7->ujClick(nullptr);
    SelectNotification("bsorszam", "4");
    Boxes.Expect(IDOK);
    Dialog.ExpectPrint((FDir / "no-such-folder" / "x.pdf").string());
    EXPECT_THROW(Form7->nyomtatClick(nullptr), EPrinter);
    EXPECT_FALSE(Printer()->Printing());
    EXPECT_EQ(Flags().back(), "");
}

TEST_F(Kt01PrintTest, PageHasItsGuidesTextLayerFooterAndFrames) {
    Form7->Show();
    AddRows(*Form7->Notifications, {StoredNotification()});
    Form7->Notifications->First();
    // An earlier print may leave the canvas bold and its brush solid: every page starts afresh.
    Printer()->Canvas()->Font().SetStyle({fsBold});
    Printer()->Canvas()->Brush().SetStyle(bsSolid);
    Print(false);
    ASSERT_EQ(Printer()->Pages().size(), 1u);
    const TPage &page = Printer()->Pages()[0];

    auto lines = Ops(page, TCanvasOpKind::Line);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[3]->From, (TPoint{18500, 0}));
    EXPECT_EQ(lines[3]->To, (TPoint{18500, -300}));
    EXPECT_EQ(lines[7]->To, (TPoint{18500, -25700}));
    EXPECT_EQ(lines[0]->PenWidth, 50);

    auto pictures = Ops(page, TCanvasOpKind::StretchDraw);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0]->Rect, Rect(1800, 0, 2850, -1800));

    struct {
        const char *Text;
        TPoint At;
        Integer Size;
    } texts[] = {
        {"Kiadási kötelezettségvállalás bejelentése", {6000, -500}, 50},
        {"Harvonda", {500, -1900}, 35},
        {"Előirányzat fedezet", {14250, -13100}, 35},
        {"aláírás (a Harvondánál bejelentett módon)", {11500, -25000}, 35},
        {Kt01ColumnHeader, {500, -13800}, 25},
        {"Ivelda programmal nyomtatva. (2.0, adat: 1.0)", {500, -26000}, 40},
    };
    for (const auto &t : texts) {
        const TCanvasOp *op = TextOutOf(page, Utf8ToAnsi(t.Text));
        ASSERT_NE(op, nullptr) << t.Text;
        EXPECT_EQ(op->From, t.At) << t.Text;
        EXPECT_EQ(op->FontSize, t.Size) << t.Text;
        EXPECT_EQ(op->FontName, "Arial");
        EXPECT_TRUE(op->FontStyle.Empty()) << t.Text;
    }
    EXPECT_EQ(Utf8ToAnsi(Kt01ColumnHeader).size(), 226u);
    EXPECT_EQ(Ops(page, TCanvasOpKind::TextOut).size(), 22u + 5u + 1u) << "labels, KT-01, footer";

    // The document code: plain TextOut at the cells' text corners, its hyphen kept.
    for (Integer k = 0; k < 5; ++k) {
        const TCanvasOp *op = Ops(page, TCanvasOpKind::TextOut)[22 + static_cast<std::size_t>(k)];
        EXPECT_EQ(op->Text, AnsiString(1, "KT-01"[k]));
        EXPECT_EQ(op->From, (TPoint{560 + 400 * (36 + k), -1900}));
    }
    EXPECT_EQ(CellRun(page, 0, 0, 2), "003");

    auto rectangles = Ops(page, TCanvasOpKind::Rectangle);
    ASSERT_EQ(rectangles.size(), 662u);
    EXPECT_EQ(rectangles[0]->Rect, Rect(500, -12400, 16900, -22200));
    EXPECT_EQ(rectangles[1]->Rect, Rect(14900, -1780, 15300, -2280));
    EXPECT_EQ(rectangles.back()->Rect, Rect(14500, -22780, 14900, -23280)) << "row 32 ends at cell 35";
    for (const TCanvasOp *op : rectangles) {
        EXPECT_EQ(op->PenWidth, 10);
        EXPECT_EQ(op->BrushStyle, bsClear);
    }
    for (const TCanvasOp *op : Ops(page, TCanvasOpKind::TextRect))
        EXPECT_EQ(op->BrushStyle, bsClear);
    // Boxes per row: the account's dashes and the item rows' separators stay open.
    // The open cells of each row: between fields and under separators.
    std::map<Integer, std::vector<Integer>> boxed;
    for (const TCanvasOp *op : rectangles)
        if (op != rectangles[0])
            boxed[(-380 - op->Rect.Top) / 700].push_back((op->Rect.Left - 500) / 400);
    auto cells = [](Integer first, Integer last, std::initializer_list<Integer> open) {
        std::vector<Integer> list;
        for (Integer c = first; c <= last; ++c)
            if (std::find(open.begin(), open.end(), c) == open.end())
                list.push_back(c);
        return list;
    };
    auto both = [](std::vector<Integer> a, const std::vector<Integer> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    EXPECT_EQ(boxed[7], both(cells(0, 26, {}), cells(28, 40, {})));
    EXPECT_EQ(boxed[9], both(cells(0, 25, {8, 17}), cells(30, 40, {34, 37})));
    EXPECT_EQ(boxed[14], both(cells(3, 25, {}), cells(29, 40, {})));
    EXPECT_EQ(boxed[15], cells(9, 9, {}));
    for (Integer row = 20; row <= 29; ++row)
        EXPECT_EQ(boxed[row], cells(0, 40, {2, 9, 13, 18, 21, 24, 37, 39})) << row;
    EXPECT_EQ(boxed[30], cells(25, 36, {}));
    EXPECT_EQ(boxed[32], cells(0, 35, {25, 30, 33}));

    // Without the text layer the same cells, no crest, labels or header.
    std::map<std::pair<Integer, Integer>, AnsiString> withText = Cells(page);
    Form7->CheckBox3->SetChecked(false);
    Print(false);
    const TPage &plain = Printer()->Pages()[0];
    EXPECT_TRUE(Ops(plain, TCanvasOpKind::StretchDraw).empty());
    EXPECT_EQ(Ops(plain, TCanvasOpKind::TextOut).size(), 6u);
    EXPECT_EQ(Cells(plain), withText);
    EXPECT_EQ(Ops(plain, TCanvasOpKind::Rectangle).size(), 662u);
}

TEST_F(Kt01PrintTest, CellsFromAStoredRowAndFromTheEditorDifferOnlyWhereTheyShould) {
    Form7->Show();
    AddRows(*Form7->Notifications,
            {StoredNotification({{"osszesoldal", "1"},
                                 {"oldalszam", "1"},
                                 {"telefon", "tel-12"},
                                 {"szervnev", "árvíztűrő hivatal"_a},
                                 {"targy", "abcdefghijklmnopqrstuvwxyzáéíóöőúüűABCD"_a},
                                 {"szervjel", "T"},
                                 {"szervmegnev", "klub"},
                                 {"targyevi2", "x"},
                                 {"alszam2", "02"},
                                 {"hatarido3", "2014.05.05."},
                                 {"osszeg4", "99"},
                                 {"hatarido4", "2014.06.30."},
                                 {"osszege", "1750"}})});
    AddRows(*Form7->Notifications,
            {StoredNotification({{"bsorszam", "short"}, {"szervszamlaszam", "1234-5678"}})});

    // Selected-rows mode: the stored texts.
    SelectNotification("osszesoldal", "1");
    Print(true);
    const TPage stored = Printer()->Pages().at(0);
    // The editor, loaded from the same row.
    Form7->ujClick(nullptr);
    Form7->Notifications->First();
    Print(false);
    const TPage screen = Printer()->Pages().at(0);

    struct {
        const char *What;
        Integer Row, First, Last;
        const char *Stored, *Screen; // UTF-8
    } cases[] = {
        {"serial", 3, 33, 40, "00000042", "00000042"},
        {"one-digit page count: cell 39 stored, 40 on screen", 4, 39, 40, "1 ", " 1"},
        {"phone: capitals only from the stored row", 14, 3, 8, "TEL_12", "tel_12"},
        {"upper case with accents", 7, 0, 16, "ÁRVÍZTŰRŐ HIVATAL", "ÁRVÍZTŰRŐ HIVATAL"},
        {"subject characters 1-32", 11, 9, 40, "ABCDEFGHIJKLMNOPQRSTUVWXYZÁÉÍÓÖŐ",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZÁÉÍÓÖŐ"},
        {"subject characters 33-", 12, 0, 8, "ÚÜŰABCD  ", "ÚÜŰABCD  "},
        {"amount from cell 29", 14, 29, 33, "1750 ", "     "},
        {"social organisation", 16, 9, 12, "KLUB", "KLUB"},
        {"account", 9, 0, 25, "11111111_22222222_33333333", "11111111_22222222_33333333"},
        {"contract date", 9, 30, 40, "2013.11.04.", "2013.11.04."},
        {"item 1: all columns", 20, 0, 40, "01 123456 789 2014.03.31.1750         X  ",
         "01 123456 789 2014.03.31.        1750 X  "},
        {"item 2: an x mark prints as X from the stored row only", 21, 0, 40,
         "02            2013.12.31.             X  ", "02            2013.12.31.                "},
        {"item 3: only a deadline: no date", 22, 14, 24, "           ", "           "},
        {"item 4: only an amount: the deadline", 23, 14, 36, "2014.06.30.99          ",
         "2014.06.30.          99"},
        {"place and date", 32, 0, 36, "BUDAPEST                  2013.12.31.",
         "BUDAPEST                  2013.12.31."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CellRun(stored, c.Row, c.First, c.Last), Utf8ToAnsi(c.Stored)) << c.What;
        EXPECT_EQ(CellRun(screen, c.Row, c.First, c.Last), Utf8ToAnsi(c.Screen)) << c.What;
    }
    // A dash is drawn as a raised "_"; the flag "T" is one plain TextOut.
    int dashes = 0;
    for (const TCanvasOp *op : Ops(stored, TCanvasOpKind::TextRect)) {
        if (op->Text == "_" && op->Rect.Left == 560 + 400 * 8) {
            EXPECT_EQ(op->From.y, -6800 + 150);
            ++dashes;
        }
    }
    EXPECT_EQ(dashes, 1);
    for (const TPage *page : {&stored, &screen}) {
        int flags = 0;
        for (const TCanvasOp *op : Ops(*page, TCanvasOpKind::TextOut))
            if (op->From == TPoint{4160, -11000}) {
                EXPECT_EQ(op->Text, "T");
                ++flags;
            }
        EXPECT_EQ(flags, 1);
    }

    // A short account group still puts its dash in cell 8 and the next group from cell 9.
    Form7->ujClick(nullptr);
    SelectNotification("bsorszam", "short");
    Print(true);
    EXPECT_EQ(CellRun(Printer()->Pages().at(0), 9, 0, 12), "1234    _5678");
    EXPECT_EQ(CellRun(Printer()->Pages().at(0), 3, 33, 40), "SHORT   ");
}

// A stored value longer than its boxes stops at its last box: nothing runs into the next field or past
// the frame's right edge (cell 40).
TEST_F(Kt01PrintTest, OverLongStoredValuesStopAtTheirLastBox) {
    Form7->Show();
    const AnsiString contract(50, 'S');
    const AnsiString subject = AnsiString(32, 'A') + AnsiString(41, 'B') + AnsiString(20, 'C');
    const TRow row = StoredNotification({{"osszesoldal", "7"},
                                         {"kvszam", "KKKKKKKKKKKKKZ"},
                                         {"szerzodesszam", contract},
                                         {"targy", subject}});
    AddRows(*Form7->Notifications, {row});
    SelectNotification("osszesoldal", "7");
    Print(true);
    const TPage page = Printer()->Pages().at(0);
    for (const auto &[place, text] : Cells(page))
        EXPECT_LE(place.second, 40) << "row " << place.first << " cell " << place.second << ": " << text;
    EXPECT_EQ(CellRun(page, 7, 28, 40), "KKKKKKKKKKKKK");
    EXPECT_EQ(CellRun(page, 10, 9, 40), AnsiString(32, 'S'));
    EXPECT_EQ(CellRun(page, 11, 9, 40), AnsiString(32, 'A'));
    EXPECT_EQ(CellRun(page, 12, 0, 40), AnsiString(41, 'B'));
    EXPECT_EQ(CellRun(page, 13, 0, 2), "   ") << "the subject does not wrap into the clerk's row";
}

TEST_F(Kt01PrintTest, ControlTextJoinsTheTrimmedValues) {
    TKt01Document d;
    d.bsorszam = "      12";
    d.osszesoldal = "01";
    d.szervszamlaszam = "11111111-22222222-        ";
    d.kelt = "2013.11.04.";
    d.szervjel = "T";
    d.hatarido[0] = "2014.03.31.";
    d.osszeg[0] = "  5";
    d.maradvany[9] = "M";
    d.szervnev = "not part of it";
    d.hely = "nor this";
    d.datum = "2013.12.31.";
    EXPECT_EQ(Kt01ControlText(d), "12011111111122222222"
                                  "20131104"
                                  "T"
                                  "20140331"
                                  "5"
                                  "M"
                                  "20131231");
}

TEST_F(Kt01PrintTest, ControlLineStandsAboveTheFooterWhileSwitchedOn) {
    Form7->Show();
    AddRows(*Form7->Notifications, {StoredNotification()});
    Form7->Notifications->First();
    Form3->controlCodeOn = true;
    Print(false);
    Form3->controlCodeOn = false;
    AnsiString line;
    for (const TCanvasOp *op : Ops(Printer()->Pages().at(0), TCanvasOpKind::TextRect)) {
        if (op->Rect.Top != -25500)
            continue;
        EXPECT_EQ(op->Rect.Left, 560 + 400 * static_cast<Integer>(line.size()));
        EXPECT_EQ(op->Rect.Bottom, -26000);
        line += op->Text;
    }
    ASSERT_GE(line.size(), 37u);
    EXPECT_LE(line.size(), 42u);
    EXPECT_EQ(line.front(), '<');
    EXPECT_EQ(line.back(), '>');
    AnsiString code = Kt01ControlText(StoredDocument(*Form7->Notifications));
    Form3->makeControlCode(code);
    EXPECT_EQ(line, "<" + code + ">");
}

TEST_F(Kt01PrintTest, PdfOfAPageAndAScreenshotOfTheWindow) {
    Form7->Show();
    AddRows(*Form7->Notifications, {StoredNotification({{"szervjel", "T"},
                                                        {"szervmegnev", "Példa Egyesület"_a},
                                                        {"maradvany2", "M"},
                                                        {"alszam2", "02"},
                                                        {"osszeg2", "250"}})});
    SelectNotification("bsorszam", "00000042");
    std::filesystem::path pdf = ArtefactDir() / "kt01-page.pdf";
    std::filesystem::remove(pdf);
    Form7->CheckBox1->SetChecked(true);
    Boxes.Expect(IDOK);
    Dialog.ExpectPrint(pdf.string());
    Form7->nyomtatClick(nullptr);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
    Printer()->SetOutputNone();

    // The recorded page at 50 pixels per inch, to compare with the PDF.
    const TDeviceCaps &device = Printer()->Canvas()->Device();
    const double scale = 50.0 / device.DpiX;
    QImage image(static_cast<int>(device.PhysicalWidth * scale),
                 static_cast<int>(device.PhysicalHeight * scale), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QTransform toPage =
        QTransform::fromTranslate(device.OffsetX, device.OffsetY) * QTransform::fromScale(scale, scale);
    for (const TCanvasOp &op : Printer()->Pages().at(0))
        PaintCanvasOp(painter, op, toPage);
    painter.end();
    EXPECT_TRUE(image.save(QString::fromStdString((ArtefactDir() / "kt01-page.png").string())));

    Form7->SetClientSize(1280, 900);
    Application->ProcessMessages();
    QImage shot = Form7->Widget()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString((ArtefactDir() / "form7-window.png").string())));
    EXPECT_GT(shot.width(), 400);
}

} // namespace
