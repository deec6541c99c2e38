// The harness of the window tests: every test runs in a fresh temporary working directory with the
// program's windows created as at start-up (launcher, transfer-order windows, list editor, warning
// box), a fixed "today" (31 January 2014) and a printer that only records. Helpers fill the order
// editor and read stored rows back through the window's own datasets.
#pragma once

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

#include "Rtltypes.h"
#include "Windowtesting.h"

class TDataSet;
class TForm;
class TMaskEdit;
class TPf1Form;
class TWinControl;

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

    // A box a test types into, looked up in each run afresh.
    struct TTypedBox {
        const char *Name;
        std::function<TWinControl &()> Box;
        const char *Typed;
    };
    // For each box, in fresh runs of the windows: shows the window, runs `fill`, types into the box
    // (emptied first) and saves with Ctrl+M; the row stored right after typing must be the row stored
    // when the box was left with Tab first. The window and its dataset are looked up in each run.
    void ExpectSavedAsIfLeft(const std::function<TForm &()> &window, const std::function<void()> &fill,
                             const std::function<TDataSet &()> &table, const std::vector<TTypedBox> &boxes);

    std::unique_ptr<TWindowTestRun> FRun;
    std::filesystem::path FDir;
};
