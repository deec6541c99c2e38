// TForm1, the HUF transfer-order window on current data ("Pf1_V2.mrv", templates in
// "pf1sablon_V2.mrv", payers and beneficiaries): the shared transfer-order window with its
// current-data policy. The program-wide object is Form1.
#pragma once

#include "Pf1form.h"

class TForm1 : public TPf1Form {
public:
    TForm1();

    // The window's database components under their design names.
    TMRVDatabase *DBMegbizas_V2 = nullptr;
    TMRVDatabase *DBSablon_V2 = nullptr;
    TMRVDatabase *DBMegbizo = nullptr;
    TMRVDatabase *DBJogosult = nullptr;

    static TPf1Policy CurrentPolicy();
};
