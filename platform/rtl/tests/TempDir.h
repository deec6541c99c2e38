// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Rtltypes.h"

// Creates a uniquely named folder on construction and deletes it with its contents on destruction,
// so files made through it last as long as the object. It can't be copied, since two owners would
// remove the same folder.
class TTempDir {
public:
    TTempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "rtltestXXXXXX").string();
        // mkdtemp writes the unique name over the X's in place, so templ holds the real path
        // afterwards.
        if (!mkdtemp(templ.data()))
            std::abort();
        FPath = templ;
    }
    ~TTempDir() {
        std::error_code ec;
        // Owner rights come back first, as a folder a test made read-only could not be emptied.
        // The error code keeps both calls from throwing out of the destructor.
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(FPath, ec);
    }
    TTempDir(const TTempDir &) = delete;
    TTempDir &operator=(const TTempDir &) = delete;

    AnsiString File(const char *name) const { return FPath + "/" + name; }
    const std::string &Path() const { return FPath; }

private:
    std::string FPath;
};
