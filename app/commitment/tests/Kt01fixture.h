// The harness of the KT-01 tests: the window-test harness of the transfer windows (a fresh temporary
// working directory, the program's windows as at start-up, today fixed at 31 January 2014, a
// printer that only records), with helpers that store notifications as version 1.0 did.
#pragma once

#include <map>
#include <vector>

#include "Rtltypes.h"
#include "Transferfixture.h"

class TDataSet;

using TRow = std::map<AnsiString, AnsiString>;

class Kt01Test : public TransferTest {
protected:
    void SetUp() override;

    // A complete one-page notification as version 1.0 stored it; fields override the defaults.
    static TRow StoredNotification(const TRow &fields = {});
    // Appends rows to a table without loading them into the window's editor.
    static void AddRows(TDataSet &table, const std::vector<TRow> &rows);
    // Moves to the notification whose field holds the value and selects it in the grid.
    static void SelectNotification(const AnsiString &field, const AnsiString &value);
};
