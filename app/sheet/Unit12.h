// TForm12, the read-only window over the supplementary sheets of version 1.0 ("Pf1Kieg.mrv"): the
// shared sheet window with the version-1.0 policy (ZUB codes, program identifier, check kind 7, the
// old-form warning before printing, the old-data footer, every entry control disabled, no
// organisation list). The program-wide object is Form12.
#pragma once

#include "Sheetform.h"

class TForm12 : public TSheetForm {
public:
    TForm12();

    TMRVDatabase *Database1 = nullptr;

    static TSheetPolicy OldDataPolicy();
};
