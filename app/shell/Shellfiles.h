// Database file names in the working directory. Data copied from Windows may carry another letter
// case than the program's names ("PF1.MRV" for "Pf1.mrv"); such a file is used rather than a new,
// empty one created beside it.
#pragma once

#include "Rtltypes.h"

// The name of an existing file that equals fileName ignoring case (the exact name first), or
// fileName itself when there is none. Only the last path component is matched loosely.
AnsiString ResolveDataFileName(const AnsiString &fileName);
