// Files with Win32 semantics over POSIX descriptors: CreateFile-style opening with access and share
// modes (share modes are emulated with locks on bytes far beyond any data, so an exclusive open
// excludes every other handle, also in this process), loops that finish short reads and writes,
// 64-bit seeking, size, truncation, flushing, delete, a rename that refuses an existing target, and a
// per-thread last-error code in Win32 numbers with its text. File names are Windows-1250 text; they
// reach the operating system as UTF-8.
#pragma once

#include <string_view>

#include "Rtltypes.h"

// A handle is the file's descriptor; it must be closed with CloseHandle (which also drops its locks
// and share-mode entry).
using THandle = int;
inline constexpr THandle INVALID_HANDLE_VALUE = -1;

inline constexpr Cardinal GENERIC_READ = 0x80000000u;
inline constexpr Cardinal GENERIC_WRITE = 0x40000000u;
inline constexpr Cardinal FILE_SHARE_READ = 0x00000001u;
inline constexpr Cardinal FILE_SHARE_WRITE = 0x00000002u;
inline constexpr Cardinal FILE_SHARE_DELETE = 0x00000004u; // accepted, no effect
inline constexpr Cardinal CREATE_NEW = 1;
inline constexpr Cardinal CREATE_ALWAYS = 2;
inline constexpr Cardinal OPEN_EXISTING = 3;
inline constexpr Cardinal OPEN_ALWAYS = 4;
inline constexpr Cardinal TRUNCATE_EXISTING = 5;
inline constexpr Cardinal FILE_ATTRIBUTE_READONLY = 0x00000001u;
inline constexpr Cardinal FILE_ATTRIBUTE_DIRECTORY = 0x00000010u;
inline constexpr Cardinal FILE_ATTRIBUTE_NORMAL = 0x00000080u;
inline constexpr Cardinal FILE_ATTRIBUTE_TEMPORARY = 0x00000100u;  // accepted, no effect
inline constexpr Cardinal FILE_FLAG_WRITE_THROUGH = 0x80000000u;   // opens with O_DSYNC
inline constexpr Cardinal FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u; // the name is removed at once
inline constexpr Cardinal FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u; // posix_fadvise hint
inline constexpr Cardinal FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
inline constexpr Cardinal INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr Cardinal INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr Cardinal INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr Cardinal FILE_BEGIN = 0;
inline constexpr Cardinal FILE_CURRENT = 1;
inline constexpr Cardinal FILE_END = 2;

// Win32 error numbers that the layer reports.
inline constexpr Cardinal ERROR_SUCCESS = 0;
inline constexpr Cardinal ERROR_INVALID_FUNCTION = 1;
inline constexpr Cardinal ERROR_FILE_NOT_FOUND = 2;
inline constexpr Cardinal ERROR_PATH_NOT_FOUND = 3;
inline constexpr Cardinal ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr Cardinal ERROR_ACCESS_DENIED = 5;
inline constexpr Cardinal ERROR_INVALID_HANDLE = 6;
inline constexpr Cardinal ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr Cardinal ERROR_WRITE_PROTECT = 19;
inline constexpr Cardinal ERROR_NOT_READY = 21;
inline constexpr Cardinal ERROR_WRITE_FAULT = 29;
inline constexpr Cardinal ERROR_READ_FAULT = 30;
inline constexpr Cardinal ERROR_GEN_FAILURE = 31;
inline constexpr Cardinal ERROR_SHARING_VIOLATION = 32;
inline constexpr Cardinal ERROR_LOCK_VIOLATION = 33;
inline constexpr Cardinal ERROR_SHARING_BUFFER_EXCEEDED = 36;
inline constexpr Cardinal ERROR_HANDLE_EOF = 38;
inline constexpr Cardinal ERROR_HANDLE_DISK_FULL = 39;
inline constexpr Cardinal ERROR_NOT_SUPPORTED = 50;
inline constexpr Cardinal ERROR_BAD_NETPATH = 53;
inline constexpr Cardinal ERROR_UNEXP_NET_ERR = 59;
inline constexpr Cardinal ERROR_NETNAME_DELETED = 64;
inline constexpr Cardinal ERROR_FILE_EXISTS = 80;
inline constexpr Cardinal ERROR_INVALID_PARAMETER = 87;
inline constexpr Cardinal ERROR_BUFFER_OVERFLOW = 111;
inline constexpr Cardinal ERROR_DISK_FULL = 112;
inline constexpr Cardinal ERROR_NEGATIVE_SEEK = 131;
inline constexpr Cardinal ERROR_DIR_NOT_EMPTY = 145;
inline constexpr Cardinal ERROR_NOT_LOCKED = 158;
inline constexpr Cardinal ERROR_BUSY = 170;
inline constexpr Cardinal ERROR_ALREADY_EXISTS = 183;
inline constexpr Cardinal ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr Cardinal ERROR_DIRECTORY = 267;
inline constexpr Cardinal ERROR_INVALID_FLAGS = 1004;

// The calling thread's last error; every failing call of this layer sets it.
Cardinal GetLastError();
void SetLastError(Cardinal code);
// The Win32 number of an errno value. Lock conflicts (EAGAIN, EACCES from a lock call) are mapped by
// the lock functions themselves to ERROR_LOCK_VIOLATION; here EACCES/EPERM mean access denied.
// ENOLCK becomes ERROR_SHARING_BUFFER_EXCEEDED (36): out of lock resources, not critical.
Cardinal ErrnoToWin32(int err);
// An English text for a Win32 error number (the system's own wording for the errno it came from).
AnsiString SysErrorMessage(Cardinal code);
// Raises EOSError "System Error.  Code: <n>.\n<text>" for the last error (or "A call to an OS
// function failed" when it is 0).
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(Cardinal code);

// Opening. Access is GENERIC_READ and/or GENERIC_WRITE; Share is FILE_SHARE_READ/WRITE bits (0 =
// exclusive). A share conflict with any open handle of the file (in any process) fails with
// ERROR_SHARING_VIOLATION. CREATE_ALWAYS truncates only after the share check passed. Returns
// INVALID_HANDLE_VALUE on failure. Directories cannot be opened (ERROR_ACCESS_DENIED).
THandle CreateFileA(const AnsiString &fileName, Cardinal desiredAccess, Cardinal shareMode,
                    Cardinal creationDisposition, Cardinal flagsAndAttributes);
bool CloseHandle(THandle handle);

// Transfer at the handle's file position. ReadFile loops until Count bytes or the end of the file;
// reading at or past the end succeeds with fewer bytes (as Win32 does). WriteFile loops until every
// byte is written; anything less is a failure (false, with the error: ERROR_DISK_FULL for ENOSPC).
bool ReadFile(THandle handle, void *buffer, Cardinal count, Cardinal *bytesRead);
bool WriteFile(THandle handle, const void *buffer, Cardinal count, Cardinal *bytesWritten);
// Exactly Count bytes or false (a short read fails with ERROR_HANDLE_EOF).
bool ReadFileExact(THandle handle, void *buffer, Cardinal count);
// Positional forms: they do not move the file position.
bool ReadFileAt(THandle handle, Int64 offset, void *buffer, Cardinal count, Cardinal *bytesRead);
bool WriteFileAt(THandle handle, Int64 offset, const void *buffer, Cardinal count);
// Count buffers of Size bytes each, one after the other from Offset, in as few system calls as the
// system allows; every byte is written or the answer is false (the bytes may then be written in part).
bool WriteFileGatherAt(THandle handle, Int64 offset, const void *const *buffers, Cardinal count,
                       Cardinal size);

// Seeking. SetFilePointer takes the low half and an optional high half (updated with the result's
// high half); it returns the low half of the new position or INVALID_SET_FILE_POINTER (with a last
// error other than 0 on failure). A negative result fails with ERROR_NEGATIVE_SEEK.
Cardinal SetFilePointer(THandle handle, Integer distanceLow, Integer *distanceHigh, Cardinal moveMethod);
bool SetFilePointerEx(THandle handle, Int64 distance, Int64 *newPosition, Cardinal moveMethod);
// Cuts or extends the file at the current position.
bool SetEndOfFile(THandle handle);
// Low half of the size (high half into *sizeHigh when given), INVALID_FILE_SIZE with an error code on
// failure (a size whose low half is 0xFFFFFFFF comes with last error 0).
Cardinal GetFileSize(THandle handle, Cardinal *sizeHigh);
bool GetFileSizeEx(THandle handle, Int64 *size);
bool FlushFileBuffers(THandle handle);

// Names.
bool FileExists(const AnsiString &fileName); // a regular file (not a directory)
bool DirectoryExists(const AnsiString &dirName);
bool DeleteFileA(const AnsiString &fileName);
// Fails with ERROR_ALREADY_EXISTS when NewName exists (never overwrites).
bool MoveFileA(const AnsiString &existingName, const AnsiString &newName);
bool CopyFileA(const AnsiString &existingName, const AnsiString &newName, bool failIfExists);
// FILE_ATTRIBUTE_READONLY when this process may not write the file, DIRECTORY for a folder,
// otherwise NORMAL; INVALID_FILE_ATTRIBUTES when absent.
Cardinal GetFileAttributesA(const AnsiString &fileName);
// Clearing READONLY adds owner write permission; setting it removes every write permission.
bool SetFileAttributesA(const AnsiString &fileName, Cardinal attributes);
bool CreateDirectoryA(const AnsiString &dirName);
bool RemoveDirectoryA(const AnsiString &dirName);
AnsiString GetCurrentDir();
// "dir/" + "name" helpers over '/' (a '\\' in a name is treated as a separator too).
AnsiString ExtractFilePath(std::string_view fileName); // up to and including the last separator
AnsiString ExtractFileName(std::string_view fileName);
AnsiString ExtractFileExt(std::string_view fileName); // ".ext" or ""
AnsiString ChangeFileExt(std::string_view fileName, std::string_view extension);
AnsiString IncludeTrailingPathDelimiter(std::string_view path);
AnsiString ExpandFileName(std::string_view fileName);
inline constexpr char PathDelim = '/';
