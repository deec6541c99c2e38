// Database file names in the working directory. Data copied from Windows may carry another letter
// case than the program's names ("PF1.MRV" for "Pf1.mrv"); such a file is used rather than a new,
// empty one created beside it.
#pragma once

#include <functional>

#include "Rtltypes.h"

// The name of an existing file that equals fileName ignoring case (the exact name first), or
// fileName itself when there is none. Only the last path component is matched loosely.
AnsiString ResolveDataFileName(const AnsiString &fileName);

// Why the program cannot write its data folder (the working directory): the folder and the system's
// reason in one Hungarian sentence, or the empty text when it can. Checked by creating and removing a
// probe file, so a read-only folder, a read-only file system and missing rights all show.
AnsiString DataFolderProblem();
// Tests put a check of their own in place of the real one (an empty function brings it back): a
// folder's rights do not bind the superuser that tests may run as.
using TDataFolderCheck = std::function<AnsiString()>;
TDataFolderCheck SetDataFolderCheck(TDataFolderCheck check);
// The message the windows show when a save fails because the data folder cannot be written.
AnsiString DataFolderSaveMessage(const AnsiString &problem);
