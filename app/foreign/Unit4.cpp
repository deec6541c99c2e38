// TForm4's construction: the components, the editor with its captions, limits and masks, the filter
// and print groups, the grid with its 23 columns, the menu, and the binding of every event.
#include "Unit4.h"

#include "Amountentry.h"
#include "Amountwords.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datasource.h"
#include "Foreigndata.h"
#include "Vcl.h"

namespace {

// Builds the order window in code: the constructor makes the database components first, then the
// controls, the menu and last the event bindings. The order counts, since the grid needs
// DataSource1 and BindEvents assigns to controls the Build methods have created. The form holds
// plain pointers to databases and tables that FComponents owns, so they are good only while
// FComponents lives. Scrolling in the order table leads through AfterScroll to Table1AfterScroll,
// and several menu items share their click handler with a button.
const char *const PayerAccountMask = "99\\-99999999\\-99999999\\-99999999;1;_";
// The backslashes make the hyphens literal, and the 1 between the semicolons keeps them in the
// control's text. The text is therefore 8 + 1 + 8 + 1 + 8 = 26 characters long here and 29 with
// the payer's mask, the limits set on the two boxes.
const char *const CostAccountMask = "99999999\\-99999999\\-99999999;1;_";

TEdit *EditBox(TWinControl *parent, Integer length, bool upper = false) {
    TEdit *box = parent->Add<TEdit>();
    box->SetMaxLength(length);
    // Upper case is asked for in code and account boxes; DrawForeignValues converts the printed
    // values again, so the page does not depend on it.
    if (upper)
        box->SetCharCase(ecUpperCase);
    return box;
}

TComboBox *ComboBox(TWinControl *parent, Integer length) {
    TComboBox *box = parent->Add<TComboBox>();
    box->SetMaxLength(length);
    return box;
}

// A cell of the editor holding a control and its buttons side by side.
TPanel *Row(TWinControl *parent) {
    TPanel *row = parent->Add<TPanel>();
    row->SetLayout(lkHorizontal);
    return row;
}

} // namespace

TForm4::TForm4() {
    Name = "Form4";
    SetCaption("Deviza átutalási megbízás"_a);
    SetClientSize(800, 600);
    SetConstraints(800, 600);
    // Must come before the pointers below are taken, as they are borrowed from it and never freed
    // by the form itself.
    FComponents = std::make_unique<TForeignComponents>();
    DBMegbizas = FComponents->Database(flOrders);
    DBMegbizo = FComponents->Database(flPayers);
    DBKedvezmenyezett = FComponents->Database(flBeneficiaries);
    Database4 = FComponents->Database(flClerks);
    Database5 = FComponents->Database(flBanks);
    Table1 = FComponents->Table(flOrders);
    Table2 = FComponents->Table(flPayers);
    Table3 = FComponents->Table(flBeneficiaries);
    Table4 = FComponents->Table(flClerks);
    Table5 = FComponents->Table(flBanks);
    Orders = FComponents->DataSet(flOrders);
    Payers = FComponents->DataSet(flPayers);
    Beneficiaries = FComponents->DataSet(flBeneficiaries);
    Clerks = FComponents->DataSet(flClerks);
    Banks = FComponents->DataSet(flBanks);
    // Has to exist before BuildLayout, because BuildGrid attaches the grid to it.
    DataSource1 = Own<TDataSource>();
    DataSource1->SetDataSet(Orders);
    PrintDialog1 = Own<TPrintDialog>();
    PrintDialog1->Options.Include(poPrintToFile);
    BuildLayout();
    BuildMenu();
    // Comes last: the controls it assigns handlers to are created by BuildLayout, and the dataset
    // it hooks was set above.
    BindEvents();
}

TForm4::~TForm4() {
    // The tables die with the components, before the form's registry frees the data source.
    DataSource1->SetDataSet(nullptr);
    // The handler captures this form, so it is taken off before the tables go; a scroll raised
    // while they are being freed must not reach a form in destruction.
    Orders->AfterScroll = nullptr;
    FComponents.reset();
}

void TForm4::BuildLayout() {
    // The grid with the filter and print groups beside it on top, the editor across the width below.
    SetLayout(lkVertical);
    TPanel *top = Add<TPanel>();
    top->SetLayout(lkHorizontal);
    // The upper panel takes the room the editor leaves, so enlarging the window enlarges the grid.
    top->SetAlign(alClient);
    BuildGrid(top);
    BuildSide(top);
    BuildEditor(this);
}

void TForm4::BuildEditor(TWinControl *parent) {
    GroupBox1 = parent->Add<TGroupBox>();
    // Four columns make two pairs of caption and control in a row. Children fill the cells in the
    // order they are added, so each caption must be followed by exactly one control; where a field
    // has buttons, Row packs them into one cell.
    GroupBox1->SetLayout(lkGrid, 4);
    TWinControl *g = GroupBox1;

    g->Add<TLabel>("A megbízás sorszáma:"_a);
    TPanel *numberRow = Row(g);
    sorszam = EditBox(numberRow, 16);
    ujsorszam = numberRow->Add<TButton>("+");
    g->Add<TLabel>("Az ügyintéző neve, telefonszáma:"_a);
    TPanel *clerkRow = Row(g);
    // 38 characters are the two rows of 19 cells the page has for the clerk. The other long boxes
    // follow the page in the same way: 140 is 4 rows of 35 cells for names and 5 rows of 28 for
    // the message.
    ugyintezo = ComboBox(clerkRow, 38);
    ugyintezouj = clerkRow->Add<TButton>("+");
    ugyintezotorles = clerkRow->Add<TButton>("-");

    g->Add<TLabel>("A megbízó számlaszáma:"_a);
    TPanel *payerAccountRow = Row(g);
    // The prefix is a fixed label outside the mask, so it is not part of the box's text;
    // DrawForeignValues puts its own "HU" in front when printing.
    TLabel *hu = payerAccountRow->Add<TLabel>("HU");
    hu->Font().SetStyle({fsBold});
    megbizoszamlaszam = payerAccountRow->Add<TMaskEdit>(PayerAccountMask);
    megbizoszamlaszam->SetMaxLength(29);
    megbizoszamlaszam->SetCharCase(ecUpperCase);
    g->Add<TLabel>("A megbízó neve és címe:"_a);
    TPanel *payerRow = Row(g);
    megbizonev = ComboBox(payerRow, 140);
    megbizo = payerRow->Add<TButton>("...");

    g->Add<TLabel>("A kedvezményezett számlaszáma:"_a);
    kedvszamlaszam = EditBox(g, 35, true);
    g->Add<TLabel>("A kedvezményezett neve és címe:"_a);
    TPanel *beneficiaryRow = Row(g);
    kedvnev = ComboBox(beneficiaryRow, 140);
    kedvezm = beneficiaryRow->Add<TButton>("...");

    g->Add<TLabel>("Kedvezményezett bankjának neve, címe:"_a);
    TPanel *bankRow = Row(g);
    kedvbanknev = ComboBox(bankRow, 140);
    kbankuj = bankRow->Add<TButton>("+");
    kbanktorles = bankRow->Add<TButton>("-");
    g->Add<TLabel>("Kedvezményezett bank SWIFT-BIC kódja:"_a);
    swiftkod = EditBox(g, 11, true);

    g->Add<TLabel>("A kedvezményezettel közlendő:"_a);
    kozlendo = EditBox(g, 140);
    g->Add<TLabel>("A költségviselő számla száma:"_a);
    ktgszamlaszam = g->Add<TMaskEdit>(CostAccountMask);
    ktgszamlaszam->SetMaxLength(26);

    g->Add<TLabel>("A számla devizaneme:"_a);
    TPanel *currencyRow = Row(g);
    szdevizanem = EditBox(currencyRow, 3, true);
    igazolas = currencyRow->Add<TCheckBox>("Igazolást kér"_a);
    g->Add<TLabel>("Igazolás fax szám:"_a);
    faxszam = EditBox(g, 10);
    // The fax box starts out both disabled and grey, so code that opens it for typing has to
    // change the two settings together.
    faxszam->SetEnabled(false);
    faxszam->SetColor(clBtnFace);

    g->Add<TLabel>("A megbízás devizaneme:"_a);
    mdevizanem = EditBox(g, 3, true);
    // The longest caption takes two lines, so the boxes beside the captions get the room.
    g->Add<TLabel>("A MEGBIZÁS ÖSSZEGE a megbízás devizanemében számmal:"_a)->SetWordWrap(true);
    // A memo can take line breaks even with word wrap off; AmountFieldText is the helper that
    // removes them from a text.
    osszegsz = g->Add<TMemo>();
    // This equals ForeignAmountWidth: the 16 digits that can be typed without a point, the point
    // and two decimals make 19.
    osszegsz->SetMaxLength(19);
    osszegsz->SetAlignment(taRightJustify);
    osszegsz->SetWordWrap(false);

    // The amount in words has a row of its own, across the editor: the words of any nine-digit amount
    // read whole, and a longer text shows its start (ShowAmountWords).
    g->Add<TLabel>("Betűvel:"_a);
    osszegb = EditBox(g, 57);
    // The caption and a box of three columns fill one row of four. The 14 pairs before it end on a
    // full row, so the caption starts a new one; a single pair added above would break this.
    g->SpanColumns(osszegb, 3);
    g->Add<TLabel>("Az utalás devizaneme:"_a);
    udevizanem = EditBox(g, 3, true);

    g->Add<TLabel>("A költségviselés módja:"_a);
    ktgmod = g->Add<TComboBox>();
    // The first three letters of an item are what the page prints, so the text behind them can
    // change freely but the codes in front cannot.
    ktgmod->Items().Assign(std::vector<AnsiString>{"BEN: kedvezm.", "SHA: osztott", "OUR: megbízó"_a});
    g->Add<TLabel>("A fizetés módja:"_a);
    fizetesmod = g->Add<TComboBox>();
    // There is one way of payment, preset and locked. Its first letter, "D", is the character
    // printed.
    fizetesmod->Items().Assign(std::vector<AnsiString>{"D: dev. forg."});
    fizetesmod->SetText("D: dev. forg.");
    fizetesmod->SetEnabled(false);

    g->Add<TLabel>("VALUTANAP:");
    valutanap = g->Add<TDateTimePicker>();
    g->Add<TLabel>("DÁTUM:"_a);
    TPanel *placeRow = Row(g);
    hely = EditBox(placeRow, 23);
    datum = placeRow->Add<TDateTimePicker>();

    // The one-line amount memo stays one line high.
    osszegsz->SetBounds(0, 0, 0, 26);

    // An empty caption keeps the pairing, so the buttons land in a control column.
    g->Add<TLabel>("");
    TPanel *buttons = Row(g);
    mentes = buttons->Add<TButton>("Mentés"_a);
    torles = buttons->Add<TButton>("Törlés"_a);
    uj = buttons->Add<TButton>("Új"_a);

    // Hidden boxes, last so that they leave no gap among the rows.
    TLabel *titleLabel = g->Add<TLabel>("A megbízás jogcímkódja:"_a);
    mjogcimkod = EditBox(g, 3, true);
    TLabel *countryLabel = g->Add<TLabel>("A kedvezményezett országkódja:"_a);
    korszagkod = EditBox(g, 2, true);
    // The captions are hidden together with their boxes. The boxes exist all the same, so other
    // code can go on using them for the two fields the order table still has.
    for (TControl *hidden :
         std::initializer_list<TControl *>{titleLabel, mjogcimkod, countryLabel, korszagkod})
        hidden->Hide();
}

void TForm4::BuildSide(TWinControl *parent) {
    TPanel *side = parent->Add<TPanel>();
    side->SetLayout(lkVertical);
    TGroupBox *filter = side->Add<TGroupBox>("Megbízás szűrés"_a);
    // Three columns: the two empty labels fill up the row of the first box, which puts the date
    // box and its two pickers side by side in the second row.
    filter->SetLayout(lkGrid, 3);
    nyomtatott = filter->Add<TCheckBox>("Nyomtatottak");
    filter->Add<TLabel>("");
    filter->Add<TLabel>("");
    mdatum = filter->Add<TCheckBox>("Megbízás dátuma"_a);
    mfrom = filter->Add<TDateTimePicker>();
    mto = filter->Add<TDateTimePicker>();

    TGroupBox *print = side->Add<TGroupBox>("Nyomtatás"_a);
    print->SetLayout(lkVertical);
    CheckBox1 = print->Add<TCheckBox>("Kijelölteket"_a);
    CheckBox2 = print->Add<TCheckBox>("Keretek nyomtatása"_a);
    CheckBox2->SetChecked(true);
    // Ticked and locked, so the user cannot turn the frames off; the text layer's box below starts
    // ticked but can be changed.
    CheckBox2->SetEnabled(false);
    CheckBox3 = print->Add<TCheckBox>("Szöveg nyomtatása"_a);
    CheckBox3->SetChecked(true);
    nyomtat = print->Add<TButton>("Nyomtatás"_a);
    // The stretch takes the spare height below, which keeps both groups at the top.
    side->AddStretch();
}

void TForm4::BuildGrid(TWinControl *parent) {
    DBGrid1 = parent->Add<TDBGrid>();
    DBGrid1->SetAlign(alClient);
    // Deleting stored orders with Ctrl+Delete asks first, as the list editor's grid does.
    DBGrid1->SetOptions({dgTitles, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect,
                         dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit, dgMultiSelect});
    DBGrid1->SetTabStop(false);
    // Each row makes one grid column, in this order from left to right. The field names must be
    // those AddForeignFieldDefs gives the order table; its igazolas, osszegb and nyomtatva fields
    // have no column here.
    struct {
        const char *field;
        AnsiString title;
        bool right;
        bool visible;
    } columns[] = {{"sorszam", "Sorszám"_a, false, true},
                   {"kedvnev", "Kedvezményezett"_a, false, true},
                   {"kedvszamlaszam", "Kedv.szlaszám"_a, false, true},
                   {"kedvbanknev", "Kedv.bank", false, true},
                   {"swiftkod", "Kedv.SWIFT", false, true},
                   {"megbizonev", "Megbízó"_a, false, true},
                   {"megbizoszamlaszam", "Megbízó számlaszáma"_a, false, true},
                   {"kozlendo", "Közlendő"_a, false, true},
                   {"ktgszamlaszam", "Ktg.viselő számlaszám"_a, false, true},
                   {"szdevizanem", "Számla devizanem"_a, false, true},
                   {"faxszam", "Igazolás fax"_a, false, true},
                   {"mdevizanem", "Megbízás devizanem"_a, false, true},
                   {"osszegsz", "Megbízás összege"_a, true, true},
                   {"udevizanem", "Utalás devizanem"_a, false, true},
                   {"mjogcimkod", "Megbízás jogcímkód"_a, false, false},
                   {"korszagkod", "Kedv.országkód"_a, false, false},
                   {"fizetesmod", "Fizetési mód"_a, false, true},
                   {"ktgmod", "Ktg.viselés"_a, false, true},
                   {"mdevizanem", "Megbízás devizanem"_a, false, true},
                   {"valutanap", "Valutanap", false, true},
                   {"hely", "Hely", false, true},
                   {"datum", "Dátum"_a, false, true},
                   {"ugyintezo", "Ügyintéző"_a, false, true}};
    for (const auto &c : columns) {
        TColumn *column = DBGrid1->Columns().Add();
        column->SetFieldName(c.field);
        column->Title().SetCaption(c.title);
        column->Title().SetAlignment(taCenter);
        // Only the amount is right-aligned, so its figures line up; titles are centred whatever
        // the column.
        if (c.right)
            column->SetAlignment(taRightJustify);
        // The two invisible columns are the title and country codes, whose boxes in the editor are
        // hidden as well.
        column->SetVisible(c.visible);
    }
    // Attached after the loop, so the grid meets the data with its column list complete.
    DBGrid1->SetDataSource(DataSource1);
}

void TForm4::BuildMenu() {
    MainMenu1 = Own<TMainMenu>(this);
    // Wraps a member function of this form as a menu event. The items reuse the button handlers,
    // so a handler cannot count on its sender being the button.
    auto bind = [this](void (TForm4::*handler)(TObject *)) { return MethodEvent(this, handler); };
    TMenuItem *actions = MainMenu1->Add("Műveletek"_a);
    Nyomtats1 = actions->Add("Nyomtatás"_a, scCtrl | 'P', bind(&TForm4::nyomtatClick));
    // The function key codes are consecutive, so VK_F1 + 3 is F4 and this is Ctrl+F4; VK_F1 + 1
    // further down is F2.
    Kilps1 = actions->Add("Kilépés"_a, scCtrl | (VK_F1 + 3), bind(&TForm4::Kilps1Click));
    Szrtsoroktrlse1 = actions->Add("Szűrt sorok törlése"_a, scNone, bind(&TForm4::Szrtsoroktrlse1Click));
    // Starts disabled, with no shortcut; other code has to enable it before the filtered rows can
    // be deleted.
    Szrtsoroktrlse1->SetEnabled(false);
    TMenuItem *data = MainMenu1->Add("Adatok");
    data->Add("Megbízók"_a, scCtrl | VK_F1, bind(&TForm4::megbizoClick));
    data->Add("Kedvezményezettek"_a, scCtrl | (VK_F1 + 1), bind(&TForm4::kedvezmClick));
    TMenuItem *orders = MainMenu1->Add("Megbízások"_a);
    orders->Add("Mentés"_a, scCtrl | 'M', bind(&TForm4::mentesClick));
    orders->Add("Törlés"_a, scCtrl | 'T', bind(&TForm4::torlesClick));
    orders->Add("Új"_a, scCtrl | 'U', bind(&TForm4::ujClick));
    TMenuItem *help = MainMenu1->Add("Súgó"_a);
    // This entry has a shortcut but no handler, and it is disabled.
    help->SetShortCut(VK_F1);
    help->SetEnabled(false);
}

void TForm4::BindEvents() {
    auto bind = [this](void (TForm4::*handler)(TObject *)) { return MethodEvent(this, handler); };
    // Key handlers get the key by reference, and the wrapper passes the reference on, so a handler
    // can change the key or set it to zero to swallow it. Taking it by value here would lose that.
    auto bindKey = [this](void (TForm4::*handler)(TObject *, char &)) {
        return [this, handler](TObject *sender, char &key) { (this->*handler)(sender, key); };
    };
    auto bindKeyDown = [this](void (TForm4::*handler)(TObject *, Word &, TShiftState)) {
        return [this, handler](TObject *sender, Word &key, TShiftState shift) {
            (this->*handler)(sender, key, shift);
        };
    };
    OnShow = bind(&TForm4::FormShow);
    OnClose = [this](TObject *sender, TCloseAction &action) { FormClose(sender, action); };
    // The sender passed on is the form and not the dataset that scrolled, so Table1AfterScroll
    // must not cast it to a dataset.
    Orders->AfterScroll = [this](TDataSet *) { Table1AfterScroll(this); };
    DBGrid1->OnColEnter = bind(&TForm4::DBGrid1ColEnter);
    DBGrid1->OnTitleClick = [this](TColumn *column) { DBGrid1TitleClick(column); };
    mentes->OnClick = bind(&TForm4::mentesClick);
    torles->OnClick = bind(&TForm4::torlesClick);
    uj->OnClick = bind(&TForm4::ujClick);
    ujsorszam->OnClick = bind(&TForm4::ujsorszamClick);
    igazolas->OnClick = bind(&TForm4::igazolasClick);
    hely->OnExit = bind(&TForm4::helyExit);
    // The amount box is the only one bound to key down, key press, key up and exit together. This
    // gives a handler for each stage at which the amount rules apply: before a key lands, after it
    // has changed the text, and on leaving the box.
    osszegsz->OnKeyDown = bindKeyDown(&TForm4::osszegszKeyDown);
    osszegsz->OnKeyPress = bindKey(&TForm4::osszegszKeyPress);
    osszegsz->OnKeyUp = bindKeyDown(&TForm4::osszegszKeyUp);
    osszegsz->OnExit = bind(&TForm4::osszegszExit);
    // Pasted text does not come through the key handlers one character at a time, so it gets its
    // own check with the same width, the 18-digit limit and the message for a refused text.
    AttachAmountPaste(osszegsz, {ForeignAmountWidth, ForeignAmountDigits}, ForeignAmountRefused());
    ugyintezouj->OnClick = bind(&TForm4::ugyintezoujClick);
    ugyintezotorles->OnClick = bind(&TForm4::ugyintezotorlesClick);
    kbankuj->OnClick = bind(&TForm4::kbankujClick);
    kbanktorles->OnClick = bind(&TForm4::kbanktorlesClick);
    kedvbanknev->OnChange = bind(&TForm4::kedvbanknevChange);
    megbizo->OnClick = bind(&TForm4::megbizoClick);
    kedvezm->OnClick = bind(&TForm4::kedvezmClick);
    megbizonev->OnChange = bind(&TForm4::megbizonevChange);
    kedvnev->OnChange = bind(&TForm4::kedvnevChange);
    ktgmod->OnKeyPress = bindKey(&TForm4::ktgmodKeyPress);
    fizetesmod->OnKeyPress = bindKey(&TForm4::fizetesmodKeyPress);
    ktgmod->OnKeyDown = bindKeyDown(&TForm4::ktgmodKeyDown);
    // Both drop-downs share one key-down handler, while each has its own for key press and change.
    // A change to ktgmodKeyDown therefore affects the payment method too.
    fizetesmod->OnKeyDown = bindKeyDown(&TForm4::ktgmodKeyDown);
    ktgmod->OnChange = bind(&TForm4::ktgmodChange);
    fizetesmod->OnChange = bind(&TForm4::fizetesmodChange);
    faxszam->OnKeyPress = bindKey(&TForm4::faxszamKeyPress);
    nyomtatott->OnClick = bind(&TForm4::nyomtatottClick);
    mdatum->OnClick = bind(&TForm4::mdatumClick);
    mfrom->OnChange = bind(&TForm4::mfromChange);
    // Both ends of the date range run the same handler, so it has to read the two pickers and not
    // rely on which one changed.
    mto->OnChange = bind(&TForm4::mfromChange);
    nyomtat->OnClick = bind(&TForm4::nyomtatClick);
}
