// The harness of the sheet window tests: every test runs in a fresh temporary working directory with
// the program's windows created as at start-up, a fixed "today" (31 January 2014) and a printer that
// only records. Helpers fill the sheet editor, read stored rows back and select grid rows.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <vector>

#include "Rtltypes.h"

class TDataSet;
class TSheetForm;

class SheetTest : public ::testing::Test {
public:
    // Where PDFs and screenshots for a person to look at go (the build folder).
    static std::filesystem::path ArtefactDir();

    // Fills the editor of the current-data window with a complete sheet.
    static void FillSheet(TSheetForm &form, const AnsiString &number, const AnsiString &total = "1234");
    // The stored rows of a dataset, each as field name -> text, in table order.
    static std::vector<std::map<AnsiString, AnsiString>> Rows(TDataSet &table);
    // Moves to the row whose field holds the value and selects it in the grid.
    static void SelectRow(TSheetForm &form, const AnsiString &field, const AnsiString &value);

protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path FOldDir;
    std::filesystem::path FDir;
};
