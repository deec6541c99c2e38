// TForm5: the payer and beneficiary list editor of the foreign-currency order window.
#include "Unit5.h"

#include <memory>

#include "Amountentry.h"
#include "Amountwords.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datasource.h"
#include "Editorrows.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Vcl.h"

namespace {

// Runs one window over two lists: PayerMode() decides which table, grid columns, boxes and account
// mask are in use, and FormShow applies that choice at each showing. FTable and FSortTable are
// null until then, so the handlers that use them test for null first. A double click copies the
// current row into the boxes and remembers its bookmark in FLoadedRow. Saving writes the boxes to
// the list, while okClick hands them to Form4 and leaves the list alone. Showing, deleting and a
// successful save end in ujClick, which empties the boxes and forgets the bookmark.
AnsiString Text(TDataSet *table, const char *field) {
    return table->FieldByName(field)->AsString();
}

void SetText(TDataSet *table, const char *field, const AnsiString &value) {
    table->FieldByName(field)->SetAsString(value);
}

// In an edit mask of this style the 1 keeps the dashes in the text and the underscore shows an
// empty place. The full text is 2 + 8 + 8 + 8 digits and 3 dashes, 29 characters, the length
// FormShow allows in payer mode.
const char *const PayerAccountMask = "99-99999999-99999999-99999999;1;_";
// As wide as the list's `szamlaszam` field (31), so the list and the order hold the same account.
const AnsiString BeneficiaryAccountMask = AnsiString(31, 'a') + ";1;_";
constexpr Integer AmountWidth = 19; // the list's `osszegsz` field

// Columns shown by mode: payer, beneficiary.
struct TListColumn {
    const char *field;
    AnsiString title;
    bool payer;
    bool beneficiary;
};

} // namespace

// Creates the controls of both modes once and does not look at the mode; FormShow hides what the
// current mode does not use.
TForm5::TForm5() {
    Name = "Form5";
    SetCaption("Megbízó"_a);
    SetClientSize(800, 400);
    SetConstraints(800, 400);
    Font().SetName("Tahoma");
    DataSource1 = Own<TDataSource>();

    SetLayout(lkVertical);
    DBGrid1 = Add<TDBGrid>();
    // dgMultiSelect lets several rows be marked, and torlesClick deletes all the marked ones
    // together.
    DBGrid1->SetOptions({dgTitles, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect,
                         dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit, dgMultiSelect});
    DBGrid1->SetTabStop(false);
    // The order matters: FormShow takes the "devizanem" column at the last index (9 of 0..9) for
    // the beneficiaries' and the earlier one (index 3) for the payers'. A column added after the
    // last one would break that.
    const TListColumn columns[] = {
        {"nev", "Név, cím"_a, true, true},          {"szamlaszam", "Számlaszám"_a, true, true},
        {"osszegsz", "Összeg"_a, true, false},      {"devizanem", "Devizanem", true, false},
        {"igazolas", "Igazolás"_a, true, false},    {"faxszam", "Fax szám"_a, true, false},
        {"kedvbanknev", "Bank név"_a, false, true}, {"swiftkod", "SWIFT-BIC kód"_a, false, true},
        {"kozlendo", "Közlendő"_a, false, true},    {"devizanem", "Devizanem", false, true}};
    for (const TListColumn &c : columns) {
        TColumn *column = DBGrid1->Columns().Add();
        column->SetFieldName(c.field);
        column->Title().SetCaption(c.title);
        column->Title().SetAlignment(taCenter);
    }
    // The source has no table yet; FormShow attaches one for the current mode.
    DBGrid1->SetDataSource(DataSource1);

    TPanel *editor = Add<TPanel>();
    editor->SetLayout(lkVertical);
    TPanel *nameRow = editor->Add<TPanel>();
    nameRow->SetLayout(lkHorizontal);
    Label1 = nameRow->Add<TLabel>("Név, cím:"_a);
    nev = nameRow->Add<TEdit>();
    nev->SetMaxLength(140);

    // The account row; in beneficiary mode the SWIFT code joins it.
    TPanel *accountRow = editor->Add<TPanel>();
    accountRow->SetLayout(lkHorizontal);
    Label2 = accountRow->Add<TLabel>("Számlaszám:"_a);
    LabelHU = accountRow->Add<TLabel>("HU");
    LabelHU->Font().SetStyle({fsBold});
    szamlaszam = accountRow->Add<TMaskEdit>(PayerAccountMask);
    Label3 = accountRow->Add<TLabel>("Megbízás devizaneme:"_a);
    devizanem = accountRow->Add<TEdit>();
    devizanem->SetMaxLength(3);
    devizanem->SetCharCase(ecUpperCase);
    igazolas = accountRow->Add<TCheckBox>("Igazolást kér"_a);
    LabelFax = accountRow->Add<TLabel>("Fax:");
    faxszam = accountRow->Add<TMemo>();
    faxszam->SetMaxLength(10);
    faxszam->SetWordWrap(false);
    LabelSwift = accountRow->Add<TLabel>("SWIFT-BIC kód:"_a);
    swiftkod = accountRow->Add<TEdit>();
    swiftkod->SetMaxLength(11);
    LabelJogcim = accountRow->Add<TLabel>("Megbízás jogcímkódja:"_a);
    jogcimkod = accountRow->Add<TEdit>();
    jogcimkod->SetMaxLength(3);
    jogcimkod->SetCharCase(ecUpperCase);
    // FormShow's lists of controls to show leave these two out, so they stay hidden in both modes.
    // The box must still exist, because loading, saving and okClick go through it in payer mode.
    LabelJogcim->Hide();
    jogcimkod->Hide();

    // The amount row; in beneficiary mode the bank name takes its place.
    TPanel *amountRow = editor->Add<TPanel>();
    amountRow->SetLayout(lkHorizontal);
    LabelOsszeg = amountRow->Add<TLabel>("Megbízás összege:"_a);
    osszegsz = amountRow->Add<TMemo>();
    osszegsz->SetMaxLength(AmountWidth);
    osszegsz->SetAlignment(taRightJustify);
    osszegsz->SetWordWrap(false);
    LabelBank = amountRow->Add<TLabel>("Kedvezményezett bankjának neve, címe:"_a);
    kedvbanknev = amountRow->Add<TEdit>();
    kedvbanknev->SetMaxLength(140);

    TPanel *messageRow = editor->Add<TPanel>();
    messageRow->SetLayout(lkHorizontal);
    LabelKozlendo = messageRow->Add<TLabel>("A kedvezményezettel közlendő:"_a);
    kozlendo = messageRow->Add<TEdit>();
    kozlendo->SetMaxLength(140);

    TPanel *buttons = editor->Add<TPanel>();
    buttons->SetLayout(lkHorizontal);
    ok = buttons->Add<TButton>("Elfogad");
    mentes = buttons->Add<TButton>("Mentés"_a);
    torles = buttons->Add<TButton>("Törlés"_a);
    uj = buttons->Add<TButton>("Új"_a);
    buttons->AddStretch();
    // Least widths that show a typical value; the one-line memos stay one line high.
    nev->SetWidth(420);
    szamlaszam->SetWidth(240);
    kedvbanknev->SetWidth(360);
    kozlendo->SetWidth(420);
    osszegsz->SetBounds(0, 0, 170, 26);
    faxszam->SetBounds(0, 0, 110, 26);

    auto bind = [this](void (TForm5::*handler)(TObject *)) { return MethodEvent(this, handler); };
    OnShow = bind(&TForm5::FormShow);
    ok->OnClick = bind(&TForm5::okClick);
    mentes->OnClick = bind(&TForm5::mentesClick);
    torles->OnClick = bind(&TForm5::torlesClick);
    uj->OnClick = bind(&TForm5::ujClick);
    DBGrid1->OnDblClick = bind(&TForm5::DBGrid1DblClick);
    // This event passes the clicked column instead of a sender, so it cannot go through bind.
    DBGrid1->OnTitleClick = [this](TColumn *column) { DBGrid1TitleClick(column); };
    BindAmountRules();
}

// The payer's amount goes into the order's amount box: it is typed and pasted by that box's rules.
void TForm5::BindAmountRules() {
    // The text as it stood before the key went down, shared by the three handlers below. They
    // outlive this function, so the string is held by shared pointers and not as a local.
    auto before = std::make_shared<AnsiString>();
    osszegsz->OnKeyDown = [this, before](TObject *, Word &, TShiftState) {
        *before = AmountFieldText(osszegsz->Text());
    };
    osszegsz->OnKeyPress = [before](TObject *, char &key) {
        // The comma is turned into a point before the test, because AmountKeyAccepted refuses a
        // comma.
        if (key == ',')
            key = '.';
        // A zero key drops the character before it reaches the box.
        if (!AmountKeyAccepted(*before, key))
            key = 0;
    };
    // Undoes what the key test could not foresee. With "12.34" in the box a 5 is let through, the
    // box becomes "12.345", AmountAfterKey answers "12.34", and the earlier text is put back.
    osszegsz->OnKeyUp = [this, before](TObject *, Word &, TShiftState) {
        AnsiString after = AmountFieldText(osszegsz->Text());
        if (AmountAfterKey(*before, after) != after)
            osszegsz->SetText(*before);
    };
    AttachAmountPaste(osszegsz, {ForeignAmountWidth, ForeignAmountDigits}, ForeignAmountRefused());
}

// Chooses the tables first, then fits grid and boxes to the mode, and clears the editor last, so
// that no text of the other mode survives the switch.
void TForm5::FormShow(TObject *) {
    const bool payers = PayerMode();
    SetCaption(payers ? "Megbízó"_a : "Kedvezményezett"_a);
    FTable = payers ? Form4->Payers : Form4->Beneficiaries;
    FSortTable = payers ? Form4->Table2 : Form4->Table3;
    DataSource1->SetDataSet(FTable);
    DBGrid1->SelectedRows().Clear(); // each showing starts with no row selected
    // The two "Devizanem" columns are the first and the last; each belongs to one mode.
    const Integer count = DBGrid1->Columns().Count();
    // "nev" and "szamlaszam" match neither test below, so their visibility is left as it is: both
    // modes show them.
    for (Integer i = 0; i < count; ++i) {
        TColumn *column = DBGrid1->Columns()[i];
        AnsiString field = column->FieldName();
        bool payerColumn = field == "osszegsz" || field == "igazolas" || field == "faxszam" ||
                           (field == "devizanem" && i < count - 1);
        bool beneficiaryColumn = field == "kedvbanknev" || field == "swiftkod" || field == "kozlendo" ||
                                 (field == "devizanem" && i == count - 1);
        if (payerColumn || beneficiaryColumn)
            column->SetVisible(payers ? payerColumn : beneficiaryColumn);
    }
    Label3->SetCaption(payers ? "Megbízás devizaneme:"_a : "Utalás devizaneme:"_a);
    for (TControl *control :
         std::initializer_list<TControl *>{LabelFax, LabelOsszeg, LabelHU, osszegsz, igazolas, faxszam})
        control->SetVisible(payers);
    for (TControl *control : std::initializer_list<TControl *>{LabelSwift, swiftkod, LabelBank, kedvbanknev,
                                                               LabelKozlendo, kozlendo})
        control->SetVisible(!payers);
    szamlaszam->SetEditMask(payers ? AnsiString(PayerAccountMask) : BeneficiaryAccountMask);
    // Each limit equals the full length of its mask: 29 with the dashes for payers, 31 free
    // characters for beneficiaries.
    szamlaszam->SetMaxLength(payers ? 29 : 31);
    ujClick(this);
}

// Empties the boxes of both modes, hidden ones included, so that nothing unseen is carried into a
// later save or okClick.
void TForm5::ujClick(TObject *) {
    nev->SetText("");
    szamlaszam->SetText("");
    devizanem->SetText("");
    jogcimkod->SetText("");
    osszegsz->SetText("");
    igazolas->SetChecked(false);
    faxszam->SetText("");
    kedvbanknev->SetText("");
    swiftkod->SetText("");
    kozlendo->SetText("");
    // From here on the editor belongs to no row, so a later save cannot take an earlier row for
    // its source.
    FLoadedRow.clear();
    // The focus can only go to a control that is shown and enabled, and this method also runs
    // while the form is being shown.
    if (Visible() && nev->Enabled())
        nev->SetFocus();
}

void TForm5::DBGrid1DblClick(TObject *) {
    if (!FTable)
        return;
    // An empty table has no current row, so the bookmark stays empty and LoadedRow() reports none.
    FLoadedRow = FTable->IsEmpty() ? TBookmark() : FTable->GetBookmark();
    nev->SetText(Text(FTable, "nev"));
    szamlaszam->SetText(Text(FTable, "szamlaszam"));
    devizanem->SetText(Text(FTable, "devizanem"));
    if (PayerMode()) {
        jogcimkod->SetText(Text(FTable, "jogcimkod"));
        osszegsz->SetText(Text(FTable, "osszegsz"));
        // The flag is stored as text: "1" is ticked, and anything else, an empty field included,
        // counts as unticked.
        bool certificate = Text(FTable, "igazolas") == "1";
        igazolas->SetChecked(certificate);
        // The fax number counts only together with the certificate. A row with igazolas "0" and a
        // fax number loads with an empty fax box, and saving it then clears the stored number.
        faxszam->SetText(certificate ? Text(FTable, "faxszam") : AnsiString());
    } else {
        kedvbanknev->SetText(Text(FTable, "kedvbanknev"));
        swiftkod->SetText(Text(FTable, "swiftkod"));
        kozlendo->SetText(Text(FTable, "kozlendo"));
    }
}

void TForm5::mentesClick(TObject *) {
    if (!FTable)
        return;
    bool change = false;
    // The question also settles through `change` whether a row is altered or added; a false answer
    // leaves both table and editor as they were.
    if (!AskSaveTarget(*DBGrid1, "Módosítja az aktuálisan kijelölt sort?"_a, FLoadedRow, change))
        return;
    // The write runs inside Form3's wrapper, and a false result skips the clearing at the end.
    if (!Form3->SaveOrReportUnwritableFolder([this, change] {
            // The inner function only fills fields; finding or adding the row is left to
            // WriteEditorRow, which gets the choice and the remembered bookmark.
            WriteEditorRow(*FTable, change, FLoadedRow, [this] {
                SetText(FTable, "nev", nev->Text());
                SetText(FTable, "szamlaszam", szamlaszam->Text());
                SetText(FTable, "devizanem", devizanem->Text());
                // Only the fields of the current mode are written, since the two list tables do
                // not share them.
                if (PayerMode()) {
                    SetText(FTable, "jogcimkod", jogcimkod->Text());
                    SetText(FTable, "osszegsz", osszegsz->Text());
                    SetText(FTable, "igazolas", igazolas->Checked() ? "1" : "0");
                    SetText(FTable, "faxszam", igazolas->Checked() ? faxszam->Text() : AnsiString());
                } else {
                    SetText(FTable, "kedvbanknev", kedvbanknev->Text());
                    SetText(FTable, "swiftkod", swiftkod->Text());
                    SetText(FTable, "kozlendo", kozlendo->Text());
                }
            });
        }))
        return; // the editor keeps what was typed
    // Closing and reopening gives up the cursor position, so Last() sets it anew. A changed row
    // skips this and the table stays open.
    if (!change) {
        FTable->Close();
        FTable->Open();
        FTable->Last();
    }
    ujClick(this);
}

void TForm5::torlesClick(TObject *) {
    // Without a marked row nothing is deleted, even if the cursor stands on one.
    if (!FTable || DBGrid1->SelectedRows().Count() == 0 || FTable->IsEmpty())
        return;
    // The bookmarks are gathered before the first deletion, while the grid's selection is still
    // whole. The editor is cleared afterwards because FLoadedRow may name a row that is now gone.
    DeleteRows(*FTable, SelectedBookmarks(*DBGrid1));
    ujClick(this);
}

// lastColumn and lastCaption live in the form and FormShow does not reset them, so they carry over
// from one click or showing to the next.
void TForm5::DBGrid1TitleClick(TColumn *column) {
    if (FSortTable)
        Form3->sortByTitle(FSortTable, column, DBGrid1, lastColumn, lastCaption);
}

// Takes the boxes as they stand, whether or not they were saved to the list.
void TForm5::okClick(TObject *) {
    if (PayerMode()) {
        Form4->megbizonev->SetText(nev->Text());
        Form4->megbizoszamlaszam->SetText(szamlaszam->Text());
        Form4->SetAmountFigures(osszegsz->Text());
        Form4->mdevizanem->SetText(devizanem->Text());
        Form4->mjogcimkod->SetText(jogcimkod->Text());
        // Ticking runs the order window's own handler, which enables or empties its fax box.
        Form4->igazolas->SetChecked(igazolas->Checked());
        // Must come after the tick: the handler it runs can empty the fax box, and a number set
        // earlier would be lost.
        Form4->faxszam->SetText(igazolas->Checked() ? faxszam->Text() : AnsiString());
    } else {
        Form4->kedvnev->SetText(nev->Text());
        Form4->kedvszamlaszam->SetText(szamlaszam->Text());
        Form4->kedvbanknev->SetText(kedvbanknev->Text());
        Form4->swiftkod->SetText(swiftkod->Text());
        Form4->kozlendo->SetText(kozlendo->Text());
        // The one currency box serves both sides: it goes to mdevizanem for a payer and to
        // udevizanem for a beneficiary.
        Form4->udevizanem->SetText(devizanem->Text());
    }
    Close();
}
