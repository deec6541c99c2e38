// Shared steps of the window tests: a fresh temporary working directory with the program's windows
// created as at start-up, a fixed "today" and a printer that only records; and a printed page drawn
// into a picture for a person to compare with the PDF.
#pragma once

#include <filesystem>
#include <vector>

class TForm;
class TScriptedBoxes;

// Moves into a new temporary directory (its name starts with prefix), fixes today at 31 January
// 2014, sets the printer to record only and creates the program's windows.
class TWindowTestRun {
public:
    explicit TWindowTestRun(const char *prefix);
    // Destroys the windows and the directory and puts back the clock, the printer and the directory.
    ~TWindowTestRun();
    TWindowTestRun(const TWindowTestRun &) = delete;
    TWindowTestRun &operator=(const TWindowTestRun &) = delete;

    const std::filesystem::path &Dir() const { return FDir; }

private:
    std::filesystem::path FOldDir;
    std::filesystem::path FDir;
};

// Closes the program from its main window with answers ready for the questions it asks, and checks
// that it asked exactly that many, ended and hid the editor.
void ExpectProgramCloses(TScriptedBoxes &boxes, const std::vector<int> &answers, const TForm &editor);

// Closes a window, dropping what the test typed into it: a window that holds typed work asks first,
// and is answered Nem.
void CloseDroppingTypedWork(TScriptedBoxes &boxes, TForm &window);

// Draws recorded page `page` of the printer's last job at 50 pixels per inch into a PNG file.
void SavePrintedPage(const std::filesystem::path &png, std::size_t page = 0);
