// The KT-01 window's lifecycle and its records: showing (opening or creating the four databases,
// filling the list boxes, restoring the filter), closing, clearing the editor, loading a row into
// the editor, the save and delete that write nothing, and the total behind its disabled button.
#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Editorrows.h"
#include "Formatsettings.h"
#include "Kt01data.h"
#include "Numtext.h"
#include "Storeddates.h"
#include "Unit3.h"
#include "Unit7.h"
#include "Vcl.h"

namespace {

AnsiString Text(TDataSet *table, const AnsiString &field) {
    return table->FieldByName(field)->AsString();
}

AnsiString Item(const char *prefix, Integer n) {
    return AnsiString(prefix) + IntToStr(n + 1);
}

} // namespace

void TForm7::FormShow(TObject *) {
    SetWindowState(wsMaximized);
    FormatSettings.ShortDateFormat = "yyyy.MM.dd.";
    FormatSettings.DateSeparator = '.';
    // No row is loaded while the tables open and the filter is restored: the Új step below clears
    // the editor anyway, and a damaged row must not stop the window from showing.
    loadOnScroll = false;
    TFlagScope showing(FShowing, true);
    FComponents->OpenAll();
    RefillList(szervnev, Organisations, "szervnev");
    RefillList(szervmegnev, SocialOrganisations, "szervmegnev");
    RefillList(eloado, Officers, "eloado");
    datum->SetDate(Date());
    kelt->SetDate(Date());
    for (TDateTimePicker *picker : hatarido)
        picker->SetDate(Date());
    Form3->loadFilter(2, nyomtatott, mdatum, mfrom, mto);
    ApplyFilterFromBoxes();
    ujClick(this);
}

void TForm7::FormClose(TObject *, TCloseAction &) {
    Form3->closeWarning();
    FComponents->CloseAll();
    Form3->StoreSettingsOnClose([this] {
        Form3->saveFilter(2, nyomtatott->Checked(), mdatum->Checked(), mfrom->Date(), mto->Date());
    });
}

void TForm7::ReopenNotifications() {
    {
        TFlagScope noLoading(loadOnScroll, false);
        Notifications->Close();
        Notifications->Open();
    }
    loadOnScroll = true; // the reopened grid loads the rows it moves to
}

void TForm7::ujClick(TObject *) {
    Form3->closeWarning();
    bsorszam->SetText("");
    osszesoldal->SetText("01");
    oldalszam->SetText("01");
    szervnev->SetText("");
    szervszamlaszam->SetText("");
    kvszam->SetText("");
    szerzodesszam->SetText("");
    Officers->First();
    eloado->SetText(Text(Officers, "eloado"));
    telefon->SetText(Text(Officers, "telefon"));
    targy->SetText("");
    osszege->SetText("");
    szervjel->SetChecked(false);
    szervmegnev->SetText("");
    hely->SetText(Form3->defaultCity);
    for (auto *family : {&alszam, &AHT, &ZUB, &osszeg})
        for (TMaskEdit *box : *family)
            box->SetText("");
    osszegossz->SetText("");
    for (Integer n = 0; n < 10; ++n) {
        targyevi[n]->SetChecked(false);
        maradvany[n]->SetChecked(false);
    }
    datum->SetDate(Date());
    kelt->SetDate(Date());
    for (TDateTimePicker *picker : hatarido)
        picker->SetDate(Date());
    FLoadedRow.clear();
    ReopenNotifications();
}

void TForm7::Table1AfterScroll(TObject *sender) {
    if (loadOnScroll && !FShowing)
        DBGrid1ColEnter(sender);
}

void TForm7::DBGrid1ColEnter(TObject *) {
    if (Notifications->IsEmpty())
        return;
    // Every date is converted before any control changes: a row whose date does not convert raises
    // the conversion error and leaves the editor showing the previous document whole.
    // An empty stored date shows as an empty date box.
    const TStoredDate datumDate = ReadStoredDate(Text(Notifications, "datum"));
    const TStoredDate keltDate = ReadStoredDate(Text(Notifications, "kelt"));
    std::array<TStoredDate, 10> deadlines{};
    for (Integer n = 0; n < 10; ++n)
        deadlines[n] = ReadStoredDate(Text(Notifications, Item("hatarido", n)));

    FLoadedRow = Notifications->GetBookmark();
    bsorszam->SetText(Text(Notifications, "bsorszam"));
    osszesoldal->SetText(Text(Notifications, "osszesoldal"));
    oldalszam->SetText(Text(Notifications, "oldalszam"));
    szervnev->SetText(Text(Notifications, "szervnev"));
    szervszamlaszam->SetText(Text(Notifications, "szervszamlaszam"));
    kvszam->SetText(Text(Notifications, "kvszam"));
    szerzodesszam->SetText(Text(Notifications, "szerzodesszam"));
    eloado->SetText(Text(Notifications, "eloado"));
    telefon->SetText(Text(Notifications, "telefon"));
    targy->SetText(Text(Notifications, "targy"));
    osszege->SetText(Text(Notifications, "osszege"));
    bool social = Text(Notifications, "szervjel") == "T";
    szervjel->SetChecked(social);
    szervmegnev->SetText(social ? Text(Notifications, "szervmegnev") : AnsiString());
    SetSocialOrganisationEnabled(social);
    hely->SetText(Text(Notifications, "hely"));
    for (Integer n = 0; n < 10; ++n)
        alszam[n]->SetText(Text(Notifications, Item("alszam", n)));
    for (Integer n = 0; n < 10; ++n)
        AHT[n]->SetText(Text(Notifications, Item("AHT", n)));
    for (Integer n = 0; n < 10; ++n)
        ZUB[n]->SetText(Text(Notifications, Item("ZUB", n)));
    for (Integer n = 0; n < 10; ++n)
        osszeg[n]->SetText(Text(Notifications, Item("osszeg", n)));
    osszegossz->SetText(Text(Notifications, "osszegossz"));
    for (Integer n = 0; n < 10; ++n)
        targyevi[n]->SetChecked(Text(Notifications, Item("targyevi", n)) == "X");
    for (Integer n = 0; n < 10; ++n)
        maradvany[n]->SetChecked(Text(Notifications, Item("maradvany", n)) == "M");
    ShowStoredDate(*datum, datumDate);
    ShowStoredDate(*kelt, keltDate);
    for (Integer n = 0; n < 10; ++n)
        ShowStoredDate(*hatarido[n], deadlines[n]);
}

void TForm7::SetSocialOrganisationEnabled(bool enabled) {
    szervmegnev->SetEnabled(enabled);
    szervmegnevuj->SetEnabled(enabled);
    szervmegnevtorles->SetEnabled(enabled);
}

// The stored documents of version 1.0 are read-only: the window's hidden "Mentés" and "Törlés" write
// nothing, as in the other windows over them.
void TForm7::mentesClick(TObject *) {}

void TForm7::torlesClick(TObject *) {}

void TForm7::osszesClick(TObject *) {
    double sum = 0;
    for (TMaskEdit *box : osszeg)
        if (!StringReplace(box->Text(), " ", "", rfReplaceAll).empty())
            sum += StrToFloat(box->Text());
    AnsiString total = FloatToStr(sum);
    // Ten twelve-digit amounts can add up to thirteen digits, one more than the total box holds.
    if (static_cast<Integer>(total.size()) > 12) {
        MessageBox("Az összeg nem fér el az Összesen mezőben!"_a, "Figyelmeztetés"_a, MB_OK | MB_TASKMODAL);
        return;
    }
    osszegossz->SetText(total);
}
