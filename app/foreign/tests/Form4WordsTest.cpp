// The foreign order's amount in words follows its figures on every path that sets them (typing, the
// payer list, the list editor) and every path that saves or prints them (Ctrl+M, the menu, the close
// question, a print from the editor), checked in the stored row and in the printed PDF's text; words
// typed by hand after the figures stay, and leaving the box unchanged is no unsaved work.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include "Cp1250.h"
#include "Dataset.h"
#include "Foreignfixture.h"
#include "Menus.h"
#include "Pdftextlayer.h"
#include "Printers.h"
#include "Scriptedboxes.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Vcl.h"

namespace {

const AnsiString Words555 = "ÖTSZÁZÖTVENÖT"_a;
const AnsiString Words321 = "HÁROMSZÁZHUSZONEGY"_a;

class AmountWordsTest : public ForeignTest {
protected:
    // A stored order of 555 with its words, loaded into the editor with its row selected, as a user
    // who clicked it finds it.
    void LoadOrderOf555(const AnsiString &words = Words555) {
        SaveOrders({"Első"});
        Form4->Orders->First();
        Form4->Orders->Edit();
        Form4->Orders->FieldByName("osszegsz")->SetAsString("555");
        Form4->Orders->FieldByName("osszegb")->SetAsString(words);
        Form4->Orders->Post();
        SelectRow("megbizonev", "Első"_a);
        ASSERT_EQ(Form4->osszegb->Text(), words);
        QApplication::setActiveWindow(Form4->Widget());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form4->Widget()));
    }

    // Clicks into the amount box and types over its figures, staying in the box.
    static void TypeFigures(const char *figures) {
        Form4->osszegsz->SetFocus();
        auto *memo = static_cast<QPlainTextEdit *>(Form4->osszegsz->Widget());
        memo->selectAll();
        QTest::keyClicks(memo, figures);
        ASSERT_EQ(QApplication::focusWidget(), memo) << "the box was not left";
    }

    static void PressCtrlM() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier); }

    // The text of the page printed to a PDF (from the selected stored rows or from the editor), its
    // blanks left out: the amount in words is printed one letter to a cell.
    QString PrintedText(bool storedRows) {
        const std::filesystem::path pdf = FDir / "printed.pdf";
        std::filesystem::remove(pdf);
        TScriptedPrintDialog dialog;
        dialog.ExpectPrint(pdf.string());
        Form4->CheckBox1->SetChecked(storedRows);
        Form4->nyomtatClick(nullptr);
        Printer()->SetOutputNone();
        QString text = ReadPdfLayout(pdf.string());
        text.remove(QRegularExpression(QStringLiteral("\\s")));
        EXPECT_FALSE(text.isEmpty()) << "no PDF was printed";
        return text;
    }
};

const std::map<AnsiString, AnsiString> &PayerOf321() {
    static const std::map<AnsiString, AnsiString> payer{{"nev", "Fizető Kft"_a},
                                                        {"szamlaszam", "12-12345678-12345678-12345678"},
                                                        {"devizanem", "EUR"},
                                                        {"igazolas", "0"},
                                                        {"osszegsz", "321"}};
    return payer;
}

QAction *MenuAction(const char *caption) {
    for (QAction *action : Form4->Widget()->findChildren<QAction *>())
        if (action->text() == QString::fromUtf8(caption))
            return action;
    return nullptr;
}

// Types 321 over a loaded order of 555, or takes 321 over from a payer, and saves without leaving
// the amount box: the stored row and its printed page carry the words of 321.
TEST_F(AmountWordsTest, EverySavePathStoresAndPrintsTheWordsOfTheFigures) {
    struct TCase {
        const char *Name;
        std::function<void(TScriptedBoxes &)> Steps;
    };
    const TCase cases[] = {
        {"typed, Ctrl+M",
         [](TScriptedBoxes &boxes) {
             TypeFigures("321");
             boxes.Expect(IDYES); // "Módosítja ...?"
             PressCtrlM();
         }},
        {"typed, the menu's Mentés",
         [](TScriptedBoxes &boxes) {
             TypeFigures("321");
             QAction *save = MenuAction("Mentés");
             ASSERT_NE(save, nullptr);
             boxes.Expect(IDYES);
             save->trigger();
         }},
        {"typed, the close question",
         [](TScriptedBoxes &boxes) {
             TypeFigures("321");
             boxes.Expect(IDYES); // save before closing?
             boxes.Expect(IDYES); // "Módosítja ...?"
             Form4->Close();
             EXPECT_FALSE(Form4->Visible());
             Form4->Show();
         }},
        {"the list editor's Elfogad, Ctrl+M",
         [](TScriptedBoxes &boxes) {
             AppendRow(*Form4->Payers, PayerOf321());
             QTimer::singleShot(0, [] {
                 Form4->Payers->Last();
                 Form5->DBGrid1DblClick(nullptr);
                 Form5->okClick(nullptr);
             });
             Form4->megbizoClick(nullptr);
             EXPECT_EQ(Form4->osszegsz->Text(), "321");
             QApplication::setActiveWindow(Form4->Widget());
             ASSERT_TRUE(QTest::qWaitForWindowActive(Form4->Widget()));
             boxes.Expect(IDYES);
             PressCtrlM();
         }},
        {"a payer picked by name, Ctrl+M",
         [](TScriptedBoxes &boxes) {
             AppendRow(*Form4->Payers, PayerOf321());
             Form4->FillList(Form4->megbizonev, Form4->Payers);
             Form4->megbizonev->SetItemIndex(0);
             Form4->megbizonevChange(nullptr);
             EXPECT_EQ(Form4->osszegsz->Text(), "321");
             boxes.Expect(IDYES);
             PressCtrlM();
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        FRun.reset();
        FRun = std::make_unique<TWindowTestRun>("foreign-words");
        FDir = FRun->Dir();
        TScriptedBoxes boxes;
        LoadOrderOf555();
        c.Steps(boxes);
        auto rows = Rows(*Form4->Orders);
        ASSERT_EQ(rows.size(), 1u) << "the loaded order is changed";
        EXPECT_EQ(rows[0]["osszegsz"], "321");
        EXPECT_EQ(rows[0]["osszegb"], Words321);
        SelectRow("osszegsz", "321");
        const QString printed = PrintedText(true);
        EXPECT_TRUE(printed.contains(ToQString(Words321))) << printed.toStdString();
        EXPECT_FALSE(printed.contains(ToQString(Words555)));
    }
}

// Printed from the editor right after typing, the page carries the words of the typed figures.
TEST_F(AmountWordsTest, APrintRightAfterTypingCarriesTheWordsOfTheTypedFigures) {
    TScriptedBoxes boxes;
    LoadOrderOf555();
    TypeFigures("321");
    const QString printed = PrintedText(false);
    EXPECT_TRUE(printed.contains(ToQString(Words321))) << printed.toStdString();
    EXPECT_FALSE(printed.contains(ToQString(Words555)));
    EXPECT_EQ(Form4->osszegb->Text(), Words321) << "the editor shows what was printed";
}

// Words typed by hand after the figures are stored as typed, and stay when the box is entered and
// left again with the same figures: that is no unsaved work. New figures bring their own words.
TEST_F(AmountWordsTest, WordsTypedByHandAfterTheFiguresStayUntilTheFiguresChange) {
    TScriptedBoxes boxes;
    const AnsiString byHand = "ÖTSZÁZÖTVENÖT EURÓ"_a;
    LoadOrderOf555(byHand);
    Form4->osszegsz->SetFocus();
    QTest::keyClick(Form4->osszegsz->Widget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), Form4->osszegsz->Widget()) << "the box was left";
    EXPECT_EQ(Form4->osszegb->Text(), byHand);
    EXPECT_FALSE(Form4->HoldsUnsavedChanges()) << "nothing was typed";

    // A new order: figures, then words typed over the ones they made.
    Form4->ujClick(nullptr);
    FillEditor(*Form4, "Második"_a);
    TypeFigures("555");
    QTest::keyClick(Form4->osszegsz->Widget(), Qt::Key_Tab);
    ASSERT_EQ(Form4->osszegb->Text(), Words555);
    Form4->osszegb->SetFocus();
    Form4->osszegb->LineEdit()->selectAll();
    QTest::keyClicks(Form4->osszegb->LineEdit(), QString::fromUtf8("ÖTSZÁZÖTVENÖT EURÓ"));
    PressCtrlM();
    EXPECT_EQ(Rows(*Form4->Orders).back()["osszegb"], byHand);

    SelectRow("megbizonev", "Második"_a);
    TypeFigures("321");
    boxes.Expect(IDYES);
    PressCtrlM();
    EXPECT_EQ(Rows(*Form4->Orders).back()["osszegb"], Words321);
}

} // namespace
