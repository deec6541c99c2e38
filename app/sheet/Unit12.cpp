// TForm12: the sheet window on data of version 1.0, and the version-1.0 order's (disabled) "+".
#include "Unit12.h"

#include "Unit11.h"

TSheetPolicy TForm12::OldDataPolicy() {
    TSheetPolicy policy;
    policy.OldData = true;
    policy.CheckKind = 7;
    policy.DatabaseName = "DBPf1kieg";
    policy.File = "Pf1Kieg.mrv";
    policy.Table = "Pf1kieg";
    return policy;
}

TForm12::TForm12() : TSheetForm(OldDataPolicy()) {
    Name = "Form12";
    Database1 = SheetDatabase;
    if (Form11)
        Form11->OnAttachSheet = [](TPf1Form &order) {
            if (Form12)
                Form12->AttachToOrder(order);
        };
}
