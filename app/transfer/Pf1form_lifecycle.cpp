// The transfer-order window's tables and lifecycle: the field lists, opening (and creating) the
// databases and tables on show, the one-time copy of version-1.0 templates, the combo lists, the
// filter and print settings restored on show and stored on close.
#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Formatsettings.h"
#include "Heldwindow.h"
#include "Pf1data.h"
#include "Pf1form.h"
#include "Shellconfig.h"
#include "Shelldatabase.h"
#include "Unit3.h"
#include "Vcl.h"

// Pads with trailing blanks to eight characters: "ABC" gains five, while text of eight or more
// comes back whole, never cut. Testing the length first keeps 8 - text.size() from dropping below
// zero.
AnsiString FormatERA(const AnsiString &text) {
    return text.size() >= 8 ? text : text + AnsiString(8 - text.size(), ' ');
}

void TPf1Form::FormShow(TObject *) {
    SetWindowState(wsMaximized);
    // Has to come before a row is loaded: LoadOrderRow turns stored text into dates with
    // StrToDate, which follows these application-wide settings.
    FormatSettings.ShortDateFormat = "yyyy.MM.dd.";
    FormatSettings.DateSeparator = '.';
    const bool old = FPolicy.OldData;

    OpenOrCreateTable(*OrdersDatabase, *PF1Table, FPolicy.OrdersDatabaseName, FPolicy.OrdersFile,
                      FPolicy.OrdersTable, [old](TFieldDefs &defs) { AddOrderFieldDefs(defs, old); });
    bool templatesCreated = OpenOrCreateTable(*TemplatesDatabase, *Table2, FPolicy.TemplatesDatabaseName,
                                              FPolicy.TemplatesFile, FPolicy.TemplatesTable,
                                              [old](TFieldDefs &defs) { AddTemplateFieldDefs(defs, old); });
    // Copies only when the templates table has just been created, so a later showing does not add
    // the old templates twice. It comes before FillCombo so that the copied names reach the list.
    if (templatesCreated && !old)
        CopyVersion1Templates("pf1sablon.mrv", *Templates);
    FillCombo(sablon, Templates, "sablon");

    if (!old) {
        OpenOrCreateTable(*PayersDatabase, *Table3, "DBMegbizo", "pf1megbizo.mrv", "megbizo",
                          AddPayerFieldDefs);
        FillCombo(megbizonev, Payers, "nev");
        OpenOrCreateTable(*BeneficiariesDatabase, *Table4, "DBJogosult", "pf1jogosult.mrv", "jogosult",
                          AddBeneficiaryFieldDefs);
        FillCombo(jogosultnev, Beneficiaries, "nev");
    }

    // Flags left from an earlier showing are dropped before the stored filter settings are
    // applied.
    filterPrintedOn = filterOrderDateOn = filterDebitDateOn = false;
    Form3->loadFilter(5, nyomtatott, mdatum, mfrom, mto);
    // A box that was already ticked runs no handler: build the filter from the boxes as they are.
    RebuildFilterFromBoxes();

    // The editor is emptied before the default template goes in; the other way round, ujClick
    // would wipe what the template had filled.
    ujClick(this);
    sujClick(this);
    AnsiString defaultTemplate = Form3->ConfigText("pf1defaultsablon");
    if (!defaultTemplate.empty()) {
        sablon->SetText(defaultTemplate);
        sablonClick(this);
    }
    RestorePrintSettings();
    MarkEditorUnchanged(); // the default template is no typed work
    if (!FPolicy.OldData)
        TellIfHeldOnShow(*this, *OrdersDatabase);
}

// Unsaved work is settled while the tables are still open. If the user keeps it, caNone and the
// early return leave every table open and no setting stored, so the window stays usable.
void TPf1Form::FormClose(TObject *, TCloseAction &action) {
    if (!Form3->SettleUnsavedWorkOf(this)) {
        action = caNone; // typed work the user keeps
        return;
    }
    Form3->closeWarning();
    MarkHeldCaption(*this, false);
    CloseTable(*PF1Table, *OrdersDatabase);
    CloseTable(*Table2, *TemplatesDatabase);
    if (!FPolicy.OldData) {
        CloseTable(*Table3, *PayersDatabase);
        CloseTable(*Table4, *BeneficiariesDatabase);
    }
    // The 5 has to match the one FormShow gives loadFilter, or the boxes would be saved under one
    // number and read under another.
    Form3->StoreSettingsOnClose([this] {
        Form3->saveFilter(5, nyomtatott->Checked(), mdatum->Checked(), mfrom->Date(), mto->Date());
        StorePrintSettings();
    });
}

// Leaves the table past its last row, so a caller has to position it again before reading, as
// Locate does. Bound controls are off during the walk and come back on even when a read throws.
void TPf1Form::FillCombo(TComboBox *combo, TDataSet *table, const AnsiString &field) {
    table->DisableControls();
    try {
        table->First();
        combo->Items().Clear();
        for (; !table->Eof(); table->Next())
            combo->Items().Add(table->FieldByName(field)->AsString());
    } catch (...) {
        table->EnableControls();
        throw;
    }
    table->EnableControls();
}

// Any stored page other than "A4" or "pf4", an empty one included, selects PF1. Ticking a button
// that is off runs its click handler, but one already ticked stays silent, so the handler is then
// called directly.
void TPf1Form::RestorePrintSettings() {
    AnsiString page = Form3->ConfigText("pf1printpage");
    if (page == "A4") {
        if (A4->Checked())
            A4Click(this);
        else
            A4->SetChecked(true);
        return;
    }
    TRadioButton *paper = page == "pf4" ? PF1A4 : PF1;
    if (paper->Checked())
        PF1Click(this);
    else
        paper->SetChecked(true);
    PF1allo->SetChecked(Form3->ConfigText("pf1printmode") == "A");
    X->SetText(Form3->ConfigText("pf1printx"));
    Y->SetText(Form3->ConfigText("pf1printy"));
}

// With A4 chosen only the page is written; the mode, X and Y texts stored earlier stay as they
// were, and RestorePrintSettings does not read them for A4.
void TPf1Form::StorePrintSettings() {
    TDataSet &config = *AsDataSet(Form3->Table1);
    if (A4->Checked()) {
        WriteConfigTexts(config, {{"pf1printpage", "A4"}});
        return;
    }
    WriteConfigTexts(config, {{"pf1printmode", PF1allo->Checked() ? "A" : "F"},
                              {"pf1printx", X->Text()},
                              {"pf1printy", Y->Text()},
                              {"pf1printpage", PF1A4->Checked() ? "pf4" : "pf1"}});
}
