// The engine's replaceable questions and dialogs: the repair and convert questions, the repair
// log, the password dialog and the wait dialog. The window layer fills them in at start-up; this
// header needs nothing of the engine, so the program's window code can include it.
#pragma once

#include <functional>

#include "Mrvmain_progress.h"
#include "Rtltypes.h"

class TMRVDatabase;

enum TMRVDialogKind : Byte {
    mdkRepairQuestion, // Yes/No: "Database file was not correctly closed last time. ..."
    mdkConvertNotice,  // Yes/No: "Database file you are opening is of old format. ..."
    mdkRepairLog,      // warning with the repair log, OK
    mdkError,          // an error shown instead of raised while designing
    mdkRepairLossQuestion, // Yes/No: the repair cannot save a table; make the file whole without it?
};
// Answers true for Yes/OK. Without one installed, questions are answered no.
using TMRVMessageDialogFunc = std::function<bool(TMRVDialogKind kind, const AnsiString &text)>;
void SetMRVMessageDialog(TMRVMessageDialogFunc dialog);
// The password dialog: true when OK was pressed, with the typed text in password.
using TMRVPasswordDialogFunc = std::function<bool(AnsiString &password)>;
void SetMRVPasswordDialog(TMRVPasswordDialogFunc dialog);
// Replaces the repair of a database that needs attention (tests use it); without one the database's
// own RepairDatabase runs. Answers the repair log; a raise fails the open with 20238.
using TMRVRepairDatabaseFunc = std::function<AnsiString(TMRVDatabase *database)>;
void SetMRVRepairDatabase(TMRVRepairDatabaseFunc repair);
