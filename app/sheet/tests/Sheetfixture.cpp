// The sheet-test harness: the window-test harness with a portrait printer, and the sheet helpers.
#include "Sheetfixture.h"

#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Dbgrids.h"
#include "Printers.h"
#include "Sheetform.h"

// Prepares a sheet test and its data: FillSheet only types into the editor, so a test must still
// call mentesClick to store the sheet, and SelectRow then finds stored rows by a field's value.
void SheetTest::SetUp() {
    // An earlier test may have left the program-wide printer in landscape.
    Printer()->SetOrientation(poPortrait);
    TransferTest::SetUp();
}

void SheetTest::FillSheet(TSheetForm &form, const AnsiString &number, const AnsiString &total) {
    form.bsorszam->SetText(number);
    form.kbszam->SetText("000001");
    form.szervnev->SetText("Teszt Hivatal");
    form.szervszamlaszam->SetText("11111111-22222222-33333333");
    form.hivatkozasiszam->SetText("12345");
    form.ev->SetText("14");
    form.megjegyzes->SetText("megjegyzés-szöveg"_a);
    form.uCode[0]->SetText("AB      ");
    form.uAHT[0]->SetText("123456");
    // The same total fills the first item and the sum on both sides, so 1234 adds up while the
    // other items are empty.
    form.uosszeg[0]->SetText(total);
    form.ualszam[0]->SetText("001");
    form.uzaro[3]->SetChecked(true);
    form.jCode[0]->SetText("CD");
    form.josszeg[0]->SetText(total);
    form.uosszegossz->SetText(total);
    form.josszegossz->SetText(total);
    form.hely->SetText("Budapest");
    form.datum->SetDate(EncodeDate(2014, 3, 5));
}

void SheetTest::SelectRow(TSheetForm &form, const AnsiString &field, const AnsiString &value) {
    // When no row matches, ASSERT_TRUE leaves only this helper; the calling test runs on.
    ASSERT_TRUE(form.Sheets->Locate(field, Variant(value), {})) << value;
    // Earlier selections stay, so calls for 00000001 and 00000003 leave both rows selected.
    form.DBGrid1->SelectedRows().SetCurrentRowSelected(true);
}
