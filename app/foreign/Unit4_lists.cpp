// TForm4's lists and guarded fields: clerks and banks kept in place with "+" and "-", payers and
// beneficiaries kept in the list editor Form5 and picked by name, the two choice boxes that take only
// their items, and the digits-only fax box. Typed names reach the engine as values of a look-up,
// never inside a filter or expression text.
#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Editorrows.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Vcl.h"

namespace {

// The widths of the list tables' `nev` fields: a name is cut to them before it is looked up, so
// the look-up compares what "+" would store.
constexpr std::size_t ClerkNameWidth = 76;
// One width serves banks, payers and beneficiaries; clerks have the shorter one above.
constexpr std::size_t ListNameWidth = 148;

AnsiString Text(TDataSet *table, const char *field) {
    return table->FieldByName(field)->AsString();
}

// A hit leaves the table on the found row, and the callers then read or delete that current row,
// so nothing may move the table in between. The name is cut here too, which is why callers that
// only look up or delete pass it uncut.
bool Find(TDataSet *table, const AnsiString &name, std::size_t width) {
    return table->Locate("nev", Variant(name.substr(0, width)), {});
}

// The order matters: ktgmodKeyPress picks these by index (B is 0, S is 1, O is 2), and
// ktgmodChange accepts only an exact match with one of them.
constexpr std::string_view CostModes[3] = {"BEN: kedvezm.", "SHA: osztott", "OUR: megbízó"_av};
// Used only to check the text. The box's own items supply what a key picks, and ujClick writes the
// first text as a literal, so all three places must agree to the letter.
constexpr std::string_view PaymentModes[3] = {"D: dev. forg.", "S: STEP2", "C: csekk"};

bool IsOneOf(const AnsiString &text, const std::string_view (&items)[3]) {
    for (std::string_view item : items)
        if (text == item)
            return true;
    return false;
}

// Only a to z are changed, so 's' becomes 'S' while accented Cp1250 letters and control keys pass
// as they are.
char AsciiUpper(char key) {
    return key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key;
}

} // namespace

// The walk ends behind the last row, so a caller needing a certain row must look it up again
// afterwards. The box's text is cleared as well; callers that want to keep it set it again.
void TForm4::FillList(TComboBox *combo, TDataSet *table) {
    combo->Clear();
    table->DisableControls();
    try {
        for (table->First(); !table->Eof(); table->Next())
            combo->Items().Add(Text(table, "nev"));
    } catch (...) {
        // Without this a failed read would leave the table's controls switched off for good, as
        // each DisableControls needs its own EnableControls.
        table->EnableControls();
        throw;
    }
    table->EnableControls();
}

void TForm4::ugyintezoujClick(TObject *) {
    AnsiString name = TrimRight(ugyintezo->Text()).substr(0, ClerkNameWidth);
    // A name already in the table is not added twice.
    if (name.empty() || Find(Clerks, name, ClerkNameWidth))
        return;
    if (!Form3->SaveOrReportUnwritableFolder([&] {
            // No row to change and an empty bookmark: the name goes into a new row.
            WriteEditorRow(*Clerks, false, TBookmark(),
                           [&] { Clerks->FieldByName("nev")->SetAsString(name); });
        }))
        return; // the box keeps what was typed
    FillList(ugyintezo, Clerks);
    ugyintezo->SetText(name);
}

void TForm4::ugyintezotorlesClick(TObject *) {
    AnsiString name = TrimRight(ugyintezo->Text());
    if (name.empty() || !Find(Clerks, name, ClerkNameWidth))
        return;
    // Deletes the row Find has just stopped on.
    Clerks->Delete();
    ugyintezo->SetText("");
    FillList(ugyintezo, Clerks);
}

void TForm4::kbankujClick(TObject *) {
    AnsiString name = TrimRight(kedvbanknev->Text()).substr(0, ListNameWidth);
    // A listed bank is left as it is, so "+" does not replace its stored SWIFT code.
    if (name.empty() || Find(Banks, name, ListNameWidth))
        return;
    if (!Form3->SaveOrReportUnwritableFolder([&] {
            WriteEditorRow(*Banks, false, TBookmark(), [&] {
                Banks->FieldByName("nev")->SetAsString(name);
                Banks->FieldByName("swift")->SetAsString(swiftkod->Text());
            });
        }))
        return; // the boxes keep what was typed
    FillList(kedvbanknev, Banks);
    kedvbanknev->SetText(name);
}

void TForm4::kbanktorlesClick(TObject *) {
    AnsiString name = TrimRight(kedvbanknev->Text());
    if (name.empty() || !Find(Banks, name, ListNameWidth))
        return;
    Banks->Delete();
    kedvbanknev->SetText("");
    swiftkod->SetText("");
    FillList(kedvbanknev, Banks);
}

// Runs on typed text too. While the name matches no bank the SWIFT code stays, so a code typed for
// an unlisted bank is not lost.
void TForm4::kedvbanknevChange(TObject *) {
    AnsiString name = kedvbanknev->Text();
    if (!name.empty() && Find(Banks, name, ListNameWidth))
        swiftkod->SetText(Text(Banks, "swift"));
}

void TForm4::megbizoClick(TObject *) {
    if (!Form5)
        return;
    Form5->listMode = "dmegbizo";
    Form5->ShowModal();
    // Read after the dialog has closed, because Form5 may set this window's controls; FillList
    // would otherwise wipe the name.
    AnsiString kept = megbizonev->Text();
    FillList(megbizonev, Payers);
    megbizonev->SetText(kept);
}

void TForm4::kedvezmClick(TObject *) {
    if (!Form5)
        return;
    Form5->listMode = "dkedvezmenyezett";
    Form5->ShowModal();
    AnsiString kept = kedvnev->Text();
    FillList(kedvnev, Beneficiaries);
    kedvnev->SetText(kept);
}

void TForm4::megbizonevChange(TObject *) {
    // An index below zero means the text was typed and not picked from the list; typing alone must
    // not overwrite the account, currency and amount.
    if (megbizonev->ItemIndex() < 0 || !Find(Payers, megbizonev->Text(), ListNameWidth))
        return;
    megbizoszamlaszam->SetText(Text(Payers, "szamlaszam"));
    mdevizanem->SetText(Text(Payers, "devizanem"));
    // Goes through SetAmountFigures so that the amount in words follows the payer's stored
    // figures.
    SetAmountFigures(Text(Payers, "osszegsz"));
    LoadCertificate(Text(Payers, "igazolas"), Text(Payers, "faxszam"));
}

void TForm4::kedvnevChange(TObject *) {
    if (kedvnev->ItemIndex() < 0 || !Find(Beneficiaries, kedvnev->Text(), ListNameWidth))
        return;
    kedvbanknev->SetText(Text(Beneficiaries, "kedvbanknev"));
    kedvszamlaszam->SetText(Text(Beneficiaries, "szamlaszam"));
    udevizanem->SetText(Text(Beneficiaries, "devizanem"));
    // Set after the bank name, so the code stored with the beneficiary is the one that stays, even
    // if the bank list holds another.
    swiftkod->SetText(Text(Beneficiaries, "swiftkod"));
    kozlendo->SetText(Text(Beneficiaries, "kozlendo"));
}

void TForm4::ktgmodKeyPress(TObject *, char &key) {
    switch (AsciiUpper(key)) {
    case 'B':
        ktgmod->SetText(AnsiString(CostModes[0]));
        break;
    case 'S':
        ktgmod->SetText(AnsiString(CostModes[1]));
        break;
    case 'O':
        ktgmod->SetText(AnsiString(CostModes[2]));
        break;
    default:
        break;
    }
    // Applies to the accepted letters as well: the whole item has been set already, and the letter
    // itself would be added to it.
    key = 0; // nothing can be typed into the box
}

void TForm4::fizetesmodKeyPress(TObject *, char &key) {
    int index = -1;
    switch (AsciiUpper(key)) {
    case 'D':
        index = 0;
        break;
    case 'S':
        index = 1;
        break;
    case 'C':
        index = 2;
        break;
    default:
        break;
    }
    // The index is checked against the box's items, so a shorter list gives an empty text and not
    // a read past its end. With 's' the index is 1, the second item.
    if (index >= 0)
        fizetesmod->SetText(index < fizetesmod->Items().Count() ? fizetesmod->Items()[index] : AnsiString());
    key = 0;
}

// Delete and the arrows do not arrive as characters, so the KeyPress handler cannot stop them.
void TForm4::ktgmodKeyDown(TObject *, Word &key, TShiftState) {
    if (key == VK_LEFT || key == VK_RIGHT || key == VK_DELETE)
        key = 0;
}

void TForm4::ktgmodChange(TObject *) {
    if (!IsOneOf(ktgmod->Text(), CostModes))
        ktgmod->SetText("");
}

void TForm4::fizetesmodChange(TObject *) {
    if (!IsOneOf(fizetesmod->Text(), PaymentModes))
        fizetesmod->SetText("");
}

// Code 8 is Backspace, which must get through or a wrong digit could not be removed.
void TForm4::faxszamKeyPress(TObject *, char &key) {
    if ((key < '0' || key > '9') && key != 8)
        key = 0;
}
