// TForm4's amount box: the key rules while typing and the amount in words when the box is left.
#include "Amountwords.h"
#include "Cp1250.h"
#include "Unit4.h"
#include "Vcl.h"

void TForm4::osszegszKeyDown(TObject *, Word &, TShiftState) {
    amountBefore = AmountFieldText(osszegsz->Text());
}

void TForm4::osszegszKeyPress(TObject *, char &key) {
    if (key == ',')
        key = '.'; // the decimal comma a Hungarian user types
    if (!AmountKeyAccepted(amountBefore, key))
        key = 0;
}

void TForm4::osszegszKeyUp(TObject *, Word &, TShiftState) {
    amountAfter = AmountFieldText(osszegsz->Text());
    if (AmountAfterKey(amountBefore, amountAfter) != amountAfter)
        osszegsz->SetText(amountBefore); // a third decimal is taken back
}

void TForm4::osszegszExit(TObject *) {
    AnsiString field, words;
    if (!AmountExitTexts(osszegsz->Text(), field, words)) {
        // A text set by the program can be such; the words keep their last value.
        MessageBox(ForeignAmountRefused(), "Figyelmeztetés"_a, MB_OK | MB_TASKMODAL);
        return;
    }
    if (field != osszegsz->Text())
        osszegsz->SetText(field);
    ShowAmountWords(words);
}

void TForm4::ShowAmountWords(const AnsiString &words) {
    osszegb->SetText(words);
    osszegb->SetSelStart(0); // words too long for the box show their start, not their end
}

AnsiString TForm4::AmountToWords(const AnsiString &digits) {
    return ::AmountToWords(digits);
}

AnsiString TForm4::DigitGroupToWords(const AnsiString &group) {
    return ::DigitGroupToWords(group);
}
