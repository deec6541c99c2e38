// The two PF1-K pages: their constants, text layers, cell maps and frame lists, and the drawing of one
// page from a set of field texts.
#include "Sheetpage.h"

#include <algorithm>

#include "Ansistrings.h"
#include "Canvas.h"
#include "Cp1250.h"
#include "Numtext.h"
#include "Unit3.h"

namespace {

// Several column headings share one label string, and the blanks made here set the gaps between
// them, so the gaps on paper follow the width of a blank in the label font. n must not be
// negative: the cast would turn it into a huge length.
AnsiString Blanks(int n) {
    return AnsiString(static_cast<std::size_t>(n), ' ');
}

TCellGridLayout SheetLayout(bool oldData) {
    TCellGridLayout layout;
    layout.pageRight = 26000;
    layout.pageBottom = -18500;
    layout.gridTop = 0;
    layout.rowPitch = -700;
    layout.gridLeft = 500;
    layout.cellWidth = 420;
    layout.cellHeight = 550;
    layout.frameOffset = 120;
    layout.textOffset = 80;
    // 55 cells of 420 from 500 end at 23600, the right edge of the version-1.0 item box. The item
    // lines of the current page go beyond this count on both sides, from cell -1 to cell 61.
    layout.cellsPerRow = 55;
    layout.Orientation = poLandscape;
    // The same check kinds as in the policies of TForm12 (7) and TForm6 (1); the two places have
    // to agree.
    layout.CheckKind = oldData ? 7 : 1;
    layout.OldData = oldData;
    return layout;
}

TSheetFrames Box(Integer left, Integer top, Integer right, Integer bottom) {
    TSheetFrames frames;
    frames.Box = Rect(left, top, right, bottom);
    frames.IsBox = true;
    return frames;
}

// Both ranges include their ends, and skip holds cell numbers of the grid, not offsets from first:
// Cells(4, 4, 46, 54, {47}) frames cell 46 and cells 48 to 54.
TSheetFrames Cells(Integer firstLine, Integer lastLine, Integer first, Integer last,
                   std::vector<Integer> skip = {}) {
    TSheetFrames frames;
    frames.FirstLine = firstLine;
    frames.LastLine = lastLine;
    frames.First = first;
    frames.Last = last;
    frames.Skip = std::move(skip);
    return frames;
}

// The fields both pages place alike, up to the account.
std::vector<TSheetField> CommonHead() {
    // kbszam stands here twice: the first entry marks cell 46 when there is no number, the second
    // prints the number from cell 48. Only the second counts for the control code.
    return {{"bsorszam", 3, 47, true, true},
            {"kbszam", 4, 46, false, false, TSheetPlacement::EmptyMark},
            {"kbszam", 4, 48, true, true},
            {"szervnev", 5, 0, true, false},
            {"szervszamlaszam", 7, 0, false, true, TSheetPlacement::Account}};
}

TSheetPage CurrentPage() {
    TSheetPage page;
    page.Layout = SheetLayout(false);
    page.OldData = false;
    page.Head = CommonHead();
    // The order of the entries is also the order in which the coded fields join the control code,
    // so moving one changes the code even if its cells stay the same.
    page.Head.insert(page.Head.end(), {{"hivatkozasiszam", 8, 9, true, true},
                                       {"ev", 8, 17, false, true},
                                       {"megjegyzes", 8, 26, true, false},
                                       {"hely", 24, 0, true, false},
                                       {"datum", 24, 26, false, false}});
    // The two arrays run in parallel: families[f] starts at firsts[f]. The page keeps only the
    // pointers, which is enough because string literals outlive these local arrays.
    const char *families[8] = {"uERA", "uAHT", "uosszeg", "ualszam", "uzaro", "jERA", "jAHT", "josszeg"};
    // Each family's characters go to its start value - 1.
    const Integer firsts[8] = {-1, 8, 15, 28, 32, 34, 43, 50};
    std::copy(std::begin(families), std::end(families), page.Families);
    std::copy(std::begin(firsts), std::end(firsts), page.FamilyFirst);
    // The totals start in the same cells as uosszeg (15) and josszeg (50), so each stands under
    // its column; move them together.
    page.Totals = {{"uosszegossz", 22, 15, false, true}, {"josszegossz", 22, 50, false, true}};
    // Single characters are set to fall into grid cells: x = 500 + cell * 420 + 80, so "/", "2"
    // and "0" at 6460, 6880 and 7300 take cells 14 to 16. The field ev then adds the last two
    // digits of the year from cell 17.
    page.Labels = {
        {"Bizonylat kódja:"_a, 15500, -1400},
        {"Bizonylat sorszáma:"_a, 15500, -2100},
        {"Kifizetési bizonylat száma:"_a, 15500, -2800},
        {"Költségvetési szerv neve"_a, 500, -2800},
        {"Költségvetési szerv számlaszáma (1-24 pozíció)"_a, 500, -4200},
        {"Kötelezettségvállalás hiv.sz.:"_a, 500, -5600},
        {"/", 6460, -5600},
        {"2", 6880, -5600},
        {"0", 7300, -5600},
        {".év"_a, 8560, -5600},
        {"Megjegyzés:"_a, 11750, -4900},
        {"Az átutaló számlára vonatkozó részletezés"_a, 4000, -7000},
        {"A jogosult számlára vonatkozó részletezés"_a, 16500, -7000},
        {"ERA" + Blanks(34) + "ÁHT(T) azonosító"_a + Blanks(12) + "Tételes elszámolás összege"_a +
             Blanks(13) + "Kötelezett.váll."_a,
         1000, -7700},
        {"alszám"_a + Blanks(3) + "záró"_a, 12500, -8400},
        {"ERA" + Blanks(34) + "ÁHT(T) azonosító"_a + Blanks(12) + "Tételes elszámolás összege"_a, 15500,
         -7700},
        {"Összesen:"_a, 5000, -15400},
        {"Összesen:"_a, 19500, -15400},
        {"aláírás (a Harvondánál bejelentett módon)"_a, 18500, -18000},
    };
    page.Frames = {
        Box(80, -6300, 14360, -16100),
        Box(14780, -6300, 26540, -16100),
        Cells(5, 5, 0, 26),
        Cells(7, 7, 0, 25, {8, 17}),
        Cells(13, 21, -1, 61, {7, 14, 27, 31, 33, 42, 49}),
        Cells(2, 2, 50, 54),
        Cells(3, 3, 47, 54),
        Cells(4, 4, 46, 54, {47}),
        Cells(8, 8, 26, 60),
        Cells(8, 8, 9, 18, {14, 15, 16}),
        Cells(22, 22, 15, 26),
        Cells(22, 22, 50, 61),
        Cells(24, 24, 0, 35, {25, 30, 33}),
    };
    return page;
}

TSheetPage Version1Page() {
    TSheetPage page;
    page.Layout = SheetLayout(true);
    page.OldData = true;
    page.Head = CommonHead();
    page.Head.insert(page.Head.end(), {{"hivatkozasiszam", 8, 15, true, true},
                                       {"ev", 8, 22, false, true},
                                       {"prgazonosito", 8, 33, true, false, TSheetPlacement::ProgramId},
                                       {"hely", 24, 0, true, false},
                                       {"datum", 24, 26, false, false}});
    const char *families[8] = {"uZUB", "uAHT", "uosszeg", "ualszam", "uzaro", "jZUB", "jAHT", "josszeg"};
    // uZUB has three cells (0 to 2) where uERA has eight, and ualszam two (25 and 26) instead of
    // three, so the later columns start further left than on the current page. Totals, labels and
    // frames below follow these starts and have to move with them.
    const Integer firsts[8] = {0, 4, 11, 25, 28, 32, 36, 43};
    std::copy(std::begin(families), std::end(families), page.Families);
    std::copy(std::begin(firsts), std::end(firsts), page.FamilyFirst);
    page.Totals = {{"uosszegossz", 22, 11, false, true}, {"josszegossz", 22, 43, false, true}};
    page.Labels = {
        {"Harvonda", 3000, -1400},
        {"Bizonylat kódja:"_a, 15500, -1400},
        {"Bizonylat sorszáma:"_a, 15500, -2100},
        {"Kifizetési bizonylat száma:"_a, 15500, -2800},
        {"Költségvetési szerv neve"_a, 500, -2800},
        {"Költségvetési szerv számlaszáma (1-24 pozíció)"_a, 500, -4200},
        {"Kötelezettségvállalás hivatkozási száma:"_a, 500, -5600},
        {"/", 8560, -5600},
        {"2", 8980, -5600},
        {"0", 9400, -5600},
        {".év"_a, 10660, -5600},
        {"Program azonosító:"_a, 11250, -5600},
        {"Az átutaló számlára vonatkozó részletezés"_a, 4000, -7000},
        {"A jogosult számlára vonatkozó részletezés"_a, 15500, -7000},
        {"ZUB" + Blanks(5) + "ÁHT(T) azonosító"_a + Blanks(7) + "Tételes elszámolás összege"_a + Blanks(12) +
             "Kötelezett.váll."_a,
         1000, -7700},
        {"alszám záró"_a, 11000, -8400},
        {"ZUB" + Blanks(5) + "ÁHT(T) azonosító"_a + Blanks(8) + "Tételes elszámolás összege"_a, 14500, -7700},
        {"Összesen:"_a, 2500, -15400},
        {"Összesen:"_a, 16000, -15400},
        {"aláírás (a Harvondánál bejelentett módon)"_a, 18500, -18000},
    };
    page.Frames = {
        Box(500, -6300, 13100, -16100),
        Box(13940, -6300, 23600, -16100),
        Cells(5, 5, 0, 26),
        Cells(7, 7, 0, 25, {8, 17}),
        Cells(13, 21, 0, 54, {3, 10, 23, 24, 27, 29, 30, 31, 35, 42}),
        Cells(2, 2, 50, 54),
        Cells(3, 3, 47, 54),
        Cells(4, 4, 46, 54, {47}),
        Cells(8, 8, 33, 54, {45, 48}),
        Cells(8, 8, 15, 23, {19, 20, 21}),
        Cells(22, 22, 11, 22),
        Cells(22, 22, 43, 54),
        Cells(24, 24, 0, 35, {25, 30, 33}),
    };
    return page;
}

// The program identifier: from character 12 one cell further, from character 14 one more.
void PutProgramId(TCellGridPrinter &printer, Integer line, Integer first, const AnsiString &text) {
    // With first = 33, character 11 goes to cell 44, 12 to 46, 13 to 47 and 14 to 49. Twenty
    // characters end in cell 54, the last framed one; longer text is not cut here.
    for (std::size_t j = 0; j < text.size(); ++j) {
        Integer shift = (j >= 12 ? 1 : 0) + (j >= 14 ? 1 : 0);
        printer.PutChar(line, first + static_cast<Integer>(j) + shift, text[j]);
    }
}

// Prints one field by its placement and, if it is a coded one, appends its text to codeText. The
// caller hands the same codeText to each call, so the order of the calls is the order of the code.
void PutField(TCellGridPrinter &printer, const TSheetField &field, const AnsiString &raw,
              AnsiString &codeText) {
    AnsiString text = field.Upper ? AnsiUpperCase(raw) : raw;
    switch (field.Placement) {
    case TSheetPlacement::EmptyMark:
        // Only an empty string gets the mark; a text of blanks does not. The return keeps a mark
        // out of the control code whatever the field's Code flag says.
        if (AnsiUpperCase(raw).empty())
            printer.PutChar(field.Line, field.First, 'X');
        return;
    case TSheetPlacement::Account:
        printer.PutAccount(field.Line, field.First, text);
        break;
    case TSheetPlacement::ProgramId:
        PutProgramId(printer, field.Line, field.First, text);
        break;
    case TSheetPlacement::Run:
        printer.PutRun(field.Line, field.First, text);
        break;
    }
    // The code takes the text as printed, upper-cased where the field asks for it, but without
    // outer blanks. An account also loses its dashes: "11111111-22222222-" adds 1111111122222222.
    if (field.Code)
        codeText += field.Placement == TSheetPlacement::Account
                        ? Trim(StringReplace(text, "-", "", rfReplaceAll))
                        : Trim(text);
}

} // namespace

// Both pages are built on the first call and live until the program ends, so the print hooks can
// hold the returned reference.
const TSheetPage &SheetPage(bool oldData) {
    static const TSheetPage current = CurrentPage();
    static const TSheetPage version1 = Version1Page();
    return oldData ? version1 : current;
}

void DrawSheetTextLayer(TCellGridPrinter &printer, const TSheetPage &page) {
    TCanvas &canvas = printer.Canvas();
    if (page.OldData)
        canvas.StretchDraw(Form3->crestRect, Form3->crestBitmap.get());
    else
        canvas.StretchDraw(Form3->bannerRect, Form3->bannerBitmap.get());
    // The font name serves the title and the labels alike, but the size changes between them, so
    // the labels have to come after the second SetSize.
    canvas.Font().SetName(Form3->labelFontName);
    printer.SetSize(30000);
    canvas.TextOut(10000, -700, "Átutalási megbízás kiegészítô szelvény"_a);
    printer.SetSize(21000);
    for (const TSheetLabel &label : page.Labels)
        canvas.TextOut(label.X, label.Y, label.Text);
}

void DrawSheetContent(TCellGridPrinter &printer, const TSheetPage &page, const TSheetValues &values) {
    TCanvas &canvas = printer.Canvas();
    AnsiString codeText;
    printer.PutFormType(1, 0, FormTypeSheet);
    const AnsiString documentCode = "PF1-K";
    for (std::size_t k = 0; k < documentCode.size(); ++k)
        canvas.TextOut(printer.CharCell(DocumentCodeLine, DocumentCodeCell + static_cast<Integer>(k)).Left,
                       printer.RowTop(DocumentCodeLine), AnsiString(1, documentCode[k]));
    for (const TSheetField &field : page.Head)
        PutField(printer, field, values(field.Name), codeText);
    // Goes family by family: nine rows of the first, then nine of the next. Swapping the loops
    // would print the same cells but put the items into the control code in another order.
    for (int f = 0; f < 8; ++f)
        for (Integer row = 1; row <= 9; ++row) {
            TSheetField item{page.Families[f], ItemLineBase + row, page.FamilyFirst[f], true, true};
            PutField(printer, item, values(page.Families[f] + IntToStr(row)), codeText);
        }
    for (const TSheetField &field : page.Totals)
        PutField(printer, field, values(field.Name), codeText);
    // This has to follow the totals, the last fields to add to codeText. The framed code goes at
    // -18500 + 500 = -18000, the height of the signature label, starting from x = 580.
    if (Form3->controlCodeOn) {
        Form3->makeControlCode(codeText);
        const AnsiString framed = "<" + codeText + ">";
        const TCellGridLayout &layout = page.Layout;
        for (std::size_t j = 0; j < framed.size(); ++j)
            Form3->PrintCharInCell(canvas, framed[j], static_cast<Integer>(j), layout.pageBottom + 500,
                                   layout.cellWidth, layout.cellHeight, layout.gridLeft + layout.textOffset);
    }
    printer.Footer(page.OldData ? Form3->footerOldData : Form3->footerCurrent);
}

void DrawSheetFrames(TCellGridPrinter &printer, const TSheetPage &page) {
    for (const TSheetFrames &frames : page.Frames) {
        if (frames.IsBox) {
            printer.Canvas().Rectangle(frames.Box);
            continue;
        }
        for (Integer line = frames.FirstLine; line <= frames.LastLine; ++line)
            for (Integer cell = frames.First; cell <= frames.Last; ++cell)
                if (std::find(frames.Skip.begin(), frames.Skip.end(), cell) == frames.Skip.end())
                    printer.Canvas().Rectangle(printer.FrameBox(line, cell));
    }
}
