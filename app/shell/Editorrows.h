// What every document window and list editor does with the rows behind its grid: take the grid's
// selected rows, delete them, and write the editor into the row it was loaded from or a new row.
#pragma once

#include <functional>
#include <vector>

#include "Dbcommon.h"
#include "Rtltypes.h"

class TDataSet;
class TDBGrid;

// The bookmarks of the grid's selected rows, in the order of its selection list.
std::vector<TBookmark> SelectedBookmarks(TDBGrid &grid);
// Where "Mentés" writes: a change is offered only for the stored row the editor was loaded from, and
// only while that row is selected (Yes: change it, No: a new row); otherwise a new row (change false)
// without a question, so no answer can write the editor over a row it never showed. False when the
// user cancels.
bool AskSaveTarget(TDBGrid &grid, const AnsiString &question, const TBookmark &loadedRow, bool &change);
// Makes each row current by its bookmark and deletes it.
void DeleteRows(TDataSet &table, const std::vector<TBookmark> &rows);
// Puts the table into edit state on loadedRow (the current row when it is empty) when change is set,
// else appends; then runs write and posts. A failure cancels the pending row and propagates.
void WriteEditorRow(TDataSet &table, bool change, const TBookmark &loadedRow,
                    const std::function<void()> &write);
// The save road of a document window: WriteEditorRow with nothing loaded into the editor meanwhile
// (loadOnScroll is off, and on again afterwards, failure or not). After an append the table is
// reopened and the new row made current by its bookmark, unless the filter hides it.
void SaveDocumentRow(TDataSet &table, bool append, const TBookmark &loadedRow, bool &loadOnScroll,
                     const std::function<void()> &writeFields);
// What a reopen of a grid's table kept of the grid's place.
struct TGridPlace {
    bool Reopened = false;
    // The current row is still stored (when it is not, the table stands on its first row).
    bool CurrentKept = true;
    // Selected rows that are no longer selected: gone, hidden, or changed since they were selected
    // (a changed row may be another row stored where a deleted one was).
    Integer SelectionDropped = 0;
};
// Runs reopen, which may close and open the grid's table (a file another running copy changed), and
// brings back the grid's place: the current row where it is still stored, and each selected row that
// is still stored as it was when it was selected.
TGridPlace KeepingGridPlace(TDBGrid &grid, TDataSet &table, const std::function<bool()> &reopen);
