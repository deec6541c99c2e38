// TForm8, the read-only window over the KT-02 documents of version 1.0 ("Kiadási
// kötelezettségvállalás bejelentés módosítása", "KT02.mrv") with its budget-organisation and
// social-organisation lists, printed on the landscape KT-02 page. The program-wide object is Form8.
#pragma once

#include "Ktmodificationform.h"

class TForm8 : public TKtModificationForm {
public:
    TForm8();

    TMRVDatabase *Database3 = nullptr;
    TMRVTable *Table3 = nullptr;             // the social organisations
    TDataSet *SocialOrganisations = nullptr; // Table3 as a dataset

    // ---- head controls besides the shared ones ----
    TMaskEdit *osszesoldal = nullptr, *oldalszam = nullptr;
    TEdit *kvszam = nullptr, *targy = nullptr;
    TMaskEdit *eosszeg = nullptr, *mosszeg = nullptr;
    TCheckBox *szervjel = nullptr;
    TComboBox *szervmegnev = nullptr;
    TButton *szervmegnevuj = nullptr, *szervmegnevtorles = nullptr;

    // ---- item rows 1 .. 6 (index 0 unused) ----
    TPanel *Panel2 = nullptr;
    TMaskEdit *alszam[7]{}, *AHT[7]{}, *ZUB[7]{};
    TDateTimePicker *ehatarido[7]{}, *mhatarido[7]{};
    TMaskEdit *eosszegN[7]{}, *mosszegN[7]{}; // eosszeg1 .. eosszeg6, mosszeg1 .. mosszeg6
    TCheckBox *etargyevi[7]{}, *emaradvany[7]{}, *mtargyevi[7]{}, *mmaradvany[7]{};
    TButton *eosszes = nullptr, *mosszes = nullptr;
    TMaskEdit *eosszegossz = nullptr, *mosszegossz = nullptr;

    // ---- KT-02 handlers ----
    // The after-scroll handler of Table1 under its KT-02 name.
    void l(TObject *sender) { Table1AfterScroll(sender); }
    void szervjelClick(TObject *sender);
    void szervmegnevChange(TObject *sender);
    void szervmegnevujClick(TObject *sender);
    void szervmegnevtorlesClick(TObject *sender);
    // The totals: the amounts without their blanks added up; a total longer than its field is refused.
    void eosszesClick(TObject *sender);
    void mosszesClick(TObject *sender);

    TCellGridLayout PageLayout() const override;

protected:
    void FillLists() override;
    void ClearEditor() override;
    const std::vector<AnsiString> &LoadOrder() const override;
    void DrawTextLayer(TCellGridPrinter &printer) override;
    void DrawContent(TCellGridPrinter &printer, bool storedRow) override;
    void DrawFrames(TCellGridPrinter &printer) override;
    void AfterLoad(const std::map<AnsiString, AnsiString> &row) override;

private:
    void BuildEditor();
    void BuildItems(TWinControl *parent);
    void BindFields();
};
