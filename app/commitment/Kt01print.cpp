// The KT-01 page: layout values, text layer, cell map and frames.
#include "Kt01print.h"

#include <algorithm>
#include <vector>

#include "Ansistrings.h"
#include "Bitmap.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Fields.h"
#include "Ktmodificationpage.h"
#include "Numtext.h"
#include "Unit3.h"

namespace {

// Turns one KT-01 document into a printed page on a grid of numbered rows and cells.
// StoredDocument copies a table row into a TKt01Document, and DrawKt01Content puts those values
// into cells, while DrawKt01TextLayer and DrawKt01Frames draw the parts that are the same for each
// document. Kt01Layout supplies the geometry. Row and cell numbers are written out separately for
// values and frames, and label positions in page units, so moving a field means changing all three
// drawing steps together.
AnsiString Field(TDataSet &table, const AnsiString &name) {
    return table.FieldByName(name)->AsString();
}

// Drops each occurrence, not just the first: "11-22-33" without "-" becomes "112233".
AnsiString Without(const AnsiString &text, const char *what) {
    return StringReplace(text, what, "", rfReplaceAll);
}

// First cells of the seven item columns: sub-number, ÁHT, ZUB, deadline, amount, the two marks.
constexpr Integer ItemColumns[7] = {0, 3, 10, 14, 25, 38, 40};
// Their widths, the open cells inside the deadline's run and its closing dot included.
constexpr Integer ItemBoxes[7] = {2, 6, 3, 11, 12, 1, 1};

// Each page starts from the same canvas state, whatever an earlier print left behind.
void StartFromKnownState(TCanvas &canvas) {
    // With a clear brush, text leaves the background behind its letters unpainted, so it does not
    // wipe out what is already drawn there.
    canvas.Brush().SetStyle(bsClear);
    canvas.Font().SetStyle({});
}

struct TLabelText {
    const char *Text; // UTF-8
    Integer X, Y, Size;
};

} // namespace

const char *const Kt01ColumnHeader =
    "  Alszám                  ÁHT(T) azon.                        ZUB                                       "
    " "
    "Határidő                                                     Összege Ft-ban                      "
    "Tárgyévi előir.Maradvány";

// Heights count downwards as negative numbers, which is why rowPitch is negative while cellHeight
// is a plain size. DrawKt01TextLayer and DrawKt01Frames hold page positions worked out from these
// values as literals, so a change here does not reach them.
TCellGridLayout Kt01Layout() {
    TCellGridLayout layout;
    layout.pageRight = 18500;
    layout.pageBottom = -26000;
    layout.gridTop = -500;
    layout.rowPitch = -700;
    layout.gridLeft = 500;
    layout.cellWidth = 400;
    layout.cellHeight = 500;
    layout.frameOffset = 120;
    layout.textOffset = 60;
    // Cells run from 0 to 40. 41 cells of 400 starting at 500 end at 16900, the right edge of the
    // rectangle in DrawKt01Frames.
    layout.cellsPerRow = 41;
    layout.Orientation = poPortrait;
    layout.CheckKind = 2;
    layout.OldData = true;
    return layout;
}

// Blanks count as empty, but an amount of "0" counts as data. The deadline itself and the two mark
// columns are not asked, so a row holding nothing but those is treated as empty.
bool ItemRowHasData(const AnsiString &alszam, const AnsiString &aht, const AnsiString &zub,
                    const AnsiString &osszeg) {
    return !(Trim(alszam).empty() && Trim(aht).empty() && Trim(zub).empty() && Trim(osszeg).empty());
}

TKt01Document StoredDocument(TDataSet &table) {
    TKt01Document d;
    auto upper = [&table](const AnsiString &name) { return AnsiUpperCase(Field(table, name)); };
    d.bsorszam = upper("bsorszam");
    d.osszesoldal = Field(table, "osszesoldal");
    d.oldalszam = Field(table, "oldalszam");
    d.szervnev = upper("szervnev");
    d.szervszamlaszam = Field(table, "szervszamlaszam");
    d.kvszam = upper("kvszam");
    d.szerzodesszam = upper("szerzodesszam");
    d.kelt = Field(table, "kelt");
    d.eloado = upper("eloado");
    d.telefon = upper("telefon");
    d.targy = upper("targy");
    d.osszege = Field(table, "osszege");
    // The stored flag as it stands, whatever it holds; the name is printed whatever the flag.
    d.szervjel = Field(table, "szervjel");
    d.szervmegnev = upper("szervmegnev");
    // Index 0 holds the fields numbered 1: n = 0 reads alszam1, n = 9 reads alszam10.
    for (Integer n = 0; n < 10; ++n) {
        AnsiString number = IntToStr(n + 1);
        d.alszam[n] = upper("alszam" + number);
        d.AHT[n] = upper("AHT" + number);
        d.ZUB[n] = upper("ZUB" + number);
        d.osszeg[n] = upper("osszeg" + number);
        // This test needs the four values read just above, so it has to follow them. When it
        // fails, the deadline keeps its initial empty string; the two marks below are copied
        // either way.
        if (ItemRowHasData(d.alszam[n], d.AHT[n], d.ZUB[n], d.osszeg[n]))
            d.hatarido[n] = upper("hatarido" + number);
        d.targyevi[n] = upper("targyevi" + number);
        d.maradvany[n] = upper("maradvany" + number);
    }
    // The stored total is taken as it is; it is not added up from the ten amounts.
    d.osszegossz = Field(table, "osszegossz");
    d.hely = upper("hely");
    d.datum = Field(table, "datum");
    return d;
}

// Values are joined without separators or padding, so their order here is part of the result. The
// organisation's name (szervnev) and the place (hely) are left out.
AnsiString Kt01ControlText(const TKt01Document &d) {
    AnsiString text = Trim(d.bsorszam) + Trim(d.osszesoldal) + Trim(d.oldalszam) +
                      Trim(Without(d.szervszamlaszam, "-")) + Trim(d.kvszam) + Trim(d.szerzodesszam) +
                      Trim(Without(d.kelt, ".")) + Trim(d.eloado) + Trim(d.telefon) + Trim(d.targy) +
                      Trim(d.osszege) + Trim(d.szervjel) + Trim(d.szervmegnev);
    // Goes column by column: ten sub-numbers, then ten ÁHT codes, and so on. The deadline column
    // is recognised by its address, which works because the list holds pointers into d itself.
    for (const auto *column : {&d.alszam, &d.AHT, &d.ZUB, &d.hatarido, &d.osszeg, &d.targyevi, &d.maradvany})
        for (const AnsiString &value : *column)
            text += Trim(column == &d.hatarido ? Without(value, ".") : value);
    return text + Trim(d.osszegossz) + Trim(Without(d.datum, "."));
}

void DrawKt01TextLayer(TCellGridPrinter &printer) {
    TCanvas &canvas = printer.Canvas();
    StartFromKnownState(canvas);
    canvas.StretchDraw(Form3->crestRect, Form3->crestBitmap.get());
    canvas.Font().SetName(Form3->labelFontName);
    // Text 19 stands at 28.5 times the left constant, computed in floating point and truncated.
    const Integer coverX = static_cast<Integer>(500 * 28.5);
    static const TLabelText texts[] = {
        {"Kiadási kötelezettségvállalás bejelentése", 6000, -500, 30000},
        {"Harvonda", 500, -1900, 21000},
        {"Bizonylat kódja", 10000, -1900, 21000},
        {"Bizonylat sorszáma", 10000, -2600, 21000},
        {"Összes oldal", 10000, -3300, 21000},
        {"Oldalszám", 10000, -4000, 21000},
        {"Költségvetési szerv neve", 500, -4700, 21000},
        {"Költségvetési szerv számlaszáma (1-24 pozíció)", 500, -6100, 21000},
        {"Előzetes kötelezettségvállalás száma:", 11500, -4700, 21000},
        {"Kötelezettségváll. tárgya:", 500, -8200, 21000},
        {"Szerződés száma:", 500, -7500, 21000},
        {"Szerződés kelte:", 11500, -6100, 21000},
        {"Előadó:", 500, -9600, 21000},
        {"Telefon:", 500, -10300, 21000},
        {"Összeg:", 11000, -10300, 21000},
        {"Társadalmi szerv jelölése:", 500, -11000, 21000},
        {"Társadalmi szervezet neve:", 500, -11700, 21000},
        {"Várható teljesítés", 7500, -13100, 21000},
        {"Előirányzat fedezet", coverX, -13100, 21000},
        {"Összesen:", 500, -21500, 21000},
        {"aláírás (a Harvondánál bejelentett módon)", 11500, -25000, 21000},
        {Kt01ColumnHeader, 500, -13800, 15000},
    };
    // Label heights follow the rows, gridTop plus row times rowPitch: "Bizonylat sorszáma" at
    // -2600 is -500 - 3 * 700, the row where DrawKt01Content puts bsorszam. The size is set per
    // label because the title and the column header differ from the rest.
    for (const TLabelText &t : texts) {
        printer.SetSize(t.Size);
        canvas.TextOut(t.X, t.Y, Utf8ToAnsi(t.Text));
    }
}

void DrawKt01Content(TCellGridPrinter &printer, const TKt01Document &d) {
    TCanvas &canvas = printer.Canvas();
    StartFromKnownState(canvas);
    printer.PutFormType(0, 0, FormTypeKT01);
    // The document code is drawn plainly at the cells' text corners: its hyphen stays a hyphen.
    const AnsiString code = "KT-01";
    // The five characters take cells 36 to 40, the run framed for row 2.
    for (Integer k = 0; k < static_cast<Integer>(code.size()); ++k)
        canvas.TextOut(printer.CharCell(2, 36 + k).Left, printer.RowTop(2), AnsiString(1, code[k]));

    // Every value stops at its last box, so an over-long stored value never runs into the next one.
    PutBoxed(printer, 3, 33, 8, d.bsorszam);
    PutBoxed(printer, 4, 39, 2, d.osszesoldal);
    PutBoxed(printer, 5, 39, 2, d.oldalszam);
    PutBoxed(printer, 7, 0, 27, d.szervnev);
    // Eight digits, a hyphen, eight digits, a hyphen and eight digits fill cells 0 to 25; the
    // hyphens fall on cells 8 and 17, which DrawKt01Frames leaves open.
    PutAccountBoxed(printer, 9, d.szervszamlaszam);
    PutBoxed(printer, 7, 28, 13, d.kvszam);
    PutBoxed(printer, 10, 9, 32, d.szerzodesszam);
    PutBoxed(printer, 9, 30, 11, d.kelt);
    PutBoxed(printer, 13, 3, 23, d.eloado);
    PutBoxed(printer, 14, 3, 23, d.telefon);
    // Characters 1 .. 32 of the subject in row 11 from cell 9, the next 41 in row 12 from cell 0.
    PutWrappedBoxed(printer, 11, 9, 40, 32 + 41, d.targy);
    PutBoxed(printer, 14, 29, 12, d.osszege);
    if (!d.szervjel.empty())
        canvas.TextOut(printer.CharCell(15, 9).Left, printer.RowTop(15), d.szervjel.substr(0, 1));
    PutBoxed(printer, 16, 9, 32, d.szervmegnev);
    // Matched by index with ItemColumns and ItemBoxes, so the three lists must keep the same
    // order. Index 4, the amount, starts at cell 25 and has 12 boxes, ending at cell 36.
    const std::array<AnsiString, 10> *columns[7] = {&d.alszam, &d.AHT,      &d.ZUB,      &d.hatarido,
                                                    &d.osszeg, &d.targyevi, &d.maradvany};
    for (int column = 0; column < 7; ++column)
        for (Integer n = 0; n < 10; ++n)
            PutBoxed(printer, 20 + n, ItemColumns[column], ItemBoxes[column], (*columns[column])[n]);
    PutBoxed(printer, 30, 25, 12, d.osszegossz);
    PutBoxed(printer, 32, 0, 25, d.hely);
    // A date written as yyyy.mm.dd. puts its dots on cells 30, 33 and 36, none of which is framed.
    PutBoxed(printer, 32, 26, 11, d.datum);

    if (Form3->controlCodeOn) {
        AnsiString text = Kt01ControlText(d);
        Form3->makeControlCode(text);
        printer.SetSize(24000);
        const TCellGridLayout &layout = printer.Layout();
        // Built after makeControlCode has been given the text, so a change made to it there would
        // show in the printed line.
        const AnsiString line = "<" + text + ">";
        for (Integer k = 0; k < static_cast<Integer>(line.size()); ++k)
            Form3->PrintCharInCell(canvas, line[k], k, layout.pageBottom + 500, layout.cellWidth,
                                   layout.cellHeight, layout.gridLeft + layout.textOffset);
    }
    // Set again because the branch above may be skipped; the footer gets the same size either way.
    printer.SetSize(24000);
    printer.Footer(Form3->footerOldData);
}

void DrawKt01Frames(TCellGridPrinter &printer) {
    // Spans rows 17 to 30: -500 - 17 * 700 = -12400 at the top and -500 - 31 * 700 = -22200 at the
    // bottom. The brush is used as found, so it has to be clear already, or the inside would be
    // painted over.
    printer.Canvas().Rectangle(500, -12400, 16900, -22200);
    // First and Last are both part of the run, and Open holds cell numbers of the grid, not
    // offsets from First.
    struct TRun {
        Integer Row, First, Last;
        std::vector<Integer> Open; // cells of the run without a box
    };
    static const TRun runs[] = {
        {2, 36, 40, {}},       {3, 33, 40, {}},     {4, 39, 40, {}}, {5, 39, 40, {}},
        {7, 0, 26, {}},        {9, 0, 25, {8, 17}}, {7, 28, 40, {}}, {10, 9, 40, {}},
        {9, 30, 40, {34, 37}}, {13, 3, 25, {}},     {14, 3, 25, {}}, {11, 9, 40, {}},
        {12, 0, 40, {}},       {14, 29, 40, {}},    {15, 9, 9, {}},  {16, 9, 40, {}},
    };
    // The row comes as its own argument so that one run can be repeated on several rows; the item
    // run's own Row of 0 is not used.
    auto frame = [&printer](const TRun &run, Integer row) {
        for (Integer cell = run.First; cell <= run.Last; ++cell)
            if (std::find(run.Open.begin(), run.Open.end(), cell) == run.Open.end())
                printer.FrameCells(row, cell, cell);
    };
    for (const TRun &run : runs)
        frame(run, run.Row);
    // 41 cells less 8 open ones leave 33 boxes, 330 over ten rows. With 286 from the runs above,
    // 12 and 33 from the two runs below and the large rectangle, that makes 662.
    const TRun item{0, 0, 40, {2, 9, 13, 18, 21, 24, 37, 39}};
    for (Integer row = 20; row <= 29; ++row)
        frame(item, row);
    frame({30, 25, 36, {}}, 30);
    frame({32, 0, 35, {25, 30, 33}}, 32);
}
