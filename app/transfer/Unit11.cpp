// TForm11: the transfer-order window on data of version 1.0.
#include "Unit11.h"

TPf1Policy TForm11::OldDataPolicy() {
    TPf1Policy policy;
    policy.OldData = true;
    policy.CheckKind = 6;
    policy.OrdersDatabaseName = "DBMegbizas";
    policy.OrdersFile = "Pf1.mrv";
    policy.OrdersTable = "megbizas";
    policy.TemplatesDatabaseName = "DBSablon";
    policy.TemplatesFile = "pf1sablon.mrv";
    policy.TemplatesTable = "sablon";
    return policy;
}

// The policy comes from a static function because the base class needs it before any part of this
// object exists.
TForm11::TForm11() : TPf1Form(OldDataPolicy()) {
    Name = "Form11";
    // Second names for the databases the base constructor has set up.
    DBMegbizas = OrdersDatabase;
    DBSablon = TemplatesDatabase;
}
