// The new file of a database maintenance copy: made under a unique name beside the database
// (created exclusively, so no existing file is ever written into), flushed, then renamed over the
// database in one step; the old file stays until the new one is in place, and may stay as a backup.
#pragma once

#include <cstdint>
#include <functional>

#include "Files.h"
#include "Rtltypes.h"

class TReplacementFile {
public:
    // Reserves "<target>.XXXXXX.tmp" beside the file the target names (symbolic links followed, so
    // that the file a link leads to is replaced, never the link). Raises 30456 when that fails. The
    // reserved file is held (a lock of this object's own) until this object goes, so that no open
    // takes it for a leftover of a killed copy while it is written.
    explicit TReplacementFile(const AnsiString &target);
    // Removes the new file unless it was put in place.
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile &) = delete;
    TReplacementFile &operator=(const TReplacementFile &) = delete;

    const AnsiString &Name() const { return FName; }
    // The file that the new file replaces (links resolved).
    const AnsiString &Target() const { return FTarget; }
    // Marks the file as this engine's working copy again after its content was written anew (a
    // database created or copied there): RemoveLeftoverCopies removes only marked files. A file
    // whose database does not start at its first byte is left unmarked.
    void MarkAsWorkingCopy() const;
    // Gives the new file the target's permission bits (a new name: those a created file gets),
    // flushes it, clears the mark and renames it over the target at once; a target that did not
    // exist when this object was made must not exist now either (nothing that appeared meanwhile is
    // replaced). With KeepBackup the old file first gets a second name, "<target>.bak" (or
    // "<target>.bak2", ... when that exists), which is returned. Every step is checked; a failure
    // raises 30456 and leaves the old file where it was.
    AnsiString PutInPlace(bool keepBackup);

private:
    AnsiString FTarget;
    AnsiString FName;
    bool FTargetExisted = true;
    int FHoldFd = -1;
    bool FInPlace = false;
};

// Called by PutInPlace after the new file is flushed, while it still carries its mark, just before
// the mark goes and the rename follows (fault injection for kill tests; nullptr: nothing).
void SetBeforeReplacementRename(std::function<void()> hook);

// The file a name leads to: every symbolic link on the way followed (a relative one from its own
// folder); the name itself when it leads to nothing more (a file that does not exist included).
AnsiString ResolvedFileName(const AnsiString &name);

// A maintenance copy's hold on its database file, for as long as the copy runs: a mark that tells
// every open of the database that the copy's new files are in use (RemoveLeftoverCopies passes them
// over), and, when writers are shut out, a handle that keeps every other writer off the file, so
// that a copy taken of it stays the file's whole content until the new file replaces it.
class TMaintenanceHold {
public:
    // Raises 30456 when the file cannot be opened, or (ShutOutWriters) when another handle writes it.
    TMaintenanceHold(const AnsiString &database, bool shutOutWriters);
    ~TMaintenanceHold();
    TMaintenanceHold(const TMaintenanceHold &) = delete;
    TMaintenanceHold &operator=(const TMaintenanceHold &) = delete;

    // Copies the file as it is into Destination (which exists), flushed. Raises 30456.
    void CopyTo(const AnsiString &destination) const;
    // Copies the file as it is into a new "<database>.bak" (or "<database>.bak2", ...), flushed, and
    // returns its name. Raises 30456.
    AnsiString CopyToBackup() const;

private:
    AnsiString FDatabase;
    int FMarkFd = -1;
    THandle FWriterGuard;
};

// An existing file that a named copy is to replace, held for the copy's length as the database is by
// its own copies: opened with every other handle refused, so that it is replaced only while no one
// has it open (a database in use by another process or session included), and renamed over only
// while nobody can have opened it since.
class TExclusiveTarget {
public:
    // Raises 30456 when the file cannot be had alone.
    explicit TExclusiveTarget(const AnsiString &target);
    ~TExclusiveTarget();
    TExclusiveTarget(const TExclusiveTarget &) = delete;
    TExclusiveTarget &operator=(const TExclusiveTarget &) = delete;

private:
    THandle FHandle;
};

// Whether two names reach the same file (device and inode), however each is spelled.
bool IsSameFile(const AnsiString &one, const AnsiString &other);

// Removes the new files ("<database>.XXXXXX.tmp") that maintenance copies killed part-way left
// beside the database (or beside the file of that name that a copy was to make), unless a copy of
// the database is running: only those that carry the working copy's mark and that no running copy
// holds, so a file of that name made by anyone else stays. Never raises.
void RemoveLeftoverCopies(const AnsiString &database) noexcept;

// The bytes an ordinary writer may still use in the file system of Folder; false when that cannot
// be told. Tests set their own query (nullptr restores the file system's answer).
using TFreeSpaceQuery = std::function<bool(const AnsiString &folder, std::uint64_t &bytes)>;
void SetFreeSpaceQuery(TFreeSpaceQuery query);
// The room a maintenance copy of Database needs beside it at once: a repair its working copy, the
// repaired file and the backup of the original, another copy its new file; each copy may grow by half
// the file (maps and indexes made anew, another page size). Empty when there is room (or when the
// free space cannot be told); otherwise the message that names the space needed and the space free.
AnsiString MissingRoomForRepair(const AnsiString &database);
AnsiString MissingRoomForReplacement(const AnsiString &database);
