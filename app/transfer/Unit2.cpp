// TForm2: the payer and beneficiary list editor of the transfer-order window.
#include "Unit2.h"

#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datasource.h"
#include "Editorrows.h"
#include "Unit1.h"
#include "Unit3.h"
#include "Vcl.h"

namespace {

AnsiString Text(TDataSet *table, const char *field) {
    return table->FieldByName(field)->AsString();
}

void SetText(TDataSet *table, const char *field, const AnsiString &value) {
    table->FieldByName(field)->SetAsString(value);
}

// Both list tables hold names of 27 characters, and the order's printed payer name has 27 cells.
constexpr Integer NameLength = 27;
// The width of the first remittance line in the list and order tables.
constexpr Integer RemittanceLineLength = 25;

} // namespace

TForm2::TForm2() {
    Name = "Form2";
    SetCaption("Megbízó"_a);
    SetConstraints(800, 400);
    DataSource1 = Own<TDataSource>();

    SetLayout(lkVertical);
    DBGrid1 = Add<TDBGrid>();
    DBGrid1->SetOptions({dgTitles, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect,
                         dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit, dgMultiSelect});
    // The grid shows the joined "kozlemeny" field, not the two lines the editor works on. FormShow
    // finds the last three columns by these field names and hides them for beneficiaries, so a
    // field renamed here must be renamed there too.
    struct {
        const char *field;
        AnsiString title;
    } columns[] = {{"nev", "Név"_a},
                   {"szamlaszam", "Számlaszám"_a},
                   {"kozlemeny", "Közlemény"_a},
                   {"megbizobank", "Megbízó bank"_a},
                   {"adoszam", "Adószám"_a},
                   {"tbszam", "TB szám"_a}};
    for (const auto &c : columns) {
        TColumn *column = DBGrid1->Columns().Add();
        column->SetFieldName(c.field);
        column->Title().SetCaption(c.title);
    }
    DBGrid1->SetDataSource(DataSource1);

    TPanel *editor = Add<TPanel>();
    // Three cells make a row: label, box and a third cell. The empty labels only fill that third
    // cell; dropping one would shift the controls after it.
    editor->SetLayout(lkGrid, 3);
    Label1 = editor->Add<TLabel>("Fizető fél neve:"_a);
    nev = editor->Add<TEdit>();
    nev->SetMaxLength(NameLength);
    editor->Add<TLabel>("");
    Label2 = editor->Add<TLabel>("Fizető fél pénzforgalmi jelzőszáma:"_a);
    // Three groups of eight optional digits, 26 characters with the two hyphens. The 1 keeps the
    // hyphens in Text(), so saved and copied accounts contain them, and a two-group account leaves
    // blanks in the last group.
    szamlaszam = editor->Add<TMaskEdit>("99999999\\-99999999\\-99999999;1;_");
    szamlaszam->SetMaxLength(26);
    editor->Add<TLabel>("");
    Label7 = editor->Add<TLabel>("Megbízó országkód:"_a);
    orszagkod = editor->Add<TEdit>();
    orszagkod->SetMaxLength(2);
    orszagkod->SetCharCase(ecUpperCase);
    editor->Add<TLabel>("");
    // The country code box stays hidden, yet DBGrid1DblClick loads it and mentesClick writes it
    // back, so changing a row keeps its stored code. The hidden second remittance line below works
    // the same way.
    Label7->Hide();
    orszagkod->Hide();
    LabelAdoszam = editor->Add<TLabel>("Adószám:"_a);
    adoszam = editor->Add<TEdit>();
    adoszam->SetMaxLength(10);
    CheckBox1 = editor->Add<TCheckBox>("Közlemény"_a);
    LabelTbszam = editor->Add<TLabel>("TB szám:"_a);
    tbszam = editor->Add<TEdit>();
    tbszam->SetMaxLength(10);
    CheckBox2 = editor->Add<TCheckBox>("Közlemény"_a);
    editor->Add<TLabel>("Közlemény:"_a);
    kozlemeny1 = editor->Add<TEdit>();
    kozlemeny1->SetMaxLength(RemittanceLineLength);
    kozlemeny2 = editor->Add<TEdit>();
    kozlemeny2->SetMaxLength(27);
    kozlemeny2->Hide();
    LabelBank = editor->Add<TLabel>("Megbízó bank:"_a);
    megbizobank = editor->Add<TComboBox>();
    LabelBank->Hide();
    megbizobank->Hide();
    editor->Add<TLabel>("");

    TPanel *buttons = Add<TPanel>();
    buttons->SetLayout(lkHorizontal);
    ok = buttons->Add<TButton>("Elfogad");
    mentes = buttons->Add<TButton>("Mentés"_a);
    torles = buttons->Add<TButton>("Törlés"_a);
    uj = buttons->Add<TButton>("Új"_a);

    auto bind = [this](void (TForm2::*handler)(TObject *)) { return MethodEvent(this, handler); };
    OnShow = bind(&TForm2::FormShow);
    ok->OnClick = bind(&TForm2::okClick);
    mentes->OnClick = bind(&TForm2::mentesClick);
    torles->OnClick = bind(&TForm2::torlesClick);
    uj->OnClick = bind(&TForm2::ujClick);
    DBGrid1->OnDblClick = bind(&TForm2::DBGrid1DblClick);
    DBGrid1->OnTitleClick = [this](TColumn *column) { DBGrid1TitleClick(column); };
    adoszam->OnChange = bind(&TForm2::adoszamExit);
    adoszam->OnExit = bind(&TForm2::adoszamExit);
    tbszam->OnChange = bind(&TForm2::tbszamExit);
    tbszam->OnExit = bind(&TForm2::tbszamExit);
    CheckBox1->OnClick = bind(&TForm2::CheckBox1Click);
    CheckBox2->OnClick = bind(&TForm2::CheckBox2Click);
}

void TForm2::FormShow(TObject *) {
    // The caller must set listMode before the show, as the table, the captions and the visible
    // controls follow from it here. Both pointers must mean the same list, or a title click would
    // sort another table than the grid shows.
    const bool payers = PayerMode();
    FTable = payers ? Form1->Payers : Form1->Beneficiaries;
    FSortTable = payers ? Form1->Table3 : Form1->Table4;
    DataSource1->SetDataSet(FTable);
    SetCaption(payers ? "Fizető fél"_a : "Kedvezményezett"_a);
    Label1->SetCaption(payers ? "Fizető fél neve:"_a : "Kedvezményezett neve:"_a);
    Label2->SetCaption(payers ? "Fizető fél pénzforgalmi jelzőszáma:"_a
                              : "Kedvezményezett pénzforgalmi jelzőszáma:"_a);
    Label7->SetCaption(payers ? "Megbízó országkód:"_a : "Jogosult országkód:"_a);
    for (TControl *control :
         std::initializer_list<TControl *>{LabelAdoszam, adoszam, CheckBox1, LabelTbszam, tbszam, CheckBox2})
        control->SetVisible(payers);
    for (Integer i = 0; i < DBGrid1->Columns().Count(); ++i) {
        TColumn *column = DBGrid1->Columns()[i];
        AnsiString field = column->FieldName();
        if (field == "megbizobank" || field == "adoszam" || field == "tbszam")
            column->SetVisible(payers);
    }
    if (payers) {
        CheckBox1->SetChecked(true);
        CheckBox2->SetChecked(true);
    }
    nev->SetMaxLength(NameLength);
    // This also clears FLoadedRow: a bookmark kept from the other list must not reach a save into
    // the table bound now.
    ujClick(this);
}

void TForm2::ujClick(TObject *) {
    nev->SetText("");
    szamlaszam->SetText("");
    orszagkod->SetText("");
    adoszam->SetText("");
    tbszam->SetText("");
    CheckBox1->SetEnabled(false);
    CheckBox2->SetEnabled(false);
    kozlemeny1->SetText("");
    kozlemeny2->SetText("");
    // If each untick rebuilds the first line, it still ends empty: with CheckBox2 still ticked it
    // becomes "TB:" for a moment, and the second untick removes that.
    CheckBox1->SetChecked(false);
    CheckBox2->SetChecked(false);
    FLoadedRow.clear();
    if (Visible() && nev->Enabled())
        nev->SetFocus();
}

void TForm2::DBGrid1DblClick(TObject *) {
    if (!FTable || FTable->IsEmpty())
        return;
    // Remembered together with the texts, so that a save can change this row even after the grid's
    // cursor has moved on.
    FLoadedRow = FTable->GetBookmark();
    nev->SetText(Text(FTable, "nev"));
    szamlaszam->SetText(Text(FTable, "szamlaszam"));
    orszagkod->SetText(Text(FTable, "orszagkod"));
    kozlemeny1->SetText(Text(FTable, "kozlemeny1"));
    kozlemeny2->SetText(Text(FTable, "kozlemeny2"));
    if (PayerMode()) {
        adoszam->SetText(Text(FTable, "adoszam"));
        tbszam->SetText(Text(FTable, "tbszam"));
        adoszamExit(this);
        tbszamExit(this);
    }
}

void TForm2::adoszamExit(TObject *) {
    // Without a number there is nothing to put in the remittance line, so the box is unticked as
    // well as disabled. A number only enables it; ticking stays the user's choice.
    if (adoszam->Text().empty()) {
        CheckBox1->SetEnabled(false);
        CheckBox1->SetChecked(false);
    } else {
        CheckBox1->SetEnabled(true);
    }
}

void TForm2::tbszamExit(TObject *) {
    if (tbszam->Text().empty()) {
        CheckBox2->SetEnabled(false);
        CheckBox2->SetChecked(false);
    } else {
        CheckBox2->SetEnabled(true);
    }
}

void TForm2::CheckBox1Click(TObject *) {
    buildKozlemeny1();
}

void TForm2::CheckBox2Click(TObject *) {
    buildKozlemeny1();
}

// Replaces the whole line, typed text included. Two ten-character numbers give 4 + 10 + 1 + 3 + 10
// = 28 characters, more than the 25 the line may have, which RemittanceLineFits refuses on saving
// or accepting.
void TForm2::buildKozlemeny1() {
    AnsiString first = CheckBox1->Checked() ? "Adó:"_a + adoszam->Text() : AnsiString();
    AnsiString second = CheckBox2->Checked() ? "TB:" + tbszam->Text() : AnsiString();
    // A tax number alone leaves a trailing blank, which the length check and the save trim away.
    kozlemeny1->SetText(first + (first.empty() ? "" : " ") + second);
}

void TForm2::mentesClick(TObject *) {
    if (!FTable)
        return;
    // Checked before the question, so the user is not asked about a save that cannot go ahead.
    if (!RemittanceLineFits())
        return;
    bool change = false;
    // False ends the save with nothing written; otherwise change tells whether the loaded row is
    // edited or a new one appended.
    if (!AskSaveTarget(*DBGrid1, "Módosítja az aktuálisan kijelölt sort?"_a, FLoadedRow, change))
        return;
    if (!Form3->SaveOrReportUnwritableFolder([this, change] {
            WriteEditorRow(*FTable, change, FLoadedRow, [this] {
                SetText(FTable, "nev", nev->Text());
                SetText(FTable, "szamlaszam", szamlaszam->Text());
                SetText(FTable, "orszagkod", TrimRight(orszagkod->Text()));
                SetText(FTable, "kozlemeny1", TrimRight(kozlemeny1->Text()));
                SetText(FTable, "kozlemeny2", TrimRight(kozlemeny2->Text()));
                // The grid's column reads this joined copy, so it must be written along with both
                // lines. No separator is added: "abc " and "def" become "abcdef".
                SetText(FTable, "kozlemeny", TrimRight(kozlemeny1->Text()) + TrimRight(kozlemeny2->Text()));
                if (PayerMode()) {
                    SetText(FTable, "adoszam", TrimRight(adoszam->Text()));
                    SetText(FTable, "tbszam", TrimRight(tbszam->Text()));
                }
            });
        }))
        return; // the editor keeps what was typed
    // After an append the list is read again and the cursor put on its last row; after a change
    // the table stays open.
    if (!change) {
        FTable->Close();
        FTable->Open();
        FTable->Last();
    }
    ujClick(this);
}

void TForm2::torlesClick(TObject *) {
    if (!FTable || DBGrid1->SelectedRows().Count() == 0 || FTable->IsEmpty())
        return;
    // The bookmarks are gathered before the first row goes. The editor is cleared afterwards,
    // since the row it was loaded from may be among those deleted.
    DeleteRows(*FTable, SelectedBookmarks(*DBGrid1));
    ujClick(this);
}

bool TForm2::RemittanceLineFits() const {
    // Blanks at the end do not count, so 25 characters and a trailing blank pass.
    if (TrimRight(kozlemeny1->Text()).size() <= static_cast<size_t>(RemittanceLineLength))
        return true;
    MessageBox("A közlemény első sora legfeljebb 25 karakter lehet!"_a, "Figyelmeztetés"_a,
               MB_OK | MB_ICONWARNING | MB_TASKMODAL);
    return false;
}

void TForm2::okClick(TObject *) {
    if (!RemittanceLineFits())
        return;
    if (FTable) {
        const bool payers = PayerMode();
        TComboBox *combo = payers ? Form1->megbizonev : Form1->jogosultnev;
        // Refilled from the list, so names saved or deleted here show up in the order editor's
        // choices. The name is set after the refill, and the editor's texts go to the order
        // whether or not they were saved in the list.
        combo->Items().Clear();
        for (FTable->First(); !FTable->Eof(); FTable->Next())
            combo->Items().Add(Text(FTable, "nev"));
        combo->SetText(nev->Text());
        (payers ? Form1->megbizoszamlaszam : Form1->jogosultszamlaszam)->SetText(szamlaszam->Text());
        Form1->kozlemeny1->SetText(kozlemeny1->Text());
        Form1->kozlemeny2->SetText(kozlemeny2->Text());
    }
    Close();
}

void TForm2::DBGrid1TitleClick(TColumn *column) {
    if (FSortTable)
        Form3->sortByTitle(FSortTable, column, DBGrid1, listSortColumn, listSortCaption);
}
