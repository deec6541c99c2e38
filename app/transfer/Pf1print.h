// The PF1 transfer-order form as the print run draws it: the three print texts of one order, the
// 1500 x 1020 monochrome picture they are drawn into (0.1 mm per pixel), and where that picture lands
// on the page in each paper mode. Free of any window, so both transfer-order windows share it.
#pragma once

#include <functional>

#include "Canvas.h"
#include "Rtltypes.h"

class TBitmap;

// Paper modes as the print run numbers them (the window's printMode).
inline constexpr int pf1ModeA4Two = 1; // "A4 (2 db/oldal)": two forms per A4 page
inline constexpr int pf1ModeA4 = 2;    // "PF1 (A4)": one form at the user's offsets
inline constexpr int pf1ModeA6 = 3;    // "PF1 (A6)": one form filling the page

inline constexpr int pf1GridLength = 187;
inline constexpr int pf1PictureWidth = 1500;
inline constexpr int pf1PictureHeight = 1020;

// The texts of one order as the builder reads them, from a stored row or from the editor: accounts
// with their dashes, the amount with any blanks, dates as "yyyy.mm.dd.".
struct TPf1Order {
    AnsiString PayerName;
    AnsiString PayerAccount;
    AnsiString BeneficiaryName;
    bool Viber = false;
    AnsiString Amount;
    AnsiString BeneficiaryAccount;
    AnsiString DebitDate;
    AnsiString Receipt;
    bool Jel = false;
    AnsiString Line1;
    AnsiString Line2;
    AnsiString OrderDate;
};

struct TPf1Texts {
    AnsiString gridText;   // 187 characters, one per printed cell, upper-cased
    AnsiString topLine;    // order date + " Harvonda"
    AnsiString bottomLine; // control line; "<93>" appended in the two-per-page mode
};

// Turns a text into its control code; empty while the program's control-code switch is off.
using TControlCodeFunction = std::function<AnsiString(const AnsiString &text)>;

// Builds the texts. Every run is fitted to its width (cut when longer), so a long text never moves
// the later fields into other cells of the form.
TPf1Texts BuildPf1Texts(const TPf1Order &order, int printMode, const TControlCodeFunction &controlCode = {});

// The text the control code is made of: the printed fields joined in the form's order.
AnsiString Pf1ControlCodeInput(const TPf1Order &order);

// Draws the texts into Picture, which becomes monochrome and 1500 x 1020; the corner guides only in
// the two-per-page mode. fontName is the data font, footer the printed footer line.
void DrawPf1Picture(TBitmap &picture, const TPf1Texts &texts, int printMode, const AnsiString &fontName,
                    const AnsiString &footer);

// Where the copies of one page go, in the canvas's logical units once SetUpPf1Page has run.
struct TPf1PageLayout {
    TRect CopyA;
    TRect CopyB; // the two-per-page mode only: turned half a turn at the opposite corner
    bool Turned = false;
};

// Puts the printer canvas (a job has begun) into the mapping of the paper mode and answers the
// picture's rectangles. Offsets are whole millimetres. The device's unprintable margins are turned into
// the mapping's own units, so the form lands where the user set it on every printer.
// REQUIRES: the printer's orientation was set by Pf1Orientation before the job began.
TPf1PageLayout SetUpPf1Page(TCanvas &canvas, int printMode, bool turned, int offsetX, int offsetY);
// Switches a turned canvas back to the compatible graphics mode.
void EndPf1Page(TCanvas &canvas, const TPf1PageLayout &layout);

// Landscape only for the A6 mode when not turned; portrait otherwise (the two-per-page mode too,
// whatever orientation an earlier print left behind).
bool Pf1Landscape(int printMode, bool turned);

// The value of an offset box: 0 for an empty text, "+" or "-"; else its whole number (0 when it is
// not one).
int Pf1OffsetValue(const AnsiString &text);
