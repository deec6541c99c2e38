// The PF1 print texts, the picture of one form and the page placement of the three paper modes.
// Drawing coordinates are hundredths of a millimetre of the form; the picture has 0.1 mm pixels.
#include "Pf1print.h"

#include <cmath>

#include "Ansistrings.h"
#include "Bitmap.h"
#include "Gdi.h"
#include "Numtext.h"

namespace {

// Turns one order into texts, draws them as a picture and works out where that picture lands on
// the sheet. BuildPf1Texts packs the fields into one string of fixed-width runs, and
// DrawPf1Picture deals it out over the grid, skipping the cells CellLeftOut names, so run widths
// and cell table must be changed together. SetUpPf1Page then puts the printer canvas into the
// mapping its rectangles are meant for, and EndPf1Page undoes the turn once the drawing is
// finished.
AnsiString RemoveAll(const AnsiString &text, char ch) {
    AnsiString result;
    result.reserve(text.size());
    for (char c : text)
        if (c != ch)
            result.push_back(c);
    return result;
}

// Removes only the pair; a lone carriage return or line feed stays and takes up a cell.
AnsiString RemoveCrLf(const AnsiString &text) {
    return StringReplace(text, "\r\n", "", rfReplaceAll);
}

// A run of the grid: the text cut to its width or filled with blanks after (left) or before (right).
AnsiString FitLeft(const AnsiString &text, size_t width) {
    // The cut comes first, so width - run.size() cannot fall below zero and wrap around. "AB" at
    // width 4 becomes "AB" and two blanks.
    AnsiString run = RemoveCrLf(text).substr(0, width);
    run.append(width - run.size(), ' ');
    return run;
}

// "1500" at width 12 becomes eight blanks and the digits, ending in the run's last cell. A longer
// text keeps its first characters, as in FitLeft.
AnsiString FitRight(const AnsiString &text, size_t width) {
    AnsiString run = RemoveCrLf(text).substr(0, width);
    run.insert(0, width - run.size(), ' ');
    return run;
}

// Cells left out of each of the eight rows of 27 cells (1-based cell numbers).
bool CellLeftOut(int row, int cell) {
    // 29 cells are left out (3 in row 2, 9 in row 4, 3 in row 5, 13 in row 6, 1 in row 7), and 8 *
    // 27 - 29 = 187 is pf1GridLength.
    switch (row) {
    case 2:
    case 5:
        return cell == 9 || cell == 18 || cell == 27;
    case 4:
        return (cell >= 6 && cell <= 8) || (cell >= 10 && cell <= 12) || cell >= 25;
    case 6:
        return cell >= 15;
    case 7:
        return cell == 2;
    default:
        return false;
    }
}

// Pixel of a form coordinate: truncated, then divided by ten in integers.
int Pixel(float value) {
    // 794.55 becomes 794 and then pixel 79; nothing is rounded up.
    return static_cast<int>(value) / 10;
}

void DrawChar(TCanvas &canvas, float x, float y, char ch) {
    canvas.TextOut(Pixel(x), Pixel(y), AnsiString(1, ch));
}

// Takes picture pixels, unlike DrawChar, which takes form coordinates.
void Stroke(TCanvas &canvas, int x0, int y0, int x1, int y1) {
    canvas.MoveTo(x0, y0);
    canvas.LineTo(x1, y1);
}

// Whole millimetres to device units of a resolution.
int MillimetresToDevice(int millimetres, int dpi) {
    // 10 mm at 300 dpi are 118.11 units, rounded to 118.
    return static_cast<int>(std::lround(millimetres * dpi / 25.4));
}

// Device units to hundredths of a millimetre.
int DeviceToHimetric(int units, int dpi) {
    // 150 units at 600 dpi give 635, that is 6.35 mm. A resolution of 0 gives 0 instead of a
    // division by zero.
    return dpi > 0 ? static_cast<int>(std::lround(units * 2540.0 / dpi)) : 0;
}

} // namespace

TPf1Texts BuildPf1Texts(const TPf1Order &order, int printMode, const TControlCodeFunction &controlCode) {
    TPf1Texts texts;
    AnsiString grid;
    grid.reserve(pf1GridLength);
    // The runs fill the grid row by row: payer name in row 1, payer account in row 2, beneficiary
    // name in row 3 and five cells of row 4, then Viber and the amount; beneficiary account in row
    // 5, debit date and receipt in row 6, Jel and Line1 in row 7, Line2 in row 8.
    grid += FitLeft(order.PayerName, 27);
    // The dashes go before the cut: three groups of eight digits with two dashes are 26 characters
    // and would lose their end at width 24.
    grid += FitLeft(RemoveAll(order.PayerAccount, '-'), 24);
    grid += FitLeft(order.BeneficiaryName, 32);
    grid += order.Viber ? "X" : " ";
    grid += FitRight(RemoveAll(order.Amount, ' '), 12);
    grid += FitLeft(RemoveAll(order.BeneficiaryAccount, '-'), 24);
    // "2024.05.07." becomes "20240507", exactly the eight cells of the run.
    grid += FitLeft(RemoveAll(order.DebitDate, '.'), 8);
    grid += FitLeft(order.Receipt, 6);
    grid += order.Jel ? "X" : " ";
    grid += FitLeft(order.Line1, 25);
    grid += FitLeft(order.Line2, 27);
    texts.gridText = AnsiUpperCase(grid);
    texts.topLine = order.OrderDate + " Harvonda";
    AnsiString code = controlCode ? controlCode(Pf1ControlCodeInput(order)) : AnsiString();
    // 42 blanks take the room of a 40-character code with its brackets, so a "<93>" added after
    // them starts at the same place.
    texts.bottomLine = code.empty() ? AnsiString(42, ' ') : "<" + code + ">";
    if (printMode == pf1ModeA4Two)
        texts.bottomLine += "<93>";
    return texts;
}

// Works on the full fields, not on the fitted, upper-cased runs. Payer name, debit date and both
// flags do not enter. Blanks inside the amount stay, as do those at the end of Line1 and the start
// of Line2; changing any of this changes the code.
AnsiString Pf1ControlCodeInput(const TPf1Order &order) {
    return Trim(order.BeneficiaryName) + RemoveAll(order.PayerAccount, '-') + Trim(order.Amount) +
           RemoveAll(order.BeneficiaryAccount, '-') + Trim(order.Receipt) + TrimLeft(order.Line1) +
           TrimRight(order.Line2);
}

void DrawPf1Picture(TBitmap &picture, const TPf1Texts &texts, int printMode, const AnsiString &fontName,
                    const AnsiString &footer) {
    picture.SetMonochrome(true);
    picture.SetSize(pf1PictureWidth, pf1PictureHeight);
    TCanvas &canvas = *picture.Canvas();
    canvas.Font().SetName(fontName);
    // Keeps the glyphs about equally high in pixels at any resolution: 96 pixels per inch give
    // size 25, 120 give size 20, both about 33 pixels.
    canvas.Font().SetSize((24000 / canvas.Font().PixelsPerInch()) / 10);
    canvas.Pen().SetWidth(5);

    for (size_t i = 0; i < texts.topLine.size(); ++i)
        DrawChar(canvas, 5460.0f + 260.0f * static_cast<float>(i), 800.0f, texts.topLine[i]);

    size_t next = 0;
    for (int row = 1; row <= 8; ++row) {
        for (int cell = 1; cell <= 27; ++cell) {
            // A cell left out uses up no character; the next one goes to the next printed cell.
            if (CellLeftOut(row, cell))
                continue;
            // Leaves only the current row; the following rows stop here at once too, since next no
            // longer moves.
            if (next >= texts.gridText.size() || next >= static_cast<size_t>(pf1GridLength))
                break;
            char ch = texts.gridText[next++];
            // Cells are 51 pixels apart and rows 85: cell 1 of row 1 starts at pixel (55, 200),
            // cell 27 of row 8 at (1381, 795).
            float x = 500.0f + 510.0f * static_cast<float>(cell - 1) + 50.0f;
            float y = 1950.0f + 850.0f * static_cast<float>(row - 1) + 50.0f;
            // A dash is drawn as an underscore raised by 15 pixels.
            if (ch == '-')
                DrawChar(canvas, x, y - 150.0f, '_');
            else
                DrawChar(canvas, x, y, ch);
        }
    }

    const float gridBottom = 1950.0f + 8 * 850.0f;
    float x = 500.0f;
    for (char ch : texts.bottomLine) {
        DrawChar(canvas, x, gridBottom - 150.0f, ch);
        x += 294.55f;
    }
    canvas.TextOut(Pixel(500.0f), Pixel(gridBottom + 550.0f - 150.0f), footer);

    if (printMode == pf1ModeA4Two) {
        Stroke(canvas, 50, 170, 80, 170);
        Stroke(canvas, 50, 170, 50, 200);
        Stroke(canvas, 1410, 170, 1380, 170);
        Stroke(canvas, 1410, 170, 1410, 200);
        Stroke(canvas, 50, 850, 80, 850);
        Stroke(canvas, 50, 850, 50, 820);
        Stroke(canvas, 1410, 850, 1380, 850);
        Stroke(canvas, 1410, 850, 1410, 820);
    }
}

bool Pf1Landscape(int printMode, bool turned) {
    return printMode == pf1ModeA6 && !turned;
}

TPf1PageLayout SetUpPf1Page(TCanvas &canvas, int printMode, bool turned, int offsetX, int offsetY) {
    HDC dc = canvas.Handle();
    TPf1PageLayout layout;
    if (printMode == pf1ModeA4Two) {
        // Logical (0, 0) 5 mm right of and 5 mm below the printable area's top-left corner.
        SetMapMode(dc, MM_HIMETRIC);
        TPoint origin;
        GetWindowOrgEx(dc, &origin);
        SetWindowOrgEx(dc, origin.x - 500, origin.y + 500, nullptr);
        // Read after the mapping and origin are set, since the rectangle has to be in the same
        // logical units as the copies.
        TRect clip = canvas.ClipRect();
        // 150 x 102 mm, the picture's size at 0.1 mm per pixel. The y axis points up in this
        // mapping, so going down the sheet is negative.
        layout.CopyA = Rect(0, 0, 15000, -10200);
        // Left lies right of Right and Top below Bottom, so StretchDraw mirrors the picture both
        // ways, which is a half turn. It starts 5 mm inside the far corner.
        layout.CopyB = Rect(clip.Right - 500, clip.Bottom + 500, clip.Right - 15500, clip.Bottom + 10700);
        return layout;
    }

    const TDeviceCaps &device = canvas.Device();
    layout.Turned = turned;
    if (printMode == pf1ModeA4) {
        int x = 100 * offsetX, y = 100 * offsetY;
        // The turn below maps (x, y) to (y, -x). At offsets 0 the picture's top-left (15000, 0)
        // lands 150 mm down the sheet's left edge and its top-right at the sheet's corner; a Y
        // offset then moves the form right and an X offset up.
        layout.CopyA = turned ? Rect(15000 - x, y, -x, y + 10200) : Rect(x, -y, x + 15000, -y - 10200);
    } else {
        int x = MillimetresToDevice(offsetX, device.DpiX), y = MillimetresToDevice(offsetY, device.DpiY);
        int pw = device.PhysicalWidth, ph = device.PhysicalHeight;
        // The picture fills the whole physical sheet. When turned, its top-right corner (-y, x)
        // lands at (x, y) of the sheet and its top-left at (x, y + ph), so the offsets move it
        // right and down.
        layout.CopyA = turned ? Rect(-ph - y, x, -y, x + pw) : Rect(x, y, x + pw, y + ph);
    }
    if (turned) {
        // A quarter turn: the picture's top edge runs up the sheet's left edge.
        const float angle = 4.7123889f;
        XFORM turn;
        turn.eM11 = std::cos(angle);
        turn.eM12 = std::sin(angle);
        turn.eM21 = -std::sin(angle);
        turn.eM22 = std::cos(angle);
        // GDI accepts a world transform only in the advanced graphics mode, so the mode is
        // switched first.
        SetGraphicsMode(dc, GM_ADVANCED);
        SetWorldTransform(dc, &turn);
    }
    // Logical (0, 0) at the sheet's corner: the unprintable margins in the mapping's own units.
    if (printMode == pf1ModeA4) {
        SetMapMode(dc, MM_HIMETRIC);
        // Gives the printable corner the margin as its logical position, which puts (0, 0) at the
        // paper's edge. The vertical margin is negative because the axis points up.
        SetWindowOrgEx(dc, DeviceToHimetric(device.OffsetX, device.DpiX),
                       -DeviceToHimetric(device.OffsetY, device.DpiY), nullptr);
    } else {
        SetWindowOrgEx(dc, device.OffsetX, device.OffsetY, nullptr);
    }
    return layout;
}

void EndPf1Page(TCanvas &canvas, const TPf1PageLayout &layout) {
    if (!layout.Turned)
        return;
    HDC dc = canvas.Handle();
    XFORM identity;
    // GDI refuses the compatible mode while a turn is in force, so the transform is reset before
    // the mode.
    SetWorldTransform(dc, &identity);
    SetGraphicsMode(dc, GM_COMPATIBLE);
}

// Callers get a number for whatever the box holds: " 3 " gives 3, "abc" gives 0.
int Pf1OffsetValue(const AnsiString &text) {
    AnsiString trimmed = Trim(text);
    if (trimmed.empty() || trimmed == "+" || trimmed == "-")
        return 0;
    Integer value = 0;
    return TryStrToInt(trimmed, value) ? value : 0;
}
