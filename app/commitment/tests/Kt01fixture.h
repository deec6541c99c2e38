// The harness of the KT-01 tests: every test runs in a fresh temporary working directory with the
// program's windows created as at start-up, a fixed "today" (31 January 2014) and a printer that
// only records. Helpers store notifications as version 1.0 did and read rows back.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <vector>

#include "Rtltypes.h"

class TDataSet;
class TForm7;

using TRow = std::map<AnsiString, AnsiString>;

class Kt01Test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Where PDFs and screenshots for a person to look at go (the build folder).
    static std::filesystem::path ArtefactDir();

    // A complete one-page notification as version 1.0 stored it; fields override the defaults.
    static TRow StoredNotification(const TRow &fields = {});
    // Appends rows to a table without loading them into the window's editor.
    static void AddRows(TDataSet &table, const std::vector<TRow> &rows);
    // The stored rows of a table, each as field name -> text, in table order (the filter applies).
    static std::vector<TRow> Rows(TDataSet &table);
    // Moves to the row whose field holds the value and selects it in the grid.
    static void SelectRow(const AnsiString &field, const AnsiString &value);

    std::filesystem::path FOldDir;
    std::filesystem::path FDir;
};
