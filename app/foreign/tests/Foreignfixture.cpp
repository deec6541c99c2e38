// The foreign-currency window-test harness: a temporary working directory, the program's windows, a
// fixed today.
#include "Foreignfixture.h"

#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Dbgrids.h"
#include "Unit3.h"
#include "Unit4.h"

// Gives each test its own TWindowTestRun and helpers that work on the global Form3 and Form4,
// which must exist before a helper is called. Orders can enter through the window, with FillEditor
// and mentesClick, or straight into a table with AppendRow. Rows and AppendRow take the table's
// AfterScroll handler off while they move the cursor and put it back at the end.
void ForeignTest::SetUp() {
    FRun = std::make_unique<TWindowTestRun>("foreign-test");
    FDir = FRun->Dir();
    ASSERT_NE(Form3, nullptr);
    ASSERT_FALSE(Form3->ConfigurationFailed);
    ASSERT_NE(Form4, nullptr);
}

// Ends the run here and not in the fixture's destructor.
void ForeignTest::TearDown() {
    FRun.reset();
}

// Creating a directory that already exists is no error, so this can be called repeatedly.
std::filesystem::path ForeignTest::ArtefactDir() {
    std::filesystem::path dir(FOREIGN_ARTEFACT_DIR);
    std::filesystem::create_directories(dir);
    return dir;
}

// Only the payer's name varies. The certificate tick and the fax box are not set and keep what
// they held.
void ForeignTest::FillEditor(TForm4 &form, const AnsiString &payer) {
    form.sorszam->SetText("17");
    form.ugyintezo->SetText("Kiss Anna 1234-567");
    form.megbizoszamlaszam->SetText("12-12345678-12345678-12345678");
    form.megbizonev->SetText(payer);
    form.kedvszamlaszam->SetText("DE89370400440532013000");
    form.kedvnev->SetText("Beneficiary GmbH, Berlin");
    form.kedvbanknev->SetText("Commerzbank AG");
    form.swiftkod->SetText("COBADEFF");
    form.kozlendo->SetText("Rechnung 2014-01");
    form.ktgszamlaszam->SetText("11111111-22222222-33333333");
    form.szdevizanem->SetText("EUR");
    form.mdevizanem->SetText("EUR");
    form.osszegsz->SetText("1234.56");
    // Written out by hand to agree with the figures: 1234 in words, then 56 as hundredths.
    form.osszegb->SetText("EGYEZERKETTŐSZÁZHARMINCNÉGY 56/100"_a);
    form.udevizanem->SetText("EUR");
    form.ktgmod->SetText("SHA: osztott");
    form.hely->SetText("Budapest");
    form.valutanap->SetDate(EncodeDate(2014, 2, 2));
    form.datum->SetDate(EncodeDate(2014, 1, 31));
}

// The editor is filled afresh before each save, so the orders are entered with the same texts
// apart from the payer.
void ForeignTest::SaveOrders(std::initializer_list<const char *> payers) {
    if (!Form4->Visible())
        Form4->Show();
    for (const char *payer : payers) {
        FillEditor(*Form4, Utf8ToAnsi(payer));
        Form4->mentesClick(nullptr);
    }
}

std::vector<std::map<AnsiString, AnsiString>> ForeignTest::Rows(TDataSet &table) {
    std::vector<std::map<AnsiString, AnsiString>> rows;
    // Reading moves the cursor: the window must not load each row into its editor meanwhile.
    TDataSetNotifyEvent afterScroll = table.AfterScroll;
    table.AfterScroll = nullptr;
    // An empty table has no row to return to, so the bookmark stays empty and the jump back is
    // skipped.
    TBookmark here = table.IsEmpty() ? TBookmark() : table.GetBookmark();
    for (table.First(); !table.Eof(); table.Next()) {
        // Keyed by field name, so a test can ask for a field without knowing its position in the
        // table.
        std::map<AnsiString, AnsiString> row;
        for (Integer i = 0; i < table.FieldCount(); ++i)
            row[table.Fields()[i]->FieldName()] = table.Fields()[i]->AsString();
        rows.push_back(row);
    }
    if (!here.empty())
        table.GotoBookmark(here);
    // Put back only after the cursor has returned, so that the return does not set it off either.
    table.AfterScroll = afterScroll;
    return rows;
}

// Marks the found row without clearing earlier marks, so repeated calls build up a selection of
// several rows. A value that is not found fails the test and marks nothing.
void ForeignTest::SelectRow(const AnsiString &field, const AnsiString &value) {
    ASSERT_TRUE(Form4->Orders->Locate(field, Variant(value), {})) << value;
    Form4->DBGrid1->SelectedRows().SetCurrentRowSelected(true);
}

// Writes past the window's own save, so a test can store rows with whatever texts it needs. Fields
// not named in the map are not set.
void ForeignTest::AppendRow(TDataSet &table, const std::map<AnsiString, AnsiString> &fields) {
    TDataSetNotifyEvent afterScroll = table.AfterScroll;
    table.AfterScroll = nullptr;
    table.Append();
    for (const auto &[name, value] : fields)
        table.FieldByName(name)->SetAsString(value);
    table.Post();
    table.AfterScroll = afterScroll;
}
