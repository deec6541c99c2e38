// The shared KT window's behaviour: show and close, the row loader, "Új", filtering and sorting, the
// budget-organisation list, the running number, the place, and the print command.
#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Editorrows.h"
#include "Formatsettings.h"
#include "Ktmodificationform.h"
#include "Pf1data.h"
#include "Printers.h"
#include "Shellfilters.h"
#include "Storeddates.h"
#include "Unit3.h"
#include "Vcl.h"

// Moves commitment documents between their table, the editor controls and the printed page, and
// maintains the name lists beside the editor. A row reaches the editor through DBGrid1ColEnter,
// which uses the window's field bindings; scrolling gets there only while loadOnScroll is set, so
// reopening and printing steer loading with that flag. FTolerantLoad, held for one scope at a
// time, decides whether a date that does not parse is passed over or raised. A filter change
// applies the filter first, then runs ujClick to reopen the table and clear the editor. Showing
// has to open the tables before it touches lists, filter or editor.
void TKtModificationForm::FormShow(TObject *) {
    SetWindowState(wsMaximized);
    FormatSettings.ShortDateFormat = "yyyy.MM.dd.";
    FormatSettings.DateSeparator = '.';
    TFlagScope tolerant(FTolerantLoad, true);
    for (std::size_t i = 0; i < FPolicy.Tables.size(); ++i) {
        const TKtTableSetup &setup = FPolicy.Tables[i];
        // Component numbers start at 1, so Tables[0] opens as Table1 and Tables[1] as Table2.
        int number = static_cast<int>(i) + 1;
        OpenOrCreateTable(*ListDatabase(number), *ListComponent(number), setup.DatabaseName, setup.FileName,
                          setup.TableName, setup.FieldDefs);
    }
    FillLists();
    loadOnScroll = true;
    for (auto &[field, binding] : FBindings)
        if (binding.Date)
            binding.Clear();
    // The stored settings go into the four filter controls first, because ApplyFilter reads its
    // conditions from those controls.
    Form3->loadFilter(FPolicy.FormSlot, nyomtatott, mdatum, mfrom, mto);
    ApplyFilter();
    ujClick(this);
}

void TKtModificationForm::FormClose(TObject *, TCloseAction &) {
    Form3->closeWarning();
    for (std::size_t i = 0; i < FPolicy.Tables.size(); ++i) {
        int number = static_cast<int>(i) + 1;
        CloseTable(*ListComponent(number), *ListDatabase(number));
    }
    // The filter controls are read inside the callback, so they must still exist when the settings
    // are stored; the tables are already closed by then.
    Form3->StoreSettingsOnClose([this] {
        Form3->saveFilter(FPolicy.FormSlot, nyomtatott->Checked(), mdatum->Checked(), mfrom->Date(),
                          mto->Date());
    });
}

void TKtModificationForm::DBGrid1ColEnter(TObject *) {
    if (!Documents->Active() || Documents->IsEmpty())
        return;
    // Every value is read, and every date parsed, before a control changes.
    std::map<AnsiString, AnsiString> row;
    try {
        for (const AnsiString &field : LoadOrder()) {
            row[field] = Documents->FieldByName(field)->AsString();
            // A field named in LoadOrder without a binding makes at() throw std::out_of_range,
            // which the handler below does not catch: every listed field must be bound.
            if (FBindings.at(field).Date)
                ReadStoredDate(row[field]); // an empty date is none, anything else must parse
        }
    } catch (const EConvertError &) {
        // Showing the window, a filter change or "Új" goes on with the editor as it was.
        if (FTolerantLoad)
            return;
        throw;
    }
    // The second pass follows LoadOrder again, since iterating over the map would load the
    // controls in alphabetical order of the field names.
    for (const AnsiString &field : LoadOrder())
        FBindings.at(field).Load(row[field]);
    AfterLoad(row);
}

void TKtModificationForm::Table1AfterScroll(TObject *sender) {
    if (loadOnScroll)
        DBGrid1ColEnter(sender);
}

void TKtModificationForm::ReopenDocuments(bool load) {
    TFlagScope tolerant(FTolerantLoad, true);
    // The flag can only be narrowed here: load = true keeps loading off if it was already off, and
    // the old value returns at the end of the scope.
    TFlagScope loading(loadOnScroll, load && loadOnScroll);
    Documents->Close();
    Documents->Open();
}

// Both orders end with a cleared editor. Either the row loaded by reopening is wiped afterwards,
// or the clearing comes first and reopening runs with loading off so that it cannot fill the
// controls again.
void TKtModificationForm::ujClick(TObject *) {
    Form3->closeWarning();
    if (!FPolicy.ClearBeforeReopen)
        ReopenDocuments(true);
    ClearBindings();
    ClearEditor();
    if (FPolicy.ClearBeforeReopen)
        ReopenDocuments(false);
}

void TKtModificationForm::ApplyFilter() {
    TFlagScope tolerant(FTolerantLoad, true);
    // The bounds are passed as text in the stored date form, matching how the documents keep their
    // dates.
    Form3->applyFilter(Documents, nyomtatott->Checked(), mdatum->Checked(), StoredDateText(mfrom->Date()),
                       StoredDateText(mto->Date()));
}

void TKtModificationForm::nyomtatottClick(TObject *sender) {
    ApplyFilter();
    ujClick(sender);
}

void TKtModificationForm::mdatumClick(TObject *sender) {
    ApplyFilter();
    ujClick(sender);
}

void TKtModificationForm::mfromChange(TObject *sender) {
    // The two dates count only while the date filter is ticked, so changing them otherwise leaves
    // the table and the editor alone.
    if (mdatum->Checked())
        mdatumClick(sender);
}

void TKtModificationForm::DBGrid1TitleClick(TColumn *column) {
    // lastColumn and lastCaption carry the sort state from one title click to the next.
    Form3->sortByTitle(Table1, column, DBGrid1, lastColumn, lastCaption);
}

void TKtModificationForm::Kilps1Click(TObject *) {
    Close();
}

// ---- editing commands behind the disabled controls ----

void TKtModificationForm::mentesClick(TObject *) {}

void TKtModificationForm::torlesClick(TObject *) {}

void TKtModificationForm::ujsorszamClick(TObject *) {
    bsorszam->SetText(Form3->nextSerial(FPolicy.FormSlot));
}

void TKtModificationForm::RemoveBlanks(TMaskEdit *control) {
    control->SetText(StringReplace(control->Text(), " ", "", rfReplaceAll));
}

void TKtModificationForm::bsorszamExit(TObject *) {
    RemoveBlanks(bsorszam);
}

void TKtModificationForm::amountExit(TObject *sender) {
    // A sender that is not a masked edit, or is null, is ignored.
    if (auto *control = dynamic_cast<TMaskEdit *>(sender))
        RemoveBlanks(control);
}

void TKtModificationForm::helyExit(TObject *) {
    Form3->saveDefaultCity(hely->Text());
}

// ---- name lists ----

void TKtModificationForm::FillCombo(TComboBox *combo, TDataSet *list, const AnsiString &field) {
    combo->Clear();
    // The walk leaves the list past its last row, so callers must locate a row again before using
    // one.
    for (list->First(); !list->Eof(); list->Next())
        combo->Items().Add(list->FieldByName(field)->AsString());
}

namespace {

// The name a list stores for a typed text: trailing blanks dropped, cut to the list's field.
AnsiString ListName(const AnsiString &text, Integer fieldSize) {
    AnsiString name = TrimRight(text);
    // The second trim matters when the cut falls just after a blank: "Alma fa" with a field of 5
    // becomes "Alma " and is stored as "Alma".
    if (static_cast<Integer>(name.size()) > fieldSize)
        name = TrimRight(name.substr(0, fieldSize));
    return name;
}

} // namespace

bool TKtModificationForm::AddListName(TComboBox *combo, TDataSet *list, const AnsiString &field,
                                      Integer fieldSize, const std::function<void(TDataSet &)> &extra) {
    AnsiString typed = TrimRight(combo->Text());
    AnsiString name = ListName(typed, fieldSize);
    // The cut name is compared, so two typed texts that differ only beyond the field size count as
    // the same entry.
    if (name.empty() || list->Locate(field, Variant(name), {}))
        return false;
    if (!Form3->SaveOrReportUnwritableFolder([&] {
            WriteEditorRow(*list, false, TBookmark(), [&] {
                list->FieldByName(field)->SetAsString(name);
                if (extra)
                    extra(*list);
            });
        }))
        return false; // the boxes keep what was typed
    FillCombo(combo, list, field);
    // Refilling cleared the box, so the typed text is put back, uncut even where the list holds a
    // shortened name.
    combo->SetText(typed);
    return true;
}

bool TKtModificationForm::RemoveListName(TComboBox *combo, TDataSet *list, const AnsiString &field,
                                         Integer fieldSize) {
    AnsiString name = ListName(combo->Text(), fieldSize);
    if (name.empty() || !list->Locate(field, Variant(name), {}))
        return false;
    // Locate has made the matching row current, and Delete acts on that row; further rows with the
    // same name stay.
    list->Delete();
    FillCombo(combo, list, field);
    return true;
}

void TKtModificationForm::szervnevChange(TObject *) {
    AnsiString text = szervnev->Text();
    // An unlisted name leaves the account as it was, so a new organisation's account can be typed
    // before or after its name.
    if (!text.empty() && Organisations->Locate("szervnev", Variant(text), {}))
        szervszamlaszam->SetText(Organisations->FieldByName("szervszamlaszam")->AsString());
}

void TKtModificationForm::szervujClick(TObject *) {
    AnsiString account = szervszamlaszam->Text();
    // The callback may hold account by reference because it runs before AddListName returns.
    AddListName(szervnev, Organisations, "szervnev", 27,
                [&account](TDataSet &list) { list.FieldByName("szervszamlaszam")->SetAsString(account); });
}

void TKtModificationForm::szervtorlesClick(TObject *) {
    // The account is emptied only if a row was really deleted.
    if (RemoveListName(szervnev, Organisations, "szervnev", 27))
        szervszamlaszam->SetText("");
}

// ---- printing ----

void TKtModificationForm::nyomtatClick(TObject *) {
    // Moving to the selected rows and flagging them must not reload the editor meanwhile.
    TFlagScope suspended(loadOnScroll, false);
    // Every run starts from the same canvas state, whatever an earlier print left behind.
    TCanvas &canvas = *Printer()->Canvas();
    canvas.Font().SetStyle({});
    // A clear brush lets text be drawn without painting a background over what lies beneath it.
    canvas.Brush().SetStyle(bsClear);
    TCellGridPrinter printer(PageLayout(), PageHooks());
    printer.Run(CheckBox1->Checked(), CheckBox3->Checked(), DBGrid1, Documents, *PrintDialog1);
}
