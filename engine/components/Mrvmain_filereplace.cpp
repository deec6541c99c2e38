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

AnsiString BackupName(const AnsiString &target, int n) {
    return target + ".bak" + (n == 1 ? AnsiString() : AnsiString(std::to_string(n)));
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

AnsiString TReplacementFile::CopyTargetToBackup() const {
    const std::string from = AnsiToUtf8(FTarget);
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        Fail("KeepBackup", from);
    AnsiString backup;
    int out = -1;
    for (int n = 1; out < 0; ++n) {
        backup = BackupName(FTarget, n);
        // Created exclusively, never over another file.
        out = ::open(AnsiToUtf8(backup).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST) {
            const int error = errno;
            ::close(in);
            errno = error;
            Fail("KeepBackup", AnsiToUtf8(backup));
        }
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; done < got && ok;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
        if (!ok)
            break;
    }
    ok = ok && ::fsync(out) == 0;
    const int error = errno;
    ::close(in);
    ::close(out);
    if (!ok) {
        ::unlink(AnsiToUtf8(backup).c_str());
        errno = error;
        Fail("KeepBackup", AnsiToUtf8(backup));
    }
    return backup;
}

AnsiString TReplacementFile::PutInPlace(bool keepBackup) {
    const std::string from = AnsiToUtf8(FName);
    const std::string to = AnsiToUtf8(FTarget);
    FlushPath(from, O_RDONLY, "FlushFile");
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
