// Entering, saving and deleting orders in the transfer-order window: loading a grid row into the
// editor, clearing it, saving it as a new or changed row, deleting selected rows, the payer and
// beneficiary details, the three-part filter, sorting and the supplementary-sheet link.
#include "Amountentry.h"
#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Editorrows.h"
#include "Flagscope.h"
#include "Heldfiles.h"
#include "Heldwindow.h"
#include "Pf1form.h"
#include "Shellfilters.h"
#include "Storeddates.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Vcl.h"

namespace {

AnsiString Text(TDataSet *table, const char *field) {
    return table->FieldByName(field)->AsString();
}

// Writes into the table's current row. The calls in this file sit inside the action mentesClick
// hands to SaveDocumentRow, so no order field is written outside a save.
void SetText(TDataSet *table, const char *field, const AnsiString &value) {
    table->FieldByName(field)->SetAsString(value);
}

AnsiString WithoutBlanks(const AnsiString &text) {
    return StringReplace(text, " ", "", rfReplaceAll);
}

} // namespace

// Moves made by the code itself, such as a reopen or a run of deletes, pass through here too; with
// loadOnScroll off they leave the editor alone.
void TPf1Form::PF1TableAfterScroll(TObject *sender) {
    if (loadOnScroll)
        DBGrid1ColEnter(sender);
}

THeldTable TPf1Form::HeldOrders() {
    return {*DBGrid1, *OrdersDatabase, *PF1Table, *Orders, loadOnScroll};
}

// Serves scrolling, clicking and column changes alike. The helper gets both outcomes as actions:
// loading the current row, or emptying the editor through ujClick.
void TPf1Form::DBGrid1ColEnter(TObject *) {
    LoadFreshRow(HeldOrders(), [this] { LoadOrderRow(); }, [this] { ujClick(this); });
}

// Copies the current row into the editor. An empty table leaves the controls as they are, but the
// content still becomes the new baseline for detecting unsaved work.
void TPf1Form::LoadOrderRow() {
    if (!Orders->IsEmpty()) {
        // Both dates are read before any control changes, so a bad date leaves the editor as it was.
        // Only the window over version-1.0 orders meets rows without a date, and shows them.
        auto readDate = [this](const char *field) {
            // In the ordinary window StrToDate throws on text that is no date, an empty one
            // included, and the load stops there. ReadStoredDate is used only for version-1.0
            // orders.
            const AnsiString text = Text(Orders, field);
            return FPolicy.OldData ? ReadStoredDate(text) : TStoredDate{false, StrToDate(text)};
        };
        const TStoredDate orderDate = readDate("megbizaskelte");
        const TStoredDate debitDate = readDate("terhelesinap");
        // Taken only after both dates have been read, so a row that fails to load never becomes
        // the target of a later save.
        FLoadedRow = Orders->GetBookmark();
        ShowStoredDate(*megbizaskelte, orderDate);
        // The name goes in before the account number, country code and note lines, so the row's
        // own values win over any that megbizonevChange copies from the payers table. The
        // beneficiary's name precedes its details for the same reason.
        megbizonev->SetText(Text(Orders, "megbizonev"));
        megbizoszamlaszam->SetText(Text(Orders, "megbizoszamlaszam"));
        jogosultnev->SetText(Text(Orders, "jogosultnev"));
        jogosultszamlaszam->SetText(Text(Orders, "jogosultszamlaszam"));
        osszeg->SetText(Text(Orders, "osszeg"));
        ShowStoredDate(*terhelesinap, debitDate);
        viber->SetChecked(Text(Orders, "viber") == "X");
        bizonylat->SetText(Text(Orders, "bizonylat"));
        megbizoorszagkod->SetText(Text(Orders, "megbizoorszagkod"));
        jogcimkod->SetText(Text(Orders, "jogcimkod"));
        jogosultorszagkod->SetText(Text(Orders, "jogosultorszagkod"));
        jel->SetChecked(Text(Orders, "jel") == "X");
        kozlemeny1->SetText(Text(Orders, "kozlemeny1"));
        kozlemeny2->SetText(Text(Orders, "kozlemeny2"));
        kiegszam->SetText(Text(Orders, "kiegszam"));
        // A changed code text rebuilds line 2 (the code boxes' change handlers).
        if (FPolicy.OldData) {
            ZUB1->SetText(Text(Orders, "ZUB1"));
            ZUB2->SetText(Text(Orders, "ZUB2"));
        } else {
            ERA->SetText(Text(Orders, "ERA"));
        }
        AHT1->SetText(Text(Orders, "AHT1"));
        AHT2->SetText(Text(Orders, "AHT2"));
    }
    if (!FPolicy.OldData)
        ShowZubBoxes(false);
    MarkEditorUnchanged();
}

void TPf1Form::DBGrid1CellClick(TColumn *) {
    // A click on the row that is already current moves nothing, so no scroll loads it.
    if (loadOnScroll)
        DBGrid1ColEnter(this);
}

// Key 27 is Escape. It clears editSelected, the flag whose opposite tells SaveDocumentRow to add a
// new row.
void TPf1Form::DBGrid1KeyPress(TObject *, char &key) {
    if (key == 27)
        editSelected = false;
}

void TPf1Form::ReopenOrders() {
    // No row loads while the table reopens; from then on, every move loads its row (the scope puts
    // back true, also when the reopen fails), the first showing of the window included.
    loadOnScroll = true;
    TFlagScope quiet(loadOnScroll, false);
    // A file another running copy changed is read afresh, database and all.
    if (ReopenHeldTable(*OrdersDatabase, *PF1Table, false))
        return;
    // Reached only when ReopenHeldTable did not do the reopening itself; then closing and opening
    // the dataset is enough to read the rows again.
    Orders->Close();
    Orders->Open();
}

// Besides serving the new-order button, this is the common ending of saving, deleting and most
// filter changes: it empties the editor, forgets the loaded row and reopens the orders. What is
// typed is lost without a question, so callers have to be done with it.
void TPf1Form::ujClick(TObject *) {
    Form3->closeWarning();
    megbizaskelte->SetDate(Date());
    terhelesinap->SetDate(Date());
    megbizonev->SetText("");
    megbizoszamlaszam->SetText("");
    jogosultnev->SetText("");
    jogosultszamlaszam->SetText("");
    osszeg->SetText("");
    viber->SetChecked(false);
    bizonylat->SetText("");
    megbizoorszagkod->SetText("");
    jogcimkod->SetText("");
    jogosultorszagkod->SetText("");
    jel->SetChecked(false);
    kozlemeny1->SetText("");
    kozlemeny2->SetText("");
    kiegszam->SetText("");
    if (FPolicy.OldData) {
        ZUB1->SetText("");
        ZUB2->SetText("");
    } else {
        ERA->SetText("");
    }
    AHT1->SetText("");
    AHT2->SetText("");
    // Without a bookmark the editor belongs to no row, so the next save cannot take the previously
    // loaded order for its target.
    FLoadedRow.clear();
    ReopenOrders();
    if (!FPolicy.OldData && megbizaskelte->Enabled())
        megbizaskelte->SetFocus();
    tfrom->SetDate(Date());
    tto->SetDate(Date());
    if (!FPolicy.OldData)
        ShowZubBoxes(false);
    // Comes last, so the blank editor with today's dates is the baseline and does not count as
    // unsaved work.
    MarkEditorUnchanged();
}

// The window over version-1.0 orders never reports unsaved work, so closing it does not ask about
// any.
bool TPf1Form::HoldsUnsavedChanges() const {
    return !FPolicy.OldData && TDocumentEditor::HoldsUnsavedChanges();
}

// These controls decide what counts as typed work. A new editor field has to be added here as well
// as in LoadOrderRow, ujClick and mentesClick, or its changes go unnoticed on close. The filter
// boxes and their dates are left out on purpose, as they belong to no order.
AnsiString TPf1Form::EditorContent() const {
    return ControlsContent({megbizaskelte,
                            megbizonev,
                            megbizoszamlaszam,
                            jogosultnev,
                            jogosultszamlaszam,
                            osszeg,
                            terhelesinap,
                            viber,
                            bizonylat,
                            megbizoorszagkod,
                            jogcimkod,
                            jogosultorszagkod,
                            jel,
                            kozlemeny1,
                            kozlemeny2,
                            kiegszam,
                            ERA,
                            ZUB1,
                            ZUB2,
                            AHT1,
                            AHT2});
}

// Each check can end the save before a row is touched, and the editor keeps its content. Only a
// completed save reaches ujClick, which empties it.
void TPf1Form::mentesClick(TObject *) {
    LeaveFocusedBox(*this);
    if (Form3->checkRequired(FPolicy.CheckKind) != 0)
        return;
    if (!MayWriteHeldTable(*this, HeldOrders()))
        return; // the editor keeps what was typed
    // Settles whether the loaded row is changed or a new one added; the save below reads the
    // result from editSelected, so this has to come first.
    if (!AskSaveTarget(*DBGrid1, "Módosítja az aktuálisan kijelölt megbízást?"_a, FLoadedRow, editSelected))
        return;
    if (!Form3->SaveOrReportUnwritableFolder([this] {
            // The action only fills fields; choosing or adding the row is left to SaveDocumentRow,
            // which also gets loadOnScroll because moving to the row must not load it over the
            // typed values.
            SaveDocumentRow(*Orders, !editSelected, FLoadedRow, loadOnScroll, [this] {
                SetText(Orders, "megbizaskelte", StoredDateText(megbizaskelte->Date()));
                SetText(Orders, "megbizonev", TrimRight(megbizonev->Text()));
                SetText(Orders, "megbizoszamlaszam", TrimRight(megbizoszamlaszam->Text()));
                SetText(Orders, "jogosultnev", TrimRight(jogosultnev->Text()));
                SetText(Orders, "jogosultszamlaszam", TrimRight(jogosultszamlaszam->Text()));
                SetText(Orders, "osszeg", TrimRight(osszeg->Text()));
                SetText(Orders, "terhelesinap", StoredDateText(terhelesinap->Date()));
                SetText(Orders, "viber", viber->Checked() ? "X" : "");
                SetText(Orders, "bizonylat", TrimRight(bizonylat->Text()));
                SetText(Orders, "megbizoorszagkod", TrimRight(megbizoorszagkod->Text()));
                SetText(Orders, "jogcimkod", TrimRight(jogcimkod->Text()));
                SetText(Orders, "jogosultorszagkod", TrimRight(jogosultorszagkod->Text()));
                SetText(Orders, "jel", jel->Checked() ? "X" : "");
                SetText(Orders, "kozlemeny1", TrimRight(kozlemeny1->Text()));
                SetText(Orders, "kozlemeny2", TrimRight(kozlemeny2->Text()));
                SetText(Orders, "kozlemeny", TrimRight(kozlemeny1->Text()) + TrimRight(kozlemeny2->Text()));
                SetText(Orders, "kiegszam", kiegszam->Text());
                if (FPolicy.OldData) {
                    SetText(Orders, "ZUB1", TrimRight(ZUB1->Text()));
                    SetText(Orders, "ZUB2", TrimRight(ZUB2->Text()));
                } else {
                    SetText(Orders, "ERA", TrimRight(ERA->Text()));
                }
                SetText(Orders, "AHT1", TrimRight(AHT1->Text()));
                SetText(Orders, "AHT2", TrimRight(AHT2->Text()));
            });
        }))
        return; // the editor keeps what was typed
    ujClick(this);
}

void TPf1Form::torlesClick(TObject *) {
    if (DBGrid1->SelectedRows().Count() > 0 && !Orders->IsEmpty()) {
        if (!MayWriteHeldTable(*this, HeldOrders()))
            return;
        // The bookmarks are copied out before the first delete, since deleting rows changes the
        // grid's selection.
        std::vector<TBookmark> rows = SelectedBookmarks(*DBGrid1);
        TFlagScope quiet(loadOnScroll, false);
        DeleteRows(*Orders, rows);
    }
    // Runs even when nothing was selected, so the button then just empties the editor.
    ujClick(this);
}

// Fills in the payer's details only when the name is an item of the list; a name typed freely has
// ItemIndex -1 and leaves the other boxes alone. The empty option set makes Locate look for the
// whole name with matching case. Both note lines are replaced, even by empty ones.
void TPf1Form::megbizonevChange(TObject *) {
    if (FPolicy.OldData || megbizonev->ItemIndex() < 0)
        return;
    if (Payers->Locate("nev", Variant(megbizonev->Text()), {})) {
        megbizoszamlaszam->SetText(Text(Payers, "szamlaszam"));
        megbizoorszagkod->SetText(Text(Payers, "orszagkod"));
        kozlemeny1->SetText(Text(Payers, "kozlemeny1"));
        kozlemeny2->SetText(Text(Payers, "kozlemeny2"));
    }
}

// Works like megbizonevChange, on the beneficiaries table. Both fill the same two note lines, so
// the name picked last decides them.
void TPf1Form::jogosultnevChange(TObject *) {
    if (FPolicy.OldData || jogosultnev->ItemIndex() < 0)
        return;
    if (Beneficiaries->Locate("nev", Variant(jogosultnev->Text()), {})) {
        jogosultszamlaszam->SetText(Text(Beneficiaries, "szamlaszam"));
        jogosultorszagkod->SetText(Text(Beneficiaries, "orszagkod"));
        kozlemeny1->SetText(Text(Beneficiaries, "kozlemeny1"));
        kozlemeny2->SetText(Text(Beneficiaries, "kozlemeny2"));
    }
}

void TPf1Form::Button1Click(TObject *) {
    if (FPolicy.OldData || !Form2)
        return;
    Form2->listMode = "megbizo";
    Form2->ShowModal();
    // Refilling empties the list, so the name in the box is kept aside and put back. The list is
    // rebuilt after every visit, as the dialog may have changed the payers.
    AnsiString kept = megbizonev->Text();
    FillCombo(megbizonev, Payers, "nev");
    megbizonev->SetText(kept);
}

void TPf1Form::Button2Click(TObject *) {
    if (FPolicy.OldData || !Form2)
        return;
    Form2->listMode = "jogosult";
    Form2->ShowModal();
    AnsiString kept = jogosultnev->Text();
    FillCombo(jogosultnev, Beneficiaries, "nev");
    jogosultnev->SetText(kept);
}

void TPf1Form::osszegExit(TObject *) {
    osszeg->SetText(LeftAmountText(osszeg->Text()));
}

// Removes blanks inside the number as well as around it: " 12 345 " becomes "12345".
void TPf1Form::bizonylatExit(TObject *) {
    bizonylat->SetText(WithoutBlanks(bizonylat->Text()));
}

void TPf1Form::ujsorszamClick(TObject *) {
    bizonylat->SetText(Form3->nextSerial(5));
}

// ---- filter ----

void TPf1Form::SetFilterPart(int part, bool on) {
    // Stores one condition without touching the table; ApplyFilterParts puts it to use. The text
    // is built even when the part is off, since only the flag decides whether it counts. Any part
    // other than 0 or 1 is the debit date. Both ends of a range belong to it, so equal dates
    // select a single day.
    AnsiString from, to;
    switch (part) {
    case 0:
        filterPrintedOn = on;
        filterPrinted = "nyomtatva=''";
        break;
    case 1:
        filterOrderDateOn = on;
        from = StoredDateText(mfrom->Date());
        to = StoredDateText(mto->Date());
        filterOrderDate = "megbizaskelte>='" + from + "' and " + "megbizaskelte<='" + to + "'";
        break;
    default:
        filterDebitDateOn = on;
        from = StoredDateText(tfrom->Date());
        to = StoredDateText(tto->Date());
        filterDebitDate = "terhelesinap>='" + from + "' and " + "terhelesinap<='" + to + "'";
        break;
    }
}

// Joins the parts that are on, with the caller's own part first and the rest in index order. With
// own 1 and parts 0 and 1 on, the text is the order-date range, " and ", then nyomtatva=''. With
// no part on it is empty and every row shows. Filtering is off while the text changes, so the new
// one is applied in a single step.
void TPf1Form::ApplyFilterParts(int own) {
    filterText.clear();
    Orders->SetFiltered(false);
    const bool on[3] = {filterPrintedOn, filterOrderDateOn, filterDebitDateOn};
    const AnsiString *parts[3] = {&filterPrinted, &filterOrderDate, &filterDebitDate};
    if (own >= 0 && on[own])
        filterText = *parts[own];
    for (int i = 0; i < 3; ++i) {
        if (i == own || !on[i])
            continue;
        filterText += filterText.empty() ? *parts[i] : " and " + *parts[i];
    }
    Orders->SetFilter(filterText);
    Orders->SetFiltered(true);
}

// Sets up all three parts at once and, unlike the click handlers, leaves the editor alone;
// FormShow calls ujClick itself afterwards.
void TPf1Form::RebuildFilterFromBoxes() {
    SetFilterPart(0, nyomtatott->Checked());
    SetFilterPart(1, mdatum->Checked());
    SetFilterPart(2, tdatum->Checked());
    // The order the boxes' handlers give when the stored settings tick them: the date range last.
    ApplyFilterParts(1);
    if (Szrtsoroktrlse1)
        Szrtsoroktrlse1->SetEnabled(mdatum->Checked() || nyomtatott->Checked());
}

void TPf1Form::nyomtatottClick(TObject *sender) {
    SetFilterPart(0, nyomtatott->Checked());
    ApplyFilterParts(0);
    // The loaded row may have dropped out of the new filter, so the editor is emptied and the
    // orders reopened.
    ujClick(sender);
    if (Szrtsoroktrlse1)
        Szrtsoroktrlse1->SetEnabled(mdatum->Checked() || nyomtatott->Checked());
}

void TPf1Form::mdatumClick(TObject *sender) {
    SetFilterPart(1, mdatum->Checked());
    ApplyFilterParts(1);
    if (Szrtsoroktrlse1)
        Szrtsoroktrlse1->SetEnabled(mdatum->Checked() || nyomtatott->Checked());
    ujClick(sender);
}

// Does not call ujClick as the other two filter handlers do: that sets tfrom and tto to today and
// would overwrite the range just chosen.
void TPf1Form::tdatumClick(TObject *) {
    SetFilterPart(2, tdatum->Checked());
    ApplyFilterParts(2);
}

// A date matters only while its box is ticked. Changing it with the box off does nothing yet,
// because ticking the box later reads both dates afresh.
void TPf1Form::mfromChange(TObject *sender) {
    if (mdatum->Checked())
        mdatumClick(sender);
}

void TPf1Form::mtoChange(TObject *sender) {
    if (mdatum->Checked())
        mdatumClick(sender);
}

void TPf1Form::tfromChange(TObject *sender) {
    if (tdatum->Checked())
        tdatumClick(sender);
}

void TPf1Form::ttoChange(TObject *sender) {
    if (tdatum->Checked())
        tdatumClick(sender);
}

// The rows are chosen by the printed and order-date boxes. The menu item is enabled only while at
// least one of them is ticked, so the filter handlers have to keep that state current.
void TPf1Form::Szrtsoroktrlse1Click(TObject *sender) {
    Form3->deleteFilteredRows(Orders, nyomtatott->Checked(), mdatum->Checked(), StoredDateText(mfrom->Date()),
                              StoredDateText(mto->Date()));
    ujClick(sender);
}

void TPf1Form::DBGrid1TitleClick(TColumn *column) {
    // Brings the table up to date before it is sorted. Each grid has its own sort column and
    // caption fields, so sorting the templates does not disturb the orders' state.
    FreshenHeldTable(HeldOrders());
    Form3->sortByTitle(PF1Table, column, DBGrid1, ordersSortColumn, ordersSortCaption);
}

void TPf1Form::DBGrid2TitleClick(TColumn *column) {
    Form3->sortByTitle(Table2, column, DBGrid2, templatesSortColumn, templatesSortCaption);
}

// ---- supplementary sheet and line 2 ----

void TPf1Form::kiegujClick(TObject *) {
    // The handler is optional; with none set the button does nothing.
    if (OnAttachSheet)
        OnAttachSheet(*this);
}

void TPf1Form::kiegtorlesClick(TObject *) {
    kiegszam->SetText("");
    if (!FPolicy.OldData)
        buildKozlemeny2();
}

void TPf1Form::buildKozlemeny2() {
    if (FPolicy.OldData) {
        // AHT "12" and "34" with ZUB "5" and "6" give "#1234", 20 blanks, "#56". A pair that is
        // blank in both boxes is left out, but the ZUB pair keeps its 20 leading blanks even when
        // it stands alone.
        AnsiString line;
        if (!Trim(AHT1->Text()).empty() || !Trim(AHT2->Text()).empty())
            line = "#" + AHT1->Text() + AHT2->Text();
        if (!Trim(ZUB1->Text()).empty() || !Trim(ZUB2->Text()).empty())
            line += AnsiString(20, ' ') + "#" + ZUB1->Text() + ZUB2->Text();
        kozlemeny2->SetText(line);
        return;
    }
    if (!Trim(ERA->Text()).empty())
        kozlemeny2->SetText(AnsiString(16, ' ') + "ERA" + ERA->Text());
    else if (!Trim(kiegszam->Text()).empty())
        kozlemeny2->SetText(AnsiString(26, ' ') + "X");
    else
        kozlemeny2->SetText("");
}

void TPf1Form::ERAChange(TObject *) {
    buildKozlemeny2();
}

// Trimming comes first, so padding does not pile up on repeated visits. A blank box ends up
// holding eight blanks, which is why buildKozlemeny2 trims the text before testing it.
void TPf1Form::ERAExit(TObject *) {
    ERA->SetText(FormatERA(Trim(ERA->Text())));
}

void TPf1Form::CodeChange(TObject *) {
    buildKozlemeny2();
}

void TPf1Form::Kilps1Click(TObject *) {
    Close();
}

void TPf1Form::ShowZubBoxes(bool visible) {
    // The list type is spelled out because the edit boxes and labels are pointers to different
    // classes, from which no common element type could be deduced.
    for (TControl *control : std::initializer_list<TControl *>{ZUB1, ZUB2, Label19, Label20})
        control->SetVisible(visible);
}
