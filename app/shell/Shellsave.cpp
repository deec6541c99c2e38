// The shared save road of the document windows.
#include "Shellsave.h"

#include "Cp1250.h"
#include "Dataset.h"
#include "Dbgrids.h"
#include "Dialogs.h"

bool AskSaveTarget(TDBGrid &grid, const AnsiString &question, bool &editSelected) {
    if (grid.SelectedRows().Count() == 0) {
        editSelected = false;
        return true;
    }
    int answer = MessageBox(question, "Kérdés"_a, MB_YESNOCANCEL | MB_TASKMODAL);
    if (answer != IDYES && answer != IDNO)
        return false;
    editSelected = answer == IDYES;
    return true;
}

void SaveDocumentRow(TDataSet &table, bool append, const TBookmark &loadedRow, bool &loadOnScroll,
                     const std::function<void()> &writeFields) {
    TBookmark saved;
    loadOnScroll = false;
    try {
        if (append) {
            table.Append();
        } else {
            // "Yes" changes the document whose data the editor holds, not whichever row is current.
            if (!loadedRow.empty())
                table.GotoBookmark(loadedRow);
            table.Edit();
        }
        writeFields();
        table.Post();
        saved = table.GetBookmark();
    } catch (...) {
        if (table.State() == dsEdit || table.State() == dsInsert)
            table.Cancel();
        loadOnScroll = true;
        throw;
    }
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
