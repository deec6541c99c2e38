// TForm4's amount box: the key rules while typing and the amount in words, which follows the figures
// whenever they are set.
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
    SettleAmountWordsOrSay();
}

bool TForm4::SettleAmountWords() {
    if (osszegsz->Text() == FWordsFigures)
        return true; // words typed by hand after these figures stay
    AnsiString field, words;
    if (!AmountExitTexts(osszegsz->Text(), field, words))
        return false;
    if (field != osszegsz->Text())
        osszegsz->SetText(field);
    ShowAmountWords(words);
    FWordsFigures = field;
    return true;
}

bool TForm4::SettleAmountWordsOrSay() {
    if (SettleAmountWords())
        return true;
    MessageBox(ForeignAmountRefused(), "Figyelmeztetés"_a, MB_OK | MB_TASKMODAL);
    return false;
}

void TForm4::SetAmountFigures(const AnsiString &figures) {
    osszegsz->SetText(figures);
    // Figures that are no amount keep the words they had: a save or a print from the editor says why.
    SettleAmountWords();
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
