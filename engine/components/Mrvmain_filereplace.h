// The new file of a database maintenance copy: made under a unique name beside the database
// (created exclusively, so no existing file is ever written into), flushed, then renamed over the
// database in one step; the old file stays until the new one is in place, and may stay as a backup.
#pragma once

#include "Rtltypes.h"

class TReplacementFile {
public:
    // Reserves "<target>.XXXXXX.tmp" in the target's folder. Raises 30456 when that fails.
    explicit TReplacementFile(const AnsiString &target);
    // Removes the new file unless it was put in place.
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile &) = delete;
    TReplacementFile &operator=(const TReplacementFile &) = delete;

    const AnsiString &Name() const { return FName; }
    // Flushes the new file and renames it over the target. With KeepBackup the old file first gets
    // a second name, "<target>.bak" (or "<target>.bak2", ... when that exists), which is returned.
    // Every step is checked; a failure raises 30456 and leaves the old file where it was.
    AnsiString PutInPlace(bool keepBackup);

private:
    AnsiString FTarget;
    AnsiString FName;
    bool FInPlace = false;
};
