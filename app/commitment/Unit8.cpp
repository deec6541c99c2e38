// TForm8: the KT-02 window's controls and layout, the order in which a row is loaded, the cleared
// editor, the social-organisation list and the two totals.
#include "Unit8.h"

#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Ktmodificationdata.h"
#include "Numtext.h"
#include "Unit3.h"
#include "Vcl.h"

namespace {

// The mask accepts up to twelve digits, none of them required. It is shared by the two document
// amounts, the item amounts and both totals, so widening it also means changing the box widths of
// 12 and the length test in AddUp.
const char *const AmountMask = "!999999999999;1;_";

// The policy goes to the base constructor, which runs before any member of TForm8 exists, so it is
// built by a free function that touches nothing of the form.
TKtPolicy Kt02Policy() {
    TKtPolicy policy;
    policy.Caption = "Kiadási kötelezettségvállalás bejelentés módosítása";
    policy.FormSlot = 3;
    policy.CheckKind = 3;
    // The position of an entry counts: the social organisations stand third, and the constructor
    // asks for its list components by the number 3. A table put in between would need that number
    // changed too.
    policy.Tables = {{"DBKiadasiModositas", "KT02.mrv", "kiadasimodositas", AddKT02FieldDefs},
                     {"DBKT02Szerv", "KT02Szerv.mrv", "DBKT02Szerv", AddOrganisationFieldDefs},
                     {"DBKT02TSzerv", "KT02TSzerv.mrv", "DBKT02TSzerv", AddSocialOrganisationFieldDefs}};
    policy.ClearBeforeReopen = false;
    return policy;
}

} // namespace

// The steps depend on each other. BuildEditor creates the controls, BindFields then takes their
// pointers, and the event handlers and enabled states are set last because they dereference those
// same pointers.
TForm8::TForm8() : TKtModificationForm(Kt02Policy()) {
    Name = "Form8";
    Database3 = ListDatabase(3);
    Table3 = ListComponent(3);
    SocialOrganisations = ListTable(3);
    CreateGrid();
    AddGridColumn("bsorszam", "Sorszám"_a, 65, true);
    AddGridColumn("osszesoldal", "Összes oldal"_a, 66, true);
    AddGridColumn("oldalszam", "Oldalszám"_a, 59, true);
    AddGridColumn("szervnev", "Ktg.vetési szerv"_a, 150, false);
    AddGridColumn("szervszamlaszam", "Ktg.vetési szerv szlaszám"_a, 125, false);
    AddGridColumn("kvszam", "Köt.váll.módosított száma"_a, 79, true);
    AddGridColumn("targy", "Módosított tárgy"_a, 88, false);
    AddGridColumn("hivatkozasiszam", "Hivatkozási szám"_a, 79, true);
    AddGridColumn("eosszeg", "Eredeti összeg"_a, 79, true);
    AddGridColumn("mosszeg", "Módosított összeg"_a, 79, true);
    AddGridColumn("szervjel", "Szerv.jel."_a, 43, false);
    AddGridColumn("szervmegnev", "Szervezet megnevezése"_a, 126, false);
    AddGridColumn("hely", "Hely", 0, false);
    AddGridColumn("datum", "Dátum"_a, 0, false);
    BuildEditor();
    BindFields();
    FinishBuild();
    // The handlers are bound to this form instance, so the form has to outlive the controls that
    // carry them.
    auto bind = [this](void (TForm8::*handler)(TObject *)) { return MethodEvent(this, handler); };
    szervjel->OnClick = bind(&TForm8::szervjelClick);
    szervmegnev->OnChange = bind(&TForm8::szervmegnevChange);
    szervmegnevuj->OnClick = bind(&TForm8::szervmegnevujClick);
    szervmegnevtorles->OnClick = bind(&TForm8::szervmegnevtorlesClick);
    eosszes->OnClick = bind(&TForm8::eosszesClick);
    mosszes->OnClick = bind(&TForm8::mosszesClick);
    auto amount = [this](TObject *sender) { amountExit(sender); };
    for (TMaskEdit *box : {eosszeg, mosszeg, eosszegossz, mosszegossz})
        box->OnExit = amount;
    // The item arrays are used from 1 to 6 to match the numbers in the field names. Slot 0 is not
    // filled, so a loop starting at 0 would use a pointer that was not set here.
    for (int n = 1; n <= 6; ++n) {
        eosszegN[n]->OnExit = amount;
        mosszegN[n]->OnExit = amount;
    }
    // Disabling Panel2 shuts off user input to everything inside it, which covers the item boxes
    // and also the two "Összesen:" buttons. Code can still change disabled controls, and that is
    // how a loaded row ticks szervjel.
    for (TControl *control : std::initializer_list<TControl *>{osszesoldal, oldalszam, kvszam, targy, eosszeg,
                                                               mosszeg, szervjel, Panel2})
        control->SetEnabled(false);
    // Enabled only while a row with the social-organisation mark is shown.
    for (TControl *control : std::initializer_list<TControl *>{szervmegnev, szervmegnevuj, szervmegnevtorles})
        control->SetEnabled(false);
}

// Controls are added in the order in which they appear, with the inherited Build calls placed
// between the form's own boxes. Moving a line therefore moves its control in the window.
void TForm8::BuildEditor() {
    TPanel *head = BuildHead("KT-02", "!99999999;1;_", 8);
    head->Add<TLabel>("Összes oldal"_a);
    osszesoldal = MaskBox(head, "!99;1;_", 2);
    head->Add<TLabel>("Oldalszám"_a);
    oldalszam = MaskBox(head, "!99;1;_", 2);
    BuildOrganisation(head, 27);
    head->Add<TLabel>("Előzetes kötelezettségvállalás/szerződés módosított száma:"_a)
        ->SetWordWrap(true); // two lines: the boxes get the room
    kvszam = EditBox(head, 32);
    BuildReference(head, "Kötelezettségvállalás harvondai hivatkozási száma:"_a);
    head->Add<TLabel>("Kötelezettségvállalás módosított tárgya:"_a);
    targy = EditBox(head, 94);
    head->Add<TLabel>("Kötelezettségvállalás eredeti összege (Ft):"_a);
    eosszeg = MaskBox(head, AmountMask, 12);
    head->Add<TLabel>("Kötelezettségvállalás módosított összege (Ft):"_a);
    mosszeg = MaskBox(head, AmountMask, 12);
    head->Add<TLabel>("Társadalmi szerv jelölése:"_a);
    szervjel = head->Add<TCheckBox>("");
    head->Add<TLabel>("Társadalmi szervezet megnevezésének módosítása, felvétele:"_a)
        ->SetWordWrap(true); // two lines: the boxes get the room
    TPanel *socialRow = Row(head);
    szervmegnev = socialRow->Add<TComboBox>();
    szervmegnev->SetMaxLength(32);
    szervmegnev->Font().SetName("Tahoma");
    szervmegnevuj = socialRow->Add<TButton>("+");
    szervmegnevtorles = socialRow->Add<TButton>("-");
    BuildItems(GroupBox1);
    BuildPlaceAndSide("");
}

// The panel is a grid of 11 columns filled cell by cell, so each row has to add exactly 11
// controls, with empty labels as spacers. Leaving one out would shift all cells after it.
void TForm8::BuildItems(TWinControl *parent) {
    Panel2 = parent->Add<TPanel>();
    Panel2->SetLayout(lkGrid, 11);
    // The captions in the loops below are plain char pointers, so they are converted here at run
    // time where the other labels use the _a suffix.
    auto caption = [this](const char *text) { Panel2->Add<TLabel>(Utf8ToAnsi(text)); };
    for (const char *text : {"", "", "", "Eredeti kötelezettségvállalás", "", "", "",
                             "Módosított kötelezettségvállalás", "", "", ""})
        caption(text);
    // Over each side's two mark columns: "Tárgyévi előir." and "Maradvány" under "Előirányzati fedezet".
    for (const char *text : {"", "", "", "Várható teljesítés", "", "Előirányzati fedezet", "", "", "",
                             "Előirányzati fedezet", ""})
        caption(text);
    for (const char *text : {"Alszám", "ÁHT(T) azon.", "ZUB", "Határidő", "Összege Ft-ban", "Tárgyévi előir.",
                             "Maradvány", "Határidő", "Összege Ft-ban", "Tárgyévi előir.", "Maradvány"})
        caption(text);
    // Columns 1 to 3 identify the item, 4 to 7 hold the original side and 8 to 11 the modified
    // side, in the same order as the captions above.
    for (int n = 1; n <= 6; ++n) {
        alszam[n] = MaskBox(Panel2, "!99;1;_", 2);
        AHT[n] = MaskBox(Panel2, "!999999;1;_", 6);
        ZUB[n] = MaskBox(Panel2, "!999;1;_", 3);
        ehatarido[n] = Panel2->Add<TDateTimePicker>();
        eosszegN[n] = MaskBox(Panel2, AmountMask, 12);
        etargyevi[n] = Panel2->Add<TCheckBox>("");
        emaradvany[n] = Panel2->Add<TCheckBox>("");
        mhatarido[n] = Panel2->Add<TDateTimePicker>();
        mosszegN[n] = MaskBox(Panel2, AmountMask, 12);
        mtargyevi[n] = Panel2->Add<TCheckBox>("");
        mmaradvany[n] = Panel2->Add<TCheckBox>("");
    }
    // Three spacers put the button in column 4 and the total in column 5, under the original
    // amounts. After two more spacers the second pair lands in columns 8 and 9, under the modified
    // amounts.
    for (int i = 0; i < 3; ++i)
        Panel2->Add<TLabel>("");
    eosszes = Panel2->Add<TButton>("Összesen:"_a);
    eosszegossz = MaskBox(Panel2, AmountMask, 12);
    for (int i = 0; i < 2; ++i)
        Panel2->Add<TLabel>("");
    mosszes = Panel2->Add<TButton>("Összesen:"_a);
    mosszegossz = MaskBox(Panel2, AmountMask, 12);
}

void TForm8::BindFields() {
    BindText("bsorszam", bsorszam);
    BindText("osszesoldal", osszesoldal);
    BindText("oldalszam", oldalszam);
    BindText("szervnev", szervnev);
    BindText("szervszamlaszam", szervszamlaszam);
    BindText("kvszam", kvszam);
    BindText("targy", targy);
    BindText("hivatkozasiszam", hivatkozasiszam);
    BindText("ev", ev);
    BindText("eosszeg", eosszeg);
    BindText("mosszeg", mosszeg);
    // The last argument is the stored text that stands for a ticked box: "T" here, "X" and "M" for
    // the item marks.
    BindMark("szervjel", szervjel, "T");
    BindText("szervmegnev", szervmegnev);
    BindText("hely", hely);
    BindDate("datum", datum);
    for (int n = 1; n <= 6; ++n) {
        BindText(Numbered("alszam", n), alszam[n]);
        BindText(Numbered("AHT", n), AHT[n]);
        BindText(Numbered("ZUB", n), ZUB[n]);
        BindDate(Numbered("ehatarido", n), ehatarido[n]);
        // The numbered fields, such as eosszeg1, belong to the items and go to eosszegN, while the
        // plain eosszeg field above is the amount of the whole document.
        BindText(Numbered("eosszeg", n), eosszegN[n]);
        BindMark(Numbered("etargyevi", n), etargyevi[n], "X");
        BindMark(Numbered("emaradvany", n), emaradvany[n], "M");
        BindDate(Numbered("mhatarido", n), mhatarido[n]);
        BindText(Numbered("mosszeg", n), mosszegN[n]);
        BindMark(Numbered("mtargyevi", n), mtargyevi[n], "X");
        BindMark(Numbered("mmaradvany", n), mmaradvany[n], "M");
    }
    BindText("eosszegossz", eosszegossz);
    BindText("mosszegossz", mosszegossz);
}

// The list names every field bound in BindFields except szervmegnev. That one is left to
// AfterLoad, because the click handler of szervjel can empty the name box. A newly bound field
// needs an entry here as well.
const std::vector<AnsiString> &TForm8::LoadOrder() const {
    // The list is built on the first call and kept for the life of the program, so the returned
    // reference stays valid.
    static const std::vector<AnsiString> order = [] {
        std::vector<AnsiString> fields{
            "bsorszam",        "osszesoldal", "oldalszam", "szervnev", "szervszamlaszam", "kvszam", "targy",
            "hivatkozasiszam", "ev",          "eosszeg",   "mosszeg",  "szervjel",        "datum",  "hely"};
        // Fields are appended family by family, so alszam1 to alszam6 all come before AHT1.
        auto family = [&fields](const char *name) {
            for (int n = 1; n <= 6; ++n)
                fields.push_back(Numbered(name, n));
        };
        for (const char *name : {"alszam", "AHT", "ZUB", "ehatarido", "eosszeg"})
            family(name);
        fields.push_back("eosszegossz");
        for (const char *name :
             {"etargyevi", "mtargyevi", "emaradvany", "mmaradvany", "mhatarido", "mosszeg"})
            family(name);
        fields.push_back("mosszegossz");
        return fields;
    }();
    return order;
}

// The name is read from the current row of Documents, not from the map passed in, so the cursor
// must still be on the row being loaded. Without the mark the box stays empty, even if the row
// stores a name.
void TForm8::AfterLoad(const std::map<AnsiString, AnsiString> &) {
    // Ticking szervjel has enabled the name; unticking has emptied and disabled it.
    if (szervjel->Checked())
        szervmegnev->SetText(Documents->FieldByName("szervmegnev")->AsString());
}

void TForm8::FillLists() {
    FillCombo(szervnev, Organisations, "szervnev");
    FillCombo(szervmegnev, SocialOrganisations, "szervmegnev");
}

// The city is read from Form3 at each clearing, so a default changed in the meantime shows up in
// the next empty document.
void TForm8::ClearEditor() {
    osszesoldal->SetText("01");
    oldalszam->SetText("01");
    hely->SetText(Form3->defaultCity);
}

// ---- social organisations ----

void TForm8::szervjelClick(TObject *) {
    // Setting Checked from code fires this handler too, so loading a row and clicking the box lead
    // to the same state.
    bool on = szervjel->Checked();
    if (!on)
        szervmegnev->SetText("");
    for (TControl *control : std::initializer_list<TControl *>{szervmegnev, szervmegnevuj, szervmegnevtorles})
        control->SetEnabled(on);
}

// This only moves the list's cursor to an exact match. An empty box or an unknown name leaves the
// cursor where it was, and there is no companion box to fill.
void TForm8::szervmegnevChange(TObject *) {
    AnsiString text = szervmegnev->Text();
    if (!text.empty())
        SocialOrganisations->Locate("szervmegnev", Variant(text), {});
}

void TForm8::szervmegnevujClick(TObject *) {
    AddListName(szervmegnev, SocialOrganisations, "szervmegnev", 27, nullptr);
}

// Field name and length must stay the same as in szervmegnevujClick, so that both buttons treat a
// typed name alike.
void TForm8::szervmegnevtorlesClick(TObject *) {
    RemoveListName(szervmegnev, SocialOrganisations, "szervmegnev", 27);
}

// ---- totals ----

namespace {

// The sum of the amounts as general number text; the total keeps its text when an amount is not a
// number or the sum does not fit the total's 12 characters.
void AddUp(TMaskEdit *const *amounts, TMaskEdit *total) {
    long double sum = 0;
    // Empty boxes are skipped and count as zero, so six empty boxes give "0", while "1500" and
    // "250" give "1750". StrToFloat raises an exception on text that is not a number, which leaves
    // before the total is touched.
    for (int n = 1; n <= 6; ++n) {
        // Blanks inside an amount (a masked edit's padding) are no part of the number.
        AnsiString text = StringReplace(amounts[n]->Text(), " ", "", rfReplaceAll);
        if (!text.empty())
            sum += StrToFloat(text);
    }
    AnsiString result = FloatToStr(sum);
    // Six amounts of 999999999999 add up to 5999999999994, which has 13 digits and would not fit
    // the mask. The exception ends the click before SetText.
    if (result.size() > 12)
        throw Exception("Az összeg ("_a + result + ") nem fér el a 12 jegyű mezőben."_a);
    total->SetText(result);
}

} // namespace

// The array is passed from its slot 0, since AddUp itself starts at index 1. Passing the address
// of the first used element would skip item 1 and read past the last one.
void TForm8::eosszesClick(TObject *) {
    AddUp(eosszegN, eosszegossz);
}

void TForm8::mosszesClick(TObject *) {
    AddUp(mosszegN, mosszegossz);
}
