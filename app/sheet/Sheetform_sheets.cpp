// Showing and closing the sheet window, clearing the editor, loading a grid row into it, saving it as
// a new or changed sheet (the sheet number is the link key, so it must stay unique) and deleting the
// selected sheets.
#include <vector>

#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Editorrows.h"
#include "Flagscope.h"
#include "Formatsettings.h"
#include "Heldfiles.h"
#include "Heldwindow.h"
#include "Pf1data.h"
#include "Sheetdata.h"
#include "Sheetform.h"
#include "Storeddates.h"
#include "Unit3.h"
#include "Vcl.h"

namespace {

bool IsCodeField(const AnsiString &name) {
    return name.size() == 5 && (name[0] == 'u' || name[0] == 'j') && name.compare(1, 3, "ERA") == 0;
}

} // namespace

// ---- lifecycle ----

void TSheetForm::FormShow(TObject *) {
    SetWindowState(wsMaximized);
    FormatSettings.ShortDateFormat = "yyyy.MM.dd.";
    FormatSettings.DateSeparator = '.';
    const bool old = FPolicy.OldData;
    OpenOrCreateTable(*SheetDatabase, *Table1, FPolicy.DatabaseName, FPolicy.File, FPolicy.Table,
                      [old](TFieldDefs &defs) { AddSheetFieldDefs(defs, old); });
    if (!old) {
        OpenOrCreateTable(*Database2, *Table2, "DBPf1kiegSzerv", "Pf1KiegSzerv.mrv", "DBPf1kiegSzerv",
                          AddOrganisationFieldDefs);
        FillOrganisations();
    }
    loadOnScroll = true;
    datum->SetDate(Date());
    elfogad->Hide();
    Form3->loadFilter(1, nyomtatott, mdatum, mfrom, mto);
    // A box already ticked runs no handler: the filter comes from the boxes as they are.
    ApplyFilterBoxes();
    ujClick(this);
    if (!old)
        TellIfHeldOnShow(*this, *SheetDatabase);
}

void TSheetForm::FormClose(TObject *, TCloseAction &action) {
    if (!Form3->SettleUnsavedWorkOf(this)) {
        action = caNone; // typed work the user keeps
        return;
    }
    Form3->closeWarning();
    MarkHeldCaption(*this, false);
    CloseTable(*Table1, *SheetDatabase);
    CloseTable(*Table2, *Database2);
    Form3->StoreSettingsOnClose([this] {
        Form3->saveFilter(1, nyomtatott->Checked(), mdatum->Checked(), mfrom->Date(), mto->Date());
    });
}

void TSheetForm::Kilps1Click(TObject *) {
    Close();
}

// ---- editor ----

THeldTable TSheetForm::HeldSheets() {
    return {*DBGrid1, *SheetDatabase, *Table1, *Sheets, loadOnScroll};
}

void TSheetForm::ReopenSheets() {
    TFlagScope quiet(loadOnScroll, false);
    // A file another running copy changed is read afresh, database and all.
    if (ReopenHeldTable(*SheetDatabase, *Table1, false))
        return;
    Sheets->Close();
    Sheets->Open();
}

void TSheetForm::ujClick(TObject *) {
    Form3->closeWarning();
    ReopenSheets();
    for (TMaskEdit *box : {bsorszam, szervszamlaszam, ev, uosszegossz, josszegossz})
        box->SetText("");
    for (TEdit *box : {kbszam, hivatkozasiszam, megjegyzes, prgazonosito})
        if (box)
            box->SetText("");
    szervnev->SetText("");
    for (int r = 0; r < 9; ++r) {
        for (TMaskEdit *box : {uCode[r], uAHT[r], uosszeg[r], ualszam[r], jCode[r], jAHT[r], josszeg[r]})
            box->SetText("");
        uzaro[r]->SetChecked(false);
    }
    FLoadedRow.clear();
    hely->SetText(Form3->defaultCity);
    datum->SetDate(Date());
    if (!FPolicy.OldData && ujsorszam->Enabled())
        ujsorszam->SetFocus();
    MarkEditorUnchanged();
}

void TSheetForm::Table1AfterScroll(TObject *sender) {
    if (loadOnScroll)
        DBGrid1ColEnter(sender);
}

void TSheetForm::DBGrid1ColEnter(TObject *) {
    LoadFreshRow(HeldSheets(), [this] { LoadSheetRow(); }, [this] { ujClick(this); });
}

void TSheetForm::LoadSheetRow() {
    if (Sheets->IsEmpty())
        return;
    // The date is read before any control changes, so a bad date leaves the editor as it was.
    // Only the window over version-1.0 sheets meets sheets without a date, and shows them.
    const AnsiString storedDate = Sheets->FieldByName("datum")->AsString();
    TStoredDate date;
    if (!(FPolicy.OldData && IsNoStoredDate(storedDate))) {
        if (!TryStrToDate(storedDate, date.Date))
            throw EConvertError("A(z) \"" + TrimRight(Sheets->FieldByName("bsorszam")->AsString()) +
                                "\" sorszámú szelvény dátuma nem érvényes: '"_a + storedDate + "'");
        date.Empty = false;
    }
    FLoadedRow = Sheets->GetBookmark();
    // Field order: the account after the name, so it shows the stored account whatever a look-up of
    // the name would give.
    for (Integer i = 0; i < Sheets->FieldCount(); ++i) {
        const AnsiString name = Sheets->Fields()[i]->FieldName();
        if (name == "datum" || name == "nyomtatva")
            continue;
        const AnsiString value = Sheets->Fields()[i]->AsString();
        TWinControl *control = FieldControl(name);
        if (auto *box = dynamic_cast<TCheckBox *>(control))
            box->SetChecked(value == "X");
        else if (auto *masked = dynamic_cast<TMaskEdit *>(control))
            masked->SetText(value);
        else if (auto *edit = dynamic_cast<TEdit *>(control))
            edit->SetText(value);
        else if (auto *combo = dynamic_cast<TComboBox *>(control))
            combo->SetText(value);
    }
    ShowStoredDate(*datum, date);
    MarkEditorUnchanged();
}

bool TSheetForm::HoldsUnsavedChanges() const {
    return !FPolicy.OldData && TDocumentEditor::HoldsUnsavedChanges();
}

AnsiString TSheetForm::EditorContent() const {
    if (!Sheets->Active())
        return "";
    AnsiString content;
    for (Integer i = 0; i < Sheets->FieldCount(); ++i)
        content += ControlText(Sheets->Fields()[i]->FieldName()) + '\x1F';
    return content;
}

AnsiString TSheetForm::ControlText(const AnsiString &name) const {
    TWinControl *control = FieldControl(name);
    if (auto *box = dynamic_cast<TCheckBox *>(control))
        return box->Checked() ? "X" : "";
    if (auto *picker = dynamic_cast<TDateTimePicker *>(control))
        return PickerDateText(*picker);
    if (auto *masked = dynamic_cast<TMaskEdit *>(control))
        return masked->Text();
    if (auto *edit = dynamic_cast<TEdit *>(control))
        return edit->Text();
    if (auto *combo = dynamic_cast<TComboBox *>(control))
        return combo->Text();
    return "";
}

// ---- saving and deleting ----

void TSheetForm::WriteSheet() {
    for (Integer i = 0; i < Sheets->FieldCount(); ++i) {
        TField *field = Sheets->Fields()[i];
        const AnsiString name = field->FieldName();
        if (name == "nyomtatva")
            continue;
        const AnsiString text = ControlText(name);
        // ERA codes keep the blanks that fill them up to their width.
        field->SetAsString(IsCodeField(name) ? TrimLeft(text) : TrimRight(text));
    }
}

bool TSheetForm::NumberTaken(bool append) {
    const AnsiString number = TrimRight(bsorszam->Text());
    if (!append && TrimRight(Sheets->FieldByName("bsorszam")->AsString()) == number)
        return false; // the changed sheet keeps its own number
    return CountSheetsNumbered(FPolicy.File, FPolicy.Table, number) > 0;
}

void TSheetForm::mentesClick(TObject *) {
    if (FPolicy.OldData)
        return; // the version-1.0 sheets are never changed
    LeaveFocusedBox(*this);
    if (Form3->checkRequired(FPolicy.CheckKind) != 0)
        return;
    if (!MayWriteHeldTable(*this, HeldSheets()))
        return; // the editor keeps what was typed
    if (!AskSaveTarget(*DBGrid1, "Módosítja az aktuálisan kijelölt sort?"_a, FLoadedRow, editSelected))
        return;

    const bool append = !editSelected;
    TBookmark saved;
    {
        // Neither the row being changed nor the new empty row is loaded into the editor meanwhile; a
        // failed post drops the pending change, so the editor follows the grid again.
        TFlagScope quiet(loadOnScroll, false);
        if (!append && !FLoadedRow.empty())
            Sheets->GotoBookmark(FLoadedRow);
        if (NumberTaken(append)) {
            MessageBox("Ilyen sorszámú kiegészítő szelvény már létezik!"_a, "Figyelmeztetés"_a,
                       MB_OK | MB_TASKMODAL);
            return;
        }
        if (!Form3->SaveOrReportUnwritableFolder(
                [this, append] { WriteEditorRow(*Sheets, !append, TBookmark(), [this] { WriteSheet(); }); }))
            return; // the editor keeps what was typed
        saved = Sheets->GetBookmark();
    }
    if (append) {
        // The new row becomes current by its bookmark, whatever the sort or the filter, and is
        // loaded into the editor.
        ReopenSheets();
        try {
            if (!saved.empty())
                Sheets->GotoBookmark(saved);
        } catch (const EDatabaseError &) {
            // The filter hides the new row: it cannot be current.
        }
    }
    if (ujsorszam->Enabled())
        ujsorszam->SetFocus();
    // What the editor shows is stored now, whether a new row was loaded back or the changed row
    // stays as typed.
    MarkEditorUnchanged();
}

void TSheetForm::torlesClick(TObject *sender) {
    if (FPolicy.OldData)
        return; // the version-1.0 sheets are never deleted
    if (DBGrid1->SelectedRows().Count() > 0 && !Sheets->IsEmpty()) {
        if (!MayWriteHeldTable(*this, HeldSheets()))
            return;
        std::vector<TBookmark> rows;
        for (Integer i = 0; i < DBGrid1->SelectedRows().Count(); ++i)
            rows.push_back(DBGrid1->SelectedRows()[i]);
        TFlagScope quiet(loadOnScroll, false);
        for (const TBookmark &row : rows) {
            Sheets->GotoBookmark(row);
            Sheets->Delete();
        }
    }
    ujClick(sender);
}
