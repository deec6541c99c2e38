// The KT-01 test harness: a temporary working directory, the program's windows, a fixed today.
#include "Kt01fixture.h"

#include <unistd.h>

#include "Application.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Dbgrids.h"
#include "Printers.h"
#include "Unit3.h"
#include "Unit7.h"

void Kt01Test::SetUp() {
    FOldDir = std::filesystem::current_path();
    char pattern[] = "/tmp/kt01-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    FDir = pattern;
    std::filesystem::current_path(FDir);
    SetClock([] { return EncodeDate(2014, 1, 31); });
    Printer()->SetOutputNone();
    CreateProgramForms();
    ASSERT_NE(Form3, nullptr);
    ASSERT_FALSE(Form3->ConfigurationFailed);
    ASSERT_NE(Form7, nullptr);
}

void Kt01Test::TearDown() {
    Application->DestroyForms();
    SetClock(nullptr);
    Printer()->SetOutputNone();
    std::filesystem::current_path(FOldDir);
    std::error_code error;
    std::filesystem::remove_all(FDir, error);
}

std::filesystem::path Kt01Test::ArtefactDir() {
    std::filesystem::path dir(KT01_ARTEFACT_DIR);
    std::filesystem::create_directories(dir);
    return dir;
}

TRow Kt01Test::StoredNotification(const TRow &fields) {
    TRow row = {{"bsorszam", "00000042"},
                {"osszesoldal", "01"},
                {"oldalszam", "01"},
                {"szervnev", "Teszt Hivatal"},
                {"szervszamlaszam", "11111111-22222222-33333333"},
                {"kvszam", "KV-7"},
                {"szerzodesszam", "SZ/2013/1"},
                {"kelt", "2013.11.04."},
                {"eloado", "Kiss Anna"},
                {"telefon", "06-1-234"},
                {"targy", "Irodaszer"},
                {"osszege", "1750"},
                {"hely", "Budapest"},
                {"datum", "2013.12.31."},
                {"alszam1", "01"},
                {"AHT1", "123456"},
                {"ZUB1", "789"},
                {"hatarido1", "2014.03.31."},
                {"osszeg1", "1750"},
                {"targyevi1", "X"},
                {"osszegossz", "1750"}};
    for (int n = 2; n <= 10; ++n)
        row["hatarido" + std::to_string(n)] = "2013.12.31.";
    for (const auto &[field, value] : fields)
        row[field] = value;
    return row;
}

void Kt01Test::AddRows(TDataSet &table, const std::vector<TRow> &rows) {
    TDataSetNotifyEvent afterScroll = table.AfterScroll;
    table.AfterScroll = nullptr;
    for (const TRow &row : rows) {
        table.Append();
        for (const auto &[field, value] : row)
            table.FieldByName(field)->SetAsString(value);
        table.Post();
    }
    table.AfterScroll = afterScroll;
}

std::vector<TRow> Kt01Test::Rows(TDataSet &table) {
    std::vector<TRow> rows;
    // Reading moves the cursor: the window must not load each row into its editor meanwhile.
    TDataSetNotifyEvent afterScroll = table.AfterScroll;
    table.AfterScroll = nullptr;
    TBookmark here = table.GetBookmark();
    for (table.First(); !table.Eof(); table.Next()) {
        TRow row;
        for (Integer i = 0; i < table.FieldCount(); ++i)
            row[table.Fields()[i]->FieldName()] = table.Fields()[i]->AsString();
        rows.push_back(row);
    }
    if (!here.empty())
        table.GotoBookmark(here);
    table.AfterScroll = afterScroll;
    return rows;
}

void Kt01Test::SelectRow(const AnsiString &field, const AnsiString &value) {
    ASSERT_TRUE(Form7->Notifications->Locate(field, Variant(value), {})) << value;
    Form7->DBGrid1->SelectedRows().SetCurrentRowSelected(true);
}
