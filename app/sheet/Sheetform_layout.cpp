// The sheet window's layout: components, the editor with its header and its two item blocks, the
// filter and print groups, the grid and the menu, with the captions, limits and masks of both
// windows, and the binding of every event to its handler. The version-1.0 window disables every entry
// control here.
#include "Sheetform.h"

#include <algorithm>

#include "Amountentry.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datasource.h"
#include "Numtext.h"
#include "Printdialog.h"
#include "Sheetdata.h"
#include "Shelldatabase.h"
#include "Vcl.h"

namespace {

// Three groups of eight digits with two dashes make 26 characters, the width of the
// szervszamlaszam field. The dashes are kept in the text, so they count towards that width.
const char *const AccountMask = "99999999\\-99999999\\-99999999;1;_";
// Twelve digits, as wide as the uosszeg, josszeg and total fields of the table.
const char *const AmountMask = "!999999999999;1;_";

// Wide enough for its longest text; a longer note scrolls past the width of an account number, so
// the header fits the screen.
Integer BoxWidth(Integer length) {
    // A length of 8 gives 14 + 64 = 78; 26 gives 222, and so do 27 and 35, because the length is
    // capped first.
    return 14 + 8 * std::min<Integer>(length, 26);
}

// The length limits typing and sets the width. Keep it equal to the mask's length and to the field
// size in AddSheetFieldDefs when one of them changes.
TMaskEdit *MaskBox(TWinControl *parent, const char *mask, Integer length) {
    TMaskEdit *box = parent->Add<TMaskEdit>(mask);
    box->SetMaxLength(length);
    box->SetWidth(BoxWidth(length));
    return box;
}

TEdit *EditBox(TWinControl *parent, Integer length) {
    TEdit *box = parent->Add<TEdit>();
    box->SetMaxLength(length);
    box->SetWidth(BoxWidth(length));
    return box;
}

// A horizontal panel takes up a single cell of a grid layout, however many controls it holds. That
// is how a box and its buttons share one cell.
TPanel *Row(TWinControl *parent) {
    TPanel *row = parent->Add<TPanel>();
    row->SetLayout(lkHorizontal);
    return row;
}

void AddColumn(TDBGrid *grid, const AnsiString &field, const AnsiString &title, Integer width, bool right) {
    TColumn *column = grid->Columns().Add();
    column->SetFieldName(field);
    column->Title().SetCaption(title);
    column->Title().SetAlignment(taCenter);
    // A width of 0 leaves the column at the grid's own default, as for hely and datum.
    if (width > 0)
        column->SetWidth(width);
    if (right)
        column->SetAlignment(taRightJustify);
}

} // namespace

// The order matters: the grid needs DataSource1 from BuildComponents, BindEvents dereferences the
// table and the controls, and ApplyReadOnly disables controls that must already exist.
TSheetForm::TSheetForm(const TSheetPolicy &policy) : FPolicy(policy) {
    SetCaption("Átutalási megbízás kiegészítő szelvény"_a);
    SetConstraints(800, 600);
    BuildComponents();
    BuildLayout();
    BuildMenu();
    BindEvents();
    if (FPolicy.OldData)
        ApplyReadOnly();
}

TSheetForm::~TSheetForm() {
    // The tables die with the components, before the form's registry frees the data source.
    DataSource1->SetDataSet(nullptr);
    // The handler captures this form, so it is removed before the table goes; a late scroll would
    // otherwise run Table1AfterScroll on a form being destroyed.
    Sheets->AfterScroll = nullptr;
    // From here on Table1, Table2, both database pointers, Sheets and Organisations dangle,
    // because they all point into these components.
    FComponents.reset();
}

void TSheetForm::BuildComponents() {
    FComponents = std::make_unique<TSheetComponents>(FPolicy.OldData);
    SheetDatabase = FComponents->Database1();
    Table1 = FComponents->Table1();
    Database2 = FComponents->Database2();
    Table2 = FComponents->Table2();
    // Sheets and Organisations are the same objects as Table1 and Table2 seen as datasets, not
    // further tables: moving one moves the other.
    Sheets = AsDataSet(Table1);
    Organisations = AsDataSet(Table2);
    DataSource1 = Own<TDataSource>();
    DataSource1->SetDataSet(Sheets);
    PrintDialog1 = Own<TPrintDialog>();
    PrintDialog1->Options.Include(poPrintToFile);
}

void TSheetForm::BuildLayout() {
    // The editor across the window, then place, date, commands, filter and print in one row, then
    // the grid.
    SetLayout(lkVertical);
    BuildHeader(this);
    BuildItems(this);
    BuildSidePanel(this);
    BuildGrid(this);
}

void TSheetForm::BuildHeader(TWinControl *parent) {
    TPanel *header = parent->Add<TPanel>();
    // Cells fill in the order of the Add calls, as label, box, label, box. Adding or removing one
    // control shifts everything after it, so change them in pairs.
    header->SetLayout(lkGrid, 4);

    header->Add<TLabel>("Bizonylat kódja:"_a);
    TLabel *code = header->Add<TLabel>("PF1-K");
    code->Font().SetStyle({fsBold});
    header->Add<TLabel>("Kifizetési bizonylat száma:"_a);
    kbszam = EditBox(header, 7);

    header->Add<TLabel>("Bizonylat sorszáma:"_a);
    TPanel *numberRow = Row(header);
    bsorszam = MaskBox(numberRow, "!99999999;1;_", 8);
    ujsorszam = numberRow->Add<TButton>("+");
    elfogad = numberRow->Add<TButton>("Elfogad");
    // Hidden until AttachToOrder shows it, since accepting a number makes sense when an order is
    // waiting for it.
    elfogad->Hide();
    header->Add<TLabel>("Költségvetési szerv neve:"_a);
    TPanel *organisationRow = Row(header);
    szervnev = organisationRow->Add<TComboBox>();
    szervnev->SetMaxLength(27);
    szervnev->SetWidth(BoxWidth(27));
    szervnev->Font().SetName("Tahoma");
    szervuj = organisationRow->Add<TButton>("+");
    szervtorles = organisationRow->Add<TButton>("-");
    for (TButton *small : {ujsorszam, szervuj, szervtorles})
        small->SetWidth(28);

    header->Add<TLabel>("Költségvetési szerv számlaszáma (1-24 pozíció):"_a);
    szervszamlaszam = MaskBox(header, AccountMask, 26);
    header->Add<TLabel>("Kötelezettségvállalás hivatkozási száma:"_a);
    TPanel *referenceRow = Row(header);
    hivatkozasiszam = EditBox(referenceRow, FPolicy.OldData ? 4 : 5);
    // The century is printed on the label, so the box holds two digits: 24 reads as /2024.év on
    // the screen, while ev itself contains "24".
    referenceRow->Add<TLabel>("/20");
    ev = MaskBox(referenceRow, "!99;1;_", 2);
    referenceRow->Add<TLabel>(".év"_a);

    // One of the two boxes is created and the other pointer stays null. Code that uses
    // prgazonosito or megjegyzes directly must look at the policy first; FieldControl passes the
    // null on.
    if (FPolicy.OldData) {
        header->Add<TLabel>("Program azonosító:"_a);
        prgazonosito = EditBox(header, 20);
    } else {
        header->Add<TLabel>("Megjegyzés:"_a);
        megjegyzes = EditBox(header, 35);
    }
}

void TSheetForm::BuildItems(TWinControl *parent) {
    const bool old = FPolicy.OldData;
    // ZUB codes take three digits, ERA codes up to eight letters or digits, matching codeSize in
    // AddSheetFieldDefs.
    const char *codeMask = old ? "!999;1;_" : "!aaaaaaaa;1;_";
    const Integer codeLength = old ? 3 : 8;
    TPanel *blocks = Row(parent);

    TGroupBox *transferring = blocks->Add<TGroupBox>("Az átutaló számlára vonatkozó részletezés"_a);
    // Five columns: the five headings first, then five controls for each of the nine rows.
    transferring->SetLayout(lkGrid, 5);
    transferring->Add<TLabel>(old ? "ZUB" : "ERA");
    transferring->Add<TLabel>(old ? "ÁHT(T) azon."_a : "ÁHT(T) az."_a);
    transferring->Add<TLabel>("Tételes elszám.összege"_a);
    transferring->Add<TLabel>(old ? "Köt.váll.alszám"_a : "Köt.v.alszám"_a);
    transferring->Add<TLabel>("záró"_a);
    // Index r holds row r + 1, so uCode[0] edits uERA1 or uZUB1.
    for (int r = 0; r < 9; ++r) {
        uCode[r] = MaskBox(transferring, codeMask, codeLength);
        uAHT[r] = MaskBox(transferring, "!999999;1;_", 6);
        uosszeg[r] = MaskBox(transferring, AmountMask, 12);
        ualszam[r] = old ? MaskBox(transferring, "!99;1;_", 2) : MaskBox(transferring, "!999;1;_", 3);
        uzaro[r] = transferring->Add<TCheckBox>();
    }
    // The empty label fills the first column, which puts the button in the second and the total in
    // the third, under the amounts.
    transferring->Add<TLabel>("");
    osszes1 = transferring->Add<TButton>("Összesen:"_a);
    uosszegossz = MaskBox(transferring, AmountMask, 12);

    TGroupBox *entitled = blocks->Add<TGroupBox>("A jogosult számlára vonatkozó részletezés"_a);
    // Three columns, because this block has neither sub-numbers nor closing marks.
    entitled->SetLayout(lkGrid, 3);
    entitled->Add<TLabel>(old ? "ZUB" : "ERA");
    entitled->Add<TLabel>(old ? "ÁHT(T) azon."_a : "ÁHT(T) az."_a);
    entitled->Add<TLabel>(old ? "Tételes elszám.összege"_a : "Tételes elszám.össz."_a);
    for (int r = 0; r < 9; ++r) {
        jCode[r] = MaskBox(entitled, codeMask, codeLength);
        jAHT[r] = MaskBox(entitled, "!999999;1;_", 6);
        josszeg[r] = MaskBox(entitled, AmountMask, 12);
    }
    entitled->Add<TLabel>("");
    osszes2 = entitled->Add<TButton>("Összesen:"_a);
    josszegossz = MaskBox(entitled, AmountMask, 12);
}

void TSheetForm::BuildSidePanel(TWinControl *parent) {
    TPanel *side = Row(parent);
    TPanel *place = side->Add<TPanel>();
    place->SetLayout(lkGrid, 2);
    place->Add<TLabel>("Hely:");
    hely = EditBox(place, 25);
    place->Add<TLabel>("Dátum:"_a);
    datum = place->Add<TDateTimePicker>();
    // Fills the label column, so the command buttons line up under the boxes.
    place->Add<TLabel>("");
    TPanel *commands = Row(place);
    mentes = commands->Add<TButton>("Mentés"_a);
    torles = commands->Add<TButton>("Törlés"_a);
    uj = commands->Add<TButton>("Új"_a);

    TGroupBox *filter = side->Add<TGroupBox>("Szűrés"_a);
    // Two empty labels complete the first row of three, so the date check box and its two pickers
    // share the second.
    filter->SetLayout(lkGrid, 3);
    nyomtatott = filter->Add<TCheckBox>("Nyomtatottak");
    filter->Add<TLabel>("");
    filter->Add<TLabel>("");
    mdatum = filter->Add<TCheckBox>("Dátum"_a);
    mfrom = filter->Add<TDateTimePicker>();
    mto = filter->Add<TDateTimePicker>();

    TGroupBox *print = side->Add<TGroupBox>("Nyomtatás"_a);
    print->SetLayout(lkGrid, 2);
    CheckBox1 = print->Add<TCheckBox>("Kijelölteket"_a);
    CheckBox2 = print->Add<TCheckBox>("Keretek nyomtatása"_a);
    CheckBox2->SetChecked(true);
    CheckBox2->SetEnabled(false);
    CheckBox3 = print->Add<TCheckBox>("Szöveg nyomtatása"_a);
    CheckBox3->SetChecked(true);
    nyomtat = print->Add<TButton>("Nyomtatás"_a);
}

void TSheetForm::BuildGrid(TWinControl *parent) {
    DBGrid1 = parent->Add<TDBGrid>();
    // Whole rows are selected, several at a time. Editing is not among the options and the grid is
    // read-only, so rows are changed through the editor above it.
    DBGrid1->SetOptions(TDBGridOptions{dgTitles, dgColumnResize, dgColLines, dgRowLines, dgRowSelect,
                                       dgAlwaysShowSelection, dgMultiSelect});
    DBGrid1->ReadOnly = true;
    DBGrid1->SetTabStop(false);
    // Field names must be spelled as in AddSheetFieldDefs, because the columns find their data by
    // name.
    AddColumn(DBGrid1, "bsorszam", "Sorszám"_a, 74, true);
    AddColumn(DBGrid1, "kbszam", "Bizonylat", 88, true);
    AddColumn(DBGrid1, "szervnev", "Ktg.vetési szerv"_a, 172, false);
    AddColumn(DBGrid1, "szervszamlaszam", "Ktg.vetési szerv szlaszám"_a, 125, false);
    AddColumn(DBGrid1, "hivatkozasiszam", "Hivatkozási szám"_a, 90, true);
    // Each layout has just one of these two fields, so the column follows the policy as the header
    // box does.
    if (FPolicy.OldData)
        AddColumn(DBGrid1, "prgazonosito", "Program azonosító"_a, 99, true);
    else
        AddColumn(DBGrid1, "megjegyzes", "Megjegyzés"_a, 99, true);
    AddColumn(DBGrid1, "hely", "Hely", 0, false);
    AddColumn(DBGrid1, "datum", "Dátum"_a, 0, false);
    DBGrid1->SetDataSource(DataSource1);
}

void TSheetForm::BuildMenu() {
    MainMenu1 = Own<TMainMenu>(this);
    auto bind = [this](void (TSheetForm::*handler)(TObject *)) { return MethodEvent(this, handler); };
    TMenuItem *actions = MainMenu1->Add("Műveletek"_a);
    Nyomtats1 = actions->Add("Nyomtatás"_a, scCtrl | 'P', bind(&TSheetForm::nyomtatClick));
    // VK_F1 + 3 is the code of F4, so the shortcut is Ctrl+F4.
    Kilps1 = actions->Add("Kilépés"_a, scCtrl | (VK_F1 + 3), bind(&TSheetForm::Kilps1Click));
    // The version-1.0 window gets none of these items. Disabling its buttons would not stop
    // Ctrl+M, Ctrl+T or Ctrl+U from reaching the handlers through a menu. Szrtsoroktrlse1 stays
    // null there, which ApplyFilterBoxes checks for.
    if (!FPolicy.OldData) {
        Szrtsoroktrlse1 =
            actions->Add("Szűrt sorok törlése"_a, scNone, bind(&TSheetForm::Szrtsoroktrlse1Click));
        // No filter is ticked at the start; ApplyFilterBoxes enables the item once the printed or
        // the date box is ticked.
        Szrtsoroktrlse1->SetEnabled(false);
        TMenuItem *data = MainMenu1->Add("Adatok");
        data->Add("Mentés"_a, scCtrl | 'M', bind(&TSheetForm::mentesClick));
        data->Add("Törlés"_a, scCtrl | 'T', bind(&TSheetForm::torlesClick));
        data->Add("Új"_a, scCtrl | 'U', bind(&TSheetForm::ujClick));
    }
    TMenuItem *help = MainMenu1->Add("Súgó"_a);
    help->SetShortCut(VK_F1);
    help->SetEnabled(false);
}

void TSheetForm::BindEvents() {
    auto bind = [this](void (TSheetForm::*handler)(TObject *)) { return MethodEvent(this, handler); };
    OnShow = bind(&TSheetForm::FormShow);
    OnClose = [this](TObject *sender, TCloseAction &action) { FormClose(sender, action); };
    // The handler gets the form as its sender in place of the dataset. The destructor takes this
    // binding off again.
    Sheets->AfterScroll = [this](TDataSet *) { Table1AfterScroll(this); };
    DBGrid1->OnColEnter = bind(&TSheetForm::DBGrid1ColEnter);
    DBGrid1->OnTitleClick = [this](TColumn *column) { DBGrid1TitleClick(column); };
    mentes->OnClick = bind(&TSheetForm::mentesClick);
    torles->OnClick = bind(&TSheetForm::torlesClick);
    uj->OnClick = bind(&TSheetForm::ujClick);
    ujsorszam->OnClick = bind(&TSheetForm::ujsorszamClick);
    elfogad->OnClick = bind(&TSheetForm::elfogadClick);
    bsorszam->OnExit = bind(&TSheetForm::bsorszamExit);
    osszes1->OnClick = bind(&TSheetForm::osszes1Click);
    osszes2->OnClick = bind(&TSheetForm::osszes2Click);
    for (int r = 0; r < 9; ++r) {
        // Each exit works on the control it is bound to.
        uosszeg[r]->OnExit = [this, box = uosszeg[r]](TObject *) { AmountExit(box); };
        josszeg[r]->OnExit = [this, box = josszeg[r]](TObject *) { AmountExit(box); };
        // Three-digit ZUB codes need no ERA formatting, so the version-1.0 code boxes get no exit
        // handler.
        if (!FPolicy.OldData) {
            uCode[r]->OnExit = [this, box = uCode[r]](TObject *) { ERAExit(box); };
            jCode[r]->OnExit = [this, box = jCode[r]](TObject *) { ERAExit(box); };
        }
    }
    uosszegossz->OnExit = [this](TObject *) { AmountExit(uosszegossz); };
    josszegossz->OnExit = [this](TObject *) { AmountExit(josszegossz); };
    // The 18 item amounts here and the two totals after the loop are the same 20 boxes that
    // AmountExit tidies.
    for (int r = 0; r < 9; ++r) {
        AttachAmountEntry(uosszeg[r]);
        AttachAmountEntry(josszeg[r]);
    }
    AttachAmountEntry(uosszegossz);
    AttachAmountEntry(josszegossz);
    szervuj->OnClick = bind(&TSheetForm::szervujClick);
    szervtorles->OnClick = bind(&TSheetForm::szervtorlesClick);
    szervnev->OnChange = bind(&TSheetForm::szervnevChange);
    nyomtatott->OnClick = bind(&TSheetForm::nyomtatottClick);
    mdatum->OnClick = bind(&TSheetForm::mdatumClick);
    mfrom->OnChange = bind(&TSheetForm::mfromChange);
    // Both ends of the date range share one handler, which filters again only while the date box
    // is ticked.
    mto->OnChange = bind(&TSheetForm::mfromChange);
    hely->OnExit = bind(&TSheetForm::helyExit);
    nyomtat->OnClick = bind(&TSheetForm::nyomtatClick);
}

// The version-1.0 window: the user browses, filters, sorts and prints, and changes nothing.
void TSheetForm::ApplyReadOnly() {
    // The filter and print groups, the grid and the menu are left out on purpose, so they keep
    // working. prgazonosito exists only under the version-1.0 policy; run for current data, this
    // list would hold a null pointer and the last loop would dereference it.
    std::vector<TControl *> disabled{bsorszam,     ujsorszam,   elfogad,         kbszam,          szervnev,
                                     szervuj,      szervtorles, szervszamlaszam, hivatkozasiszam, ev,
                                     prgazonosito, uosszegossz, josszegossz,     osszes1,         osszes2,
                                     hely,         datum,       mentes,          torles,          uj};
    // Eight controls in each of nine rows add 72 to the 20 above, 92 in all.
    for (int r = 0; r < 9; ++r)
        disabled.insert(disabled.end(),
                        {uCode[r], uAHT[r], uosszeg[r], ualszam[r], uzaro[r], jCode[r], jAHT[r], josszeg[r]});
    for (TControl *control : disabled)
        control->SetEnabled(false);
}

// Looks for a whole name first, then splits off a row digit and looks for the family. Callers must
// expect null: "nyomtatva" is a table field with no editor control, and the remark or program
// identifier box is null in the window that lacks it.
TWinControl *TSheetForm::FieldControl(const AnsiString &name) const {
    static const char *const single[] = {"bsorszam",        "kbszam",      "szervnev",   "szervszamlaszam",
                                         "hivatkozasiszam", "ev",          "megjegyzes", "prgazonosito",
                                         "uosszegossz",     "josszegossz", "hely",       "datum"};
    // Runs parallel to the names above, so a new entry must go to the same position in both. The
    // names are static, but the controls belong to this form and are collected on each call.
    TWinControl *const singles[] = {bsorszam,        kbszam,      szervnev,   szervszamlaszam,
                                    hivatkozasiszam, ev,          megjegyzes, prgazonosito,
                                    uosszegossz,     josszegossz, hely,       datum};
    for (std::size_t i = 0; i < std::size(single); ++i)
        if (name == single[i])
            return singles[i];
    // The code family follows the policy, so "uERA3" finds nothing in a version-1.0 window, where
    // the boxes answer to "uZUB3".
    const char *const codeFamily = FPolicy.OldData ? "ZUB" : "ERA";
    struct TFamily {
        AnsiString Name;
        const std::array<TMaskEdit *, 9> *Boxes;
    };
    const TFamily families[] = {
        {AnsiString("u") + codeFamily, &uCode}, {"uAHT", &uAHT}, {"uosszeg", &uosszeg}, {"ualszam", &ualszam},
        {AnsiString("j") + codeFamily, &jCode}, {"jAHT", &jAHT}, {"josszeg", &josszeg}};
    // The size test comes first because back() on an empty string is undefined. A last character
    // of 0 or a letter means the name has no row.
    if (name.size() < 2 || name.back() < '1' || name.back() > '9')
        return nullptr;
    // For "uERA3" the row is '3' - '1' = 2 and the family "uERA", which leads to uCode[2].
    const std::size_t row = static_cast<std::size_t>(name.back() - '1');
    const AnsiString family = name.substr(0, name.size() - 1);
    // Handled apart from the table, because these are check boxes and TFamily points to arrays of
    // mask edits.
    if (family == "uzaro")
        return uzaro[row];
    for (const TFamily &f : families)
        if (family == f.Name)
            return (*f.Boxes)[row];
    return nullptr;
}
