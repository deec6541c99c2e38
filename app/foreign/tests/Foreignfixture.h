// The harness of the foreign-currency window tests: every test runs in a fresh temporary working
// directory with the program's windows created as at start-up, a fixed "today" (31 January 2014) and
// a printer that only records. Helpers fill the order editor, read stored rows back and select rows.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

#include "Rtltypes.h"
#include "Windowtesting.h"

class TDataSet;
class TForm4;

class ForeignTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // Where PDFs and screenshots for a person to look at go (the build folder).
    static std::filesystem::path ArtefactDir();

    // Fills the editor with a complete, valid order.
    static void FillEditor(TForm4 &form, const AnsiString &payer = "Teszt Kft");
    // Fills and saves orders with the given payer names (nothing selected: each is appended).
    static void SaveOrders(std::initializer_list<const char *> payers);
    // The stored rows of a dataset, each as field name -> text, in table order.
    static std::vector<std::map<AnsiString, AnsiString>> Rows(TDataSet &table);
    // Makes the order whose field holds the value current (loading it) and selects it in the grid.
    static void SelectRow(const AnsiString &field, const AnsiString &value);
    // Appends a row with the given field texts straight into a table, bypassing the editor.
    static void AppendRow(TDataSet &table, const std::map<AnsiString, AnsiString> &fields);

protected:
    std::unique_ptr<TWindowTestRun> FRun;
    std::filesystem::path FDir;
};
