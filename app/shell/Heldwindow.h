// What a document window does when another running copy of the program holds its data file: it
// says so once when shown and marks its caption, reads its rows afresh before it loads or prints
// them when that copy has changed the file, and before a save opens the file for writing when that
// copy has let it go, or refuses the save in Hungarian.
#pragma once

#include <functional>

#include "Editorrows.h"
#include "Rtltypes.h"

class TDataSet;
class TDBGrid;
class TForm;
class TMRVDatabase;
class TMRVTable;

// The grid, its table and the table's database of one document window.
struct THeldTable {
    TDBGrid &Grid;
    TMRVDatabase &Database;
    TMRVTable &Table;
    TDataSet &Rows;     // the table as a dataset
    bool &LoadOnScroll; // the window's switch that loads a row into the editor on every move
};

// At the window's show: when the database is held by another copy, says it once and marks the
// window's caption read-only.
void TellIfHeldOnShow(TForm &form, const TMRVDatabase &database);
// Adds or takes away the caption's read-only mark.
void MarkHeldCaption(TForm &form, bool held);
// Reads the table afresh when the other copy changed the file since it was read, keeping the grid's
// current row where it is still stored and its selected rows that are still stored as selected.
TGridPlace FreshenHeldTable(const THeldTable &held);
// Loads the grid's current row into the editor by load: read afresh first when the other copy changed
// the file, and loaded again when it changed it during the load, so that no old row reaches the
// editor; when the row is no longer stored, calls rowGone instead.
void LoadFreshRow(const THeldTable &held, const std::function<void()> &load, const std::function<void()> &rowGone);
// The message of a print whose selected rows the other copy changed or deleted meanwhile (their
// selection was dropped, so that nothing the user did not select is printed).
void TellSelectionChangedByOtherCopy();
// Before a save: when the database is held by another copy, opens it again, for writing when that
// copy has let it go. True when the save may go on; false after the refusal has been shown (the
// editor keeps what was typed).
bool MayWriteHeldTable(TForm &form, const THeldTable &held);
// The print's freshening of selected rows: false (after the message) when the other copy changed or
// deleted a selected row since it was selected.
bool FreshenSelectedRows(const THeldTable &held);
// The refusal of a save into a file another copy holds.
void RefuseHeldSave(const TMRVDatabase &database);
