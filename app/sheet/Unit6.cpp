// TForm6: the sheet window on current data, and the transfer order's "+" that opens it.
#include "Unit6.h"

#include "Unit1.h"

TSheetPolicy TForm6::CurrentPolicy() {
    TSheetPolicy policy;
    policy.OldData = false;
    policy.CheckKind = 1;
    policy.DatabaseName = "DBPf1kieg_V2";
    policy.File = "Pf1Kieg_V2.mrv";
    policy.Table = "Pf1kieg_V2";
    return policy;
}

TForm6::TForm6() : TSheetForm(CurrentPolicy()) {
    Name = "Form6";
    Database1_V2 = SheetDatabase;
    // Start-up creates the order window first; its "+" reaches this window through Form6, which is
    // null again once this window is gone.
    if (Form1)
        Form1->OnAttachSheet = [](TPf1Form &order) {
            if (Form6)
                Form6->AttachToOrder(order);
        };
}
