// TForm11, the read-only window over the HUF transfer orders and templates of version 1.0 ("Pf1.mrv",
// "pf1sablon.mrv"): the shared transfer-order window with the version-1.0 policy (ZUB codes, check
// kind 6, the old-form warning before printing, the old-data footer, every entry control disabled).
// The program-wide object is Form11.
#pragma once

#include "Pf1form.h"

class TForm11 : public TPf1Form {
public:
    TForm11();

    TMRVDatabase *DBMegbizas = nullptr;
    TMRVDatabase *DBSablon = nullptr;

    // The change handlers of the four code boxes: each rebuilds line 2.
    void AHT1Change(TObject *sender) { CodeChange(sender); }
    void AHT2Change(TObject *sender) { CodeChange(sender); }
    void ZUB1Change(TObject *sender) { CodeChange(sender); }
    void ZUB2Change(TObject *sender) { CodeChange(sender); }

    static TPf1Policy OldDataPolicy();
};
