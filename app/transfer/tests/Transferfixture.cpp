// The window-test harness: a temporary working directory, the program's windows, a fixed today.
#include "Transferfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Dbgrids.h"
#include "Forms.h"
#include "Maskedit.h"
#include "Pf1form.h"
#include "Scriptedboxes.h"
#include "Stdctrls.h"
#include "Unit3.h"

// Runs window tests against a freshly built set of windows and reads the outcome back from their
// datasets. SetUp builds the run held in FRun and copies its directory to FDir; a failed assertion
// there skips the test body, but TearDown still runs. Most helpers are static and work on windows
// the caller passes in. ExpectSavedAsIfLeft instead replaces FRun and FDir for each save, so
// references to windows taken before it do not outlive the call.
void TransferTest::SetUp() {
    FRun = std::make_unique<TWindowTestRun>("transfer-test");
    FDir = FRun->Dir();
    ASSERT_NE(Form3, nullptr);
    ASSERT_FALSE(Form3->ConfigurationFailed);
}

void TransferTest::TearDown() {
    FRun.reset();
}

std::filesystem::path TransferTest::ArtefactDir() {
    std::filesystem::path dir(TRANSFER_ARTEFACT_DIR);
    std::filesystem::create_directories(dir);
    return dir;
}

void TransferTest::FillEditor(TPf1Form &form, const AnsiString &payer) {
    form.megbizaskelte->SetDate(EncodeDate(2014, 1, 31));
    // The debit date is the Monday after Friday 31 January 2014.
    form.terhelesinap->SetDate(EncodeDate(2014, 2, 3));
    form.megbizonev->SetText(payer);
    form.megbizoszamlaszam->SetText("11111111-22222222-33333333");
    form.jogosultnev->SetText("Kedvezményezett"_a);
    // Eight blanks stand in for the third group, so the text keeps the 26 characters of a full
    // three-group number.
    form.jogosultszamlaszam->SetText("44444444-55555555-        ");
    form.osszeg->SetText("1000");
    form.bizonylat->SetText("000001");
    form.kozlemeny1->SetText("számla 12   "_a);
    form.kozlemeny2->SetText("második sor"_a);
}

std::vector<std::map<AnsiString, AnsiString>> TransferTest::Rows(TDataSet &table) {
    std::vector<std::map<AnsiString, AnsiString>> rows;
    // Reading moves the cursor: the window must not load each row into its editor meanwhile.
    TDataSetNotifyEvent afterScroll = table.AfterScroll;
    // The handler was copied above and is put back once the cursor has returned, so that the
    // return move does not fire it either.
    table.AfterScroll = nullptr;
    TBookmark here = table.GetBookmark();
    for (table.First(); !table.Eof(); table.Next()) {
        std::map<AnsiString, AnsiString> row;
        for (Integer i = 0; i < table.FieldCount(); ++i)
            row[table.Fields()[i]->FieldName()] = table.Fields()[i]->AsString();
        rows.push_back(row);
    }
    // An empty bookmark gives no place to return to, so the cursor then stays where the loop left
    // it.
    if (!here.empty())
        table.GotoBookmark(here);
    table.AfterScroll = afterScroll;
    return rows;
}

void TransferTest::SelectRow(TPf1Form &form, const AnsiString &field, const AnsiString &value) {
    // A failed ASSERT leaves only this helper, so the caller carries on. The selection below needs
    // Locate to have moved the cursor.
    ASSERT_TRUE(form.Orders->Locate(field, Variant(value), {})) << value;
    form.DBGrid1->SelectedRows().SetCurrentRowSelected(true);
}

void TransferTest::ExpectTheAmountRules(TMaskEdit &box) {
    QLineEdit *line = box.LineEdit();
    box.SetFocus();
    box.SetText("");
    // Keys go to the inner line edit one by one, so each passes the box's input handling, which
    // setting the text directly would not show.
    QTest::keyClicks(line, "1234,5");
    EXPECT_EQ(Trim(box.Text()), "1234.5");
    EXPECT_FALSE(line->property("refusedInput").toBool());
    box.SetText("");
    QTest::keyClicks(line, "1 234,50");
    EXPECT_EQ(Trim(box.Text()), "1234.50") << "the blank is refused, never the amount multiplied";
    EXPECT_TRUE(line->property("refusedInput").toBool()) << "refused visibly";
    // The caret stands behind 1234.50, so 7 would be a third decimal and the comma a second point.
    QTest::keyClicks(line, "7,");
    EXPECT_EQ(Trim(box.Text()), "1234.50") << "a third decimal and a second point are refused";

    TScriptedBoxes boxes;
    struct Case {
        const char *Pasted;
        const char *Expected; // null: refused with the message
    };
    // The limit of 12 counts the point: 999999999999 just fits, while 1234567890,50 has 13. Blanks
    // pass only between groups of three digits, so 1 234,50 is taken and 12 34 is not.
    const Case cases[] = {
        {"1234,5", "1234.5"},
        {"125000,50", "125000.50"},
        {"999999999999", "999999999999"},
        {" 1234,50\n", "1234.50"},
        {"1 234,50", "1234.50"},
        {"1 234 567 890 123", nullptr},
        {"12 34", nullptr},
        {"1234567890123", nullptr},
        {"1234567890,50", nullptr}, // thirteen characters with the point
        {"12,345", nullptr},
        {"1.234,50", nullptr},
        {"Ft 100", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Pasted);
        // The 7 is a marker: selected whole, it is replaced by an accepted paste and must survive
        // a refused one.
        box.SetText("7");
        line->selectAll();
        QApplication::clipboard()->setText(c.Pasted);
        const std::size_t shown = boxes.Shown().size();
        if (!c.Expected)
            boxes.Expect(IDOK);
        QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Trim(box.Text()), c.Expected ? AnsiString(c.Expected) : AnsiString("7"));
        // This must be an ASSERT, because back() below needs at least one recorded box.
        ASSERT_EQ(boxes.Shown().size(), shown + (c.Expected ? 0 : 1));
        if (!c.Expected) {
            EXPECT_EQ(boxes.Shown().back().Caption, "Figyelmeztetés"_a);
            EXPECT_EQ(boxes.Shown().back().Text,
                      "Az összeg csak számjegyekből és egy tizedesvesszőből állhat, "
                      "legfeljebb 2 tizedes jeggyel és összesen 12 karakterrel!"_a);
        }
    }
    // Pasted at the caret, the amount is judged with what the box holds around it.
    box.SetText("");
    QTest::keyClicks(line, "12");
    QApplication::clipboard()->setText(",5");
    QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Trim(box.Text()), "12.5");
    box.SetText("");
}

namespace {

// Types into the box of the shown window and saves with Ctrl+M (see ExpectSavedAsIfLeft).
void SaveAfterTyping(TForm &window, const std::function<void()> &fill, TWinControl &box, const char *typed,
                     bool leave) {
    window.Show();
    QApplication::setActiveWindow(window.Widget());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.Widget()));
    // The fill runs before the box is emptied, since it may write to that same box.
    fill();
    if (auto *masked = dynamic_cast<TMaskEdit *>(&box))
        masked->SetText("");
    else if (auto *edit = dynamic_cast<TEdit *>(&box))
        edit->SetText("");
    box.SetFocus();
    // Keys go to the Qt widget that really holds the focus, remembered here to check below whether
    // Tab moved it.
    QWidget *typing = QApplication::focusWidget();
    QTest::keyClicks(typing, typed);
    if (leave)
        QTest::keyClick(typing, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget() == typing, !leave);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier);
}

} // namespace

void TransferTest::ExpectSavedAsIfLeft(const std::function<TForm &()> &window,
                                       const std::function<void()> &fill,
                                       const std::function<TDataSet &()> &table,
                                       const std::vector<TTypedBox> &boxes) {
    TScriptedBoxes questions;
    for (const TTypedBox &box : boxes) {
        SCOPED_TRACE(box.Name);
        auto saved = [&](bool leave) {
            // The windows of the run before are gone: everything is looked up afresh.
            FRun.reset();
            // The reset above has to come first: assignment alone would build the new run while
            // the old windows still existed.
            FRun = std::make_unique<TWindowTestRun>("typed-save");
            FDir = FRun->Dir();
            SaveAfterTyping(window(), fill, box.Box(), box.Typed, leave);
            const auto rows = Rows(table());
            EXPECT_FALSE(rows.empty()) << "nothing was saved";
            // The empty map keeps back() off an empty vector; the failure is already recorded by
            // then.
            return rows.empty() ? std::map<AnsiString, AnsiString>() : rows.back();
        };
        // Each call builds its own run, so the order in which the two are evaluated does not
        // matter.
        EXPECT_EQ(saved(false), saved(true));
    }
}
