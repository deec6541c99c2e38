// Case-insensitive look-up of a database file in its folder.
#include "Shellfiles.h"

#include <filesystem>
#include <system_error>

#include "Ansistrings.h"

AnsiString ResolveDataFileName(const AnsiString &fileName) {
    namespace fs = std::filesystem;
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
    return path.has_parent_path() ? (path.parent_path() / found).string() : found;
}
