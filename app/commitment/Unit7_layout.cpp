// The KT-01 window's layout: the grid over the notifications, the detail area (head fields, the ten
// item rows, place and date, the editing buttons), the print and filter groups and the menu, with the
// limits and masks of each control and the binding of every event. The detail area is read-only:
// its controls are disabled here and only the social-organisation box is ever enabled again.
#include "Cp1250.h"
#include "Dataset.h"
#include "Datasource.h"
#include "Kt01data.h"
#include "Numtext.h"
#include "Pf1data.h"
#include "Unit7.h"
#include "Vcl.h"

namespace {

// Builds the window's controls in code and connects them to the form's handlers. The constructor
// creates the tables and data source first, then the panels, the menu and last the events, because
// each step uses pointers set by an earlier one. Grids are filled cell by cell in the order of the
// Add calls, so empty labels hold the places that have no control. The tables belong to the
// component holder, not to the form, and the destructor therefore detaches them before releasing
// it.
const char *const AmountMask = "!999999999999;1;_";

// The length repeats the number of positions in the mask, literals included: "!99;1;_" goes with 2
// and the twelve digits of AmountMask with 12. Change the two together.
TMaskEdit *MaskBox(TWinControl *parent, const char *mask, Integer length) {
    TMaskEdit *box = parent->Add<TMaskEdit>(mask);
    box->SetMaxLength(length);
    return box;
}

TEdit *EditBox(TWinControl *parent, Integer length) {
    TEdit *box = parent->Add<TEdit>();
    box->SetMaxLength(length);
    return box;
}

TComboBox *ComboBox(TWinControl *parent, Integer length) {
    TComboBox *box = parent->Add<TComboBox>();
    box->SetMaxLength(length);
    return box;
}

// One grid column as BuildGrid reads it; the titles are converted from UTF-8 to the ANSI code page
// when the column is made.
struct TGridColumn {
    const char *Field;
    const char *Title; // UTF-8
    Integer Width;     // 0: the grid's default
    bool Right;
};

// The array order is the column order on screen. Only head fields appear; the ten item rows are
// visible in the detail area alone.
const TGridColumn GridColumns[] = {
    {"bsorszam", "Sorszám", 65, true},
    {"osszesoldal", "Összes oldal", 66, true},
    {"oldalszam", "Oldalszám", 59, true},
    {"szervnev", "Ktg.vetési szerv", 150, false},
    {"szervszamlaszam", "Ktg.vetési szerv szlaszám", 125, false},
    {"kvszam", "Köt.váll.szám", 79, true},
    {"szerzodesszam", "Szerződésszám", 88, true},
    {"kelt", "Kelt", 63, false},
    {"eloado", "Előadó", 0, false},
    {"telefon", "Telefon", 0, false},
    {"targy", "Tárgy", 0, false},
    {"osszege", "Összege", 0, true},
    {"szervjel", "Szerv.jel.", 43, false},
    {"szervmegnev", "Szervezet megnevezése", 126, false},
    {"hely", "Hely", 0, false},
    {"datum", "Dátum", 0, false},
};

} // namespace

// BindEvents comes last because it dereferences the controls made before it. It also means that
// ticking the boxes during the build runs no handler.
TForm7::TForm7() {
    Name = "Form7";
    SetCaption("Kiadási kötelezettségvállalás bejelentése"_a);
    SetConstraints(800, 600);
    BuildComponents();
    BuildLayout();
    BuildMenu();
    BindEvents();
}

TForm7::~TForm7() {
    // The tables die with the components, before the form's registry frees the data source.
    DataSource1->SetDataSet(nullptr);
    // The scroll handler captures this form, so it is removed before the tables are torn down.
    Notifications->AfterScroll = nullptr;
    // From here on the raw database, table and dataset pointers dangle, so nothing after this line
    // may use them.
    FComponents.reset();
}

void TForm7::BuildComponents() {
    // The holder owns the four databases and tables; the members set below only borrow them and
    // live no longer than FComponents.
    FComponents = std::make_unique<TKt01Components>();
    Database1 = FComponents->Database1;
    Database2 = FComponents->Database2;
    Database3 = FComponents->Database3;
    Database4 = FComponents->Database4;
    Table1 = FComponents->Table1;
    Table2 = FComponents->Table2;
    Table3 = FComponents->Table3;
    Table4 = FComponents->Table4;
    // The handlers work on the dataset view of each table, fetched once here.
    Notifications = TableDataSet(Table1);
    Organisations = TableDataSet(Table2);
    SocialOrganisations = TableDataSet(Table3);
    Officers = TableDataSet(Table4);
    DataSource1 = Own<TDataSource>();
    // The grid reaches the notifications through this data source, so it has to exist before
    // BuildGrid runs.
    DataSource1->SetDataSet(Notifications);
    PrintDialog1 = Own<TPrintDialog>();
    // Adds the print-to-file choice to the dialog.
    PrintDialog1->Options.Include(poPrintToFile);
}

// The order of the calls sets the places: the grid with the side groups to its right, and below
// them the item rows with the head fields to their right.
void TForm7::BuildLayout() {
    SetLayout(lkVertical);
    TPanel *upper = Add<TPanel>();
    upper->SetLayout(lkHorizontal);
    BuildGrid(upper);
    BuildSide(upper);
    TGroupBox *detail = Add<TGroupBox>();
    detail->SetLayout(lkHorizontal);
    BuildItems(detail);
    BuildDetail(detail);
}

// Each caption starts a new line of the grid only if the line before it used exactly four cells. A
// caption and a box need skip(2), a box with one button skip(1), and a combo with both buttons
// none. A wrong count shifts everything that follows.
void TForm7::BuildDetail(TWinControl *parent) {
    // Four columns: caption, box, and the box's "+" and "-" where it has them.
    TPanel *head = parent->Add<TPanel>();
    head->SetLayout(lkGrid, 4);
    // Captions here are UTF-8 literals and pass through the conversion; plain ASCII ones such as
    // "KT-01" are added directly.
    auto label = [head](const char *caption) { head->Add<TLabel>(Utf8ToAnsi(caption)); };
    auto skip = [head](int cells) {
        for (int i = 0; i < cells; ++i)
            head->Add<TLabel>("");
    };

    label("Bizonylat kódja");
    TLabel *code = head->Add<TLabel>("KT-01");
    code->Font().SetStyle({fsBold});
    skip(2);
    label("Bizonylat sorszáma");
    bsorszam = MaskBox(head, "!99999999;1;_", 8);
    ujsorszam = head->Add<TButton>("+");
    skip(1);
    label("Összes oldal");
    osszesoldal = MaskBox(head, "!99;1;_", 2);
    skip(2);
    label("Oldalszám");
    oldalszam = MaskBox(head, "!99;1;_", 2);
    skip(2);

    label("Költségvetési szerv neve:");
    szervnev = ComboBox(head, 27);
    szervuj = head->Add<TButton>("+");
    szervtorles = head->Add<TButton>("-");
    label("Költségvetési szerv számlaszáma (1-24 pozíció):");
    // The doubled backslash gives the mask an escaped, literal dash. Literals are kept in the
    // text, so the length is 24 digits plus 2 dashes, 26.
    szervszamlaszam = MaskBox(head, "99999999\\-99999999\\-99999999;1;_", 26);
    skip(2);
    label("Előzetes kötelezettségvállalás száma:");
    kvszam = EditBox(head, 13);
    skip(2);
    label("Szerződés száma:");
    szerzodesszam = EditBox(head, 32);
    skip(2);
    label("Kelte:");
    kelt = head->Add<TDateTimePicker>();
    skip(2);
    label("Előadó:");
    eloado = ComboBox(head, 23);
    eloadouj = head->Add<TButton>("+");
    eloadotorles = head->Add<TButton>("-");
    label("Telefon:");
    telefon = EditBox(head, 23);
    skip(2);
    label("Kötelezettségvállalás tárgya:");
    targy = EditBox(head, 73);
    skip(2);
    label("Összege:");
    osszege = MaskBox(head, AmountMask, 12);
    skip(2);
    label("Társadalmi szerv jelölése:");
    // The caption is a single blank because the label in the first column already names the box.
    szervjel = head->Add<TCheckBox>(" ");
    skip(2);
    label("Társadalmi szervezet megnevezése:");
    // The box is as wide as the document's field; the list keeps the first 27 characters.
    szervmegnev = ComboBox(head, 32);
    szervmegnevuj = head->Add<TButton>("+");
    szervmegnevtorles = head->Add<TButton>("-");

    // No caption here, so the count differs: place, date and two blanks fill one line, and the
    // third blank starts the next, followed by the three buttons. That is 2 + 3 + 3 = 8 cells, two
    // full lines.
    hely = EditBox(head, 25);
    datum = head->Add<TDateTimePicker>();
    skip(3);
    mentes = head->Add<TButton>("Mentés"_a);
    torles = head->Add<TButton>("Törlés"_a);
    uj = head->Add<TButton>("Új"_a);

    // Read-only in this version: nothing here is enabled again but the social-organisation box and
    // its two buttons, while a row flagged as a social organisation is shown.
    for (TControl *control : std::initializer_list<TControl *>{bsorszam,
                                                               ujsorszam,
                                                               osszesoldal,
                                                               oldalszam,
                                                               szervnev,
                                                               szervuj,
                                                               szervtorles,
                                                               szervszamlaszam,
                                                               kvszam,
                                                               szerzodesszam,
                                                               kelt,
                                                               eloado,
                                                               eloadouj,
                                                               eloadotorles,
                                                               telefon,
                                                               targy,
                                                               osszege,
                                                               szervjel,
                                                               szervmegnev,
                                                               szervmegnevuj,
                                                               szervmegnevtorles,
                                                               hely,
                                                               datum,
                                                               mentes,
                                                               torles,
                                                               uj})
        control->SetEnabled(false);
}

// The grid has seven columns: one line of titles, ten item lines of seven controls each, and a
// closing total line.
void TForm7::BuildItems(TWinControl *parent) {
    TPanel *panel = parent->Add<TPanel>();
    panel->SetLayout(lkVertical);
    // One label carries both group headings; the run of blanks moves the second one over the
    // right-hand columns.
    panel->Add<TLabel>("Várható teljesítés                         Előirányzati fedezet"_a);
    TPanel *items = panel->Add<TPanel>();
    items->SetLayout(lkGrid, 7);
    for (const char *title :
         {"Alszám", "ÁHT(T) azon.", "ZUB", "Határidő", "Összege Ft-ban", "Tárgyévi előir.", "Maradvány"})
        items->Add<TLabel>(Utf8ToAnsi(title));
    // Index n holds item n + 1, so alszam[0] belongs to the first item and alszam[9] to the tenth.
    for (int n = 0; n < 10; ++n) {
        alszam[n] = MaskBox(items, "!99;1;_", 2);
        AHT[n] = MaskBox(items, "!999999;1;_", 6);
        ZUB[n] = MaskBox(items, "!999;1;_", 3);
        hatarido[n] = items->Add<TDateTimePicker>();
        // Item amounts share the mask and length of the total and of the head amount, so all
        // accept up to twelve digits.
        osszeg[n] = MaskBox(items, AmountMask, 12);
        targyevi[n] = items->Add<TCheckBox>(" ");
        maradvany[n] = items->Add<TCheckBox>(" ");
        for (TControl *control : std::initializer_list<TControl *>{alszam[n], AHT[n], ZUB[n], hatarido[n],
                                                                   osszeg[n], targyevi[n], maradvany[n]})
            control->SetEnabled(false);
    }
    // Three blanks move the button to the fourth column and the total to the fifth, directly under
    // the item amounts.
    for (int i = 0; i < 3; ++i)
        items->Add<TLabel>("");
    osszes = items->Add<TButton>("Összesen:"_a);
    osszegossz = MaskBox(items, AmountMask, 12);
    osszes->SetEnabled(false);
    osszegossz->SetEnabled(false);
    // The stretch takes up spare height, so the item lines stay together at the top.
    panel->AddStretch();
}

// These controls stay enabled apart from CheckBox2: printing and filtering are available although
// the detail area is read-only.
void TForm7::BuildSide(TWinControl *parent) {
    TPanel *side = parent->Add<TPanel>();
    side->SetLayout(lkVertical);

    TGroupBox *print = side->Add<TGroupBox>("Nyomtatás"_a);
    print->SetLayout(lkVertical);
    CheckBox1 = print->Add<TCheckBox>("Kijelölteket"_a);
    CheckBox2 = print->Add<TCheckBox>("Keretek nyomtatása"_a);
    // Ticked and then disabled, so the user sees the setting but cannot change it.
    CheckBox2->SetChecked(true);
    CheckBox2->SetEnabled(false);
    CheckBox3 = print->Add<TCheckBox>("Szöveg nyomtatása"_a);
    CheckBox3->SetChecked(true);
    nyomtat = print->Add<TButton>("Nyomtatás"_a);

    TGroupBox *filter = side->Add<TGroupBox>("Szűrés"_a);
    filter->SetLayout(lkGrid, 3);
    nyomtatott = filter->Add<TCheckBox>("Nyomtatottak");
    // Two blanks complete the first line of three, which puts the date box and its two bounds
    // together on the second.
    filter->Add<TLabel>("");
    filter->Add<TLabel>("");
    mdatum = filter->Add<TCheckBox>("Dátum"_a);
    mfrom = filter->Add<TDateTimePicker>();
    mto = filter->Add<TDateTimePicker>();
}

void TForm7::BuildGrid(TWinControl *parent) {
    DBGrid1 = parent->Add<TDBGrid>();
    // Row selection with multi-select lets several whole documents be marked, which the choice to
    // print only the selected ones relies on. The editing option is left out.
    DBGrid1->SetOptions({dgTitles, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect,
                         dgAlwaysShowSelection, dgCancelOnExit, dgMultiSelect});
    // Stored documents of version 1.0 are never deleted from here: Ctrl+Delete is refused.
    DBGrid1->ReadOnly = true;
    // The Tab key passes over the grid; it is still reached with the mouse.
    DBGrid1->SetTabStop(false);
    // Columns are defined explicitly, so the grid shows these fields with these titles instead of
    // one column for every field of the table.
    for (const TGridColumn &c : GridColumns) {
        TColumn *column = DBGrid1->Columns().Add();
        column->SetFieldName(c.Field);
        column->Title().SetCaption(Utf8ToAnsi(c.Title));
        column->Title().SetAlignment(taCenter);
        // A width of 0 leaves the column at the grid's default, as for "eloado" and "targy".
        if (c.Width > 0)
            column->SetWidth(c.Width);
        if (c.Right)
            column->SetAlignment(taRightJustify);
    }
    // Attached last, when all columns are already bound to their field names.
    DBGrid1->SetDataSource(DataSource1);
}

// Menu commands receive their handlers here directly, so BindEvents does not cover them. Printing
// from the menu runs the same handler as the print button.
void TForm7::BuildMenu() {
    MainMenu1 = Own<TMainMenu>(this);
    Mveletek1 = MainMenu1->Add("Műveletek"_a);
    Nyomtats1 = Mveletek1->Add("Nyomtatás"_a, scCtrl | 'P', MethodEvent(this, &TForm7::nyomtatClick));
    // Function key codes are consecutive, so VK_F1 + 3 is F4 and the shortcut is Ctrl+F4.
    Kilps1 = Mveletek1->Add("Kilépés"_a, scCtrl | (VK_F1 + 3), MethodEvent(this, &TForm7::Kilps1Click));
    Sg1 = MainMenu1->Add("Súgó"_a);
    Sg1->SetShortCut(VK_F1);
    // Help stays visible but disabled, with F1 reserved for it.
    Sg1->SetEnabled(false);
}

void TForm7::BindEvents() {
    // This helper fits only handlers taking a single sender. Those with another signature, such as
    // closing, title clicks and item amounts, are wrapped in lambdas below.
    auto bind = [this](void (TForm7::*handler)(TObject *)) { return MethodEvent(this, handler); };
    OnShow = bind(&TForm7::FormShow);
    OnClose = [this](TObject *sender, TCloseAction &action) { FormClose(sender, action); };
    // The event sits on the dataset, which the form does not own; the destructor has to take it
    // off again.
    Notifications->AfterScroll = [this](TDataSet *) { Table1AfterScroll(this); };
    DBGrid1->OnColEnter = bind(&TForm7::DBGrid1ColEnter);
    DBGrid1->OnTitleClick = [this](TColumn *column) { DBGrid1TitleClick(column); };
    // Disabled buttons are bound too, so a control that is enabled again, as the
    // social-organisation buttons are, works without further wiring.
    mentes->OnClick = bind(&TForm7::mentesClick);
    torles->OnClick = bind(&TForm7::torlesClick);
    uj->OnClick = bind(&TForm7::ujClick);
    osszes->OnClick = bind(&TForm7::osszesClick);
    szervnev->OnChange = bind(&TForm7::szervnevChange);
    szervuj->OnClick = bind(&TForm7::szervujClick);
    szervtorles->OnClick = bind(&TForm7::szervtorlesClick);
    szervmegnev->OnChange = bind(&TForm7::szervmegnevChange);
    szervmegnevuj->OnClick = bind(&TForm7::szervmegnevujClick);
    szervmegnevtorles->OnClick = bind(&TForm7::szervmegnevtorlesClick);
    szervjel->OnClick = bind(&TForm7::szervjelClick);
    eloado->OnChange = bind(&TForm7::eloadoChange);
    eloadouj->OnClick = bind(&TForm7::eloadoujClick);
    eloadotorles->OnClick = bind(&TForm7::eloadotorlesClick);
    // n is captured by value, so each box keeps its own number. Handlers count items from 1:
    // osszeg[0] calls osszegExit(1) and osszeg[9] calls osszegExit(10).
    for (Integer n = 0; n < 10; ++n)
        osszeg[n]->OnExit = [this, n](TObject *) { osszegExit(n + 1); };
    osszegossz->OnExit = bind(&TForm7::osszegosszExit);
    osszege->OnExit = bind(&TForm7::osszegeExit);
    bsorszam->OnExit = bind(&TForm7::bsorszamExit);
    ujsorszam->OnClick = bind(&TForm7::ujsorszamClick);
    hely->OnExit = bind(&TForm7::helyExit);
    nyomtatott->OnClick = bind(&TForm7::nyomtatottClick);
    mdatum->OnClick = bind(&TForm7::mdatumClick);
    // Both ends of the date range share one handler, since a change of either calls for the same
    // filter.
    mfrom->OnChange = bind(&TForm7::mfromChange);
    mto->OnChange = bind(&TForm7::mfromChange);
    nyomtat->OnClick = bind(&TForm7::nyomtatClick);
}
