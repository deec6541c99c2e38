// Files over POSIX descriptors with Win32 semantics: opening with share modes, transfer loops,
// seeking, sizes, names, and the per-thread last error.
#include "Files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_map>

#include "Cp1250.h"
#include "Format.h"
#include "Rtlexcept.h"
#include "Rtlhandles.h"

namespace {

// Per thread, so a failure in one thread cannot replace the code another is about to read. Several
// functions leave it untouched on success, so it tells something only after a failure or after a
// function that sets it on success too.
thread_local Cardinal LastError = 0;

// Never destroyed, nor its lock: a static's end at exit may still close a handle (the components'
// exit guard closes the databases left open), and this table is made after such statics.
std::unordered_map<THandle, rtl_handles::THandleState> &Registry() {
    static auto *registry = new std::unordered_map<THandle, rtl_handles::THandleState>;
    return *registry;
}

// Path text for the operating system.
std::string OsName(const AnsiString &fileName) {
    return AnsiToUtf8(fileName);
}

// The share-mode bytes: far beyond any data, below the largest lockable offset.
constexpr off_t ShareBase = off_t(1) << 62;
// An open handle describes itself by shared locks on the four marker bytes. One that reads and
// shares only reading holds HasReadByte and DeniesWriteByte, so a later opener that wants to write
// is refused. GateByte is held only while an open is being checked.
constexpr off_t GateByte = ShareBase;
constexpr off_t HasReadByte = ShareBase + 1;
constexpr off_t HasWriteByte = ShareBase + 2;
constexpr off_t DeniesReadByte = ShareBase + 3;
constexpr off_t DeniesWriteByte = ShareBase + 4;

// Applies cmd to a single byte; a negative result leaves the reason in errno.
int OfdLock(int fd, int cmd, short type, off_t offset) {
    struct flock fl {};
    return rtl_handles::LockCommand(fd, cmd, fl, type, static_cast<UInt64>(offset), 1);
}

// Whether another handle holds a marker byte (a write lock probe that is only asked, never taken).
bool MarkerHeld(int fd, off_t offset) {
    // Markers are held as read locks, which only a write lock conflicts with, hence the F_WRLCK
    // query. The kernel leaves out locks of the descriptor's own description. A failed query
    // counts as not held, so a file system without these locks does not block the open.
    struct flock fl {};
    if (rtl_handles::LockCommand(fd, F_OFD_GETLK, fl, F_WRLCK, static_cast<UInt64>(offset), 1) < 0)
        return false;
    return fl.l_type != F_UNLCK;
}

// Checks the share modes of the other handles of the file and records this handle's own.
// Returns 0 or a Win32 error.
Cardinal EnterShareMode(int fd, bool osWritable, bool wantRead, bool wantWrite, Cardinal share) {
    // The check works in both directions: what this opener wants against what others deny, and
    // what it denies against what others have. An opener wanting to write and sharing only reading
    // conflicts with a held DeniesWriteByte, but also with a held HasWriteByte.
    bool sharesRead = share & FILE_SHARE_READ;
    bool sharesWrite = share & FILE_SHARE_WRITE;
    // The gate serialises the check-and-mark steps of all openers of the file.
    bool gated = OfdLock(fd, F_OFD_SETLKW, osWritable ? F_WRLCK : F_RDLCK, GateByte) == 0;
    Cardinal result = 0;
    if ((wantRead && MarkerHeld(fd, DeniesReadByte)) || (wantWrite && MarkerHeld(fd, DeniesWriteByte)) ||
        (!sharesRead && MarkerHeld(fd, HasReadByte)) || (!sharesWrite && MarkerHeld(fd, HasWriteByte))) {
        result = ERROR_SHARING_VIOLATION;
    } else {
        // The marks are read locks, so many handles can hold the same byte at once and a read-only
        // descriptor can take them too. They stay for the life of the handle.
        const std::pair<bool, off_t> marks[] = {{wantRead, HasReadByte},
                                                {wantWrite, HasWriteByte},
                                                {!sharesRead, DeniesReadByte},
                                                {!sharesWrite, DeniesWriteByte}};
        for (auto [needed, offset] : marks) {
            // Only a conflict refuses the open: where the file system has no such locks, share modes
            // cannot be checked and the open goes ahead.
            if (needed && OfdLock(fd, F_OFD_SETLK, F_RDLCK, offset) < 0 &&
                (errno == EAGAIN || errno == EACCES)) {
                // Marks already taken need no undoing here: CreateFileA closes the descriptor on
                // this result, which drops them.
                result = ERROR_SHARING_VIOLATION;
                break;
            }
        }
    }
    // Unlocked only after the marks are set, so the next opener through the gate sees them.
    if (gated)
        OfdLock(fd, F_OFD_SETLK, F_UNLCK, GateByte);
    return result;
}

bool IsSet(Cardinal value, Cardinal bit) {
    return (value & bit) != 0;
}

} // namespace

namespace rtl_handles {

// The one mutex for the whole handle table. It is not recursive, and Find, Register and Unregister
// do not take it themselves, so the caller holds it around them.
std::mutex &RegistryLock() {
    static auto *lock = new std::mutex; // never destroyed, as the registry (above)
    return *lock;
}

// Gives a pointer into the table, or null for a handle that is not registered. The pointer dies
// with the entry, so it must be used under RegistryLock() and not kept past it.
THandleState *Find(THandle handle) {
    auto it = Registry().find(handle);
    return it == Registry().end() ? nullptr : &it->second;
}

// Assignment replaces an entry left under the same number, which matters because the system hands
// out closed descriptor numbers again.
void Register(THandle handle, const THandleState &state) {
    Registry()[handle] = state;
}
void Unregister(THandle handle) {
    Registry().erase(handle);
}

// Returns false so that a caller can record the error and leave in one statement. A caller that
// must close a descriptor first saves errno before it, as close may change it.
bool FailErrno(int err) {
    SetLastError(ErrnoToWin32(err));
    return false;
}

bool Fail(Cardinal code) {
    SetLastError(code);
    return false;
}

} // namespace rtl_handles

using rtl_handles::Fail;
using rtl_handles::FailErrno;

Cardinal GetLastError() {
    return LastError;
}
void SetLastError(Cardinal code) {
    LastError = code;
}

// Folds the many errno values into the fewer Win32 codes callers test for. An unlisted value
// becomes ERROR_GEN_FAILURE, so an unknown failure is not mistaken for success.
Cardinal ErrnoToWin32(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    // Opening a directory for writing fails with EISDIR, which Win32 reports as denied access.
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EIO:
        return ERROR_GEN_FAILURE;
    // A non-blocking lock request that meets another handle's lock fails with EAGAIN, so it maps
    // to the lock conflict code.
    case EAGAIN:
        return ERROR_LOCK_VIOLATION;
    case ENOLCK:
        return ERROR_SHARING_BUFFER_EXCEEDED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case EINVAL:
    case ESPIPE:
        return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
        return ERROR_BUSY;
    case ENOSYS:
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
    case ESTALE:
        return ERROR_NETNAME_DELETED;
    case ENETDOWN:
    case ENETRESET:
    case ENETUNREACH:
    case ENOTCONN:
    case ECONNRESET:
    case ECONNABORTED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ETIMEDOUT:
        return ERROR_UNEXP_NET_ERR;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// The texts are built in, so they depend neither on the system's language nor on strerror. A code
// not listed keeps its number in the text, as in "Unknown error 1234".
AnsiString SysErrorMessage(Cardinal code) {
    switch (code) {
    case ERROR_SUCCESS:
        return "The operation completed successfully.";
    case ERROR_INVALID_FUNCTION:
        return "Incorrect function.";
    case ERROR_FILE_NOT_FOUND:
        return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND:
        return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES:
        return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED:
        return "Access is denied.";
    case ERROR_INVALID_HANDLE:
        return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "Not enough storage is available to process this command.";
    case ERROR_WRITE_PROTECT:
        return "The media is write protected.";
    case ERROR_NOT_READY:
        return "The device is not ready.";
    case ERROR_WRITE_FAULT:
        return "The system cannot write to the specified device.";
    case ERROR_READ_FAULT:
        return "The system cannot read from the specified device.";
    case ERROR_GEN_FAILURE:
        return "A device attached to the system is not functioning.";
    case ERROR_SHARING_VIOLATION:
        return "The process cannot access the file because it is being used by another process.";
    case ERROR_LOCK_VIOLATION:
        return "The process cannot access the file because another process has locked a portion of the file.";
    case ERROR_SHARING_BUFFER_EXCEEDED:
        return "Too many files opened for sharing.";
    case ERROR_HANDLE_EOF:
        return "Reached the end of the file.";
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        return "There is not enough space on the disk.";
    case ERROR_NOT_SUPPORTED:
        return "The request is not supported.";
    case ERROR_BAD_NETPATH:
        return "The network path was not found.";
    case ERROR_UNEXP_NET_ERR:
        return "An unexpected network error occurred.";
    case ERROR_NETNAME_DELETED:
        return "The specified network name is no longer available.";
    case ERROR_FILE_EXISTS:
        return "The file exists.";
    case ERROR_INVALID_PARAMETER:
        return "The parameter is incorrect.";
    case ERROR_NEGATIVE_SEEK:
        return "An attempt was made to move the file pointer before the beginning of the file.";
    case ERROR_DIR_NOT_EMPTY:
        return "The directory is not empty.";
    case ERROR_NOT_LOCKED:
        return "The segment is already unlocked.";
    case ERROR_BUSY:
        return "The requested resource is in use.";
    case ERROR_ALREADY_EXISTS:
        return "Cannot create a file when that file already exists.";
    case ERROR_FILENAME_EXCED_RANGE:
        return "The filename or extension is too long.";
    case ERROR_DIRECTORY:
        return "The directory name is invalid.";
    case ERROR_INVALID_FLAGS:
        return "Invalid flags.";
    default:
        return Format("Unknown error %d", {code});
    }
}

// The code is fetched before anything else runs, so building the message cannot disturb it.
void RaiseLastOSError() {
    RaiseLastOSError(GetLastError());
}

// Zero means no failure was recorded, so it gets a text of its own without a number; any other
// code goes into both the message and the exception.
void RaiseLastOSError(Cardinal code) {
    if (code == 0)
        throw EOSError(RtlTexts::SUnkOSError, 0);
    throw EOSError(Format(RtlTexts::SOSError, {code, SysErrorMessage(code)}), code);
}

// Opens in a fixed order: check the arguments, open the descriptor, refuse directories, enter the
// share modes, truncate, and register last. Until registration a failure has only the descriptor
// to close, which also drops any share marks. Each failure sets the last error and returns
// INVALID_HANDLE_VALUE.
THandle CreateFileA(const AnsiString &fileName, Cardinal desiredAccess, Cardinal shareMode,
                    Cardinal creationDisposition, Cardinal flagsAndAttributes) {
    bool wantRead = IsSet(desiredAccess, GENERIC_READ);
    bool wantWrite = IsSet(desiredAccess, GENERIC_WRITE);
    int createFlags = 0;
    switch (creationDisposition) {
    case CREATE_NEW:
        createFlags = O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        createFlags = O_CREAT;
        break;
    case OPEN_EXISTING:
        break;
    case TRUNCATE_EXISTING:
        // Truncating needs write access, so the request is refused before the file is touched.
        if (!wantWrite) {
            Fail(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        break;
    default:
        Fail(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Truncation is a later step rather than O_TRUNC in the open, which would empty a file in use
    // by another handle before the share check could refuse.
    bool truncate = creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
    std::string name = OsName(fileName);
    if (name.empty()) {
        Fail(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Asked before the open, because O_CREAT makes the file exist. It affects only the last error
    // reported on success.
    bool existed = access(name.c_str(), F_OK) == 0;
    // With O_DSYNC each write returns only once its data has reached the device. The mode counts
    // only when the open creates the file, is reduced by the umask, and even 0444 lets the
    // creating descriptor write.
    int extra = O_CLOEXEC | (IsSet(flagsAndAttributes, FILE_FLAG_WRITE_THROUGH) ? O_DSYNC : 0);
    mode_t mode = IsSet(flagsAndAttributes, FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // The descriptor is opened read-write whenever the file allows it, so that it can hold exclusive
    // byte locks; the access asked for is enforced by ReadFile and WriteFile.
    int fd = open(name.c_str(), O_RDWR | createFlags | extra, mode);
    // Settled before the read-only retry: it tells whether the descriptor can take write locks,
    // not whether the caller asked for writing. The retry is made only for permission errors and
    // only when no writing was asked for; for an error such as ENOENT it would not help.
    bool osWritable = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM) && !wantWrite) {
        fd = open(name.c_str(), O_RDONLY | createFlags | extra, mode);
    }
    if (fd < 0) {
        // A name taken under CREATE_NEW has its own code; ErrnoToWin32 alone would turn EEXIST
        // into ERROR_ALREADY_EXISTS.
        Cardinal code =
            (errno == EEXIST && creationDisposition == CREATE_NEW) ? ERROR_FILE_EXISTS : ErrnoToWin32(errno);
        Fail(code);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    // A directory gets the same code here as EISDIR gets from ErrnoToWin32.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        Fail(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (Cardinal shareError = EnterShareMode(fd, osWritable, wantRead, wantWrite, shareMode)) {
        close(fd);
        Fail(shareError);
        return INVALID_HANDLE_VALUE;
    }
    if (truncate && ftruncate(fd, 0) != 0) {
        // Saved because close may overwrite errno.
        int err = errno;
        close(fd);
        FailErrno(err);
        return INVALID_HANDLE_VALUE;
    }
    if (IsSet(flagsAndAttributes, FILE_FLAG_DELETE_ON_CLOSE))
        unlink(name.c_str()); // the file lives on through the descriptor and vanishes with it
    if (IsSet(flagsAndAttributes, FILE_FLAG_SEQUENTIAL_SCAN))
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    else if (IsSet(flagsAndAttributes, FILE_FLAG_RANDOM_ACCESS))
        posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    {
        // From here on the transfer functions accept the handle. CanRead and CanWrite hold what
        // was asked for, OsWritable what the descriptor can do, and the two may differ: a handle
        // opened for reading usually has a read-write descriptor.
        std::lock_guard<std::mutex> guard(rtl_handles::RegistryLock());
        rtl_handles::THandleState state;
        state.CanRead = wantRead;
        state.CanWrite = wantWrite;
        state.OsWritable = osWritable;
        rtl_handles::Register(fd, state);
    }
    // For these two dispositions the last error tells the caller of a successful open whether the
    // file was there before: OPEN_ALWAYS on an existing file returns a valid handle with
    // ERROR_ALREADY_EXISTS. The other dispositions report ERROR_SUCCESS.
    bool reportsExisting = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
    SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return fd;
}

bool CloseHandle(THandle handle) {
    {
        // The entry goes before the descriptor closes. After close the system may give the same
        // number to a CreateFileA in another thread, and a later Unregister would erase that new
        // entry. A second CloseHandle finds no entry and fails without closing anything.
        std::lock_guard<std::mutex> guard(rtl_handles::RegistryLock());
        if (!rtl_handles::Find(handle))
            return Fail(ERROR_INVALID_HANDLE);
        rtl_handles::Unregister(handle);
    }
    // Closing the only descriptor of the open file description drops its locks.
    if (close(handle) != 0 && errno != EINTR)
        return FailErrno(errno);
    // An interrupted close counts as done: Linux has already released the number, and closing
    // again could hit a descriptor opened meanwhile.
    return true;
}

namespace {
// The access check of a transfer; 0 when allowed.
Cardinal CheckAccess(THandle handle, bool write) {
    // The lock covers only the lookup; the transfer runs after it, so slow input or output on one
    // handle does not hold up the others.
    std::lock_guard<std::mutex> guard(rtl_handles::RegistryLock());
    rtl_handles::THandleState *state = rtl_handles::Find(handle);
    if (!state)
        return ERROR_INVALID_HANDLE;
    // An unknown handle is told apart from a refused access because seeking and size queries call
    // this too and react only to ERROR_INVALID_HANDLE.
    if (write ? !state->CanWrite : !state->CanRead)
        return ERROR_ACCESS_DENIED;
    return 0;
}

// Reads until Count bytes or the end of the file. Offset < 0: at the file position.
bool ReadLoop(THandle handle, Int64 offset, void *buffer, Cardinal count, Cardinal &done) {
    done = 0;
    char *p = static_cast<char *>(buffer);
    while (done < count) {
        // read moves the file position by itself, while pread leaves it alone and needs the offset
        // advanced. With offset 1000 and count 100, a first transfer of 60 bytes is followed by a
        // request for 40 at 1060.
        ssize_t n = offset < 0 ? read(handle, p + done, count - done)
                               : pread(handle, p + done, count - done, offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FailErrno(errno);
        }
        // The end of the file is a success with done below count; callers who need every byte
        // compare the two.
        if (n == 0)
            break;
        done += static_cast<Cardinal>(n);
    }
    return true;
}

// Takes a negative offset as ReadLoop does: write at the file position. A short write is continued
// until count is reached; on failure done holds the bytes already written.
bool WriteLoop(THandle handle, Int64 offset, const void *buffer, Cardinal count, Cardinal &done) {
    done = 0;
    const char *p = static_cast<const char *>(buffer);
    while (done < count) {
        ssize_t n = offset < 0 ? write(handle, p + done, count - done)
                               : pwrite(handle, p + done, count - done, offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FailErrno(errno);
        }
        if (n == 0)
            return Fail(ERROR_DISK_FULL); // no progress: the device takes nothing more
        done += static_cast<Cardinal>(n);
    }
    return true;
}
} // namespace

// bytesRead may be null. Otherwise it is set on every path: 0 when access is refused, and the
// bytes that did arrive when a later read fails.
bool ReadFile(THandle handle, void *buffer, Cardinal count, Cardinal *bytesRead) {
    Cardinal done = 0;
    if (bytesRead)
        *bytesRead = 0;
    if (Cardinal e = CheckAccess(handle, false))
        return Fail(e);
    // The -1 selects the file position, which moves past the bytes read.
    bool ok = ReadLoop(handle, -1, buffer, count, done);
    if (bytesRead)
        *bytesRead = done;
    return ok;
}

bool WriteFile(THandle handle, const void *buffer, Cardinal count, Cardinal *bytesWritten) {
    Cardinal done = 0;
    if (bytesWritten)
        *bytesWritten = 0;
    if (Cardinal e = CheckAccess(handle, true))
        return Fail(e);
    // As in ReadFile, -1 means the file position, and a failed write still reports how much went
    // out.
    bool ok = WriteLoop(handle, -1, buffer, count, done);
    if (bytesWritten)
        *bytesWritten = done;
    return ok;
}

// Turns a short read into ERROR_HANDLE_EOF. The bytes before the end are in the buffer by then and
// the file position has moved past them.
bool ReadFileExact(THandle handle, void *buffer, Cardinal count) {
    Cardinal done;
    if (!ReadFile(handle, buffer, count, &done))
        return false;
    return done == count ? true : Fail(ERROR_HANDLE_EOF);
}

// A negative offset must be refused here, since ReadLoop would take it as a request to read at the
// file position.
bool ReadFileAt(THandle handle, Int64 offset, void *buffer, Cardinal count, Cardinal *bytesRead) {
    Cardinal done = 0;
    if (bytesRead)
        *bytesRead = 0;
    if (offset < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    if (Cardinal e = CheckAccess(handle, false))
        return Fail(e);
    bool ok = ReadLoop(handle, offset, buffer, count, done);
    if (bytesRead)
        *bytesRead = done;
    return ok;
}

// Succeeds only when all count bytes are written. A failure may come after some of them reached
// the file, and their number is not reported.
bool WriteFileAt(THandle handle, Int64 offset, const void *buffer, Cardinal count) {
    if (offset < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    if (Cardinal e = CheckAccess(handle, true))
        return Fail(e);
    Cardinal done;
    return WriteLoop(handle, offset, buffer, count, done);
}

// Writes count buffers of size bytes each, one after another from offset, without moving the file
// position. size must be above zero when there are buffers to write.
bool WriteFileGatherAt(THandle handle, Int64 offset, const void *const *buffers, Cardinal count,
                       Cardinal size) {
    if (offset < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    if (Cardinal e = CheckAccess(handle, true))
        return Fail(e);
    constexpr Cardinal batch = 1024; // the most buffers one call takes on Linux
    iovec vectors[batch];
    Cardinal next = 0;    // the first buffer not yet handed to the system
    std::size_t skip = 0; // bytes of that buffer already written
    while (next < count) {
        Cardinal n = 0;
        for (; n < batch && next + n < count; ++n) {
            // Only the first buffer of a call can be partly written already; the others go in
            // whole.
            const std::size_t from = n == 0 ? skip : 0;
            vectors[n].iov_base = const_cast<char *>(static_cast<const char *>(buffers[next + n]) + from);
            vectors[n].iov_len = size - from;
        }
        const ssize_t done = pwritev(handle, vectors, static_cast<int>(n), offset);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return FailErrno(errno);
        }
        if (done == 0)
            return Fail(ERROR_DISK_FULL);
        offset += done;
        // A short write leaves the rest of a buffer: go on from the first byte not written.
        std::size_t left = static_cast<std::size_t>(done) + skip;
        // With size 4096 and 10000 bytes written from skip 0, next moves on 2 buffers and skip
        // becomes 1808. The next call begins with the remaining 2288 bytes of that buffer; adding
        // skip to what it writes gives 4096, one whole buffer with nothing left over.
        next += static_cast<Cardinal>(left / size);
        skip = left % size;
    }
    return true;
}

// Moves the position with lseek and reports the new one when newPosition is given. A position
// beyond the end is accepted and does not change the file's size.
bool SetFilePointerEx(THandle handle, Int64 distance, Int64 *newPosition, Cardinal moveMethod) {
    // Only an unknown handle is refused: a handle opened just for writing may seek too.
    if (CheckAccess(handle, false) == ERROR_INVALID_HANDLE)
        return Fail(ERROR_INVALID_HANDLE);
    int whence = moveMethod == FILE_BEGIN     ? SEEK_SET
                 : moveMethod == FILE_CURRENT ? SEEK_CUR
                 : moveMethod == FILE_END     ? SEEK_END
                                              : -1;
    if (whence < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (whence == SEEK_SET && distance < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    off_t r = lseek(handle, static_cast<off_t>(distance), whence);
    // For moves from the current position or the end, only lseek knows the result; it reports
    // EINVAL when that would lie before the start of the file.
    if (r < 0)
        return errno == EINVAL ? Fail(ERROR_NEGATIVE_SEEK) : FailErrno(errno);
    if (newPosition)
        *newPosition = r;
    // Cleared so that a caller of SetFilePointer can tell a valid low half of 0xFFFFFFFF from
    // INVALID_SET_FILE_POINTER by the last error.
    SetLastError(ERROR_SUCCESS);
    return true;
}

Cardinal SetFilePointer(THandle handle, Integer distanceLow, Integer *distanceHigh, Cardinal moveMethod) {
    // With a high half, the low half is widened as unsigned, or its sign would overwrite the high
    // bits: high 0 and low -1 mean 4294967295. Without a high half the same low value is a signed
    // move of -1.
    Int64 distance =
        distanceHigh ? static_cast<Int64>((static_cast<UInt64>(static_cast<Cardinal>(*distanceHigh)) << 32) |
                                          static_cast<Cardinal>(distanceLow))
                     : static_cast<Int64>(distanceLow);
    // Kept for the way back, since the new position is known only after the move.
    Int64 oldPos = lseek(handle, 0, SEEK_CUR);
    Int64 pos;
    if (!SetFilePointerEx(handle, distance, &pos, moveMethod))
        return INVALID_SET_FILE_POINTER;
    if (distanceHigh) {
        *distanceHigh = static_cast<Integer>(static_cast<UInt64>(pos) >> 32);
    } else if (pos > 0xFFFFFFFFll) {
        // A caller without the high half cannot see this position: refuse and stay where it was.
        lseek(handle, oldPos, SEEK_SET);
        Fail(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    return static_cast<Cardinal>(pos);
}

// Cuts or extends the file to the current position; bytes added by extending read as zeros.
bool SetEndOfFile(THandle handle) {
    if (Cardinal e = CheckAccess(handle, true))
        return Fail(e);
    off_t pos = lseek(handle, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(handle, pos) != 0)
        return FailErrno(errno);
    return true;
}

// Any registered handle may ask, whatever access it was opened with. The size comes from the
// system, so it includes what other handles have written.
bool GetFileSizeEx(THandle handle, Int64 *size) {
    if (CheckAccess(handle, false) == ERROR_INVALID_HANDLE)
        return Fail(ERROR_INVALID_HANDLE);
    struct stat st {};
    if (fstat(handle, &st) != 0)
        return FailErrno(errno);
    if (size)
        *size = st.st_size;
    return true;
}

// A size whose low half is 0xFFFFFFFF looks like INVALID_FILE_SIZE, so the last error is cleared
// on success to tell them apart. Without sizeHigh the upper half is dropped silently.
Cardinal GetFileSize(THandle handle, Cardinal *sizeHigh) {
    Int64 size;
    if (!GetFileSizeEx(handle, &size))
        return INVALID_FILE_SIZE;
    if (sizeHigh)
        *sizeHigh = static_cast<Cardinal>(static_cast<UInt64>(size) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<Cardinal>(size);
}

// Needs write access, as in Win32. fsync works on the file, so data written through other handles
// is flushed as well.
bool FlushFileBuffers(THandle handle) {
    if (Cardinal e = CheckAccess(handle, true))
        return Fail(e);
    if (fsync(handle) != 0)
        return FailErrno(errno);
    return true;
}

// True for anything that is not a directory, following symbolic links. Any failure of stat, such
// as a directory on the way that may not be searched, counts as absent, and the last error is not
// set.
bool FileExists(const AnsiString &fileName) {
    struct stat st {};
    return stat(OsName(fileName).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const AnsiString &dirName) {
    struct stat st {};
    return stat(OsName(dirName).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes the name; descriptors already open keep the file's contents until they close.
bool DeleteFileA(const AnsiString &fileName) {
    if (unlink(OsName(fileName).c_str()) != 0)
        return FailErrno(errno);
    return true;
}

// Refuses to replace an existing target, as Win32 does, where a plain rename would overwrite it.
// RENAME_NOREPLACE makes the check and the rename one step.
bool MoveFileA(const AnsiString &existingName, const AnsiString &newName) {
    std::string from = OsName(existingName);
    std::string to = OsName(newName);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL can mean that the file system does not know the flag and ENOSYS that the call is
    // missing; just these two lead to the second way.
    if (errno != EINVAL && errno != ENOSYS)
        return errno == EEXIST ? Fail(ERROR_ALREADY_EXISTS) : FailErrno(errno);
    // The file system cannot refuse atomically: link (which never replaces) and unlink.
    if (link(from.c_str(), to.c_str()) != 0)
        return errno == EEXIST ? Fail(ERROR_ALREADY_EXISTS) : FailErrno(errno);
    unlink(from.c_str());
    return true;
}

bool CopyFileA(const AnsiString &existingName, const AnsiString &newName, bool failIfExists) {
    int in = open(OsName(existingName).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return FailErrno(errno);
    struct stat st {};
    fstat(in, &st);
    // O_EXCL lets the open itself refuse an existing target, leaving no gap between a check and
    // the creation. The source's permission bits apply only if the target is created.
    int out = open(OsName(newName).c_str(),
                   O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC), st.st_mode & 0777);
    if (out < 0) {
        int err = errno;
        close(in);
        return err == EEXIST ? Fail(ERROR_FILE_EXISTS) : FailErrno(err);
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                ok = FailErrno(errno);
            break;
        }
        ssize_t off = 0;
        while (off < n) {
            ssize_t w = write(out, buf + off, n - off);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                // A write that returns 0 sets no errno, so the lack of progress is reported as a
                // full disk.
                ok = FailErrno(w < 0 ? errno : ENOSPC);
                break;
            }
            off += w;
        }
        if (!ok)
            break;
    }
    close(in);
    // Some file systems, network ones above all, report a failed write only at close. An earlier
    // failure keeps its own code, as ok is then already false.
    if (close(out) != 0 && ok)
        ok = FailErrno(errno);
    return ok;
}

Cardinal GetFileAttributesA(const AnsiString &fileName) {
    std::string name = OsName(fileName);
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) {
        FailErrno(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    // Writability is asked of the system for this process, not read from the mode bits: a 0644
    // file on a read-only mount shows as read-only. FILE_ATTRIBUTE_NORMAL stands only alone, so
    // directories do not get it.
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY | (access(name.c_str(), W_OK) != 0 ? FILE_ATTRIBUTE_READONLY : 0);
    return access(name.c_str(), W_OK) != 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

bool SetFileAttributesA(const AnsiString &fileName, Cardinal attributes) {
    std::string name = OsName(fileName);
    struct stat st {};
    if (stat(name.c_str(), &st) != 0)
        return FailErrno(errno);
    mode_t mode = st.st_mode & 07777;
    // Setting read-only takes the write bit from everyone, clearing it gives it back to the owner
    // alone: 0664 becomes 0444 and then 0644. The other attributes are ignored.
    mode = IsSet(attributes, FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    if (chmod(name.c_str(), mode) != 0)
        return FailErrno(errno);
    return true;
}

// Makes one level only, so the parent must exist. The umask narrows the permissions.
bool CreateDirectoryA(const AnsiString &dirName) {
    if (mkdir(OsName(dirName).c_str(), 0777) != 0)
        return FailErrno(errno);
    return true;
}

// rmdir takes only an empty directory; otherwise the failure is ERROR_DIR_NOT_EMPTY.
bool RemoveDirectoryA(const AnsiString &dirName) {
    if (rmdir(OsName(dirName).c_str()) != 0)
        return FailErrno(errno);
    return true;
}

// Empty when the system cannot give the directory, for instance because it was removed.
AnsiString GetCurrentDir() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf))
        return AnsiString();
    return Utf8ToAnsi(buf);
}

namespace {
// Both kinds of slash count, so paths written in the Windows manner split too; npos when there is
// none.
std::size_t LastDelimiter(std::string_view s) {
    std::size_t p = s.find_last_of("/\\");
    return p;
}
} // namespace

// Keeps the delimiter, so this and ExtractFileName together give back the whole name: "a/b.txt"
// splits into "a/" and "b.txt".
AnsiString ExtractFilePath(std::string_view fileName) {
    std::size_t p = LastDelimiter(fileName);
    return p == std::string_view::npos ? AnsiString() : AnsiString(fileName.substr(0, p + 1));
}

AnsiString ExtractFileName(std::string_view fileName) {
    std::size_t p = LastDelimiter(fileName);
    return AnsiString(p == std::string_view::npos ? fileName : fileName.substr(p + 1));
}

AnsiString ExtractFileExt(std::string_view fileName) {
    std::string_view name = fileName;
    // The directory part is cut off first, or a dot in it would be taken for an extension:
    // "dir.d/file" has none. The result includes the dot, and only the last one counts: "a.tar.gz"
    // gives ".gz".
    std::size_t slash = LastDelimiter(name);
    if (slash != std::string_view::npos)
        name = name.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? AnsiString() : AnsiString(name.substr(dot));
}

// Cuts as many characters as the old extension has, none if it is missing, and appends the new
// one, which must bring its own dot: "db/x.dat" with ".idx" gives "db/x.idx".
AnsiString ChangeFileExt(std::string_view fileName, std::string_view extension) {
    AnsiString ext = ExtractFileExt(fileName);
    return AnsiString(fileName.substr(0, fileName.size() - ext.size())) + AnsiString(extension);
}

// A path ending in either slash stays as it is. An empty path becomes the delimiter alone; testing
// for it first also keeps back() off an empty string.
AnsiString IncludeTrailingPathDelimiter(std::string_view path) {
    AnsiString out(path);
    if (out.empty() || (out.back() != '/' && out.back() != '\\'))
        out += PathDelim;
    return out;
}

// Only a leading '/' makes a name absolute. Other names are put behind the current directory as
// they are, with "." and ".." left in place.
AnsiString ExpandFileName(std::string_view fileName) {
    if (!fileName.empty() && fileName[0] == '/')
        return AnsiString(fileName);
    return IncludeTrailingPathDelimiter(GetCurrentDir()) + AnsiString(fileName);
}

// Reopening through /proc makes a new open file description, which dup would not, so position and
// locks are separate from the handle's. It checks neither the registry nor the share modes; a
// caller that wants O_RDWR looks at the handle's access first. Returns a descriptor the caller
// must close, or a negative value with errno set.
int rtl_handles::OwnDescriptor(THandle handle, int flags) {
    const std::string path = "/proc/self/fd/" + std::to_string(handle);
    int fd;
    do {
        fd = open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
