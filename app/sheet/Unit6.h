// TForm6, the supplementary-sheet window on current data ("Pf1Kieg_V2.mrv", organisations in
// "Pf1KiegSzerv.mrv"): the shared sheet window with its current-data policy. The program-wide object
// is Form6; the transfer-order window's "+" beside its sheet number shows it linked to the order.
#pragma once

#include "Sheetform.h"

class TForm6 : public TSheetForm {
public:
    TForm6();

    // The window's database components under their design names.
    TMRVDatabase *Database1_V2 = nullptr;

    static TSheetPolicy CurrentPolicy();
};
