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
// Runs reopen, which may close and open the grid's table (a file another running copy changed), and
// brings back the grid's place: its selected rows and its current row, those that are still stored
// and shown. Answers whether reopen reopened; kept then tells whether the current row is still
// there (when it is not, the table stands on its first row).
bool KeepingGridPlace(TDBGrid &grid, TDataSet &table, const std::function<bool()> &reopen, bool &kept);
