// Unique new files beside a database and their atomic replacement of it.
#include "Mrvmain_filereplace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Cp1250.h"
#include "Files.h"
#include "Format.h"
#include "Mrvdiskengine_file.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvexcept.h"

namespace {

[[noreturn]] void Fail(const char *step, const std::string &path) {
    const int error = errno;
    throw EMRVException(30456, "Operation %s failed: %s", AnsiString(step),
                        AnsiString(path + ": " + std::strerror(error)));
}

std::string FolderOf(const std::string &path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

TFreeSpaceQuery FreeSpaceQuery;
std::function<void()> BeforeReplacementRename;

bool FileSystemFreeSpace(const AnsiString &folder, std::uint64_t &bytes) {
    struct statvfs info {};
    if (::statvfs(AnsiToUtf8(folder).c_str(), &info) != 0)
        return false;
    bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

void FlushPath(const std::string &path, int flags, const char *step) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        Fail(step, path);
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        Fail(step, path);
    }
    ::close(fd);
}

// The byte of the database file that a running maintenance copy holds a shared lock on (an
// open-file-description lock, gone with the process): below the share-mode bytes, beyond any page.
constexpr off_t MaintenanceMarkByte = (off_t(1) << 62) - 2;

int MarkLock(int fd, int command, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = MaintenanceMarkByte;
    fl.l_len = 1;
    return ::fcntl(fd, command, &fl) < 0 ? -1 : fl.l_type;
}

// A running copy's hold on a file of its own (the shared lock of MarkLock); true also where the file
// system has no such locks (nothing is then removed as a leftover either: no answer, no removal).
bool HoldWhileRunning(int fd) {
    return MarkLock(fd, F_OFD_SETLK, F_RDLCK) != -1 || errno == EINVAL || errno == ENOLCK;
}

// The mark of a maintenance copy's file while it is one: 16 bytes where a database keeps the unused
// rest of its lock area (after the area's 2-byte size), which only the creation of a database
// writes (zeros). A reserved file holds the mark alone; it is cleared before the file is put in
// place, so no database in use carries it.
constexpr off_t WorkingCopyMarkOffset = MRVReservedFileMarkOffset;
constexpr const char *WorkingCopyMark = MRVReservedFileMark;
constexpr std::size_t MarkSize = MRVReservedFileMarkSize;
static_assert(MarkSize + 2 <= MRVLockedBytesSize);
static_assert(sizeof MRVDatabaseSignature - 1 == MarkSize);

bool ReadsAt(int fd, off_t at, const char *expected) {
    char found[MarkSize];
    return ::pread(fd, found, MarkSize, at) == ssize_t(MarkSize) && std::memcmp(found, expected, MarkSize) == 0;
}

// Whether a file that a maintenance copy could have left holds its mark: the reserved file alone,
// or a database (starting at its first byte) with the mark in its lock area.
bool CarriesWorkingCopyMark(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ReadsAt(fd, WorkingCopyMarkOffset, WorkingCopyMark))
        return false;
    return st.st_size == WorkingCopyMarkOffset + off_t(MarkSize) || ReadsAt(fd, 0, MRVDatabaseSignature);
}

bool WriteMark(const std::string &path, const char *bytes) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::pwrite(fd, bytes, MarkSize, WorkingCopyMarkOffset) == ssize_t(MarkSize);
    ::close(fd);
    return ok;
}

// "<name>.XXXXXX.tmp" as TReplacementFile makes it beside a database called name.
bool IsReplacementOf(const std::string &entry, const std::string &name) {
    return entry.size() == name.size() + 11 && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '.' && entry.compare(entry.size() - 4, 4, ".tmp") == 0 &&
           entry.find('.', name.size() + 1) == entry.size() - 4;
}

// Copies everything of In into Out from their starts, flushed, and closes Out; false (errno set) when
// a step fails. With Marked, a database (starting at its first byte) carries the working copy's mark
// from the first write on, as the reserved file it is written over does.
bool CopyWhole(int in, int out, bool marked = false) {
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    off_t at = 0;
    for (; ok;) {
        const ssize_t got = ::pread(in, buffer.data(), buffer.size(), at);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (marked && at == 0 && got >= WorkingCopyMarkOffset + off_t(MarkSize) &&
            std::memcmp(buffer.data(), MRVDatabaseSignature, MarkSize) == 0)
            std::memcpy(buffer.data() + WorkingCopyMarkOffset, WorkingCopyMark, MarkSize);
        at += got;
        for (ssize_t done = 0; done < got && ok;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
    }
    ok = ok && ::ftruncate(out, at) == 0 && ::fsync(out) == 0;
    const int error = errno;
    ::close(out);
    errno = error;
    return ok;
}

AnsiString BackupName(const AnsiString &target, int n) {
    return target + ".bak" + (n == 1 ? AnsiString() : AnsiString(std::to_string(n)));
}

} // namespace

namespace {

// A marked file under a new "<path>.XXXXXX.tmp" name, made as an unnamed file and named only once it
// holds the mark, so that no kill leaves an unmarked file of that name; its name and its descriptor
// (read-write), or an empty name when the file system makes no unnamed files (errno set).
std::string ReserveMarkedName(const std::string &path, int &fd) {
    fd = ::open(FolderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::string();
    std::string name;
    if (::pwrite(fd, WorkingCopyMark, MarkSize, WorkingCopyMarkOffset) == ssize_t(MarkSize) &&
        HoldWhileRunning(fd)) {
        static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device random;
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 100 && name.empty(); ++attempt) {
            std::string candidate = path + ".";
            for (int i = 0; i < 6; ++i)
                candidate += Letters[random() % (sizeof Letters - 1)];
            candidate += ".tmp";
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
                name = candidate;
            else if (errno != EEXIST)
                break;
        }
    }
    if (name.empty()) {
        const int error = errno;
        ::close(fd);
        fd = -1;
        errno = error;
    }
    return name;
}

// The permission bits a file created now gets (0666 less the process's mask).
mode_t CreatedFileMode() {
    mode_t mask = 022;
    if (FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

} // namespace

AnsiString ResolvedFileName(const AnsiString &name) {
    std::string path = AnsiToUtf8(name);
    // As many links as the system itself follows in one name.
    for (int step = 0; step < 40; ++step) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::vector<char> text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= text.size())
            break;
        std::string next(text.data(), static_cast<std::size_t>(length));
        if (next[0] != '/' && path.find('/') != std::string::npos)
            next = FolderOf(path) + "/" + next;
        path = next;
    }
    return Utf8ToAnsi(path);
}

TReplacementFile::TReplacementFile(const AnsiString &target) : FTarget(ResolvedFileName(target)) {
    FTargetExisted = FileExists(FTarget);
    const std::string reserved = ReserveMarkedName(AnsiToUtf8(FTarget), FHoldFd);
    if (!reserved.empty()) {
        FName = FTarget + AnsiString(reserved.c_str() + reserved.size() - 11, 11);
        return;
    }
    // Without unnamed files: the name first, the mark a moment later.
    std::string pattern = AnsiToUtf8(FTarget) + ".XXXXXX.tmp";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemps(buffer.data(), 4);
    if (fd < 0)
        Fail("CreateTemporaryFile", pattern);
    const bool marked = ::pwrite(fd, WorkingCopyMark, MarkSize, WorkingCopyMarkOffset) == ssize_t(MarkSize) &&
                        HoldWhileRunning(fd);
    if (!marked) {
        const int error = errno;
        ::close(fd);
        ::unlink(buffer.data());
        errno = error;
        Fail("CreateTemporaryFile", pattern);
    }
    FHoldFd = fd;
    // The reserved name keeps the target's own text in front of the random part.
    FName = FTarget + AnsiString(buffer.data() + pattern.size() - 11, 11);
}

TReplacementFile::~TReplacementFile() {
    if (!FInPlace)
        ::unlink(AnsiToUtf8(FName).c_str());
    if (FHoldFd >= 0)
        ::close(FHoldFd);
}

void TReplacementFile::MarkAsWorkingCopy() const {
    const std::string path = AnsiToUtf8(FName);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const bool startsWithDatabase = ReadsAt(fd, 0, MRVDatabaseSignature);
    ::close(fd);
    // Unmarked, the file is only left behind when a kill leaves it.
    if (startsWithDatabase)
        WriteMark(path, WorkingCopyMark);
}

AnsiString TReplacementFile::PutInPlace(bool keepBackup) {
    const std::string from = AnsiToUtf8(FName);
    const std::string to = AnsiToUtf8(FTarget);
    // The reserved file's own descriptor: the name may have been written anew (a database created
    // there), so the file is opened by its name.
    const int fd = ::open(from.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        Fail("ReplaceDatabaseFile", from);
    const auto failWith = [&](const char *step, const std::string &path) {
        const int error = errno;
        ::close(fd);
        errno = error;
        Fail(step, path);
    };
    // The database keeps who may read and write it (a shared file keeps its group's write); a new
    // name gets what a created file would.
    struct stat st {};
    if (FTargetExisted ? ::stat(to.c_str(), &st) != 0 : false)
        failWith("ReplaceDatabaseFile", to);
    if (::fchmod(fd, FTargetExisted ? st.st_mode & 07777 : CreatedFileMode()) != 0)
        failWith("ReplaceDatabaseFile", from);
    // Flushed while it still carries the mark: a kill before the rename leaves a file the next open
    // removes.
    if (::fsync(fd) != 0)
        failWith("FlushFile", from);
    AnsiString backup;
    if (keepBackup) {
        for (int n = 1;; ++n) {
            AnsiString candidate = BackupName(FTarget, n);
            // A second name for the old file: created exclusively, never over another file.
            if (::link(to.c_str(), AnsiToUtf8(candidate).c_str()) == 0) {
                backup = candidate;
                break;
            }
            if (errno != EEXIST)
                failWith("KeepBackup", AnsiToUtf8(candidate));
        }
    }
    if (BeforeReplacementRename)
        BeforeReplacementRename();
    const auto dropBackup = [&] {
        if (!backup.empty())
            ::unlink(AnsiToUtf8(backup).c_str());
    };
    // The mark goes just before the rename, so that only the two calls between leave an unmarked copy.
    const char none[MarkSize] = {};
    if (ReadsAt(fd, WorkingCopyMarkOffset, WorkingCopyMark) &&
        ::pwrite(fd, none, sizeof none, WorkingCopyMarkOffset) != ssize_t(sizeof none)) {
        dropBackup();
        failWith("ReplaceDatabaseFile", from);
    }
    // A name that was free when the copy began is taken only while it is still free.
    int renamed = FTargetExisted
                      ? ::rename(from.c_str(), to.c_str())
                      : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // A file system without that kind of rename: a second name, made only where none is, then the
    // first one goes.
    if (renamed != 0 && !FTargetExisted && errno == EINVAL) {
        renamed = ::link(from.c_str(), to.c_str());
        if (renamed == 0)
            ::unlink(from.c_str());
    }
    if (renamed != 0) {
        const int error = errno;
        // The copy stays what it was: a marked file the next open removes.
        ::pwrite(fd, WorkingCopyMark, MarkSize, WorkingCopyMarkOffset);
        dropBackup();
        errno = error;
        failWith("ReplaceDatabaseFile", to);
    }
    FInPlace = true;
    if (::fsync(fd) != 0)
        failWith("FlushFile", to);
    ::close(fd);
    FlushPath(FolderOf(to), O_RDONLY | O_DIRECTORY, "FlushFolder");
    return backup;
}

TExclusiveTarget::TExclusiveTarget(const AnsiString &target)
    : FHandle(CreateFileA(target, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL)) {
    if (FHandle == INVALID_HANDLE_VALUE)
        throw EMRVException(30456, "Operation %s failed: %s", AnsiString("ReplaceFile"),
                            target + ": " + SysErrorMessage(GetLastError()));
}

TExclusiveTarget::~TExclusiveTarget() {
    CloseHandle(FHandle);
}

bool IsSameFile(const AnsiString &one, const AnsiString &other) {
    struct stat a {}, b {};
    return ::stat(AnsiToUtf8(one).c_str(), &a) == 0 && ::stat(AnsiToUtf8(other).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TMaintenanceHold::TMaintenanceHold(const AnsiString &database, bool shutOutWriters)
    : FDatabase(ResolvedFileName(database)), FWriterGuard(INVALID_HANDLE_VALUE) {
    const std::string path = AnsiToUtf8(database);
    FMarkFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (FMarkFd < 0)
        Fail("HoldDatabase", path);
    if (MarkLock(FMarkFd, F_OFD_SETLK, F_RDLCK) < 0 && errno != EINVAL && errno != ENOLCK) {
        const int error = errno;
        ::close(FMarkFd);
        errno = error;
        Fail("HoldDatabase", path);
    }
    if (!shutOutWriters)
        return;
    FWriterGuard = CreateFileA(database, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (FWriterGuard == INVALID_HANDLE_VALUE) {
        const Cardinal error = GetLastError();
        ::close(FMarkFd);
        throw EMRVException(30456, "Operation %s failed: %s", AnsiString("HoldDatabase"),
                            database + ": " + SysErrorMessage(error));
    }
}

TMaintenanceHold::~TMaintenanceHold() {
    if (FWriterGuard != INVALID_HANDLE_VALUE)
        CloseHandle(FWriterGuard);
    ::close(FMarkFd);
}

void TMaintenanceHold::CopyTo(const AnsiString &destination) const {
    const std::string to = AnsiToUtf8(destination);
    // Written over, never emptied first: the reserved file's mark stays until the copy's own is there.
    const int out = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0)
        Fail("CopyDatabase", to);
    if (!CopyWhole(FMarkFd, out, true))
        Fail("CopyDatabase", to);
}

AnsiString TMaintenanceHold::CopyToBackup() const {
    AnsiString backup;
    int out = -1;
    for (int n = 1; out < 0; ++n) {
        backup = BackupName(FDatabase, n);
        // Created exclusively, never over another file.
        out = ::open(AnsiToUtf8(backup).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST)
            Fail("KeepBackup", AnsiToUtf8(backup));
    }
    if (!CopyWhole(FMarkFd, out)) {
        const int error = errno;
        ::unlink(AnsiToUtf8(backup).c_str());
        errno = error;
        Fail("KeepBackup", AnsiToUtf8(backup));
    }
    return backup;
}

void RemoveLeftoverCopies(const AnsiString &database) noexcept {
    const std::string path = AnsiToUtf8(ResolvedFileName(database));
    // A copy of the database that runs holds its mark; where the file system cannot tell, nothing is
    // removed. A name no file has yet may still have a copy's leftovers beside it.
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        const int holder = MarkLock(fd, F_OFD_GETLK, F_WRLCK);
        ::close(fd);
        if (holder != F_UNLCK)
            return;
    } else if (errno != ENOENT) {
        return;
    }
    const std::string folder = FolderOf(path);
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        if (!IsReplacementOf(entry->d_name, name))
            continue;
        const int copy = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (copy < 0)
            continue;
        // The copy that reserved it holds it while it runs (in this process or another).
        const bool ours = CarriesWorkingCopyMark(copy) && MarkLock(copy, F_OFD_GETLK, F_WRLCK) == F_UNLCK;
        ::close(copy);
        if (ours)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

void SetBeforeReplacementRename(std::function<void()> hook) {
    BeforeReplacementRename = std::move(hook);
}

void SetFreeSpaceQuery(TFreeSpaceQuery query) {
    FreeSpaceQuery = std::move(query);
}

namespace {

AnsiString MissingRoom(const AnsiString &database, const char *operation, const char *copies,
                       std::uint64_t halves) {
    const std::string path = AnsiToUtf8(ResolvedFileName(database));
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return AnsiString();
    const AnsiString folder = Utf8ToAnsi(FolderOf(path));
    std::uint64_t free = 0;
    if (!(FreeSpaceQuery ? FreeSpaceQuery(folder, free) : FileSystemFreeSpace(folder, free)))
        return AnsiString();
    const std::uint64_t size = static_cast<std::uint64_t>(file.st_size);
    const std::uint64_t needed = (size * halves + 1) / 2;
    if (free >= needed)
        return AnsiString();
    return Format("The %s needs %s bytes free beside the database (%s: %s times its size); only %s "
                  "bytes are free in '%s'. Nothing was changed.\r\n",
                  {AnsiString(operation), AnsiString(std::to_string(needed)), AnsiString(copies),
                   AnsiString(halves % 2 ? std::to_string(halves / 2) + ".5" : std::to_string(halves / 2)),
                   AnsiString(std::to_string(free)), folder});
}

} // namespace

AnsiString MissingRoomForRepair(const AnsiString &database) {
    return MissingRoom(database, "repair", "its working copy, the repaired file and the backup", 7);
}

AnsiString MissingRoomForReplacement(const AnsiString &database) {
    return MissingRoom(database, "copy", "the new file", 3);
}
