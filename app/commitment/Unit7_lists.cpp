// The KT-01 window's reference lists and small field handlers: budget organisations with their
// accounts, social organisations, officers with their phones ("+" adds the typed entry, "-" deletes
// it, typing a listed name fills its companion box), the social-organisation tick box, the blank-
// removing exits, the running number, title sorting, the filter boxes, the place exit and "Kilépés".
// Each list button works only while it is enabled: in this version that is the social-organisation
// box's pair, on rows flagged as social organisations.
#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Editorrows.h"
#include "Kt01data.h"
#include "Shellfilters.h"
#include "Unit3.h"
#include "Unit7.h"
#include "Vcl.h"

namespace {

AnsiString Text(TDataSet *table, const AnsiString &field) {
    return table->FieldByName(field)->AsString();
}

// The social-organisation name as the list can hold it: what "+" stores is what "-" finds.
AnsiString SocialListName(const AnsiString &typed) {
    return typed.substr(0, OrganisationNameWidth);
}

} // namespace

void TForm7::RefillList(TComboBox *box, TDataSet *table, const AnsiString &field) {
    box->Clear();
    box->Items().Clear();
    for (table->First(); !table->Eof(); table->Next())
        box->Items().Add(table->FieldByName(field)->AsString());
}

bool TForm7::FindInList(TDataSet *table, const AnsiString &field, const AnsiString &name) {
    return table->Locate(field, Variant(name), {});
}

bool TForm7::AddListEntry(TComboBox *box, TDataSet *list, const TListValues &values,
                          const AnsiString &shown) {
    const auto &[field, name] = *values.begin();
    if (name.empty() || FindInList(list, field, name))
        return false;
    if (!Form3->SaveOrReportUnwritableFolder([&] {
            WriteEditorRow(*list, false, TBookmark(), [&] {
                for (const auto &[valueField, value] : values)
                    list->FieldByName(valueField)->SetAsString(value);
            });
        }))
        return false; // the boxes keep what was typed
    RefillList(box, list, field);
    box->SetText(shown);
    return true;
}

bool TForm7::DeleteListEntry(TComboBox *box, TDataSet *list, const AnsiString &field,
                             const AnsiString &name) {
    if (name.empty() || !FindInList(list, field, name))
        return false;
    list->Delete();
    box->SetText("");
    RefillList(box, list, field);
    return true;
}

// ---- budget organisations ----

void TForm7::szervnevChange(TObject *) {
    const AnsiString name = szervnev->Text();
    if (!name.empty() && FindInList(Organisations, "szervnev", name))
        szervszamlaszam->SetText(Text(Organisations, "szervszamlaszam"));
}

void TForm7::szervujClick(TObject *) {
    if (!szervuj->Enabled())
        return;
    const AnsiString name = TrimRight(szervnev->Text());
    AddListEntry(szervnev, Organisations, {{"szervnev", name}, {"szervszamlaszam", szervszamlaszam->Text()}},
                 name);
}

void TForm7::szervtorlesClick(TObject *) {
    if (szervtorles->Enabled() &&
        DeleteListEntry(szervnev, Organisations, "szervnev", TrimRight(szervnev->Text())))
        szervszamlaszam->SetText("");
}

// ---- social organisations ----

void TForm7::szervmegnevChange(TObject *) {
    const AnsiString name = SocialListName(szervmegnev->Text());
    if (!name.empty())
        FindInList(SocialOrganisations, "szervmegnev", name);
}

void TForm7::szervmegnevujClick(TObject *) {
    if (!szervmegnevuj->Enabled())
        return;
    // Taken as typed (not trimmed), but cut to the list's field before the look-up, so a long name
    // is found again and "+" never stores a duplicate of it.
    AddListEntry(szervmegnev, SocialOrganisations, {{"szervmegnev", SocialListName(szervmegnev->Text())}},
                 szervmegnev->Text());
}

void TForm7::szervmegnevtorlesClick(TObject *) {
    if (szervmegnevtorles->Enabled())
        DeleteListEntry(szervmegnev, SocialOrganisations, "szervmegnev", SocialListName(szervmegnev->Text()));
}

void TForm7::szervjelClick(TObject *) {
    if (!szervjel->Checked())
        szervmegnev->SetText("");
    SetSocialOrganisationEnabled(szervjel->Checked());
}

// ---- officers ----

void TForm7::eloadoChange(TObject *) {
    const AnsiString name = eloado->Text();
    if (!name.empty() && FindInList(Officers, "eloado", name))
        telefon->SetText(Text(Officers, "telefon"));
}

void TForm7::eloadoujClick(TObject *) {
    if (!eloadouj->Enabled())
        return;
    const AnsiString name = TrimRight(eloado->Text());
    AddListEntry(eloado, Officers, {{"eloado", name}, {"telefon", telefon->Text()}}, name);
}

void TForm7::eloadotorlesClick(TObject *) {
    if (eloadotorles->Enabled() && DeleteListEntry(eloado, Officers, "eloado", TrimRight(eloado->Text())))
        telefon->SetText("");
}

// ---- number exits, running number, place ----

void TForm7::StripBlanks(TMaskEdit *box) {
    box->SetText(StringReplace(box->Text(), " ", "", rfReplaceAll));
}

void TForm7::osszegExit(Integer item) {
    StripBlanks(osszeg.at(static_cast<std::size_t>(item - 1)));
}

void TForm7::osszegosszExit(TObject *) {
    StripBlanks(osszegossz);
}

void TForm7::osszegeExit(TObject *) {
    StripBlanks(osszege);
}

void TForm7::bsorszamExit(TObject *) {
    StripBlanks(bsorszam);
}

void TForm7::ujsorszamClick(TObject *) {
    bsorszam->SetText(Form3->nextSerial(2));
}

void TForm7::helyExit(TObject *) {
    Form3->saveDefaultCity(hely->Text());
}

// ---- sorting, filter, leaving ----

void TForm7::DBGrid1TitleClick(TColumn *column) {
    Form3->sortByTitle(Table1, column, DBGrid1, lastColumn, lastCaption);
}

void TForm7::ApplyFilterFromBoxes() {
    // The Új step that follows clears the editor: no row is loaded while the filter changes, so a
    // damaged first row cannot stop the filter from being applied.
    TFlagScope noLoading(loadOnScroll, false);
    Form3->applyFilter(Notifications, nyomtatott->Checked(), mdatum->Checked(), StoredDateText(mfrom->Date()),
                       StoredDateText(mto->Date()));
}

void TForm7::nyomtatottClick(TObject *sender) {
    ApplyFilterFromBoxes();
    ujClick(sender);
}

void TForm7::mdatumClick(TObject *sender) {
    ApplyFilterFromBoxes();
    ujClick(sender);
}

void TForm7::mfromChange(TObject *sender) {
    if (mdatum->Checked())
        mdatumClick(sender);
}

void TForm7::Kilps1Click(TObject *) {
    Close();
}
