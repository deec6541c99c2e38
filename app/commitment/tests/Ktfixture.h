// The harness of the KT-02 and KT-03 window tests: every test runs in a fresh temporary working
// directory with the program's windows created as at start-up, a fixed "today" (31 January 2014) and
// a printer that only records. Helpers store version-1.0 rows and read rows back.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <vector>

#include "Rtltypes.h"

class TDataSet;
class TKtModificationForm;

using TKtRow = std::map<AnsiString, AnsiString>;

class KtTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static std::filesystem::path ArtefactDir();
    // The first recorded page drawn at 50 pixels per inch, for a person to compare with the PDF.
    static void SaveFirstPage(const std::filesystem::path &png);
    // The window as it shows on a virtual screen.
    static void SaveScreenshot(TKtModificationForm &form, const std::filesystem::path &png);
    // Appends a row as version 1.0 stored it (the window itself never writes documents); fields not
    // given stay empty. The editor is not loaded meanwhile.
    static void AddStored(TKtModificationForm &form, const TKtRow &fields);
    static void AddStored(TDataSet &table, const TKtRow &fields);
    // The rows of a dataset, each as field name -> text, in table order (the editor is not loaded).
    static std::vector<TKtRow> Rows(TDataSet &table);
    // Prints the rows of the given serial numbers as selected rows, answering the version warning and
    // the print dialog (to a PDF file when one is named); returns the number of pages printed.
    static std::size_t PrintSelected(TKtModificationForm &form, std::initializer_list<const char *> serials,
                                     const std::filesystem::path &pdf = {});
    // Moves to the row whose field holds the value and selects it in the grid.
    static void SelectRow(TKtModificationForm &form, const AnsiString &field, const AnsiString &value);

    std::filesystem::path FOldDir;
    std::filesystem::path FDir;
};
