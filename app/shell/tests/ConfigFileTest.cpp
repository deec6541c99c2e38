// The launcher on real database files in a temporary working directory: the configuration database
// made at first start, running numbers and filter settings kept across a restart, title-click
// sorting that leaves its indexes in the file, the private look-up of a linked sheet, and the
// message when the configuration cannot be opened.
#include <QWidget>

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Cp1250.h"
#include "Datetime.h"
#include "Db.h"
#include "EngineProbe.h"
#include "Scriptedboxes.h"
#include "Shelldatabase.h"
#include "Shellfiles.h"
#include "Unit10.h"
#include "Unit3.h"
#include "Vcl.h"
#include "Withoutsuperuser.h"

namespace fs = std::filesystem;

namespace {

// A fresh, empty working directory for one test; the old one comes back afterwards.
class TWorkDir {
public:
    // mkdtemp fills in the XXXXXX within the array itself and returns a pointer to it, so the
    // pattern has to be a writable local array and not a string literal.
    TWorkDir() {
        char pattern[] = "/tmp/ivelda-shell-XXXXXX";
        FPath = mkdtemp(pattern);
        // Read before the switch on the next line; afterwards the path to return to would be lost.
        FOld = fs::current_path();
        fs::current_path(FPath);
    }
    // The folder is left before it is deleted. The error_code form of remove_all reports trouble
    // without throwing, which a destructor must not do. Tests declare this object first, so it is
    // destroyed last, after launchers and tables have closed their files in the folder.
    ~TWorkDir() {
        fs::current_path(FOld);
        std::error_code error;
        fs::remove_all(FPath, error);
    }
    const fs::path &Path() const { return FPath; }

private:
    fs::path FPath;
    fs::path FOld;
};

// A launcher created as start-up creates it (Form3 set, FormCreate run); closed at the end.
class TStartedLauncher {
public:
    // Form3 is set before FormCreate runs, so code that reaches the launcher through the global
    // finds it during start-up. Message boxes shown by FormCreate appear inside this constructor,
    // so a test must script its answers before it declares the launcher.
    TStartedLauncher() {
        Form3 = &FLauncher;
        FLauncher.FormCreate(&FLauncher);
    }
    // FormClose runs only after a start that got its configuration. Form3 is cleared last, so
    // closing still sees it, and it no longer points at FLauncher when the member itself is
    // destroyed.
    ~TStartedLauncher() {
        TCloseAction action = caHide;
        if (!FLauncher.ConfigurationFailed)
            FLauncher.FormClose(&FLauncher, action);
        Form3 = nullptr;
    }
    TForm3 *operator->() { return &FLauncher; }
    TForm3 &operator*() { return FLauncher; }

private:
    TForm3 FLauncher;
};

} // namespace

TEST(ConfigFile, FirstStartCreatesTheEmptyConfiguration) {
    TWorkDir dir;
    {
        // The block closes the launcher before the stored file is examined below through separate
        // components.
        TStartedLauncher launcher;
        ASSERT_FALSE(launcher->ConfigurationFailed);
        EXPECT_EQ(launcher->defaultCity, "");
        EXPECT_EQ(launcher->dataFontName, "Arial");
        EXPECT_EQ(launcher->footerOldData, "Ivelda programmal nyomtatva. (2.0, adat: 1.0)");
        // Both rectangles give 15 units to each bitmap pixel: the crest is 2850 - 1800 = 1050 wide
        // for 70 pixels, the banner 7050 - 1800 = 5250 for 350, and the height of 1800 fits 120
        // pixels.
        EXPECT_EQ(launcher->crestRect, Rect(1800, 0, 2850, -1800));
        EXPECT_EQ(launcher->bannerRect, Rect(1800, 0, 7050, -1800));
        EXPECT_EQ(launcher->crestBitmap->Width(), 70);
        EXPECT_EQ(launcher->bannerBitmap->Width(), 350);
        EXPECT_FALSE(launcher->controlCodeOn);
        EXPECT_EQ(FormatSettings.ShortDateFormat, "yyyy.MM.dd.");
    }
    ASSERT_TRUE(fs::exists("config.mrv"));
    auto fields = StoredFields("config.mrv", "config");
    // ASSERT rather than EXPECT, because the lines below index up to field 33 and would read past
    // the end of a shorter list.
    ASSERT_EQ(fields.size(), 36u);
    EXPECT_EQ(fields[0], (std::pair<AnsiString, Integer>{"0", 20}));
    EXPECT_EQ(fields[7], (std::pair<AnsiString, Integer>{"filter0d", 1}));
    EXPECT_EQ(fields[8], (std::pair<AnsiString, Integer>{"filter0f", 20}));
    EXPECT_EQ(fields[31], (std::pair<AnsiString, Integer>{"defaultvaros", 50}));
    EXPECT_EQ(fields[32], (std::pair<AnsiString, Integer>{"pf1printpage", 3}));
    EXPECT_EQ(fields[33], (std::pair<AnsiString, Integer>{"pf1printmode", 1}));
    // Creating the database makes the table but no record; the defaults checked above come from
    // the launcher, not from a stored row.
    EXPECT_EQ(StoredRecordCount("config.mrv", "config"), 0);
}

TEST(ConfigFile, SettingsSurviveARestart) {
    TWorkDir dir;
    TForm window;
    auto *printed = window.Add<TCheckBox>();
    auto *dateBox = window.Add<TCheckBox>();
    auto *from = window.Add<TDateTimePicker>();
    auto *to = window.Add<TDateTimePicker>();
    {
        TStartedLauncher launcher;
        // The running number's width depends on the kind, 8 digits for kind 1 and 6 for kind 5.
        // Each of the two counts for itself: kind 5 starts at 1 although kind 1 has already given
        // out 2.
        EXPECT_EQ(launcher->nextSerial(1), "00000001");
        EXPECT_EQ(launcher->nextSerial(1), "00000002");
        EXPECT_EQ(launcher->nextSerial(5), "000001");
        launcher->saveFilter(2, true, true, EncodeDate(2014, 1, 1), EncodeDate(2014, 1, 31));
        launcher->saveDefaultCity("Győr"_a);
        launcher->SetConfigText("pf1printpage", "pf4");
    }
    // A second launcher in the same folder stands for the restart; the first was closed at the end
    // of its block, so what it knows now comes from the file.
    TStartedLauncher launcher;
    EXPECT_EQ(launcher->defaultCity, "Győr"_a);
    // Numbers 1 and 2 were given out before the restart, so the count goes on at 3 and no number
    // is issued twice.
    EXPECT_EQ(launcher->nextSerial(1), "00000003");
    EXPECT_EQ(launcher->ConfigText("pf1printpage"), "pf4");
    launcher->loadFilter(2, printed, dateBox, from, to);
    EXPECT_TRUE(printed->Checked());
    EXPECT_TRUE(dateBox->Checked());
    EXPECT_EQ(to->Date(), EncodeDate(2014, 1, 31));
    // City, filter, print setting and both counters share one record; later writes change it
    // instead of adding another.
    EXPECT_EQ(StoredRecordCount("config.mrv", "config"), 1);
}

TEST(ConfigFile, TheRecordAppearsWithTheFirstWrite) {
    TWorkDir dir;
    {
        TStartedLauncher launcher;
        launcher->saveDefaultCity(""); // the same as the empty default: nothing is written
    }
    EXPECT_EQ(StoredRecordCount("config.mrv", "config"), 0);
    {
        TStartedLauncher launcher;
        launcher->saveDefaultCity(" Pécs"_a);
        // Clearing a city that was stored has to be written, unlike the empty save above, or the
        // old name would return at the next start.
        launcher->saveDefaultCity("");
        EXPECT_EQ(launcher->defaultCity, "");
    }
    TStartedLauncher launcher;
    EXPECT_EQ(launcher->ConfigText("defaultvaros"), "");
    // The record made by the first real write stays, now with an empty city.
    EXPECT_EQ(StoredRecordCount("config.mrv", "config"), 1);
}

TEST(ConfigFile, FiltersOnAnEngineTable) {
    TWorkDir dir;
    TStartedLauncher launcher;
    TProbeTable docs("docs.mrv", "docs", {{"nev", 10}, {"datum", 11}, {"nyomtatva", 1}});
    // The dates surround the range used below: a is the day before it, b and c lie on its two
    // ends, d has no date and e is the day after. Only b and e are marked as printed.
    docs.AppendRow({"a", "2013.12.31.", ""});
    docs.AppendRow({"b", "2014.01.01.", "Y"});
    docs.AppendRow({"c", "2014.01.31.", ""});
    docs.AppendRow({"d", "", ""});
    docs.AppendRow({"e", "2014.02.01.", "Y"});
    TDataSet *table = docs.DataSet();
    // Walks the table from the top and joins the names, so one string shows both which rows the
    // filter lets through and their order.
    auto visible = [&] {
        AnsiString names;
        for (table->First(); !table->Eof(); table->Next())
            names += table->FieldByName("nev")->AsString();
        return names;
    };
    // The first flag keeps only unprinted rows, the second applies the dates. b is within the
    // range but printed, which leaves c.
    launcher->applyFilter(table, true, true, "2014.01.01.", "2014.01.31.");
    EXPECT_EQ(visible(), "c");
    launcher->applyFilter(table, false, true, "2014.01.01.", "2014.01.31.");
    // Both ends of the range count: b on 2014.01.01. and c on 2014.01.31. are kept, while d
    // without a date is left out.
    EXPECT_EQ(visible(), "bc");
    launcher->applyFilter(table, false, false, "", "");
    EXPECT_EQ(visible(), "abcde");

    // Sets the filter that must be in force again after the deletion, which is called with a
    // different one.
    launcher->applyFilter(table, true, false, "", "");
    TScriptedBoxes boxes;
    // The deletion asks first; without a scripted Yes here there would be no answer to its
    // question.
    boxes.Expect(IDYES);
    // The last row is deleted too: the walk ends at the end of the table.
    launcher->deleteFilteredRows(table, true, true, "2014.01.01.", "2014.01.31.");
    // The rows deleted are those outside the given filter, so a, b, d and e go and c stays. b and
    // e go too although the filter set before the call hid them, and that filter's text is back
    // afterwards.
    EXPECT_EQ(table->Filter(), "nyomtatva=''");
    EXPECT_EQ(visible(), "c");
    // With filtering off, a row that was merely hidden would show up again; c alone proves that
    // the others are gone.
    table->SetFiltered(false);
    EXPECT_EQ(visible(), "c");
}

TEST(ConfigFile, ADifferentlyCasedFileIsUsed) {
    TWorkDir dir;
    {
        TStartedLauncher launcher;
        launcher->nextSerial(3);
    }
    fs::rename("config.mrv", "CONFIG.MRV");
    {
        TStartedLauncher launcher;
        // Had a new configuration been started, the number would be 00000001; 2 shows that the
        // renamed file was read.
        EXPECT_EQ(launcher->nextSerial(3), "00000002");
    }
    // On a case-sensitive file system this also shows that no second, lower-case file was made
    // beside the first.
    EXPECT_FALSE(fs::exists("config.mrv"));
}

TEST(ConfigFile, AConfigurationThatCannotBeMadeEndsStartUpWithOneMessage) {
    TWorkDir dir;
    // A directory of that name can be neither opened nor replaced as a database file, so creation
    // fails even for the superuser, whom missing write rights would not stop.
    fs::create_directory("config.mrv"); // in the way of the database file
    TScriptedBoxes boxes;
    boxes.Expect(IDOK);
    TStartedLauncher launcher;
    EXPECT_TRUE(launcher->ConfigurationFailed);
    // Stops the test here if no box came up, since the next lines read the first one.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].Text.find("config.mrv"), AnsiString::npos);
    EXPECT_EQ(boxes.Shown()[0].Caption, "Figyelmeztetés"_a);
    // Everything the print commands use was set before the database was touched.
    EXPECT_EQ(launcher->crestBitmap->Height(), 120);
    EXPECT_EQ(launcher->footerCurrent, "Ivelda programmal nyomtatva. (2.0)");
    // Without a configuration there is nowhere to keep a count, so asking for a number throws
    // instead of handing out one that could repeat.
    EXPECT_THROW(launcher->nextSerial(1), Exception);
}

// A check that reports the data folder as unwritable, for one test.
class TUnwritableFolder {
public:
    // SetDataFolderCheck hands back the check it replaces; it is kept so that the destructor can
    // restore it and later tests run the real one.
    TUnwritableFolder()
        : FPrevious(SetDataFolderCheck(
              [] { return "Az adatmappa (/adat) nem írható: nincs írási jog a mappához."_a; })) {}
    ~TUnwritableFolder() { SetDataFolderCheck(std::move(FPrevious)); }

private:
    TDataFolderCheck FPrevious;
};

TEST(ConfigFile, AnUnwritableDataFolderIsSaidOnceAtStartWithTheFolderAndTheReason) {
    TWorkDir dir;
    EXPECT_EQ(DataFolderProblem(), "") << "a fresh temporary folder can be written";
    {
        // Must be in place before the launcher is created, because the check is made during
        // FormCreate.
        TUnwritableFolder unwritable;
        TScriptedBoxes boxes;
        boxes.Expect(IDOK);
        TStartedLauncher launcher;
        EXPECT_FALSE(launcher->ConfigurationFailed) << "the program goes on";
        ASSERT_EQ(boxes.Shown().size(), 1u);
        // The text is the check's own sentence followed by what it means for the user: data can be
        // viewed but not saved.
        EXPECT_EQ(boxes.Shown()[0].Text,
                  "Az adatmappa (/adat) nem írható: nincs írási jog a mappához. Az adatok "
                  "megtekinthetők, de nem menthetők."_a);
        EXPECT_EQ(boxes.Shown()[0].Caption, "Figyelmeztetés"_a);
    }
    {
        // Nor can the configuration be opened: still one message, which says why.
        TUnwritableFolder unwritable;
        // The first start did make config.mrv, as the folder is really writable and only the check
        // says otherwise. The file has to go before a directory can take its name.
        fs::remove("config.mrv");
        fs::create_directory("config.mrv");
        TScriptedBoxes boxes;
        boxes.Expect(IDOK);
        TStartedLauncher launcher;
        EXPECT_TRUE(launcher->ConfigurationFailed);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        // The same reason now ends with the statement that the program cannot start, and the
        // separate message about the configuration is not shown as well.
        EXPECT_EQ(boxes.Shown()[0].Text,
                  "Az adatmappa (/adat) nem írható: nincs írási jog a mappához. A program nem indítható."_a);
    }
}

// The real check, in a folder without write rights; under the superuser, as the user nobody in a
// child process.
TEST(ConfigFile, AReadOnlyFolderIsFoundByTheRealCheck) {
    TWorkDir handedOver; // the folder the unprivileged child is given
    RunWithoutSuperuser([&] {
        // Created inside the callback, so the folder belongs to the user the check runs as; the
        // owner rights set below then apply to that user.
        TWorkDir dir;
        { TStartedLauncher first; } // config.mrv exists and stays writable
        // Read and execute let the owner list and enter the folder, but without write no file can
        // be created or removed in it.
        fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
        AnsiString problem = DataFolderProblem();
        EXPECT_NE(problem.find(dir.Path().string()), AnsiString::npos) << problem;
        EXPECT_NE(problem.find("nincs írási jog"_a), AnsiString::npos) << problem;
        {
            TScriptedBoxes boxes;
            boxes.Expect(IDOK);
            TStartedLauncher launcher;
            EXPECT_FALSE(launcher->ConfigurationFailed);
            EXPECT_EQ(boxes.Shown().size(), 1u);
        }
        // Nor may the configuration itself be written: it is read, and the program still starts.
        fs::permissions(dir.Path(), fs::perms::owner_all);
        // Now the file is read-only as well as the folder, so the launcher has to manage without
        // any writing.
        fs::permissions("config.mrv", fs::perms::owner_read);
        fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
        {
            TScriptedBoxes boxes;
            boxes.Expect(IDOK);
            TStartedLauncher launcher;
            EXPECT_FALSE(launcher->ConfigurationFailed);
            EXPECT_EQ(boxes.Shown().size(), 1u);
            EXPECT_EQ(launcher->ConfigText("defaultvaros"), "");
        }
        // Write permission must come back before dir is destroyed, or remove_all could not delete
        // config.mrv from the folder. The checks above are EXPECTs, so a failed one still lets
        // this line run.
        fs::permissions(dir.Path(), fs::perms::owner_all);
    });
}

TEST(ConfigFile, TitleClickSortingKeepsItsIndexesInTheFile) {
    TWorkDir dir;
    TStartedLauncher launcher;
    {
        // The block ends the table's life before the index names are read back from the file.
        TProbeTable docs("docs.mrv", "docs", {{"nev", 20}, {"datum", 11}});
        // The mixed case is deliberate: compared by bytes, the capitals B and C would come before
        // the small a of anna, so only an order that ignores case puts anna first.
        for (const AnsiString &name : {"Béla"_a, AnsiString("anna"), AnsiString("Cecil")})
            docs.AppendRow({name, "2014.01.01."});
        TForm window;
        TDataSource source;
        source.SetDataSet(docs.DataSet());
        auto *grid = window.Add<TDBGrid>();
        grid->SetDataSource(&source);
        TColumn *column = grid->Columns().Add();
        column->SetFieldName("nev");
        column->Title().SetCaption("Név"_a);
        // The caller holds which column was sorted last and its plain caption, and passes both to
        // every click. -1 means that no column has been sorted yet.
        Integer lastColumn = -1;
        AnsiString lastCaption;
        auto names = [&] {
            std::vector<AnsiString> list;
            for (docs.DataSet()->First(); !docs.DataSet()->Eof(); docs.DataSet()->Next())
                list.push_back(docs.DataSet()->FieldByName("nev")->AsString());
            return list;
        };
        launcher->sortByTitle(docs.Table(), column, grid, lastColumn, lastCaption);
        EXPECT_EQ(names(), (std::vector<AnsiString>{"anna", "Béla"_a, "Cecil"})); // ignoring case
        EXPECT_EQ(column->Title().Caption(), "Név v"_a);
        // A second click on the same column turns the order round. The mark is replaced, not added
        // to: the caption reads "Név ^", not "Név v ^".
        launcher->sortByTitle(docs.Table(), column, grid, lastColumn, lastCaption);
        EXPECT_EQ(names(), (std::vector<AnsiString>{"Cecil", "Béla"_a, "anna"}));
        EXPECT_EQ(column->Title().Caption(), "Név ^"_a);
        // The third click finds the ascending index already there.
        launcher->sortByTitle(docs.Table(), column, grid, lastColumn, lastCaption);
        EXPECT_EQ(names().front(), "anna");
    }
    // Read through fresh components, so the names come from the file and not from the closed
    // table's memory. Each is the field name with _ASC or _DES.
    auto indexes = StoredIndexNames("docs.mrv", "docs");
    EXPECT_NE(std::find(indexes.begin(), indexes.end(), "nev_ASC"), indexes.end());
    EXPECT_NE(std::find(indexes.begin(), indexes.end(), "nev_DES"), indexes.end());
}

TEST(ConfigFile, LinkedSheetLookUpUsesItsOwnComponents) {
    TWorkDir dir;
    // The file does not exist yet. The later look-up of the table masik gives the same answer for
    // a file that exists but lacks the table.
    EXPECT_TRUE(LookUpSheet("Pf1Kieg_V2.mrv", "Pf1kieg_V2", "00000001").NoDatabase);
    TProbeTable sheets("Pf1Kieg_V2.mrv", "Pf1kieg_V2",
                       {{"bsorszam", 8}, {"kbszam", 6}, {"uosszegossz", 12}, {"nyomtatva", 1}});
    sheets.AppendRow({"00000001", "000042", "1234", "Y"});
    sheets.AppendRow({"00000002", "000043", "99", ""});
    EXPECT_TRUE(LookUpSheet("Pf1Kieg_V2.mrv", "masik", "00000001").NoDatabase);

    // The sheet window's own table: filtered so that sheet 1 is hidden, standing on sheet 2.
    TDataSet *window = sheets.DataSet();
    window->SetFilter("nyomtatva=''");
    window->SetFiltered(true);
    window->First();
    // Sheet 1 is printed and so hidden in the window's table; finding it shows that the look-up is
    // not bound by that filter.
    TSheetLookupResult found = LookUpSheet("Pf1Kieg_V2.mrv", "Pf1kieg_V2", "00000001");
    EXPECT_TRUE(found.Found);
    EXPECT_EQ(found.kbszam, "000042");
    EXPECT_EQ(found.uosszegossz, "1234");
    // Seven zeros are the beginning of both stored numbers, yet nothing is found: the whole text
    // must match, not just a prefix.
    EXPECT_FALSE(LookUpSheet("Pf1Kieg_V2.mrv", "Pf1kieg_V2", "0000000").Found);
    // The window's table is still open, filtered and where it was.
    EXPECT_TRUE(window->Active());
    // Still sheet 2, so the look-up did not move the window's cursor to the sheet it found.
    EXPECT_EQ(window->FieldByName("bsorszam")->AsString(), "00000002");
}

TEST(ConfigFile, WarningBoxFollowsTheValidator) {
    TWorkDir dir;
    TStartedLauncher launcher;
    TForm10 box;
    // The box is not passed to the launcher's calls; they reach it through this global.
    Form10 = &box;
    box.SetProblems({"-Sorszám"_a});
    box.Show();
    // A kind of 8 or more checks nothing, closes the box and answers 0.
    EXPECT_EQ(launcher->checkRequired(8), 0);
    EXPECT_FALSE(box.Visible());
    // Shown again because checkRequired has just closed it; closeWarning is then tested by itself.
    box.Show();
    launcher->closeWarning();
    EXPECT_FALSE(box.Visible());
    // Cleared before box goes out of scope, so the global is not left pointing at a destroyed
    // window.
    Form10 = nullptr;
}
