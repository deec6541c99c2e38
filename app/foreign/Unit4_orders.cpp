// TForm4's orders: showing and closing the window, loading a grid row into the editor, clearing it,
// saving it as a new or changed row, deleting selected rows, the running number, the filter group,
// the deletion of filtered rows and sorting by a title click.
#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Editorrows.h"
#include "Flagscope.h"
#include "Foreigndata.h"
#include "Formatsettings.h"
#include "Heldfiles.h"
#include "Heldwindow.h"
#include "Shellfilters.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Vcl.h"

namespace {

AnsiString Text(TDataSet *table, const char *field) {
    return table->FieldByName(field)->AsString();
}

void SetText(TDataSet *table, const char *field, const AnsiString &value) {
    table->FieldByName(field)->SetAsString(value);
}

// A stored date text ("yyyy.mm.dd.") as a date; false for anything else.
bool StoredDate(const AnsiString &text, TDateTime &date) {
    // Works on a copy, so reading a stored date neither depends on the program-wide short date
    // format nor changes it.
    TFormatSettings settings = FormatSettings;
    settings.ShortDateFormat = "yyyy.MM.dd.";
    settings.DateSeparator = '.';
    return TryStrToDate(text, date, settings);
}

} // namespace

void TForm4::FormShow(TObject *) {
    SetWindowState(wsMaximized);
    // These are the program-wide settings, so the format stays in force after this window closes.
    FormatSettings.ShortDateFormat = "yyyy.MM.dd.";
    FormatSettings.DateSeparator = '.';
    // No row is loaded into the editor while the window opens: one damaged row cannot stop it.
    {
        TFlagScope quiet(loadOnScroll, false);
        // Each table must be open before FillList walks it.
        FComponents->Open(flOrders);
        FComponents->Open(flPayers);
        FillList(megbizonev, Payers);
        FComponents->Open(flBeneficiaries);
        FillList(kedvnev, Beneficiaries);
        FComponents->Open(flClerks);
        FillList(ugyintezo, Clerks);
        FComponents->Open(flBanks);
        FillList(kedvbanknev, Banks);
        // Puts the saved filter into the four controls, which the next call reads; the order of
        // the two cannot be swapped.
        Form3->loadFilter(0, nyomtatott, mdatum, mfrom, mto);
        Form3->applyFilter(Orders, nyomtatott->Checked(), mdatum->Checked(), StoredDateText(mfrom->Date()),
                           StoredDateText(mto->Date()));
        // The command deletes by the filter's conditions, so it is offered only while at least one
        // of them is on.
        Szrtsoroktrlse1->SetEnabled(nyomtatott->Checked() || mdatum->Checked());
        ujClick(this);
    }
    // From here on, moving in the grid loads the row into the editor.
    loadOnScroll = true;
    TellIfHeldOnShow(*this, *DBMegbizas);
}

void TForm4::FormClose(TObject *, TCloseAction &action) {
    // Must come before the tables are closed, since settling the typed work may save it into them.
    if (!Form3->SettleUnsavedWorkOf(this)) {
        action = caNone; // typed work the user keeps
        return;
    }
    Form3->closeWarning();
    MarkHeldCaption(*this, false);
    for (TForeignList list : {flOrders, flPayers, flBeneficiaries, flClerks, flBanks})
        FComponents->Close(list);
    Form3->StoreSettingsOnClose([this] {
        // The filter controls are read only when this runs; FormShow gets the values back through
        // loadFilter with the same 0.
        Form3->saveFilter(0, nyomtatott->Checked(), mdatum->Checked(), mfrom->Date(), mto->Date());
    });
}

void TForm4::Kilps1Click(TObject *) {
    Close();
}

THeldTable TForm4::HeldOrders() {
    return {*DBGrid1, *DBMegbizas, *Table1, *Orders, loadOnScroll};
}

// Reopening moves the current row, so loading on scroll is off meanwhile; otherwise the editor
// just cleared by ujClick would be filled again.
void TForm4::ReopenOrders() {
    TFlagScope quiet(loadOnScroll, false);
    // A file another running copy changed is read afresh, database and all.
    if (ReopenHeldTable(*DBMegbizas, *Table1, false))
        return;
    Orders->Close();
    Orders->Open();
}

// Brings the editor to the state of a new order. Saving, deleting and filtering end here too, so
// whatever the editor held is gone afterwards; callers that must keep typed work return before
// this call.
void TForm4::ujClick(TObject *) {
    Form3->closeWarning();
    for (TEdit *edit : {sorszam, kedvszamlaszam, swiftkod, kozlendo, szdevizanem, mdevizanem})
        edit->SetText("");
    for (TComboBox *combo : {ugyintezo, megbizonev, kedvnev, kedvbanknev})
        combo->SetText("");
    megbizoszamlaszam->SetText("");
    ktgszamlaszam->SetText("");
    igazolas->SetChecked(false);
    faxszam->SetText("");
    osszegsz->SetText("");
    osszegb->SetText("");
    // Cleared together with both amount boxes: empty figures then equal the remembered ones, and
    // SettleAmountWords has nothing to make.
    FWordsFigures.clear();
    udevizanem->SetText("");
    ktgmod->SetText("");
    // Must stay equal to the first of PaymentModes, or fizetesmodChange would empty the box.
    fizetesmod->SetText("D: dev. forg.");
    hely->SetText(Form3->defaultCity);
    // Two calendar days ahead, with weekends not skipped: an order made on Friday the 10th gets
    // Sunday the 12th.
    valutanap->SetDate(Date() + 2);
    datum->SetDate(Date());
    // With no loaded row, the next save has no row of its own to change.
    FLoadedRow.clear();
    ReopenOrders();
    // A control in a window not yet shown cannot take the focus; the VCL raises an error for it.
    if (Visible())
        ujsorszam->SetFocus();
    // Has to be last, so that the defaults set above count as the unchanged state and do not raise
    // the question about unsaved work.
    MarkEditorUnchanged();
}

// Disabling also erases the number, so unticking the certificate and ticking it again leaves an
// empty box.
void TForm4::SetFaxEnabled(bool enabled) {
    faxszam->SetColor(enabled ? clWhite : clBtnFace);
    if (!enabled)
        faxszam->SetText("");
    faxszam->SetEnabled(enabled);
}

// Only "1" means a certificate. Anything else, an empty field included, clears and disables the
// fax box, even when the row holds a number.
void TForm4::LoadCertificate(const AnsiString &flag, const AnsiString &fax) {
    if (flag == "1") {
        igazolas->SetChecked(true);
        faxszam->SetText(fax);
        SetFaxEnabled(true);
    } else {
        SetFaxEnabled(false);
        igazolas->SetChecked(false);
    }
}

void TForm4::igazolasClick(TObject *) {
    SetFaxEnabled(igazolas->Checked());
}

// Hands LoadFreshRow two actions, one to load the row and one to empty the editor. LoadCurrentRow
// only reports a bad date by its result; here that becomes an error quoting both stored texts, as
// either may be the wrong one.
void TForm4::DBGrid1ColEnter(TObject *) {
    LoadFreshRow(
        HeldOrders(),
        [this] {
            if (!LoadCurrentRow())
                throw EConvertError("'" + Text(Orders, "valutanap") + "' / '" + Text(Orders, "datum") +
                                    "' is not a valid date");
        },
        [this] { ujClick(this); });
}

bool TForm4::LoadCurrentRow() {
    // An empty table is no failure: the editor stays as it is and no date error is raised.
    if (Orders->IsEmpty())
        return true;
    // Everything that can fail comes first, so a damaged row leaves the editor as it was.
    TDateTime valueDate, orderDate;
    if (!StoredDate(Text(Orders, "valutanap"), valueDate) || !StoredDate(Text(Orders, "datum"), orderDate))
        return false;
    // Remembered so that a save can change this very row, even if the grid has moved on since.
    FLoadedRow = Orders->GetBookmark();
    sorszam->SetText(Text(Orders, "sorszam"));
    ugyintezo->SetText(Text(Orders, "ugyintezo"));
    megbizonev->SetText(Text(Orders, "megbizonev"));
    megbizoszamlaszam->SetText(Text(Orders, "megbizoszamlaszam"));
    kedvszamlaszam->SetText(Text(Orders, "kedvszamlaszam"));
    kedvnev->SetText(Text(Orders, "kedvnev"));
    kedvbanknev->SetText(Text(Orders, "kedvbanknev"));
    swiftkod->SetText(Text(Orders, "swiftkod"));
    kozlendo->SetText(Text(Orders, "kozlendo"));
    ktgszamlaszam->SetText(Text(Orders, "ktgszamlaszam"));
    szdevizanem->SetText(Text(Orders, "szdevizanem"));
    LoadCertificate(Text(Orders, "igazolas"), Text(Orders, "faxszam"));
    mdevizanem->SetText(Text(Orders, "mdevizanem"));
    osszegsz->SetText(Text(Orders, "osszegsz"));
    ShowAmountWords(Text(Orders, "osszegb"));
    FWordsFigures = osszegsz->Text(); // stored words stay, typed by hand or not
    udevizanem->SetText(Text(Orders, "udevizanem"));
    fizetesmod->SetText(Text(Orders, "fizetesmod"));
    ktgmod->SetText(Text(Orders, "ktgmod"));
    hely->SetText(Text(Orders, "hely"));
    valutanap->SetDate(valueDate);
    datum->SetDate(orderDate);
    // The content just loaded becomes the unchanged state, so looking through rows does not count
    // as editing.
    MarkEditorUnchanged();
    return true;
}

// The text that unsaved work is judged by. An input added to the editor must be listed here too,
// or a change to it alone would go unnoticed.
AnsiString TForm4::EditorContent() const {
    return ControlsContent(
        {sorszam,  ugyintezo, megbizonev,    megbizoszamlaszam, kedvszamlaszam, kedvnev,   kedvbanknev,
         swiftkod, kozlendo,  ktgszamlaszam, szdevizanem,       igazolas,       faxszam,   mdevizanem,
         osszegsz, osszegb,   udevizanem,    fizetesmod,        ktgmod,         valutanap, hely,
         datum});
}

// Every jump of the table ends up here, so code that moves it for its own purposes first sets
// loadOnScroll to false with a TFlagScope.
void TForm4::Table1AfterScroll(TObject *sender) {
    if (loadOnScroll)
        DBGrid1ColEnter(sender);
}

// All checks and questions come before the first write, and each of them can stop the save with
// the editor untouched. Only a finished write reaches ujClick at the end, which empties the editor
// for the next order.
void TForm4::mentesClick(TObject *) {
    // A short-cut, the menu or the close question leaves the amount box without its exit.
    if (!SettleAmountWordsOrSay())
        return;
    if (Form3->checkRequired(0) != 0)
        return;
    if (!MayWriteHeldTable(*this, HeldOrders()))
        return; // the editor keeps what was typed
    // The answer is left in editSelected: true changes the row of FLoadedRow, false adds a new
    // one. A false result means neither, and nothing is written.
    if (!AskSaveTarget(*DBGrid1, "Módosítja az aktuálisan kijelölt megbízást?"_a, FLoadedRow, editSelected))
        return;

    {
        // Neither the row being changed nor the new empty row is loaded into the editor meanwhile.
        TFlagScope quiet(loadOnScroll, false);
        if (!Form3->SaveOrReportUnwritableFolder([this] {
                // The callback only fills in the fields; WriteEditorRow picks the row by
                // editSelected and the bookmark.
                WriteEditorRow(*Orders, editSelected, FLoadedRow, [this] {
                    SetText(Orders, "sorszam", sorszam->Text());
                    SetText(Orders, "ugyintezo", TrimRight(ugyintezo->Text()));
                    SetText(Orders, "megbizonev", TrimRight(megbizonev->Text()));
                    SetText(Orders, "megbizoszamlaszam", TrimRight(megbizoszamlaszam->Text()));
                    SetText(Orders, "kedvszamlaszam", TrimRight(kedvszamlaszam->Text()));
                    SetText(Orders, "kedvnev", TrimRight(kedvnev->Text()));
                    SetText(Orders, "kedvbanknev", TrimRight(kedvbanknev->Text()));
                    SetText(Orders, "swiftkod", TrimRight(swiftkod->Text()));
                    SetText(Orders, "kozlendo", TrimRight(kozlendo->Text()));
                    SetText(Orders, "ktgszamlaszam", TrimRight(ktgszamlaszam->Text()));
                    SetText(Orders, "szdevizanem", TrimRight(szdevizanem->Text()));
                    // Without a certificate no fax number is kept: a stale one would be printed.
                    SetText(Orders, "igazolas", igazolas->Checked() ? "1" : "0");
                    SetText(Orders, "faxszam",
                            igazolas->Checked() ? TrimRight(faxszam->Text()) : AnsiString());
                    SetText(Orders, "mdevizanem", TrimRight(mdevizanem->Text()));
                    // Stored without trimming, as SettleAmountWordsOrSay has already settled the
                    // figures and the words belong to exactly this text.
                    SetText(Orders, "osszegsz", osszegsz->Text());
                    SetText(Orders, "osszegb", osszegb->Text());
                    SetText(Orders, "udevizanem", TrimRight(udevizanem->Text()));
                    SetText(Orders, "fizetesmod", fizetesmod->Text());
                    SetText(Orders, "ktgmod", ktgmod->Text());
                    // Dates are kept as text in the form StoredDate reads back, such as
                    // "2024.03.05."; another form would make the row impossible to load.
                    SetText(Orders, "valutanap", StoredDateText(valutanap->Date()));
                    SetText(Orders, "hely", TrimRight(hely->Text()));
                    SetText(Orders, "datum", StoredDateText(datum->Date()));
                });
            }))
            return; // the editor keeps what was typed
        if (!editSelected) {
            Orders->Close();
            Orders->Open();
            Orders->Last();
        }
    }
    ujClick(this);
}

void TForm4::torlesClick(TObject *) {
    // With no row selected, or no rows at all, nothing is deleted and the button just empties the
    // editor.
    if (DBGrid1->SelectedRows().Count() > 0 && !Orders->IsEmpty()) {
        if (!MayWriteHeldTable(*this, HeldOrders()))
            return;
        // Each deletion moves the table to another row, which would otherwise be loaded into the
        // editor one after the other.
        TFlagScope quiet(loadOnScroll, false);
        DeleteRows(*Orders, SelectedBookmarks(*DBGrid1));
    }
    ujClick(this);
}

// Only fills the box; the number reaches the table when the order is saved.
void TForm4::ujsorszamClick(TObject *) {
    sorszam->SetText(Form3->nextSerial(0));
}

// The city is remembered on leaving the box, saved order or not, and ujClick offers it for the
// next one.
void TForm4::helyExit(TObject *) {
    Form3->saveDefaultCity(hely->Text());
}

// ---- filter and sorting ----

void TForm4::FilterChanged(TObject *sender) {
    {
        // Filtering can move the current row. The editor is emptied after it, since the row it was
        // loaded from may no longer be shown.
        TFlagScope quiet(loadOnScroll, false);
        Form3->applyFilter(Orders, nyomtatott->Checked(), mdatum->Checked(), StoredDateText(mfrom->Date()),
                           StoredDateText(mto->Date()));
    }
    ujClick(sender);
    Szrtsoroktrlse1->SetEnabled(mdatum->Checked() || nyomtatott->Checked());
}

void TForm4::nyomtatottClick(TObject *sender) {
    FilterChanged(sender);
}

void TForm4::mdatumClick(TObject *sender) {
    FilterChanged(sender);
}

// The dates count only while the date filter is ticked. Without this check, changing one would
// empty the editor though the rows shown stay the same.
void TForm4::mfromChange(TObject *sender) {
    if (mdatum->Checked())
        mdatumClick(sender);
}

void TForm4::Szrtsoroktrlse1Click(TObject *sender) {
    {
        // Walking the whole table must not load every row into the editor.
        TFlagScope quiet(loadOnScroll, false);
        // Takes the same four conditions as applyFilter, read from the controls at this moment.
        Form3->deleteFilteredRows(Orders, nyomtatott->Checked(), mdatum->Checked(),
                                  StoredDateText(mfrom->Date()), StoredDateText(mto->Date()));
    }
    ujClick(sender);
}

void TForm4::DBGrid1TitleClick(TColumn *column) {
    // Brings the table up to date first, so the sort does not work on rows another running copy
    // has changed.
    FreshenHeldTable(HeldOrders());
    // lastColumn and lastCaption live in the form because they must outlast a single click.
    Form3->sortByTitle(Table1, column, DBGrid1, lastColumn, lastCaption);
}
