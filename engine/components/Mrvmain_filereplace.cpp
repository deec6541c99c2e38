// Unique new files beside a database and their atomic replacement of it.
#include "Mrvmain_filereplace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "Cp1250.h"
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

} // namespace

TReplacementFile::TReplacementFile(const AnsiString &target) : FTarget(target) {
    std::string pattern = AnsiToUtf8(target) + ".XXXXXX.tmp";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemps(buffer.data(), 4);
    if (fd < 0)
        Fail("CreateTemporaryFile", pattern);
    ::close(fd);
    // The reserved name keeps the target's own text in front of the random part.
    FName = target + AnsiString(buffer.data() + pattern.size() - 11, 11);
}

TReplacementFile::~TReplacementFile() {
    if (!FInPlace)
        ::unlink(AnsiToUtf8(FName).c_str());
}

AnsiString TReplacementFile::PutInPlace(bool keepBackup) {
    const std::string from = AnsiToUtf8(FName);
    const std::string to = AnsiToUtf8(FTarget);
    FlushPath(from, O_RDONLY, "FlushFile");
    AnsiString backup;
    if (keepBackup) {
        for (int n = 1;; ++n) {
            AnsiString candidate = FTarget + ".bak" + (n == 1 ? AnsiString() : AnsiString(std::to_string(n)));
            // A second name for the old file: created exclusively, never over another file.
            if (::link(to.c_str(), AnsiToUtf8(candidate).c_str()) == 0) {
                backup = candidate;
                break;
            }
            if (errno != EEXIST)
                Fail("KeepBackup", AnsiToUtf8(candidate));
        }
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        if (!backup.empty())
            ::unlink(AnsiToUtf8(backup).c_str());
        errno = error;
        Fail("ReplaceDatabaseFile", to);
    }
    FInPlace = true;
    FlushPath(FolderOf(to), O_RDONLY | O_DIRECTORY, "FlushFolder");
    return backup;
}
