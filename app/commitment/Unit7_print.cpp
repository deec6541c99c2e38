// The KT-01 window's print command: the run of the shell's cell-grid printer with the KT-01 page,
// from the selected stored rows or from the editor, and the document as the editor shows it.
#include "Ansistrings.h"
#include "Dataset.h"
#include "Kt01print.h"
#include "Storeddates.h"
#include "Unit7.h"
#include "Vcl.h"

TKt01Document TForm7::ScreenDocument() const {
    TKt01Document d;
    d.bsorszam = AnsiUpperCase(bsorszam->Text());
    d.osszesoldal = osszesoldal->Text();
    d.oldalszam = oldalszam->Text();
    d.szervnev = AnsiUpperCase(szervnev->Text());
    d.szervszamlaszam = szervszamlaszam->Text();
    d.kvszam = AnsiUpperCase(kvszam->Text());
    d.szerzodesszam = AnsiUpperCase(szerzodesszam->Text());
    d.kelt = PickerDateText(*kelt);
    d.eloado = AnsiUpperCase(eloado->Text());
    d.telefon = telefon->Text(); // as typed: only a stored row's phone is printed in capitals
    d.targy = AnsiUpperCase(targy->Text());
    d.osszege = osszege->Text();
    if (szervjel->Checked()) {
        d.szervjel = "T";
        d.szervmegnev = AnsiUpperCase(szervmegnev->Text());
    }
    for (Integer n = 0; n < 10; ++n) {
        d.alszam[n] = AnsiUpperCase(alszam[n]->Text());
        d.AHT[n] = AnsiUpperCase(AHT[n]->Text());
        d.ZUB[n] = AnsiUpperCase(ZUB[n]->Text());
        d.osszeg[n] = AnsiUpperCase(osszeg[n]->Text());
        if (ItemRowHasData(d.alszam[n], d.AHT[n], d.ZUB[n], d.osszeg[n]))
            d.hatarido[n] = PickerDateText(*hatarido[n]);
        d.targyevi[n] = targyevi[n]->Checked() ? "X" : "";
        d.maradvany[n] = maradvany[n]->Checked() ? "M" : "";
    }
    d.osszegossz = osszegossz->Text();
    d.hely = AnsiUpperCase(hely->Text());
    d.datum = PickerDateText(*datum);
    return d;
}

void TForm7::nyomtatClick(TObject *) {
    TCellGridPrinter::THooks hooks;
    hooks.TextLayer = DrawKt01TextLayer;
    hooks.Content = [this](TCellGridPrinter &printer, bool storedRow) {
        DrawKt01Content(printer, storedRow ? StoredDocument(*Notifications) : ScreenDocument());
    };
    if (CheckBox2->Checked())
        hooks.Frames = DrawKt01Frames;
    TCellGridPrinter printer(Kt01Layout(), hooks);

    const bool selectedRows = CheckBox1->Checked();
    bool printed = false;
    {
        // The page reads the stored row itself; the editor is loaded once, from the last printed row.
        TFlagScope noLoading(loadOnScroll, false);
        printed = printer.Run(selectedRows, CheckBox3->Checked(), DBGrid1, Notifications, *PrintDialog1);
    }
    if (printed && selectedRows && loadOnScroll)
        DBGrid1ColEnter(this);
}
