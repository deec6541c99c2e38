// TForm9, the read-only window over the KT-03 documents of version 1.0 ("Kötelezettségvállalás
// hivatkozás módosítása", "KT03.mrv") with its budget-organisation list, printed on the portrait
// KT-03 page. The program-wide object is Form9.
#pragma once

#include "Ktmodificationform.h"

class TForm9 : public TKtModificationForm {
public:
    TForm9();

    TEdit *megjegyzes = nullptr;

    // ---- item rows 1 .. 10 (index 0 unused) ----
    TPanel *Panel2 = nullptr;
    TMaskEdit *ZUB[11]{}, *AHT[11]{}, *osszeg[11]{}, *alszam[11]{};
    TCheckBox *zaras[11]{}, *nyitas[11]{};

    TCellGridLayout PageLayout() const override;

protected:
    void FillLists() override;
    void ClearEditor() override;
    const std::vector<AnsiString> &LoadOrder() const override;
    void DrawTextLayer(TCellGridPrinter &printer) override;
    void DrawContent(TCellGridPrinter &printer, bool storedRow) override;
    void DrawFrames(TCellGridPrinter &printer) override;

private:
    void BuildEditor();
    void BindFields();
};
