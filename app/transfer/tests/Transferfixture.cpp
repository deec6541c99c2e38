// The window-test harness: a temporary working directory, the program's windows, a fixed today.
#include "Transferfixture.h"

#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Dbgrids.h"
#include "Pf1form.h"
#include "Unit3.h"

void TransferTest::SetUp() {
    FRun = std::make_unique<TWindowTestRun>("transfer-test");
    FDir = FRun->Dir();
    ASSERT_NE(Form3, nullptr);
    ASSERT_FALSE(Form3->ConfigurationFailed);
}

void TransferTest::TearDown() {
    FRun.reset();
}

std::filesystem::path TransferTest::ArtefactDir() {
    std::filesystem::path dir(TRANSFER_ARTEFACT_DIR);
    std::filesystem::create_directories(dir);
    return dir;
}

void TransferTest::FillEditor(TPf1Form &form, const AnsiString &payer) {
    form.megbizaskelte->SetDate(EncodeDate(2014, 1, 31));
    form.terhelesinap->SetDate(EncodeDate(2014, 2, 3));
    form.megbizonev->SetText(payer);
    form.megbizoszamlaszam->SetText("11111111-22222222-33333333");
    form.jogosultnev->SetText("Kedvezményezett"_a);
    form.jogosultszamlaszam->SetText("44444444-55555555-        ");
    form.osszeg->SetText("1000");
    form.bizonylat->SetText("000001");
    form.kozlemeny1->SetText("számla 12   "_a);
    form.kozlemeny2->SetText("második sor"_a);
}

std::vector<std::map<AnsiString, AnsiString>> TransferTest::Rows(TDataSet &table) {
    std::vector<std::map<AnsiString, AnsiString>> rows;
    // Reading moves the cursor: the window must not load each row into its editor meanwhile.
    TDataSetNotifyEvent afterScroll = table.AfterScroll;
    table.AfterScroll = nullptr;
    TBookmark here = table.GetBookmark();
    for (table.First(); !table.Eof(); table.Next()) {
        std::map<AnsiString, AnsiString> row;
        for (Integer i = 0; i < table.FieldCount(); ++i)
            row[table.Fields()[i]->FieldName()] = table.Fields()[i]->AsString();
        rows.push_back(row);
    }
    if (!here.empty())
        table.GotoBookmark(here);
    table.AfterScroll = afterScroll;
    return rows;
}

void TransferTest::SelectRow(TPf1Form &form, const AnsiString &field, const AnsiString &value) {
    ASSERT_TRUE(form.Orders->Locate(field, Variant(value), {})) << value;
    form.DBGrid1->SelectedRows().SetCurrentRowSelected(true);
}
