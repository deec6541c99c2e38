// The harness of the window tests: every test runs in a fresh temporary working directory with the
// program's windows created as at start-up (launcher, transfer-order windows, list editor, warning
// box), a fixed "today" (31 January 2014) and a printer that only records. Helpers fill the order
// editor and read stored rows back through the window's own datasets.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>

#include "Rtltypes.h"
#include "Windowtesting.h"

class TDataSet;
class TMaskEdit;
class TPf1Form;

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Where PDFs and screenshots for a person to look at go (the build folder).
    static std::filesystem::path ArtefactDir();

    // Fills the editor with a complete, valid order.
    static void FillEditor(TPf1Form &form, const AnsiString &payer = "Teszt Kft");
    // The stored rows of a dataset, each as field name -> text, in table order.
    static std::vector<std::map<AnsiString, AnsiString>> Rows(TDataSet &table);
    // Moves to the row whose field holds the value (no filter change) and selects it in the grid.
    static void SelectRow(TPf1Form &form, const AnsiString &field, const AnsiString &value);
    // Types and pastes amounts into a masked amount box of 12 places as a Hungarian user does: the
    // comma is the decimal point, a blank is refused, and a paste that is no amount or does not fit
    // is refused whole with a message. The box's window must be shown and active.
    static void ExpectTheAmountRules(TMaskEdit &box);

    std::unique_ptr<TWindowTestRun> FRun;
    std::filesystem::path FDir;
};
