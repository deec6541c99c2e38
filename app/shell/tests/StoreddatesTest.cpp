// Rows that version 1.0 stored without a date: the windows over its documents show them, with the
// date boxes empty and the rest of the row loaded, and a row with its dates loads as before.
#include <QDateEdit>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "Ansistrings.h"
#include "Application.h"
#include "Comctrls.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Dbgrids.h"
#include "Fields.h"
#include "Formatsettings.h"
#include "Forms_globals.h"
#include "Rtlexcept.h"
#include "Scriptedboxes.h"
#include "Shellwindows.h"
#include "Stdctrls.h"
#include "Storeddates.h"
#include "Windowtesting.h"

namespace {

// Stored as version 1.0 left it; the window's editor does not follow the pending row meanwhile.
void AddRow(TDataSet &rows, const char *nameField, const char *name, const char *dateField,
            const char *date) {
    auto loader = rows.AfterScroll;
    rows.AfterScroll = nullptr;
    rows.Append();
    rows.FieldByName(nameField)->SetAsString(name);
    rows.FieldByName(dateField)->SetAsString(date);
    rows.Post();
    rows.AfterScroll = loader;
}

// The editor's date boxes: every picker of the window but the filter's.
std::vector<QDateEdit *> EditorDateBoxes(TForm &window, const std::vector<TDateTimePicker *> &filter) {
    std::vector<QDateEdit *> boxes;
    for (QDateEdit *box : window.Widget()->findChildren<QDateEdit *>()) {
        bool inFilter = false;
        for (TDateTimePicker *picker : filter)
            inFilter = inFilter || picker->Widget() == box;
        if (!inFilter)
            boxes.push_back(box);
    }
    return boxes;
}

} // namespace

TEST(StoredRowsWithoutADate, ShowWithEmptyDateBoxesInTheWindowsOverVersion1Documents) {
    TWindowTestRun run("emptydates");
    TScriptedBoxes boxes; // "'' nem érvényes dátum." or any other box fails the test
    struct TCase {
        TForm *Window;
        TDataSet *Rows;
        const char *NameField;
        std::function<AnsiString()> ShownName;
        const char *DateField;
        TDateTimePicker *DateBox;
        std::vector<TDateTimePicker *> Filter;
        TDBGrid *Grid;
    };
    const TCase cases[] = {
        {Form11,
         Form11->Orders,
         "megbizonev",
         [] { return Form11->megbizonev->Text(); },
         "megbizaskelte",
         Form11->megbizaskelte,
         {Form11->mfrom, Form11->mto, Form11->tfrom, Form11->tto},
         Form11->DBGrid1},
        {Form12,
         Form12->Sheets,
         "kbszam",
         [] { return Form12->kbszam->Text(); },
         "datum",
         Form12->datum,
         {Form12->mfrom, Form12->mto},
         Form12->DBGrid1},
        {Form7,
         Form7->Notifications,
         "kvszam",
         [] { return Form7->kvszam->Text(); },
         "kelt",
         Form7->kelt,
         {Form7->mfrom, Form7->mto},
         Form7->DBGrid1},
        {Form8,
         Form8->Documents,
         "kvszam",
         [] { return Form8->kvszam->Text(); },
         "datum",
         Form8->datum,
         {Form8->mfrom, Form8->mto},
         Form8->DBGrid1},
        {Form9,
         Form9->Documents,
         "megjegyzes",
         [] { return Form9->megjegyzes->Text(); },
         "datum",
         Form9->datum,
         {Form9->mfrom, Form9->mto},
         Form9->DBGrid1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Window->Name);
        c.Window->Show();
        // The other date fields of both rows are empty too.
        AddRow(*c.Rows, c.NameField, "DATED", c.DateField, "2013.05.02.");
        AddRow(*c.Rows, c.NameField, "UNDATED", c.DateField, "");
        c.Window->Close();
        c.Window->Show(); // a window opened on such rows
        Application->ProcessMessages();
        const std::vector<QDateEdit *> dateBoxes = EditorDateBoxes(*c.Window, c.Filter);
        ASSERT_FALSE(dateBoxes.empty());

        // The user moves down the grid to the undated row, and back.
        QTableWidget *grid = c.Grid->Table();
        c.Rows->First();
        QTest::keyClick(grid, Qt::Key_Down);
        EXPECT_EQ(TrimRight(c.ShownName()), "UNDATED");
        for (QDateEdit *box : dateBoxes)
            EXPECT_TRUE(box->text().trimmed().isEmpty()) << box->text().toStdString();
        EXPECT_TRUE(c.DateBox->Empty());
        EXPECT_EQ(PickerDateText(*c.DateBox), "");

        QTest::keyClick(grid, Qt::Key_Up);
        EXPECT_EQ(TrimRight(c.ShownName()), "DATED");
        EXPECT_EQ(c.DateBox->Date(), EncodeDate(2013, 5, 2));
        EXPECT_EQ(PickerDateText(*c.DateBox), "2013.05.02.");
        c.Window->Close();
    }
    EXPECT_TRUE(boxes.Shown().empty());
}

// A stored date that is neither empty nor a date is still refused, and the editor keeps what it showed.
TEST(StoredRowsWithoutADate, ADamagedDateIsStillRefused) {
    FormatSettings.ShortDateFormat = "yyyy.MM.dd.";
    FormatSettings.DateSeparator = '.';
    EXPECT_TRUE(ReadStoredDate("   ").Empty);
    EXPECT_EQ(ReadStoredDate("2013.05.02.").Date, EncodeDate(2013, 5, 2));
    EXPECT_THROW(ReadStoredDate("2013.13.45."), EConvertError);
    EXPECT_THROW(ReadStoredDate("x"), EConvertError);
}
