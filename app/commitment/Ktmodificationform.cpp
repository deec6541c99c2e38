// Construction of the shared KT window: components, grid, menu, the filter and print groups, the
// bindings between document fields and controls, and the binding of the shared handlers.
#include "Ktmodificationform.h"

#include "Cp1250.h"
#include "Dataset.h"
#include "Datasource.h"
#include "Datetime.h"
#include "Ktmodificationdata.h"
#include "Numtext.h"
#include "Shelldatabase.h"
#include "Storeddates.h"
#include "Vcl.h"

// Builds and wires the window that the KT forms share, with a policy supplying the caption and the
// tables. The constructor makes the components and the menu only; CreateGrid and the Build methods
// then add the controls, and FinishBuild connects the handlers. CreateGrid and BuildHead must run
// before BuildPlaceAndSide, which uses the panel and group box they create, and FinishBuild comes
// last because it touches controls from each of those steps. The bindings tie field names to
// controls, so that PrintValue can read a value from either the stored row or the editor.
TKtModificationForm::TKtModificationForm(TKtPolicy policy) : FPolicy(std::move(policy)) {
    SetCaption(Utf8ToAnsi(FPolicy.Caption));
    SetConstraints(800, 600);
    // Copied in policy order, so component number n belongs to FPolicy.Tables[n - 1]. The
    // parameter was moved from above, which is why FPolicy is read here.
    std::vector<void (*)(TFieldDefs &)> fieldLists;
    for (const TKtTableSetup &setup : FPolicy.Tables)
        fieldLists.push_back(setup.FieldDefs);
    FComponents = std::make_unique<TKtComponents>(fieldLists);
    // The policy must list at least two tables, documents first and organisations second; with
    // fewer, these lookups throw std::out_of_range.
    Database1 = FComponents->Database(1);
    Table1 = FComponents->Table(1);
    Database2 = FComponents->Database(2);
    Table2 = FComponents->Table(2);
    Documents = AsDataSet(Table1);
    Organisations = AsDataSet(Table2);
    DataSource1 = Own<TDataSource>();
    DataSource1->SetDataSet(Documents);
    PrintDialog1 = Own<TPrintDialog>();
    PrintDialog1->Options.Include(poPrintToFile);
    BuildMenu();
}

TKtModificationForm::~TKtModificationForm() {
    // The tables die with the components, before the form's registry frees the data source.
    DataSource1->SetDataSet(nullptr);
    // The handler captures this form. It is removed while Documents still points to a live table,
    // so that freeing the table cannot call back into a window being destroyed.
    Documents->AfterScroll = nullptr;
    FComponents.reset();
}

// Numbers count from 1, so 1 is the document table and 2 the organisations. The component keeps
// belonging to FComponents, and the pointer is good only until the destructor resets it.
TDataSet *TKtModificationForm::ListTable(int number) const {
    return AsDataSet(FComponents->Table(number));
}

TMRVTable *TKtModificationForm::ListComponent(int number) const {
    return FComponents->Table(number);
}

TMRVDatabase *TKtModificationForm::ListDatabase(int number) const {
    return FComponents->Database(number);
}

// The print item runs the same nyomtatClick as the button in the print group, so both ways of
// printing stay alike.
void TKtModificationForm::BuildMenu() {
    MainMenu1 = Own<TMainMenu>(this);
    Mveletek1 = MainMenu1->Add("Műveletek"_a);
    Nyomtats1 =
        Mveletek1->Add("Nyomtatás"_a, scCtrl | 'P', MethodEvent(this, &TKtModificationForm::nyomtatClick));
    // Function key codes are consecutive, so VK_F1 + 3 is F4 and the shortcut is Ctrl+F4.
    Kilps1 = Mveletek1->Add("Kilépés"_a, scCtrl | (VK_F1 + 3),
                            MethodEvent(this, &TKtModificationForm::Kilps1Click));
    Sg1 = MainMenu1->Add("Súgó"_a);
    Sg1->SetShortCut(VK_F1);
    Sg1->SetEnabled(false);
}

// Needs the grid from CreateGrid. A width of 0 or less keeps the grid's own default, and right
// moves the cell text only, as the title stays centred.
void TKtModificationForm::AddGridColumn(const AnsiString &field, const AnsiString &title, Integer width,
                                        bool right) {
    TColumn *column = DBGrid1->Columns().Add();
    column->SetFieldName(field);
    column->Title().SetCaption(title);
    column->Title().SetAlignment(taCenter);
    if (right)
        column->SetAlignment(taRightJustify);
    if (width > 0)
        column->SetWidth(width);
}

void TKtModificationForm::CreateGrid() {
    // The grid with the filter and print groups beside it on top, the editor across the width below.
    SetLayout(lkVertical);
    FGridRow = Add<TPanel>();
    FGridRow->SetLayout(lkHorizontal);
    FGridRow->SetAlign(alClient); // takes the height the editor leaves
    DBGrid1 = FGridRow->Add<TDBGrid>();
    DBGrid1->SetAlign(alClient); // takes the width the filter and print groups leave
    // Replaces the whole option set. Row selection together with multi-selection lets the user
    // mark several complete rows, and the selection stays visible when the focus moves elsewhere.
    DBGrid1->SetOptions(TDBGridOptions{dgTitles, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect,
                                       dgAlwaysShowSelection, dgCancelOnExit, dgMultiSelect});
    // Read-only in fact: the grid neither edits nor deletes (Ctrl+Delete is refused).
    DBGrid1->ReadOnly = true;
    DBGrid1->SetTabStop(false);
}

// Creates the editor's group box and returns its four-column panel, which the other Build methods
// go on filling. Cells are taken in the order controls are added, so a caption must be followed by
// exactly one control; where two belong together, as the serial number and its button, Row wraps
// them into one cell.
TPanel *TKtModificationForm::BuildHead(const char *code, const char *serialMask, Integer serialLength) {
    GroupBox1 = Add<TGroupBox>();
    GroupBox1->SetLayout(lkVertical);
    TPanel *head = GroupBox1->Add<TPanel>();
    head->SetLayout(lkGrid, 4);
    head->Add<TLabel>("Bizonylat kódja"_a);
    Label2 = head->Add<TLabel>(code);
    Label2->Font().SetStyle({fsBold});
    head->Add<TLabel>("Bizonylat sorszáma"_a);
    TPanel *serialRow = Row(head);
    bsorszam = MaskBox(serialRow, serialMask, serialLength);
    ujsorszam = serialRow->Add<TButton>("+");
    return head;
}

void TKtModificationForm::BuildOrganisation(TWinControl *head, Integer nameLength) {
    head->Add<TLabel>("Költségvetési szerv neve:"_a);
    TPanel *nameRow = Row(head);
    szervnev = nameRow->Add<TComboBox>();
    szervnev->SetMaxLength(nameLength);
    szervnev->Font().SetName("Tahoma");
    szervuj = nameRow->Add<TButton>("+");
    szervtorles = nameRow->Add<TButton>("-");
    head->Add<TLabel>("Költségvetési szerv számlaszáma (1-24 pozíció):"_a);
    // In the mask, \- is a fixed hyphen and the 1 keeps fixed characters in the text. Three groups
    // of eight digits and two hyphens give 26 characters, the size of the stored field.
    szervszamlaszam = MaskBox(head, "99999999\\-99999999\\-99999999;1;_", 26);
}

// The century is a fixed label and only two digits of the year are entered: 12 and 07 read as
// 12/2007.év. The limits of 4 and 2 match the sizes of hivatkozasiszam and ev in the field lists.
void TKtModificationForm::BuildReference(TWinControl *head, const AnsiString &caption) {
    head->Add<TLabel>(caption);
    TPanel *referenceRow = Row(head);
    hivatkozasiszam = EditBox(referenceRow, 4);
    referenceRow->Add<TLabel>("/20");
    ev = MaskBox(referenceRow, "!99;1;_", 2);
    referenceRow->Add<TLabel>(".év"_a);
}

void TKtModificationForm::BuildPlaceAndSide(const AnsiString &caption) {
    TPanel *placeRow = Row(GroupBox1);
    // An empty caption adds no label at all, so the place box moves to the start of the row.
    if (!caption.empty())
        placeRow->Add<TLabel>(caption);
    hely = EditBox(placeRow, 25);
    datum = placeRow->Add<TDateTimePicker>();
    mentes = placeRow->Add<TButton>("Mentés"_a);
    torles = placeRow->Add<TButton>("Törlés"_a);
    uj = placeRow->Add<TButton>("Új"_a);
    placeRow->AddStretch();
    BuildFilterAndPrint(FGridRow);
}

void TKtModificationForm::BuildFilterAndPrint(TWinControl *parent) {
    TPanel *side = parent->Add<TPanel>();
    side->SetLayout(lkVertical);
    GroupBox4 = side->Add<TGroupBox>("Szűrés"_a);
    GroupBox4->SetLayout(lkGrid, 3);
    nyomtatott = GroupBox4->Add<TCheckBox>("Nyomtatottak");
    // Two blank labels fill the rest of the first three-column row, so that the date box and its
    // two pickers share the second one.
    GroupBox4->Add<TLabel>("");
    GroupBox4->Add<TLabel>("");
    mdatum = GroupBox4->Add<TCheckBox>("Dátum"_a);
    mfrom = GroupBox4->Add<TDateTimePicker>();
    mto = GroupBox4->Add<TDateTimePicker>();

    GroupBox2 = side->Add<TGroupBox>("Nyomtatás"_a);
    GroupBox2->SetLayout(lkVertical);
    CheckBox1 = GroupBox2->Add<TCheckBox>("Kijelölteket"_a);
    CheckBox2 = GroupBox2->Add<TCheckBox>("Keretek nyomtatása"_a);
    // Ticked and disabled: the user sees that frames are printed but cannot switch them off here,
    // unlike the text below.
    CheckBox2->SetChecked(true);
    CheckBox2->SetEnabled(false);
    CheckBox3 = GroupBox2->Add<TCheckBox>("Szöveg nyomtatása"_a);
    CheckBox3->SetChecked(true);
    nyomtat = GroupBox2->Add<TButton>("Nyomtatás"_a);
    side->AddStretch();
}

void TKtModificationForm::FinishBuild() {
    // Turns a member function into an event tied to this form. Handlers with other parameters,
    // such as those for closing and title clicks, get their own lambdas.
    auto bind = [this](void (TKtModificationForm::*handler)(TObject *)) {
        return MethodEvent(this, handler);
    };
    DBGrid1->SetDataSource(DataSource1);
    OnShow = bind(&TKtModificationForm::FormShow);
    OnClose = [this](TObject *sender, TCloseAction &action) { FormClose(sender, action); };
    // Passes the form as the sender, since the handler expects a TObject and not the dataset that
    // scrolled.
    Documents->AfterScroll = [this](TDataSet *) { Table1AfterScroll(this); };
    DBGrid1->OnColEnter = bind(&TKtModificationForm::DBGrid1ColEnter);
    DBGrid1->OnTitleClick = [this](TColumn *column) { DBGrid1TitleClick(column); };
    nyomtatott->OnClick = bind(&TKtModificationForm::nyomtatottClick);
    mdatum->OnClick = bind(&TKtModificationForm::mdatumClick);
    mfrom->OnChange = bind(&TKtModificationForm::mfromChange);
    // Both ends of the date range share one handler, so a change to either is treated alike.
    mto->OnChange = bind(&TKtModificationForm::mfromChange);
    nyomtat->OnClick = bind(&TKtModificationForm::nyomtatClick);
    mentes->OnClick = bind(&TKtModificationForm::mentesClick);
    torles->OnClick = bind(&TKtModificationForm::torlesClick);
    uj->OnClick = bind(&TKtModificationForm::ujClick);
    ujsorszam->OnClick = bind(&TKtModificationForm::ujsorszamClick);
    bsorszam->OnExit = bind(&TKtModificationForm::bsorszamExit);
    hely->OnExit = bind(&TKtModificationForm::helyExit);
    szervnev->OnChange = bind(&TKtModificationForm::szervnevChange);
    szervuj->OnClick = bind(&TKtModificationForm::szervujClick);
    szervtorles->OnClick = bind(&TKtModificationForm::szervtorlesClick);
    // The window only browses, filters, sorts and prints: nothing here ever enables these.
    for (TControl *control : std::initializer_list<TControl *>{bsorszam, ujsorszam, szervnev, szervuj,
                                                               szervtorles, szervszamlaszam, hivatkozasiszam,
                                                               ev, hely, datum, mentes, torles, uj})
        control->SetEnabled(false);
}

// ---- bindings ----

void TKtModificationForm::BindText(const AnsiString &field, TMaskEdit *control) {
    // The binding holds the control's bare pointer, so the control must outlive its use. Binding
    // the same field name again replaces the earlier entry.
    FBindings[field] = {[control] { return control->Text(); },
                        [control](const AnsiString &text) { control->SetText(text); },
                        [control] { control->SetText(""); }};
}

void TKtModificationForm::BindText(const AnsiString &field, TEdit *control) {
    FBindings[field] = {[control] { return control->Text(); },
                        [control](const AnsiString &text) { control->SetText(text); },
                        [control] { control->SetText(""); }};
}

void TKtModificationForm::BindText(const AnsiString &field, TComboBox *control) {
    FBindings[field] = {[control] { return control->Text(); },
                        [control](const AnsiString &text) { control->SetText(text); },
                        [control] { control->SetText(""); }};
}

void TKtModificationForm::BindDate(const AnsiString &field, TDateTimePicker *control) {
    // Clearing puts in today's date instead of an empty value. The closing true is given by date
    // bindings alone; text and mark bindings leave that member at its default.
    FBindings[field] = {[control] { return PickerDateText(*control); },
                        [control](const AnsiString &text) { ShowStoredDate(*control, ReadStoredDate(text)); },
                        [control] { control->SetDate(Date()); }, true};
}

void TKtModificationForm::BindMark(const AnsiString &field, TCheckBox *control, const AnsiString &letter) {
    // The letter is captured by value because the parameter may be gone when the binding is used.
    // With the letter "X", a stored "x" or "X " leaves the box unticked, and an unticked box reads
    // as an empty string.
    FBindings[field] = {[control, letter] { return control->Checked() ? letter : AnsiString(); },
                        // Only the exact letter ticks the box.
                        [control, letter](const AnsiString &text) { control->SetChecked(text == letter); },
                        [control] { control->SetChecked(false); }};
}

// Lets one drawing routine serve both sources: the current row of Documents, or what the editor
// shows now. The editor branch needs a binding for the field and throws std::out_of_range without
// one; the stored branch needs none.
AnsiString TKtModificationForm::PrintValue(const AnsiString &field, bool storedRow) const {
    if (storedRow)
        return Documents->FieldByName(field)->AsString();
    return FBindings.at(field).Get();
}

// Controls without a binding keep their contents, and bound dates go to today.
void TKtModificationForm::ClearBindings() {
    for (auto &[field, binding] : FBindings)
        binding.Clear();
}

// ---- building blocks of the editors ----

AnsiString Numbered(const char *name, int n) {
    // Gives the field names of a family, so Numbered("AHT", 3) is "AHT3", matching the names made
    // when the tables are defined.
    return name + IntToStr(n);
}

TMaskEdit *TKtModificationForm::MaskBox(TWinControl *parent, const char *mask, Integer length) {
    TMaskEdit *box = parent->Add<TMaskEdit>(mask);
    box->SetMaxLength(length);
    return box;
}

TEdit *TKtModificationForm::EditBox(TWinControl *parent, Integer length) {
    TEdit *box = parent->Add<TEdit>();
    box->SetMaxLength(length);
    return box;
}

// Holds several controls side by side while taking up a single cell of the surrounding grid.
TPanel *TKtModificationForm::Row(TWinControl *parent) {
    TPanel *row = parent->Add<TPanel>();
    row->SetLayout(lkHorizontal);
    return row;
}

// The hooks capture this form, so they must not be called after it is gone. Only Content receives
// storedRow, because labels and frames do not depend on where the values come from.
TCellGridPrinter::THooks TKtModificationForm::PageHooks() {
    TCellGridPrinter::THooks hooks;
    hooks.TextLayer = [this](TCellGridPrinter &printer) { DrawTextLayer(printer); };
    hooks.Content = [this](TCellGridPrinter &printer, bool storedRow) { DrawContent(printer, storedRow); };
    hooks.Frames = [this](TCellGridPrinter &printer) { DrawFrames(printer); };
    return hooks;
}
