// TForm9: the KT-03 window's controls and layout, the order in which a row is loaded and the
// cleared editor.
#include "Unit9.h"

#include "Cp1250.h"
#include "Dataset.h"
#include "Ktmodificationdata.h"
#include "Numtext.h"
#include "Unit3.h"
#include "Vcl.h"

namespace {

// Sets up the KT-03 window on top of TKtModificationForm, which receives the tables, the caption
// and the check kind as a policy. The constructor lays out the grid, creates the controls and then
// ties them to the fields of the stored row. LoadOrder names those same fields in the sequence for
// loading, and FillLists and ClearEditor supply the organisation names and the default place.
// Controls have to exist before they are bound or given handlers, because their pointers are null
// until BuildEditor has run.
TKtPolicy Kt03Policy() {
    TKtPolicy policy;
    policy.Caption = "Kötelezettségvállalás hivatkozás módosítása";
    policy.FormSlot = 4;
    policy.CheckKind = 4;
    policy.Tables = {{"DBKKotHivModositas", "KT03.mrv", "kothivmodositas", AddKT03FieldDefs},
                     {"DBKT03Szerv", "KT03Szerv.mrv", "DBKT03Szerv", AddOrganisationFieldDefs}};
    policy.ClearBeforeReopen = true;
    return policy;
}

} // namespace

// BindFields hands over the pointers that BuildEditor creates, so these two calls cannot change
// places.
TForm9::TForm9() : TKtModificationForm(Kt03Policy()) {
    Name = "Form9";
    CreateGrid();
    AddGridColumn("bsorszam", "Sorszám"_a, 65, true);
    AddGridColumn("szervnev", "Ktg.vetési szerv"_a, 150, false);
    AddGridColumn("szervszamlaszam", "Ktg.vetési szerv szlaszám"_a, 158, false);
    AddGridColumn("hivatkozasiszam", "Hivatkozás"_a, 79, true);
    AddGridColumn("ev", "Év"_a, 0, true);
    AddGridColumn("megjegyzes", "Megjegyzés"_a, 0, false);
    AddGridColumn("hely", "Hely", 0, false);
    AddGridColumn("datum", "Dátum"_a, 0, false);
    BuildEditor();
    BindFields();
    FinishBuild();
    auto amount = [this](TObject *sender) { amountExit(sender); };
    // Index 0 of the item arrays stays null, so each loop over them starts at 1.
    for (int n = 1; n <= 10; ++n)
        osszeg[n]->OnExit = amount;
    megjegyzes->SetEnabled(false);
    // Disabling the panel blocks all the item controls on it at once, so they need no calls of
    // their own.
    Panel2->SetEnabled(false);
}

void TForm9::BuildEditor() {
    // The stored serial holds 8 characters; new numbers have 7. A left-aligned mask of 8 shows both
    // whole, and a 7-digit number still stands in the first seven places.
    TPanel *head = BuildHead("KT-03", "99999999;1;_", 8);
    BuildOrganisation(head, 26);
    BuildReference(head, "Kötelezettségvállalás hivatkozási száma"_a);
    head->Add<TLabel>("Megjegyzés (max 96 karakter):"_a);
    // The limit of 96 is also the number of characters the printed page has room for.
    megjegyzes = EditBox(head, 96);

    TGroupBox *items = GroupBox1->Add<TGroupBox>("A kötelezettségvállalásra vonatkozó részletezés"_a);
    items->SetLayout(lkVertical);
    Panel2 = items->Add<TPanel>();
    // The grid is filled in order of creation, seven controls a row: one row of titles, then a
    // number and six fields for each item. Adding or dropping a control shifts everything after
    // it.
    Panel2->SetLayout(lkGrid, 7);
    // Each title stands over its own column.
    for (const char *title : {"Ssz.", "ZUB", "ÁHT(T) azon.", "(+/-) Módosítás", "Alszám", "Zárás", "Nyitás"})
        Panel2->Add<TLabel>(Utf8ToAnsi(title));
    for (int n = 1; n <= 10; ++n) {
        Panel2->Add<TLabel>(IntToStr(n));
        ZUB[n] = MaskBox(Panel2, "!999;1;_", 3);
        AHT[n] = MaskBox(Panel2, "!999999;1;_", 6);
        // The first place accepts a sign and the other eleven digits, as the amount is a change
        // that may be negative.
        osszeg[n] = MaskBox(Panel2, "!#99999999999;1;_", 12);
        alszam[n] = MaskBox(Panel2, "!99;1;_", 2);
        zaras[n] = Panel2->Add<TCheckBox>(" ");
        nyitas[n] = Panel2->Add<TCheckBox>(" ");
    }

    BuildPlaceAndSide("Dátum:"_a);
}

void TForm9::BindFields() {
    BindText("bsorszam", bsorszam);
    BindText("szervnev", szervnev);
    BindText("szervszamlaszam", szervszamlaszam);
    BindText("hivatkozasiszam", hivatkozasiszam);
    BindText("ev", ev);
    BindText("megjegyzes", megjegyzes);
    BindText("hely", hely);
    BindDate("datum", datum);
    for (int n = 1; n <= 10; ++n) {
        BindText(Numbered("alszam", n), alszam[n]);
        BindText(Numbered("AHT", n), AHT[n]);
        BindText(Numbered("ZUB", n), ZUB[n]);
        BindText(Numbered("osszeg", n), osszeg[n]);
        // The closing and opening boxes stand for the mark "X" in the field instead of carrying
        // text.
        BindMark(Numbered("zaras", n), zaras[n], "X");
        BindMark(Numbered("nyitas", n), nyitas[n], "X");
    }
}

// The list is built on the first call and shared afterwards, so the returned reference stays
// valid. It holds 7 + 6 * 10 + 1 = 68 names, the same set that BindFields binds; the items go
// family by family, alszam1 to alszam10 before AHT1, and datum comes last.
const std::vector<AnsiString> &TForm9::LoadOrder() const {
    static const std::vector<AnsiString> order = [] {
        std::vector<AnsiString> fields{"bsorszam",   "szervnev", "szervszamlaszam", "hivatkozasiszam", "ev",
                                       "megjegyzes", "hely"};
        for (const char *name : {"alszam", "AHT", "ZUB", "osszeg", "zaras", "nyitas"})
            for (int n = 1; n <= 10; ++n)
                fields.push_back(Numbered(name, n));
        fields.push_back("datum");
        return fields;
    }();
    return order;
}

void TForm9::FillLists() {
    FillCombo(szervnev, Organisations, "szervnev");
}

void TForm9::ClearEditor() {
    // Read at each call, so a changed default city shows the next time the editor is cleared.
    hely->SetText(Form3->defaultCity);
}
