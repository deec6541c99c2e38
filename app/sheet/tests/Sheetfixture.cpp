// The sheet-test harness: a temporary working directory, the program's windows, a fixed today.
#include "Sheetfixture.h"

#include <unistd.h>

#include "Application.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Dbgrids.h"
#include "Printers.h"
#include "Sheetform.h"
#include "Unit3.h"

void SheetTest::SetUp() {
    FOldDir = std::filesystem::current_path();
    char pattern[] = "/tmp/sheet-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    FDir = pattern;
    std::filesystem::current_path(FDir);
    SetClock([] { return EncodeDate(2014, 1, 31); });
    Printer()->SetOutputNone();
    Printer()->SetOrientation(poPortrait);
    CreateProgramForms();
    ASSERT_NE(Form3, nullptr);
    ASSERT_FALSE(Form3->ConfigurationFailed);
}

void SheetTest::TearDown() {
    Application->DestroyForms();
    SetClock(nullptr);
    Printer()->SetOutputNone();
    Printer()->SetOrientation(poPortrait);
    std::filesystem::current_path(FOldDir);
    std::error_code error;
    std::filesystem::remove_all(FDir, error);
}

std::filesystem::path SheetTest::ArtefactDir() {
    std::filesystem::path dir(SHEET_ARTEFACT_DIR);
    std::filesystem::create_directories(dir);
    return dir;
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

std::vector<std::map<AnsiString, AnsiString>> SheetTest::Rows(TDataSet &table) {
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

void SheetTest::SelectRow(TSheetForm &form, const AnsiString &field, const AnsiString &value) {
    ASSERT_TRUE(form.Sheets->Locate(field, Variant(value), {})) << value;
    form.DBGrid1->SelectedRows().SetCurrentRowSelected(true);
}
