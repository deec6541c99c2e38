// What the window tests of a data folder that cannot be written share: a folder check that reports
// the folder as unwritable, tables whose posts fail as the engine's writes do there, the messages the
// user is shown, and a working folder whose files are really read-only (for a user without the
// superuser's rights, which file rights do not bind).
#pragma once

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

#include "Cp1250.h"
#include "Dataset.h"
#include "Documenteditor.h"
#include "Scriptedboxes.h"
#include "Shelldatabase.h"
#include "Shellfiles.h"
#include "Unit3.h"
#include "Vcl.h"

// The folder check reports the data folder as unwritable for the object's lifetime.
class TUnwritableDataFolder {
public:
    TUnwritableDataFolder() : FPrevious(SetDataFolderCheck([] { return Problem(); })) {}
    ~TUnwritableDataFolder() { SetDataFolderCheck(std::move(FPrevious)); }
    TUnwritableDataFolder(const TUnwritableDataFolder &) = delete;
    TUnwritableDataFolder &operator=(const TUnwritableDataFolder &) = delete;

    static AnsiString Problem() { return "Az adatmappa (/adat) nem írható: nincs írási jog a mappához."_a; }
    // What a refused save says.
    static AnsiString SaveRefused() { return Problem() + " Az adatok nem menthetők."_a; }
    // What a close whose filter and print settings cannot be stored says.
    static AnsiString SettingsNotKept() {
        return "Az ablak beállításai (szűrés, nyomtatás) nem menthetők: "_a + Problem();
    }

private:
    TDataFolderCheck FPrevious;
};

// Every post of the given tables fails, as a write into an unwritable folder does, for the object's
// lifetime.
class TFailingPosts {
public:
    TFailingPosts(std::initializer_list<TDataSet *> tables) : FTables(tables) {
        for (TDataSet *table : FTables)
            table->BeforePost = [](TDataSet *) { throw Exception("Write error"); };
    }
    ~TFailingPosts() {
        for (TDataSet *table : FTables)
            table->BeforePost = nullptr;
    }
    TFailingPosts(const TFailingPosts &) = delete;
    TFailingPosts &operator=(const TFailingPosts &) = delete;

private:
    std::vector<TDataSet *> FTables;
};

// One save of a window's table in a table of test cases: what it writes to, how it is typed and
// run, and what the box that was typed into must still show afterwards.
struct TRefusedSave {
    const char *Name;
    std::function<TDataSet *()> Table;
    std::function<void()> TypeAndSave;
    std::function<AnsiString()> Typed;
    AnsiString Expected;
};

// Runs a save while the table refuses every write: it ends without an error, the one Hungarian
// message is shown, and the table is left browsing with nothing pending.
inline void ExpectSaveRefused(TDataSet &table, TScriptedBoxes &boxes, const std::function<void()> &save) {
    const std::size_t before = boxes.Shown().size();
    {
        TFailingPosts failing({&table});
        boxes.Expect(IDOK);
        EXPECT_NO_THROW(save());
    }
    ASSERT_EQ(boxes.Shown().size(), before + 1);
    EXPECT_EQ(boxes.Shown().back().Text, TUnwritableDataFolder::SaveRefused());
    EXPECT_EQ(table.State(), dsBrowse);
}

// Closes the window while the configuration refuses every write (dropping typed work it asks about):
// the window closes, the user is told once that its settings were not kept, and the configuration is
// left browsing.
inline void ExpectClosesWithoutItsSettings(TForm &window, TScriptedBoxes &boxes) {
    const auto *editor = dynamic_cast<const TDocumentEditor *>(&window);
    const std::size_t asked = editor && editor->HoldsUnsavedChanges() ? 1 : 0;
    const std::size_t before = boxes.Shown().size();
    TDataSet &config = *AsDataSet(Form3->Table1);
    {
        TFailingPosts failing({&config});
        if (asked)
            boxes.Expect(IDNO);
        boxes.Expect(IDOK);
        window.Close();
    }
    EXPECT_FALSE(window.Visible());
    ASSERT_EQ(boxes.Shown().size(), before + asked + 1);
    EXPECT_EQ(boxes.Shown().back().Text, TUnwritableDataFolder::SettingsNotKept());
    EXPECT_EQ(config.State(), dsBrowse);
}

// The given files of the working folder and the folder itself are read-only for the object's
// lifetime (they are writable again afterwards, so the temporary folder can be removed).
class TReadOnlyDataFiles {
public:
    TReadOnlyDataFiles(std::initializer_list<const char *> files) : FFiles(files) {
        namespace fs = std::filesystem;
        for (const char *file : FFiles)
            fs::permissions(file, fs::perms::owner_read);
        fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec);
    }
    ~TReadOnlyDataFiles() {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::permissions(".", fs::perms::owner_all, error);
        for (const char *file : FFiles)
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, error);
    }
    TReadOnlyDataFiles(const TReadOnlyDataFiles &) = delete;
    TReadOnlyDataFiles &operator=(const TReadOnlyDataFiles &) = delete;

private:
    std::vector<const char *> FFiles;
};
