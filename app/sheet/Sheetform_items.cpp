// The sheet window's smaller handlers: block totals, the clean-up of amounts, codes and the sheet
// number on leaving them, the next sheet number, the link to the transfer order ("+" on the order,
// "Elfogad" here), the budget-organisation list, the filter group, sorting and the place memory.
#include "Amountentry.h"
#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Editorrows.h"
#include "Format.h"
#include "Heldwindow.h"
#include "Numtext.h"
#include "Pf1form.h"
#include "Sheetform.h"
#include "Shellfilters.h"
#include "Unit1.h"
#include "Unit11.h"
#include "Unit3.h"
#include "Vcl.h"

namespace {

AnsiString WithoutBlanks(const AnsiString &text) {
    return StringReplace(text, " ", "", rfReplaceAll);
}

// The widest total the 12-character total field holds.
constexpr std::size_t TotalWidth = 12;

} // namespace

// ---- totals and exits ----

void TSheetForm::SetTotal(const std::array<TMaskEdit *, 9> &amounts, TMaskEdit *total) {
    // Added up in hundredths, exactly; the amounts keep their point whatever the system's separator.
    Int64 sum = 0;
    for (TMaskEdit *amount : amounts) {
        const AnsiString text = amount->Text();
        if (WithoutBlanks(text).empty())
            continue;
        Int64 value = 0;
        if (!AmountHundredths(text, value))
            throw EConvertError(Format(RtlTexts::SInvalidFloat, {text}));
        sum += value;
    }
    const AnsiString result = HundredthsText(sum);
    // The field would cut a longer total: refuse it instead.
    if (result.size() > TotalWidth) {
        MessageBox("Az összeg ("_a + result + ") nem fér el az Összesen mezőben (legfeljebb 12 számjegy)!"_a,
                   "Figyelmeztetés"_a, MB_OK | MB_TASKMODAL);
        return;
    }
    total->SetText(result);
}

void TSheetForm::osszes1Click(TObject *) {
    SetTotal(uosszeg, uosszegossz);
}

void TSheetForm::osszes2Click(TObject *) {
    SetTotal(josszeg, josszegossz);
}

void TSheetForm::AmountExit(TObject *sender) {
    if (auto *box = dynamic_cast<TMaskEdit *>(sender))
        box->SetText(LeftAmountText(box->Text()));
}

void TSheetForm::bsorszamExit(TObject *) {
    bsorszam->SetText(WithoutBlanks(bsorszam->Text()));
}

AnsiString TSheetForm::formatERA(const AnsiString &text) const {
    return FormatERA(text);
}

void TSheetForm::ERAExit(TObject *sender) {
    if (auto *box = dynamic_cast<TMaskEdit *>(sender))
        box->SetText(formatERA(Trim(box->Text())));
}

void TSheetForm::ujsorszamClick(TObject *) {
    if (FPolicy.OldData)
        return; // the viewer draws no number: that would change the shared counter
    bsorszam->SetText(Form3->nextSerial(1));
}

// ---- the link to the transfer order ----

void TSheetForm::AttachToOrder(TPf1Form &order) {
    Show();
    elfogad->SetVisible(true);
    if (Trim(order.kiegszam->Text()).empty()) {
        kbszam->SetText(order.bizonylat->Text());
        MarkEditorUnchanged(); // the link's number is no typed work
        return;
    }
    if (Sheets->Active() && Sheets->Locate("bsorszam", Variant(order.kiegszam->Text()), {}))
        DBGrid1->SetFocus();
}

void TSheetForm::elfogadClick(TObject *) {
    if (FPolicy.OldData) {
        if (Form11)
            Form11->kiegszam->SetText(bsorszam->Text());
    } else if (Form1) {
        Form1->kiegszam->SetText(bsorszam->Text());
        Form1->buildKozlemeny2();
    }
    Close();
}

// ---- budget organisations ----

void TSheetForm::FillOrganisations() {
    szervnev->SetText("");
    szervnev->Items().Clear();
    for (Organisations->First(); !Organisations->Eof(); Organisations->Next())
        szervnev->Items().Add(Organisations->FieldByName("szervnev")->AsString());
}

void TSheetForm::szervujClick(TObject *) {
    if (FPolicy.OldData)
        return;
    const AnsiString name = TrimRight(szervnev->Text());
    if (name.empty() || Organisations->Locate("szervnev", Variant(name), {}))
        return;
    if (!Form3->SaveOrReportUnwritableFolder([this, &name] {
            WriteEditorRow(*Organisations, false, TBookmark(), [this, &name] {
                Organisations->FieldByName("szervnev")->SetAsString(name);
                Organisations->FieldByName("szervszamlaszam")->SetAsString(szervszamlaszam->Text());
            });
        }))
        return; // the boxes keep what was typed
    FillOrganisations();
    szervnev->SetText(name);
}

void TSheetForm::szervtorlesClick(TObject *) {
    if (FPolicy.OldData)
        return;
    const AnsiString name = TrimRight(szervnev->Text());
    if (name.empty() || !Organisations->Locate("szervnev", Variant(name), {}))
        return;
    Organisations->Delete();
    szervnev->SetText("");
    szervszamlaszam->SetText("");
    FillOrganisations();
}

void TSheetForm::szervnevChange(TObject *) {
    if (FPolicy.OldData)
        return;
    const AnsiString name = szervnev->Text();
    if (name.empty())
        return;
    if (Organisations->Locate("szervnev", Variant(name), {}))
        szervszamlaszam->SetText(Organisations->FieldByName("szervszamlaszam")->AsString());
}

// ---- filter, sorting, place ----

void TSheetForm::ApplyFilterBoxes() {
    Form3->applyFilter(Sheets, nyomtatott->Checked(), mdatum->Checked(), StoredDateText(mfrom->Date()),
                       StoredDateText(mto->Date()));
    if (Szrtsoroktrlse1)
        Szrtsoroktrlse1->SetEnabled(mdatum->Checked() || nyomtatott->Checked());
}

void TSheetForm::nyomtatottClick(TObject *sender) {
    ApplyFilterBoxes();
    ujClick(sender);
}

void TSheetForm::mdatumClick(TObject *sender) {
    ApplyFilterBoxes();
    ujClick(sender);
}

void TSheetForm::mfromChange(TObject *sender) {
    if (mdatum->Checked())
        mdatumClick(sender);
}

void TSheetForm::Szrtsoroktrlse1Click(TObject *sender) {
    Form3->deleteFilteredRows(Sheets, nyomtatott->Checked(), mdatum->Checked(), StoredDateText(mfrom->Date()),
                              StoredDateText(mto->Date()));
    ujClick(sender);
}

void TSheetForm::DBGrid1TitleClick(TColumn *column) {
    FreshenHeldTable(HeldSheets());
    Form3->sortByTitle(Table1, column, DBGrid1, lastColumn, lastCaption);
}

void TSheetForm::helyExit(TObject *) {
    if (FPolicy.OldData)
        return; // the viewer changes no stored setting but its filter
    Form3->saveDefaultCity(hely->Text());
}
