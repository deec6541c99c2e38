// The harness of the sheet window tests: the window-test harness of the transfer order (a fresh
// temporary working directory, the program's windows as at start-up, a fixed "today" of 31 January
// 2014, a printer that only records), starting each test with a portrait printer, and helpers that
// fill the sheet editor and select sheet rows.
#pragma once

#include "Transferfixture.h"

class TSheetForm;

class SheetTest : public TransferTest {
public:
    using TransferTest::ArtefactDir;
    using TransferTest::Rows;

    // Fills the editor of the current-data window with a complete sheet.
    static void FillSheet(TSheetForm &form, const AnsiString &number, const AnsiString &total = "1234");
    // Moves to the row whose field holds the value and selects it in the grid.
    static void SelectRow(TSheetForm &form, const AnsiString &field, const AnsiString &value);

protected:
    void SetUp() override;
};
