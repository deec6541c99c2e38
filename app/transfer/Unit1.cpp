// TForm1: the transfer-order window on current data.
#include "Unit1.h"

// Names the databases, files and tables of the current-data window and hands them to the shared
// window's constructor, then exposes the databases that window holds under their design names,
// without creating any of its own.
TPf1Policy TForm1::CurrentPolicy() {
    TPf1Policy policy;
    policy.OldData = false;
    policy.CheckKind = 5;
    policy.OrdersDatabaseName = "DBMegbizas_V2";
    policy.OrdersFile = "Pf1_V2.mrv";
    policy.OrdersTable = "megbizas_V2";
    policy.TemplatesDatabaseName = "DBSablon_V2";
    policy.TemplatesFile = "pf1sablon_V2.mrv";
    policy.TemplatesTable = "sablon";
    return policy;
}

TForm1::TForm1() : TPf1Form(CurrentPolicy()) {
    Name = "Form1";
    DBMegbizas_V2 = OrdersDatabase;
    DBSablon_V2 = TemplatesDatabase;
    DBMegbizo = PayersDatabase;
    DBJogosult = BeneficiariesDatabase;
}
