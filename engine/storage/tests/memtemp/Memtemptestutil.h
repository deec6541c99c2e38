// Shared helpers of the MEMORY / TEMP engine tests: a private temporary folder (TMPDIR) so that spill
// files can be looked for, a scoped memory allowance, and the expectation of an engine error code.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Mrvexcept.h"
#include "Mrvmemory.h"

// Expects statement to raise EMRVException with that native error code.
#define EXPECT_MRV_ERROR(statement, code)                                                                    \
    do {                                                                                                     \
        try {                                                                                                \
            statement;                                                                                       \
            ADD_FAILURE() << "no exception, expected " << (code);                                            \
        } catch (const EMRVException &e) {                                                                   \
            EXPECT_EQ(e.NativeError, (code)) << e.Message();                                                 \
        }                                                                                                    \
    } while (0)

// TMPDIR points at a fresh folder for the test's lifetime.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char *old = std::getenv("TMPDIR");
        HadTmpDir = old != nullptr;
        if (old)
            OldTmpDir = old;
        std::string templ = (std::filesystem::temp_directory_path() / "memtempXXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        Dir = templ;
        ::setenv("TMPDIR", Dir.c_str(), 1);
    }
    void TearDown() override {
        if (HadTmpDir)
            ::setenv("TMPDIR", OldTmpDir.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    // Names in the folder (spill files must never be visible there).
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(Dir))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::string Dir;

private:
    bool HadTmpDir = false;
    std::string OldTmpDir;
};

// Caps the free memory that the engine sees (MemoryManager's limit) for one scope.
class MemoryAllowance {
public:
    explicit MemoryAllowance(Int64 limit) : Saved(MemoryManager->GetMemoryLimit()) {
        MemoryManager->SetMemoryLimit(limit);
    }
    ~MemoryAllowance() { MemoryManager->SetMemoryLimit(Saved); }

private:
    Int64 Saved;
};
