// The save road that the document windows share: the question asked while grid rows are selected,
// and writing the editor into a new row or into the row the editor was loaded from, with the
// window's load-on-scroll switch off meanwhile.
#pragma once

#include <functional>

#include "Dbcommon.h"
#include "Rtltypes.h"

class TDataSet;
class TDBGrid;

// With rows selected in the grid asks the question (task-modal, caption "Kérdés", Yes, No and
// Cancel): Yes sets editSelected (change the loaded row), No clears it (append). Without a
// selection editSelected is cleared. Answers false when the save stops (Cancel or the box closed).
bool AskSaveTarget(TDBGrid &grid, const AnsiString &question, bool &editSelected);

// Appends a row (append) or changes the row loadedRow names (the current row while it is empty),
// lets writeFields fill it and posts it; a failure cancels the pending row and propagates. Nothing
// is loaded into the editor meanwhile: loadOnScroll is off and is on again afterwards. After an
// append the table is reopened and the new row made current, unless the filter hides it.
void SaveDocumentRow(TDataSet &table, bool append, const TBookmark &loadedRow, bool &loadOnScroll,
                     const std::function<void()> &writeFields);
