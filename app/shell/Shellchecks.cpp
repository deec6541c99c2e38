// checkRequired: each check kind runs its rules on the window that kind names; the linked-sheet
// look-up of the HUF orders uses components of its own.
// Controls.h converts its QPointer<QWidget> inline, which needs the complete widget class.
#include <QWidget>

#include "Shelldatabase.h"
#include "Shellwindows.h"
#include "Unit10.h"
#include "Unit3.h"
#include "Validator.h"
#include "Vcl.h"

namespace {

void CollectProblems(unsigned checkKind, TProblemLines &lines) {
    switch (checkKind) {
    case 0:
        if (Form4)
            CheckForeignOrder(*Form4, lines);
        break;
    case 1:
        if (Form6) {
            AnsiString amount;
            const AnsiString *orderAmount = nullptr;
            if (Form1) {
                amount = Form1->osszeg->Text();
                orderAmount = &amount;
            }
            CheckSheet(*Form6, orderAmount, lines);
        }
        break;
    case 2:
        if (Form7)
            CheckKT01(*Form7, lines);
        break;
    case 3:
        if (Form8)
            CheckKT02(*Form8, lines);
        break;
    case 4:
        if (Form9)
            CheckReferenceForm(*Form9, lines);
        break;
    case 5:
        if (Form1)
            CheckTransferOrder(
                *Form1,
                [](const AnsiString &number) { return LookUpSheet("Pf1Kieg_V2.mrv", "Pf1kieg_V2", number); },
                lines);
        break;
    case 6:
        if (Form11)
            CheckTransferOrder(
                *Form11,
                [](const AnsiString &number) { return LookUpSheet("Pf1Kieg.mrv", "Pf1kieg", number); },
                lines);
        break;
    case 7:
        if (Form12) {
            AnsiString amount;
            const AnsiString *orderAmount = nullptr;
            if (Form11) {
                amount = Form11->osszeg->Text();
                orderAmount = &amount;
            }
            CheckSheet(*Form12, orderAmount, lines);
        }
        break;
    default: // no such kind: nothing to check
        break;
    }
}

} // namespace

int TForm3::checkRequired(unsigned checkKind) {
    closeWarning();
    TProblemLines lines;
    CollectProblems(checkKind, lines);
    if (lines.empty())
        return 0;
    if (Form10) {
        Form10->SetProblems(lines);
        Form10->Show();
    }
    return 1;
}
