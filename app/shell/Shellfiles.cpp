// Case-insensitive look-up of a database file in its folder.
#include "Shellfiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "Ansistrings.h"
#include "Cp1250.h"
#include "Numtext.h"

// With only "data/PF1.MRV" on disk, "data/Pf1.mrv" comes back as "data/PF1.MRV". An exact match
// returns at once without reading the folder.
AnsiString ResolveDataFileName(const AnsiString &fileName) {
    namespace fs = std::filesystem;
    // The error_code overloads keep an unreadable folder from throwing: the loop ends, and with
    // nothing found the caller gets its own name back.
    std::error_code error;
    fs::path path(fileName);
    if (fs::exists(path, error))
        return fileName;
    fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    AnsiString wanted = path.filename().string();
    AnsiString found;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        AnsiString candidate = it->path().filename().string();
        // Several spellings: take the first in name order, so the choice does not depend on the
        // directory's order.
        if (SameText(candidate, wanted) && (found.empty() || candidate < found))
            found = candidate;
    }
    if (found.empty())
        return fileName;
    // The folder is put back only if the caller gave one, so a bare name stays bare without a
    // leading "./".
    return path.has_parent_path() ? (path.parent_path() / found).string() : found;
}

namespace {

// Holds the one replaceable check, built on first use; while it is empty, DataFolderProblem runs
// the real probe.
TDataFolderCheck &CurrentCheck() {
    static TDataFolderCheck check;
    return check;
}

AnsiString CurrentFolder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? AnsiString(".") : Utf8ToAnsi(folder.string());
}

// The usual reasons in Hungarian; others in the system's words.
AnsiString ReasonText(int reason) {
    switch (reason) {
    case EACCES:
    case EPERM:
        return "nincs írási jog a mappához"_a;
    case EROFS:
        return "csak olvasható a fájlrendszer"_a;
    case ENOSPC:
    case EDQUOT:
        return "nincs több hely a lemezen"_a;
    default:
        return Utf8ToAnsi(std::strerror(reason));
    }
}

AnsiString ProbeDataFolder() {
    // The process id keeps the probes of copies running at the same time apart.
    AnsiString probe = ".ivelda-write-check-" + IntToStr(static_cast<Integer>(getpid()));
    // O_EXCL makes the call fail with EEXIST on an existing file instead of opening it.
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved at once, because the calls that build the message may overwrite errno.
        int reason = errno;
        if (reason == EEXIST) // a probe left by a crashed copy: the folder took it once
            return "";
        return "Az adatmappa ("_a + CurrentFolder() + ") nem írható: "_a + ReasonText(reason) + ".";
    }
    close(fd);
    unlink(probe.c_str());
    return "";
}

} // namespace

AnsiString DataFolderProblem() {
    return CurrentCheck() ? CurrentCheck()() : ProbeDataFolder();
}

// Hands back the check in force until now, so the caller can restore it later by passing it in
// again.
TDataFolderCheck SetDataFolderCheck(TDataFolderCheck check) {
    TDataFolderCheck previous = std::move(CurrentCheck());
    CurrentCheck() = std::move(check);
    return previous;
}

AnsiString DataFolderSaveMessage(const AnsiString &problem) {
    return problem + " Az adatok nem menthetők."_a;
}
