// A document window over a data file that another running copy holds.
#include "Heldwindow.h"

// Controls.h converts its QPointer<QWidget> inline, which needs the complete widget class.
#include <QWidget>

#include "Cp1250.h"
#include "Dataset.h"
#include "Dbgrids.h"
#include "Dialogs.h"
#include "Editorrows.h"
#include "Flagscope.h"
#include "Forms.h"
#include "Heldfiles.h"

namespace {

// Keeps a document window in step with a data file that another running copy holds. Before rows
// are loaded or printed, the table is reopened if that copy changed the file; before a save, it is
// reopened whenever the file is held, to learn whether it can now be written. Both ways go through
// Reopen, and the TGridPlace it returns tells the callers whether the current row and the
// selection survived. The caption mark is updated when the window is shown and again at a save.
const AnsiString &ReadOnlyMark() {
    static const AnsiString mark = " (csak olvasható)"_a;
    return mark;
}

// Reopens the held table as reopen asks, keeping the grid's place and loading no row meanwhile.
TGridPlace Reopen(const THeldTable &held, bool forWriting) {
    // Restoring the cursor and the selection moves through rows, which must not replace what is in
    // the editor. The earlier value comes back even when the open throws.
    TFlagScope quiet(held.LoadOnScroll, false);
    return KeepingGridPlace(held.Grid, held.Rows,
                            [&] { return ReopenHeldTable(held.Database, held.Table, forWriting); });
}

} // namespace

void MarkHeldCaption(TForm &form, bool held) {
    AnsiString caption = form.Caption();
    const AnsiString &mark = ReadOnlyMark();
    // The size is compared first, since the subtraction would wrap round on a caption shorter than
    // the mark. Knowing whether the mark is there lets repeated calls neither double it nor cut
    // into the title.
    const bool marked = caption.size() >= mark.size() &&
                        caption.compare(caption.size() - mark.size(), mark.size(), mark) == 0;
    if (held && !marked)
        form.SetCaption(caption + mark);
    else if (!held && marked)
        form.SetCaption(caption.substr(0, caption.size() - mark.size()));
}

void TellIfHeldOnShow(TForm &form, const TMRVDatabase &database) {
    const bool held = HeldByOtherCopy(database);
    MarkHeldCaption(form, held);
    if (held)
        MessageBox(HeldFileProblem(database) +
                       " Az adatok megtekinthetők, de amíg az a példány fut, nem menthetők."_a,
                   "Figyelmeztetés"_a, MB_OK | MB_TASKMODAL | MB_ICONWARNING);
}

TGridPlace FreshenHeldTable(const THeldTable &held) {
    if (!ChangedByOtherCopy(held.Database))
        return {};
    return Reopen(held, false);
}

// False tells the caller to stop, because the selection is now smaller than the one the user made;
// one dropped row is enough.
bool FreshenSelectedRows(const THeldTable &held) {
    if (FreshenHeldTable(held).SelectionDropped == 0)
        return true;
    TellSelectionChangedByOtherCopy();
    return false;
}

void LoadFreshRow(const THeldTable &held, const std::function<void()> &load, const std::function<void()> &rowGone) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        // An empty table has no current row to lose, so it goes straight to load.
        if (!held.Rows.IsEmpty() && !FreshenHeldTable(held).CurrentKept) {
            rowGone();
            return;
        }
        load();
        // The other copy may save while load is reading, so the file is checked again afterwards
        // and the load repeated, at most three times in all. After the third the last load stands.
        if (!ChangedByOtherCopy(held.Database))
            return;
    }
}

void TellSelectionChangedByOtherCopy() {
    MessageBox("A kijelölt sorok közül a program egy másik futó példánya közben módosított vagy törölt "
               "néhányat, ezek kijelölése megszűnt. Nézze át a kijelölést, és nyomtasson újra."_a,
               "Figyelmeztetés"_a, MB_OK | MB_TASKMODAL | MB_ICONWARNING);
}

bool MayWriteHeldTable(TForm &form, const THeldTable &held) {
    if (!HeldByOtherCopy(held.Database))
        return true;
    // The result is not needed: only a new check of the hold, made after the reopen, shows whether
    // the file is now open for writing. An open that fails propagates from here, before the
    // caption is touched.
    Reopen(held, true);
    const bool stillHeld = HeldByOtherCopy(held.Database);
    MarkHeldCaption(form, stillHeld);
    if (stillHeld)
        RefuseHeldSave(held.Database);
    return !stillHeld;
}

void RefuseHeldSave(const TMRVDatabase &database) {
    MessageBox(HeldFileProblem(database) + " Az adatok nem menthetők."_a, "Figyelmeztetés"_a,
               MB_OK | MB_TASKMODAL | MB_ICONWARNING);
}
