// Selected grid rows, their deletion, and writing an editor into a row.
#include "Editorrows.h"

// Controls.h converts its QPointer<QWidget> inline, which needs the complete widget class.
#include <QWidget>

#include "Cp1250.h"
#include "Dataset.h"
#include "Dbgrids.h"
#include "Dialogs.h"
#include "Fields.h"

// Works on table rows through bookmarks, so that a row is found again wherever the cursor has
// moved. A save first asks for its target, then writes through WriteEditorRow, which
// SaveDocumentRow wraps with the reopen after an append. KeepingGridPlace notes the current and
// selected rows before a reopen and looks them up afterwards. Selections are copied into a vector
// first, so the loops over them do not depend on the grid's live list.
std::vector<TBookmark> SelectedBookmarks(TDBGrid &grid) {
    std::vector<TBookmark> rows;
    for (Integer i = 0; i < grid.SelectedRows().Count(); ++i)
        rows.push_back(grid.SelectedRows()[i]);
    return rows;
}

bool AskSaveTarget(TDBGrid &grid, const AnsiString &question, const TBookmark &loadedRow, bool &change) {
    // Set before any return, so change is false on every path except a Yes.
    change = false;
    if (loadedRow.empty() || grid.SelectedRows().IndexOf(loadedRow) < 0)
        return true;
    int answer = MessageBox(question, "Kérdés"_a, MB_YESNOCANCEL | MB_TASKMODAL);
    if (answer != IDYES && answer != IDNO)
        return false;
    change = answer == IDYES;
    return true;
}

// An exception from either call ends the loop, and the rows before it stay deleted.
void DeleteRows(TDataSet &table, const std::vector<TBookmark> &rows) {
    for (const TBookmark &row : rows) {
        table.GotoBookmark(row);
        table.Delete();
    }
}

void WriteEditorRow(TDataSet &table, bool change, const TBookmark &loadedRow,
                    const std::function<void()> &write) {
    try {
        if (change) {
            // The row the editor shows, wherever the cursor has gone since.
            if (!loadedRow.empty())
                table.GotoBookmark(loadedRow);
            table.Edit();
        } else {
            table.Append();
        }
        write();
        table.Post();
    } catch (...) {
        // A failed GotoBookmark leaves the table out of edit state with nothing to cancel; a
        // failure in write or Post can leave a pending row, which must not stay open.
        if (table.State() == dsEdit || table.State() == dsInsert)
            table.Cancel();
        throw;
    }
}

void SaveDocumentRow(TDataSet &table, bool append, const TBookmark &loadedRow, bool &loadOnScroll,
                     const std::function<void()> &writeFields) {
    TBookmark saved;
    loadOnScroll = false;
    try {
        WriteEditorRow(table, !append, loadedRow, writeFields);
        // Taken while the cursor still stands on the row just posted, because the reopen below
        // loses that position.
        saved = table.GetBookmark();
    } catch (...) {
        loadOnScroll = true;
        throw;
    }
    // Ends as true whatever it was on entry, and before the reopen, so the moves below run with
    // loading switched on.
    loadOnScroll = true;
    if (!append)
        return;
    // The new row becomes current by its bookmark, whatever the sort or the filter.
    table.Close();
    table.Open();
    try {
        if (!saved.empty())
            table.GotoBookmark(saved);
    } catch (const EDatabaseError &) {
        // The filter hides the new row: it cannot be current.
    }
}

namespace {

// Every field of the current row, as one text.
AnsiString RowContent(TDataSet &table) {
    AnsiString content;
    for (Integer i = 0; i < table.FieldCount(); ++i)
        content += table.Fields()[i]->AsString() + '\x1f';
    return content;
}

} // namespace

TGridPlace KeepingGridPlace(TDBGrid &grid, TDataSet &table, const std::function<bool()> &reopen) {
    TGridPlace place;
    std::vector<std::pair<TBookmark, AnsiString>> selected;
    const TBookmark current = table.Active() && !table.IsEmpty() ? table.GetBookmark() : TBookmark();
    // The contents must be read before the reopen, as they are the only record of how the selected
    // rows looked. Reading moves the cursor, so it is put back afterwards.
    for (const TBookmark &row : SelectedBookmarks(grid)) {
        table.GotoBookmark(row);
        selected.emplace_back(row, RowContent(table));
    }
    if (!current.empty())
        table.GotoBookmark(current);
    place.Reopened = reopen();
    // Without a reopen the defaults stand: the current row counts as kept and no selection as
    // dropped.
    if (!place.Reopened || !table.Active())
        return place;
    for (const auto &[row, content] : selected) {
        if (table.BookmarkValid(row)) {
            table.GotoBookmark(row);
            if (RowContent(table) == content) {
                grid.SelectedRows().SetCurrentRowSelected(true);
                continue;
            }
        }
        // Reached both for a bookmark that is no longer valid and for a row whose content differs.
        // Of three selected rows, one deleted and one changed, one is selected again and the count
        // is 2.
        ++place.SelectionDropped;
    }
    // With no current row before the reopen nothing was lost, so this is true even though the
    // cursor goes to the first row.
    place.CurrentKept = current.empty() || table.BookmarkValid(current);
    if (!current.empty() && place.CurrentKept)
        table.GotoBookmark(current);
    else
        table.First();
    return place;
}
