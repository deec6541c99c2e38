// The transfer-order window's layout: components, the order editor, the template, filter and print
// groups, the two grids and the menu, with the captions, limits and masks of both windows, and the
// binding of every event to its handler. The version-1.0 window disables every entry control here.
#include "Pf1form.h"

#include "Amountentry.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datasource.h"
#include "Pf1data.h"
#include "Vcl.h"

namespace {

// Three groups of eight digits with two hyphens make 8 + 1 + 8 + 1 + 8 = 26 characters, the width
// of the account fields. The backslash makes each hyphen a literal, and the 1 after the first
// semicolon keeps the hyphens in the text, as in 12345678-12345678-12345678. A 9 lets a position
// stay blank, so the mask alone does not force a complete number.
const char *const AccountMask = "99999999\\-99999999\\-99999999;1;_";

// Columns stand in the order of the calls. One added with visible false still belongs to the grid
// but is not shown.
void AddColumn(TDBGrid *grid, const AnsiString &field, const AnsiString &title, bool right = false,
               bool visible = true) {
    TColumn *column = grid->Columns().Add();
    column->SetFieldName(field);
    column->Title().SetCaption(title);
    if (right)
        column->SetAlignment(taRightJustify);
    column->SetVisible(visible);
}

// The order columns shared by both grids, from the payer's name on.
void AddOrderColumns(TDBGrid *grid, bool oldData, bool withDates) {
    // withDates is true for the orders' grid and false for the templates' grid, because the
    // template table has neither megbizaskelte nor terhelesinap.
    if (withDates)
        AddColumn(grid, "megbizaskelte", "Megbízás kelte"_a);
    // Only the titles follow the version. The field names are the same in both schemas, so one
    // column list serves both windows.
    AddColumn(grid, "megbizonev", oldData ? "Megbízó"_a : "Fizető fél"_a);
    AddColumn(grid, "megbizoszamlaszam",
              oldData ? "Megbízó számlaszáma"_a : "Fizető fél pénzforgalmi jelzőszáma"_a);
    AddColumn(grid, "jogosultnev", oldData ? "Jogosult"_a : "Kedvezményezett"_a);
    AddColumn(grid, "jogosultszamlaszam",
              oldData ? "Jogosult számlaszáma"_a : "Kedvezményezett pénzforgalmi jelzőszáma"_a);
    AddColumn(grid, "osszeg", "Összeg"_a, true);
    if (withDates)
        AddColumn(grid, "terhelesinap", "Terhelési nap"_a);
    AddColumn(grid, "viber", "VIBER");
    // withDates is passed here as the alignment argument: the number is right-aligned among the
    // orders and left as it is among the templates. The column is visible in both grids.
    AddColumn(grid, "bizonylat", "Bizonylatszám"_a, withDates);
    AddColumn(grid, "jel", "Jel");
    AddColumn(grid, "kozlemeny", "Közlemény"_a);
    AddColumn(grid, "megbizobank", "Megbízó bank"_a);
}

// The length must equal the number of positions in the mask, literals included: 26 for an account,
// 12 for "!999999999999", 3 for "!#99". Change the two together.
TMaskEdit *MaskBox(TWinControl *parent, const char *mask, Integer length) {
    TMaskEdit *box = parent->Add<TMaskEdit>(mask);
    box->SetMaxLength(length);
    return box;
}

// The length passed in is the width of the table field behind the box, for example 6 for bizonylat
// and 25 for kozlemeny1. A wider box would accept text that its field cannot hold.
TEdit *EditBox(TWinControl *parent, Integer length, bool upper = false) {
    TEdit *box = parent->Add<TEdit>();
    box->SetMaxLength(length);
    if (upper)
        box->SetCharCase(ecUpperCase);
    return box;
}

// A row holding a control and its buttons side by side.
TPanel *Row(TWinControl *parent) {
    // The panel takes up a single cell of the surrounding grid, so a box with its buttons still
    // counts as one control beside its label.
    TPanel *row = parent->Add<TPanel>();
    row->SetLayout(lkHorizontal);
    return row;
}

} // namespace

// The order of the steps matters. The grids need the data sources made by BuildComponents, and
// BindEvents reaches into nearly every control, so it follows the layout; binding late also means
// that no handler can run on a half-built window. ApplyReadOnly comes last, to override what the
// layout left enabled.
TPf1Form::TPf1Form(const TPf1Policy &policy) : FPolicy(policy) {
    SetCaption("Átutalási megbízás"_a);
    SetConstraints(800, 600);
    BuildComponents();
    BuildLayout();
    BuildMenu();
    BindEvents();
    if (FPolicy.OldData)
        ApplyReadOnly();
}

TPf1Form::~TPf1Form() {
    // The tables die with the components, before the form's registry frees the data sources.
    DataSource1->SetDataSet(nullptr);
    // Both sources belong to the form and outlive the tables, so each must drop its dataset first,
    // or it would point to a freed one.
    DataSource2->SetDataSet(nullptr);
    // The handler holds a pointer to this form. Without it, a scroll raised while the tables go
    // down cannot load a row into a window that is being destroyed.
    Orders->AfterScroll = nullptr;
    // Frees the tables and then the databases. PF1Table, Orders and the other borrowed pointers
    // must not be used after this.
    FComponents.reset();
}

// FComponents owns the databases and tables. The public members filled here are plain copies of
// its pointers, for handlers and other windows to use, and must never be deleted.
void TPf1Form::BuildComponents() {
    FComponents = std::make_unique<TPf1Components>(FPolicy.OldData);
    OrdersDatabase = FComponents->OrdersDatabase;
    TemplatesDatabase = FComponents->TemplatesDatabase;
    PayersDatabase = FComponents->PayersDatabase;
    BeneficiariesDatabase = FComponents->BeneficiariesDatabase;
    Database5 = FComponents->Database5;
    PF1Table = FComponents->PF1Table;
    Table2 = FComponents->Table2;
    Table3 = FComponents->Table3;
    Table4 = FComponents->Table4;
    Table5 = FComponents->Table5;
    // The table class is only declared here, so the compiler cannot convert the pointer by itself;
    // TableDataSet does it where the class is complete.
    Orders = TableDataSet(PF1Table);
    Templates = TableDataSet(Table2);
    Payers = TableDataSet(Table3);
    Beneficiaries = TableDataSet(Table4);
    // Unlike the tables, the data sources are owned by the form, which is why the destructor has
    // to detach them.
    DataSource1 = Own<TDataSource>();
    DataSource1->SetDataSet(Orders);
    DataSource2 = Own<TDataSource>();
    DataSource2->SetDataSet(Templates);
    PrintDialog1 = Own<TPrintDialog>();
    PrintDialog1->Options.Include(poPrintToFile);
}

// The editor and the side panel share the upper part side by side, and the two grids are added
// below them, straight into the form.
void TPf1Form::BuildLayout() {
    SetLayout(lkVertical);
    TPanel *top = Add<TPanel>();
    top->SetLayout(lkHorizontal);
    BuildEditor(top);
    BuildSidePanel(top);
    BuildGrids(this);
}

// The group is a grid of two columns filled in the order of the Add calls, a label and then its
// control. A new entry must therefore add exactly two items, or everything after it slips into the
// wrong column; several controls for one label go into a Row. Both versions build the same
// controls and differ in captions and in what is hidden, so no pointer set here is null in either
// window.
void TPf1Form::BuildEditor(TWinControl *parent) {
    const bool old = FPolicy.OldData;
    GroupBox1 = parent->Add<TGroupBox>("Megbízás"_a);
    GroupBox1->SetLayout(lkGrid, 2);

    Label13 = GroupBox1->Add<TLabel>(old ? "Megbízás dátuma:"_a : "Megbízás kelte:"_a);
    megbizaskelte = GroupBox1->Add<TDateTimePicker>();

    GroupBox1->Add<TLabel>("Megbízó bank:"_a);
    TPanel *bankRow = Row(GroupBox1);
    megbizobank = bankRow->Add<TComboBox>();
    megbizobank->SetMaxLength(30);
    megbizobank->SetText("Harvonda");
    // The bank is a fixed text that the user cannot change. The two buttons beside it are hidden,
    // and their handlers are empty.
    megbizobank->SetEnabled(false);
    bankuj = bankRow->Add<TButton>("+");
    banktorles = bankRow->Add<TButton>("-");
    bankuj->Hide();
    banktorles->Hide();

    Label1 = GroupBox1->Add<TLabel>(old ? "Megbízó neve:"_a : "A fizető fél neve:"_a);
    TPanel *payerRow = Row(GroupBox1);
    megbizonev = payerRow->Add<TComboBox>();
    // 27 characters, the width of megbizonev in the order table. The beneficiary's box below takes
    // 32 for the same reason.
    megbizonev->SetMaxLength(27);
    Button1 = payerRow->Add<TButton>("...");

    Label2 =
        GroupBox1->Add<TLabel>(old ? "Megbízó számlaszáma:"_a : "A fizető fél pénzforgalmi jelzőszáma:"_a);
    megbizoszamlaszam = MaskBox(GroupBox1, AccountMask, 26);

    Label3 = GroupBox1->Add<TLabel>(old ? "Jogosult neve:"_a : "A kedvezményezett  neve:"_a);
    TPanel *beneficiaryRow = Row(GroupBox1);
    jogosultnev = beneficiaryRow->Add<TComboBox>();
    jogosultnev->SetMaxLength(32);
    Button2 = beneficiaryRow->Add<TButton>("...");

    Label4 = GroupBox1->Add<TLabel>(old ? "Jogosult számlaszáma:"_a
                                        : "A kedvezményezett pénzforgalmi jelzőszáma:"_a);
    jogosultszamlaszam = MaskBox(GroupBox1, AccountMask, 26);

    GroupBox1->Add<TLabel>("Összeg:"_a);
    TPanel *amountRow = Row(GroupBox1);
    // Twelve optional digits, as wide as the osszeg field of an order. The mask has no place for a
    // sign or a decimal mark, so only whole amounts can be typed.
    osszeg = MaskBox(amountRow, "!999999999999;1;_", 12);
    viber = amountRow->Add<TCheckBox>("VIBER");

    LabelOrszag1 = GroupBox1->Add<TLabel>("Megbízó országkód"_a);
    megbizoorszagkod = EditBox(GroupBox1, 2, true);
    LabelJogcim = GroupBox1->Add<TLabel>("Jogcímkód"_a);
    jogcimkod = EditBox(GroupBox1, 3, true);
    LabelOrszag2 = GroupBox1->Add<TLabel>("Jogosult országkód"_a);
    jogosultorszagkod = EditBox(GroupBox1, 2, true);
    // These boxes are hidden in both windows but must still be created: they stand for fields of
    // the order table, and ApplyReadOnly goes through their pointers without a null check.
    for (TControl *hidden : std::initializer_list<TControl *>{LabelOrszag1, megbizoorszagkod, LabelJogcim,
                                                              jogcimkod, LabelOrszag2, jogosultorszagkod})
        hidden->Hide();

    GroupBox1->Add<TLabel>("Terhelési nap"_a);
    terhelesinap = GroupBox1->Add<TDateTimePicker>();

    GroupBox1->Add<TLabel>("Bizonylatszám"_a);
    TPanel *receiptRow = Row(GroupBox1);
    bizonylat = EditBox(receiptRow, 6);
    ujsorszam = receiptRow->Add<TButton>("+");
    jel = receiptRow->Add<TCheckBox>("Jel");

    LabelAHT1 = GroupBox1->Add<TLabel>("ÁHT"_a);
    AHT1 = MaskBox(GroupBox1, "!999999;1;_", 6);
    LabelAHT2 = GroupBox1->Add<TLabel>("Jogosult ÁHT"_a);
    AHT2 = MaskBox(GroupBox1, "!999999;1;_", 6);
    // Hidden in both windows as well, yet BindEvents and ApplyReadOnly use the AHT boxes, so they
    // have to exist.
    for (TControl *hidden : std::initializer_list<TControl *>{LabelAHT1, AHT1, LabelAHT2, AHT2})
        hidden->Hide();

    Label19 = GroupBox1->Add<TLabel>("Kiadási ZUB"_a);
    ZUB1 = MaskBox(GroupBox1, "!aaa;1;_", 3);
    Label20 = GroupBox1->Add<TLabel>("Bevételi ZUB"_a);
    ZUB2 = MaskBox(GroupBox1, "!aaa;1;_", 3);
    // Disabled whatever the version: the version-1.0 window shows the stored ZUB codes but does
    // not let them be edited.
    ZUB1->SetEnabled(false);
    ZUB2->SetEnabled(false);
    LabelERA = GroupBox1->Add<TLabel>("ERA");
    // Eight positions, the width of the ERA field and the length to which FormatERA fills up a
    // code.
    ERA = MaskBox(GroupBox1, "!aaaaaaaa;1;_", 8);
    // Each window shows one kind of code. This has to follow the creation of all four controls and
    // their labels, since both branches work on existing ones.
    if (old) {
        LabelERA->Hide();
        ERA->Hide();
    } else {
        ShowZubBoxes(false);
    }

    GroupBox1->Add<TLabel>("Közlemény:"_a);
    // The two note lines take 25 and 27 characters, together the 52 of the kozlemeny field. A
    // change to one length touches the field lists too.
    kozlemeny1 = EditBox(GroupBox1, 25);
    // The empty label fills the left column, so the second note line stands right under the first.
    GroupBox1->Add<TLabel>("");
    kozlemeny2 = EditBox(GroupBox1, 27);

    GroupBox1->Add<TLabel>("Kiegészítő szelvény:"_a);
    TPanel *sheetRow = Row(GroupBox1);
    kiegszam = EditBox(sheetRow, 10);
    // The sheet number is not typed by the user; the buttons beside it attach and remove the
    // sheet.
    kiegszam->SetReadOnly(true);
    kiegszam->SetEnabled(false);
    // All three colour bytes are equal, so this is the same light grey whether red or blue comes
    // first.
    kiegszam->SetColor(0xD3D3D3);
    kieguj = sheetRow->Add<TButton>("+");
    kiegtorles = sheetRow->Add<TButton>("-");

    GroupBox1->Add<TLabel>("");
    TPanel *buttons = Row(GroupBox1);
    mentes = buttons->Add<TButton>("Mentés"_a);
    torles = buttons->Add<TButton>("Törlés"_a);
    uj = buttons->Add<TButton>("Új"_a);
}

// Stacks the template, filter and print groups. The filter and print controls are mostly left
// alone by ApplyReadOnly, because the version-1.0 window may still filter and print.
void TPf1Form::BuildSidePanel(TWinControl *parent) {
    TPanel *side = parent->Add<TPanel>();
    side->SetLayout(lkVertical);

    TGroupBox *templates = side->Add<TGroupBox>("Sablonok");
    templates->SetLayout(lkGrid, 2);
    templates->Add<TLabel>("Sablon neve:");
    sablon = templates->Add<TComboBox>();
    sablon->SetMaxLength(50);
    templates->Add<TLabel>("Megjegyzés:"_a);
    megjegyzes = EditBox(templates, 50);
    // The check box takes the left cell that otherwise holds a label, and the row of buttons the
    // right one.
    defaultsablon = templates->Add<TCheckBox>("Alapértelmezett"_a);
    TPanel *templateButtons = Row(templates);
    smentes = templateButtons->Add<TButton>("Mentés"_a);
    storles = templateButtons->Add<TButton>("Törlés"_a);
    suj = templateButtons->Add<TButton>("Új"_a);

    TGroupBox *filter = side->Add<TGroupBox>("Megbízás szűrés"_a);
    // Three columns: the check box, the start and the end of a period. The two empty labels after
    // nyomtatott fill up its row, so that mdatum and tdatum each begin a new one.
    filter->SetLayout(lkGrid, 3);
    nyomtatott = filter->Add<TCheckBox>("Nyomtatottak");
    filter->Add<TLabel>("");
    filter->Add<TLabel>("");
    mdatum = filter->Add<TCheckBox>(FPolicy.OldData ? "Megbízás dátuma"_a : "Megbízás kelte"_a);
    mfrom = filter->Add<TDateTimePicker>();
    mto = filter->Add<TDateTimePicker>();
    tdatum = filter->Add<TCheckBox>("Terhelés dátuma"_a);
    tfrom = filter->Add<TDateTimePicker>();
    tto = filter->Add<TDateTimePicker>();
    // The debit-date filter starts disabled as a whole, box and both dates, while the order-date
    // filter can be used at once.
    tdatum->SetEnabled(false);
    tfrom->SetEnabled(false);
    tto->SetEnabled(false);

    TGroupBox *print = side->Add<TGroupBox>("Nyomtatás"_a);
    print->SetLayout(lkVertical);
    TPanel *paper = Row(print);
    paper->Add<TLabel>("Papír:"_a);
    A4 = paper->Add<TRadioButton>("A4 (2 db/oldal)"_a, true);
    PF1A4 = paper->Add<TRadioButton>("PF1 (A4)");
    PF1 = paper->Add<TRadioButton>("PF1 (A6)");
    PF1allo = paper->Add<TCheckBox>("Álló"_a);
    TPanel *offsets = Row(print);
    offsets->Add<TLabel>("Igazítás:"_a);
    offsets->Add<TLabel>("Jobbra:");
    // The first position takes a digit or a sign and the other two take digits, so both 120 and
    // -12 fit into the three characters.
    X = MaskBox(offsets, "!#99;0;_", 3);
    Xfel = offsets->Add<TButton>("^");
    Xle = offsets->Add<TButton>("v");
    offsets->Add<TLabel>("Le:");
    Y = MaskBox(offsets, "!#99;0;_", 3);
    Yfel = offsets->Add<TButton>("^");
    Yle = offsets->Add<TButton>("v");
    // The offsets and the upright setting start disabled, their step buttons included. The paper
    // buttons have handlers of their own, A4Click and PF1Click.
    for (TControl *control : std::initializer_list<TControl *>{PF1allo, X, Xfel, Xle, Y, Yfel, Yle})
        control->SetEnabled(false);
    TPanel *options = Row(print);
    CheckBox1 = options->Add<TCheckBox>("Két példányban"_a);
    // Two copies are the default; the user has to clear the box to get one.
    CheckBox1->SetChecked(true);
    CheckBox3 = options->Add<TCheckBox>("Kijelölteket"_a);
    CheckBox2 = options->Add<TCheckBox>("Színes nyomtatás"_a);
    CheckBox4 = options->Add<TCheckBox>("Keretek nyomtatása"_a);
    CheckBox5 = options->Add<TCheckBox>("Szöveg nyomtatása"_a);
    // These three options are created but neither shown nor usable, so their state stays as it is
    // here.
    for (TControl *control : std::initializer_list<TControl *>{CheckBox2, CheckBox4, CheckBox5}) {
        control->SetEnabled(false);
        control->Hide();
    }
    nyomtat = print->Add<TButton>("Nyomtatás"_a);
}

// Both grids select whole rows and are read-only: a row is changed through the editor, never in
// its cell.
void TPf1Form::BuildGrids(TWinControl *parent) {
    const TDBGridOptions common{dgTitles,    dgColumnResize,        dgColLines,    dgRowLines, dgTabs,
                                dgRowSelect, dgAlwaysShowSelection, dgCancelOnExit};
    DBGrid1 = parent->Add<TDBGrid>();
    // Only the orders can have several rows selected at once; the templates' grid keeps the common
    // options and so a single row.
    DBGrid1->SetOptions(common + TDBGridOptions{dgMultiSelect});
    DBGrid1->ReadOnly = true;
    // Takes the grid out of the Tab order, so Tab moves among the entry controls and does not get
    // caught in the rows.
    DBGrid1->SetTabStop(false);
    // The last argument hides the id: the column is there, but the user does not see it.
    AddColumn(DBGrid1, "megbizasid", "megbizasid", false, false);
    AddOrderColumns(DBGrid1, FPolicy.OldData, true);
    DBGrid1->SetDataSource(DataSource1);

    DBGrid2 = parent->Add<TDBGrid>();
    DBGrid2->SetOptions(common);
    DBGrid2->ReadOnly = true;
    DBGrid2->SetTabStop(false);
    AddColumn(DBGrid2, "sablon", "Sablon neve");
    AddColumn(DBGrid2, "megjegyzes", "Megjegyzés"_a);
    // No date columns here, since the template table has no such fields.
    AddOrderColumns(DBGrid2, FPolicy.OldData, false);
    DBGrid2->SetDataSource(DataSource2);
}

// Menu items call the handlers directly and not through the buttons, so disabling a button does
// not stop its shortcut. That is why the version-1.0 menu leaves out the entry commands altogether
// instead of relying on ApplyReadOnly.
void TPf1Form::BuildMenu() {
    MainMenu1 = Own<TMainMenu>(this);
    auto bind = [this](void (TPf1Form::*handler)(TObject *)) { return MethodEvent(this, handler); };
    TMenuItem *actions = MainMenu1->Add("Műveletek"_a);
    // A placeholder with its shortcut but without a handler; it is disabled, so it does nothing.
    if (!FPolicy.OldData)
        actions->Add("Import", scCtrl | 'I', nullptr)->SetEnabled(false);
    Nyomtatas1 = actions->Add("Nyomtatás"_a, scCtrl | 'P', bind(&TPf1Form::nyomtatClick));
    // The function key codes follow one another, so VK_F1 + 3 is F4 and the shortcut is Ctrl+F4.
    // In the same way VK_F1 + 1 below is F2.
    Kilepes1 = actions->Add("Kilépés"_a, scCtrl | (VK_F1 + 3), bind(&TPf1Form::Kilps1Click));
    if (!FPolicy.OldData) {
        Szrtsoroktrlse1 =
            actions->Add("Szűrt sorok törlése"_a, scNone, bind(&TPf1Form::Szrtsoroktrlse1Click));
        // Deleting the filtered rows starts disabled. In the version-1.0 window this pointer stays
        // null, so code shared by both windows must check it before use.
        Szrtsoroktrlse1->SetEnabled(false);
        TMenuItem *data = MainMenu1->Add("Adatok");
        data->Add("Megbízók"_a, scCtrl | VK_F1, bind(&TPf1Form::Megbzk1Click));
        data->Add("Jogosultak", scCtrl | (VK_F1 + 1), bind(&TPf1Form::Jogosultak1Click));
        TMenuItem *orders = MainMenu1->Add("Megbízások"_a);
        orders->Add("Mentés"_a, scCtrl | 'M', bind(&TPf1Form::Ments1Click));
        orders->Add("Törlés"_a, scCtrl | 'T', bind(&TPf1Form::Trls1Click));
        orders->Add("Új"_a, scCtrl | 'U', bind(&TPf1Form::j1Click));
        TMenuItem *templates = MainMenu1->Add("Sablonok");
        // Templates use the letters of the order commands with Alt added: Ctrl+M saves the order
        // and Ctrl+Alt+M the template.
        templates->Add("Mentés"_a, scCtrl | scAlt | 'M', bind(&TPf1Form::Ments2Click));
        templates->Add("Törlés"_a, scCtrl | scAlt | 'T', bind(&TPf1Form::Trls2Click));
        templates->Add("Új"_a, scCtrl | scAlt | 'U', bind(&TPf1Form::j2Click));
    }
    TMenuItem *help = MainMenu1->Add("Súgó"_a);
    help->SetShortCut(VK_F1);
    help->SetEnabled(false);
}

// Every handler is bound to this form, so a control or dataset that outlives the form must not
// keep one. Events whose signature is more than a sender, such as a close action, a key or a
// column, need a lambda of their own.
void TPf1Form::BindEvents() {
    auto bind = [this](void (TPf1Form::*handler)(TObject *)) { return MethodEvent(this, handler); };
    OnShow = bind(&TPf1Form::FormShow);
    OnClose = [this](TObject *sender, TCloseAction &action) { FormClose(sender, action); };
    // Runs whenever the current row changes, also when code moves it and not the user. Code that
    // only wants to read rows switches loadOnScroll off for that time. The handler receives the
    // form as its sender, not the dataset.
    Orders->AfterScroll = [this](TDataSet *) { PF1TableAfterScroll(this); };
    DBGrid1->OnColEnter = bind(&TPf1Form::DBGrid1ColEnter);
    // Needed beside the scroll event, because a click on the row that is already current does not
    // scroll and would otherwise load nothing.
    DBGrid1->OnCellClick = [this](TColumn *column) { DBGrid1CellClick(column); };
    DBGrid1->OnKeyPress = [this](TObject *sender, char &key) { DBGrid1KeyPress(sender, key); };
    DBGrid1->OnTitleClick = [this](TColumn *column) { DBGrid1TitleClick(column); };
    DBGrid2->OnDblClick = bind(&TPf1Form::DBGrid2DblClick);
    DBGrid2->OnTitleClick = [this](TColumn *column) { DBGrid2TitleClick(column); };
    bankuj->OnClick = bind(&TPf1Form::bankujClick);
    banktorles->OnClick = bind(&TPf1Form::banktorlesClick);
    megbizonev->OnChange = bind(&TPf1Form::megbizonevChange);
    jogosultnev->OnChange = bind(&TPf1Form::jogosultnevChange);
    Button1->OnClick = bind(&TPf1Form::Button1Click);
    Button2->OnClick = bind(&TPf1Form::Button2Click);
    osszeg->OnExit = bind(&TPf1Form::osszegExit);
    AttachAmountEntry(osszeg);
    bizonylat->OnExit = bind(&TPf1Form::bizonylatExit);
    ujsorszam->OnClick = bind(&TPf1Form::ujsorszamClick);
    mentes->OnClick = bind(&TPf1Form::mentesClick);
    torles->OnClick = bind(&TPf1Form::torlesClick);
    uj->OnClick = bind(&TPf1Form::ujClick);
    kieguj->OnClick = bind(&TPf1Form::kiegujClick);
    kiegtorles->OnClick = bind(&TPf1Form::kiegtorlesClick);
    // Follows the choice made in BuildEditor: only the code boxes that belong to the version get
    // handlers. One handler serves all four old boxes, while ERA has one for typing and one for
    // leaving.
    if (FPolicy.OldData) {
        for (TMaskEdit *code : {AHT1, AHT2, ZUB1, ZUB2})
            code->OnChange = bind(&TPf1Form::CodeChange);
    } else {
        ERA->OnChange = bind(&TPf1Form::ERAChange);
        ERA->OnExit = bind(&TPf1Form::ERAExit);
    }
    // The template box answers to OnClick, the pick of an entry, whereas the two name boxes above
    // answer to OnChange and so to each typed character as well.
    sablon->OnClick = bind(&TPf1Form::sablonClick);
    smentes->OnClick = bind(&TPf1Form::smentesClick);
    storles->OnClick = bind(&TPf1Form::storlesClick);
    suj->OnClick = bind(&TPf1Form::sujClick);
    nyomtatott->OnClick = bind(&TPf1Form::nyomtatottClick);
    mdatum->OnClick = bind(&TPf1Form::mdatumClick);
    tdatum->OnClick = bind(&TPf1Form::tdatumClick);
    mfrom->OnChange = bind(&TPf1Form::mfromChange);
    mto->OnChange = bind(&TPf1Form::mtoChange);
    tfrom->OnChange = bind(&TPf1Form::tfromChange);
    tto->OnChange = bind(&TPf1Form::ttoChange);
    A4->OnClick = bind(&TPf1Form::A4Click);
    // Both PF1 papers share one handler, so what differs between A4 and A6 has to be told apart
    // inside it.
    PF1A4->OnClick = bind(&TPf1Form::PF1Click);
    PF1->OnClick = bind(&TPf1Form::PF1Click);
    Xfel->OnClick = bind(&TPf1Form::XfelClick);
    Xle->OnClick = bind(&TPf1Form::XleClick);
    Yfel->OnClick = bind(&TPf1Form::YfelClick);
    Yle->OnClick = bind(&TPf1Form::YleClick);
    X->OnExit = bind(&TPf1Form::XExit);
    Y->OnExit = bind(&TPf1Form::YExit);
    nyomtat->OnClick = bind(&TPf1Form::nyomtatClick);
}

// The version-1.0 window: the user browses, filters, sorts and prints, and changes nothing.
void TPf1Form::ApplyReadOnly() {
    // Goes through every entry control, also those already hidden or disabled, so the window stays
    // closed to entry if the layout changes. A new entry control has to be added here too. Filter
    // boxes, paper choice, nyomtat and the grids are absent on purpose, as browsing, filtering and
    // printing go on working.
    for (TControl *control : std::initializer_list<TControl *>{sablon,
                                                               megbizobank,
                                                               megbizonev,
                                                               jogosultnev,
                                                               megjegyzes,
                                                               bizonylat,
                                                               megbizoorszagkod,
                                                               jogcimkod,
                                                               jogosultorszagkod,
                                                               kozlemeny1,
                                                               kozlemeny2,
                                                               kiegszam,
                                                               megbizoszamlaszam,
                                                               jogosultszamlaszam,
                                                               osszeg,
                                                               AHT1,
                                                               AHT2,
                                                               ZUB1,
                                                               ZUB2,
                                                               X,
                                                               Y,
                                                               megbizaskelte,
                                                               terhelesinap,
                                                               viber,
                                                               jel,
                                                               defaultsablon,
                                                               mentes,
                                                               torles,
                                                               uj,
                                                               smentes,
                                                               storles,
                                                               suj,
                                                               Button1,
                                                               Button2,
                                                               ujsorszam,
                                                               kieguj,
                                                               kiegtorles,
                                                               bankuj,
                                                               banktorles,
                                                               ERA})
        control->SetEnabled(false);
}
