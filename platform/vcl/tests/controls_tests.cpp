// Event rules of the controls as the windows rely on them: which programmatic changes fire which
// handlers, typing limits and rejections, focus exits before clicks, and disabled controls.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Ansistrings.h"
#include "Application.h"
#include "Classes.h"
#include "Comctrls.h"
#include "Cp1250.h"
#include "Datetime.h"
#include "Digitgroups.h"
#include "Extctrls.h"
#include "Formatsettings.h"
#include "Forms.h"
#include "Maskedit.h"
#include "Scriptedboxes.h"
#include "Scripteddrop.h"
#include "Scriptedselection.h"
#include "Stdctrls.h"

using ::testing::Each;

namespace {

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application->Initialize();
        Form = std::make_unique<TForm>();
    }
    void ShowActive() {
        Form->Show();
        QApplication::setActiveWindow(Form->Widget());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form->Widget()));
    }
    // Types characters QTest cannot spell as keys (letters outside ASCII).
    static void TypeText(QWidget *widget, const QString &text) {
        for (QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(widget, &press);
            QApplication::sendEvent(widget, &release);
        }
    }
    // Opens the widget's context menu as a right click does and picks its "Paste".
    static void PasteByContextMenu(QWidget *widget) {
        bool picked = false;
        QTimer::singleShot(0, [&picked] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions())
                if (action->text().section(QLatin1Char('\t'), 0, 0) == QLineEdit::tr("&Paste") &&
                    action->isEnabled()) {
                    action->trigger();
                    picked = true;
                }
            menu->close();
        });
        const QPoint at = widget->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &event);
        EXPECT_TRUE(picked) << "the context menu offers Paste";
    }
    // A middle-click behind the box's text, with `text` as the desktop's primary selection.
    static void MiddleClickAtEnd(QLineEdit *line, const QString &text) {
        TScriptedSelection selection(text);
        QTest::mouseClick(line, Qt::MiddleButton, {}, QPoint(line->width() - 4, line->height() / 2));
    }
    // Text moved from elsewhere and dropped behind the box's text; what the drop reported to its
    // source, which the hovering drag was answered too, a move as a copy.
    static Qt::DropAction DropAtEnd(QLineEdit *line, const QString &text) {
        const TDropReport report =
            DropTextReporting(line, QPoint(line->width() - 4, line->height() / 2), text, Qt::MoveAction);
        EXPECT_EQ(report.Hovered, HoveringAnswerTo(report.Reported))
            << "the source may act on the hovering's answer";
        return report.Reported;
    }
    std::unique_ptr<TForm> Form;
    std::vector<std::string> Log;
    TNotifyEvent Note(const std::string &what) {
        return [this, what](TObject *) { Log.push_back(what); };
    }
};

} // namespace

TEST_F(ControlsTest, EditMaxLengthLimitsTypingOnlyAndUpperCaseApplies) {
    auto *edit = Form->Add<TEdit>();
    edit->SetMaxLength(3);
    edit->SetCharCase(ecUpperCase);
    edit->OnChange = Note("change");
    QTest::keyClicks(edit->LineEdit(), "abcde");
    EXPECT_EQ(edit->Text(), "ABC");
    EXPECT_EQ(Log.size(), 3u);
    edit->SetText("longer text"); // the program may set more than MaxLength
    EXPECT_EQ(edit->Text(), "LONGER TEXT");
    EXPECT_EQ(Log.size(), 4u);
    edit->SetText("LONGER TEXT"); // no change, no event
    EXPECT_EQ(Log.size(), 4u);
    QTest::keyClick(edit->LineEdit(), Qt::Key_Backspace); // shortening a long text is allowed
    EXPECT_EQ(edit->Text(), "LONGER TEX");
}

TEST_F(ControlsTest, KeyPressCanRejectAndCharactersOutsideTheCodePageAreRefused) {
    auto *edit = Form->Add<TEdit>();
    edit->OnKeyPress = [](TObject *, char &key) {
        if (key >= '0' && key <= '9')
            key = 0;
        else if (key == ',')
            key = '.';
    };
    QTest::keyClicks(edit->LineEdit(), "a1,b2");
    EXPECT_FALSE(edit->LineEdit()->property("refusedInput").toBool()) << "a handler's rejection is its own";
    TypeText(edit->LineEdit(), QString::fromUtf8("жő"));
    EXPECT_EQ(edit->Text(), "a.b" + "ő"_a);
    EXPECT_TRUE(edit->LineEdit()->property("refusedInput").toBool()) << "the refused character is signalled";
}

TEST_F(ControlsTest, MemoKeyEventsComeDownPressUpInOrderAndMaxLengthCountsTyping) {
    auto *memo = Form->Add<TMemo>();
    memo->SetMaxLength(4);
    memo->OnKeyDown = [this](TObject *, Word &key, TShiftState) {
        Log.push_back("down " + std::to_string(key));
    };
    memo->OnKeyPress = [this](TObject *, char &key) { Log.push_back(std::string("press ") + key); };
    memo->OnKeyUp = [this](TObject *, Word &key, TShiftState) { Log.push_back("up " + std::to_string(key)); };
    QTest::keyClick(memo->Widget(), Qt::Key_5);
    EXPECT_EQ(Log, (std::vector<std::string>{"down 53", "press 5", "up 53"}));
    QTest::keyClicks(memo->Widget(), "6789");
    EXPECT_EQ(memo->Text(), "5678");
    memo->Lines().Assign({"12", "345"});
    EXPECT_EQ(memo->Text(), "12\r\n345");
    EXPECT_EQ(memo->Lines().Count(), 2);
    TStringList problems; // the warning box fills its memo from the validator's list
    problems.Add("-Összeg"_a);
    memo->Lines().Assign(problems);
    EXPECT_EQ(memo->Text(), "-Összeg"_a);
}

TEST_F(ControlsTest, MaskEditTypingAndProgrammaticTextBothFireChange) {
    auto *amount = Form->Add<TMaskEdit>("!999999999999;1;_");
    auto *era = Form->Add<TMaskEdit>("!aaaaaaaa;1;_");
    amount->OnChange = Note("amount");
    QTest::keyClicks(amount->LineEdit(), "12");
    EXPECT_EQ(amount->Text(), "          12");
    EXPECT_EQ(amount->EditText(), "12__________");
    EXPECT_EQ(Log, (std::vector<std::string>{"amount", "amount"}));
    // A character the mask refuses is signalled (a beep and a brief mark), never silently dropped.
    EXPECT_FALSE(amount->LineEdit()->property("refusedInput").toBool());
    QTest::keyClicks(amount->LineEdit(), ",");
    EXPECT_TRUE(amount->LineEdit()->property("refusedInput").toBool());
    EXPECT_EQ(amount->Text(), "          12");
    EXPECT_EQ(Log.size(), 2u);
    // The ERA exit pads the code; the change handler follows the programmatic set too.
    era->OnChange = Note("era");
    era->SetText("AB      ");
    EXPECT_EQ(era->Text(), "AB      ");
    EXPECT_EQ(Log.back(), "era");
    auto *account = Form->Add<TMaskEdit>("99999999\\-99999999\\-99999999;1;_");
    EXPECT_EQ(account->Text(), "        -        -        ");
}

TEST_F(ControlsTest, AClickIntoAnEmptyMaskStartsTypingAtItsFirstPlace) {
    auto *account = Form->Add<TMaskEdit>("99999999\\-99999999\\-99999999;1;_");
    auto *amount = Form->Add<TMaskEdit>("!999999999999;1;_");
    ShowActive();
    for (TMaskEdit *edit : {account, amount}) {
        QLineEdit *line = edit->LineEdit();
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() - 4, line->height() / 2));
        QTest::keyClicks(line, "12");
    }
    EXPECT_EQ(account->Text(), "12      -        -        ");
    EXPECT_EQ(amount->Text(), "          12");
    // Once something is filled in, a click places the caret where it lands, as in any edit.
    QLineEdit *line = account->LineEdit();
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() - 4, line->height() / 2));
    EXPECT_GT(line->cursorPosition(), 2);
}

TEST_F(ControlsTest, ExitRunsBeforeTheClickOfTheButtonThatTookTheFocus) {
    auto *edit = Form->Add<TEdit>();
    auto *button = Form->Add<TButton>("OK");
    edit->OnExit = Note("exit");
    button->OnClick = Note("click");
    ShowActive();
    edit->SetFocus();
    ASSERT_TRUE(edit->Focused());
    QTest::mouseClick(button->Widget(), Qt::LeftButton);
    EXPECT_EQ(Log, (std::vector<std::string>{"exit", "click"}));
}

TEST_F(ControlsTest, CheckBoxClickRunsOnEveryStateChangeAlsoByProgram) {
    auto *box = Form->Add<TCheckBox>("Dátum"_a);
    box->OnClick = Note("click");
    box->SetChecked(true);
    box->SetChecked(true); // no change, no click
    box->SetChecked(false);
    EXPECT_EQ(Log.size(), 2u);
    ShowActive();
    QTest::mouseClick(box->Widget(), Qt::LeftButton);
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(Log.size(), 3u);
}

TEST_F(ControlsTest, DisabledControlsAndControlsOnADisabledPanelDeliverNothing) {
    auto *panel = Form->Add<TPanel>();
    auto *inner = panel->Add<TCheckBox>("inner");
    auto *button = Form->Add<TButton>("b");
    inner->OnClick = Note("inner");
    button->OnClick = Note("button");
    ShowActive();
    panel->SetEnabled(false);
    button->SetEnabled(false);
    QTest::mouseClick(inner->Widget(), Qt::LeftButton);
    QTest::mouseClick(button->Widget(), Qt::LeftButton);
    EXPECT_TRUE(Log.empty());
    EXPECT_TRUE(inner->Enabled()); // its own flag stays as set
    EXPECT_FALSE(inner->Checked());
}

TEST_F(ControlsTest, RadioButtonsExcludeEachOtherAndFireWhenSelectedByProgram) {
    auto *group = Form->Add<TGroupBox>("Papír:"_a);
    auto *a4 = group->Add<TRadioButton>("A4 (2 db/oldal)", true); // selected at creation: no click
    auto *pf1 = group->Add<TRadioButton>("PF1 (A6)");
    a4->OnClick = Note("a4");
    pf1->OnClick = Note("pf1");
    EXPECT_TRUE(Log.empty());
    pf1->SetChecked(true);
    EXPECT_FALSE(a4->Checked());
    EXPECT_EQ(Log, (std::vector<std::string>{"pf1"}));
    ShowActive();
    QTest::mouseClick(a4->Widget(), Qt::LeftButton);
    EXPECT_TRUE(a4->Checked());
    EXPECT_FALSE(pf1->Checked());
    EXPECT_EQ(Log, (std::vector<std::string>{"pf1", "a4"}));
}

TEST_F(ControlsTest, ComboChangeRunsOnlyOnUserTypingOrPicking) {
    auto *combo = Form->Add<TComboBox>();
    combo->Items().Add("Alfa");
    combo->Items().Add("Béta"_a);
    combo->OnChange = Note("change");
    combo->OnClick = Note("click");
    combo->SetText("Béta"_a);
    EXPECT_EQ(combo->Text(), "Béta"_a);
    EXPECT_EQ(combo->ItemIndex(), 1);
    combo->SetItemIndex(0);
    EXPECT_EQ(combo->Text(), "Alfa");
    EXPECT_TRUE(Log.empty());
    QTest::keyClicks(combo->ComboBox()->lineEdit(), "x");
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(Log, (std::vector<std::string>{"change"}));
    // Picking from the list: the text becomes the item, then OnClick and OnChange.
    combo->ComboBox()->setCurrentIndex(1);
    emit combo->ComboBox()->activated(1);
    EXPECT_EQ(combo->ItemIndex(), 1);
    EXPECT_EQ(combo->Text(), "Béta"_a);
    EXPECT_EQ(Log, (std::vector<std::string>{"change", "click", "change"}));
    combo->Clear();
    EXPECT_EQ(combo->Items().Count(), 0);
    EXPECT_EQ(combo->Text(), "");
    EXPECT_EQ(Log.size(), 3u);
}

TEST_F(ControlsTest, ComboKeyHandlersSeeTheKeysTypedIntoTheBox) {
    auto *combo = Form->Add<TComboBox>();
    combo->OnChange = Note("change");
    combo->OnKeyPress = [](TObject *, char &key) {
        if (key >= '0' && key <= '9')
            key = 0;
    };
    combo->OnKeyDown = [](TObject *, Word &key, TShiftState) {
        if (key == VK_LEFT || key == VK_RIGHT || key == VK_DELETE)
            key = 0;
    };
    ShowActive();
    combo->SetFocus();
    QTest::keyClicks(combo->ComboBox(), "a1b");
    EXPECT_EQ(combo->Text(), "ab");
    EXPECT_EQ(Log.size(), 2u);
    combo->ComboBox()->lineEdit()->setCursorPosition(0);
    QTest::keyClick(combo->ComboBox(), Qt::Key_Delete); // swallowed
    QTest::keyClick(combo->ComboBox(), Qt::Key_Right);  // swallowed: the cursor stays
    EXPECT_EQ(combo->ComboBox()->lineEdit()->cursorPosition(), 0);
    EXPECT_EQ(combo->Text(), "ab");
}

TEST_F(ControlsTest, PastingIntoAMemoSkipsTheKeyHandlersButKeepsTheLimitAndTheCodePage) {
    auto *memo = Form->Add<TMemo>();
    memo->SetMaxLength(6);
    memo->OnKeyPress = [](TObject *, char &key) { key = 0; }; // typing is refused entirely
    QTest::keyClicks(memo->Widget(), "12");
    EXPECT_EQ(memo->Text(), "");
    QApplication::clipboard()->setText(QString::fromUtf8("12ж3456789"));
    static_cast<QPlainTextEdit *>(memo->Widget())->paste();
    EXPECT_EQ(memo->Text(), "123456");
    EXPECT_TRUE(memo->Widget()->property("refusedInput").toBool()) << "what was left out is signalled";

    // With OnPaste, the memo offers the whole text the paste would leave, and keeps its answer.
    memo->OnPaste = [](TObject *, AnsiString &text, bool &accept) {
        accept = text.size() < 10;
        text = "<" + text + ">";
    };
    QApplication::clipboard()->setText("ab");
    static_cast<QPlainTextEdit *>(memo->Widget())->paste();
    EXPECT_EQ(memo->Text(), "<123456ab>");
    QApplication::clipboard()->setText("too long to take");
    static_cast<QPlainTextEdit *>(memo->Widget())->paste();
    EXPECT_EQ(memo->Text(), "<123456ab>");
}

// A paste into a one-line box is never lost: what does not fit is cut and characters the code page
// lacks are dropped, with the box's refusal mark; what fits whole goes in unmarked. The same holds
// for the edit of a drop-down, which holds the focus itself, and for the keys and the context
// menu's paste alike.
TEST_F(ControlsTest, PastesIntoOneLineBoxesAreCutOrFilteredVisiblyNeverLost) {
    struct Case {
        const char *Name;
        const char *Before; // the box's text; the paste goes to its end
        const char *Clipboard;
        Integer MaxLength;
        AnsiString Expected;
        bool Marked;
    };
    const Case cases[] = {
        {"fits", "", "Győri Iskola", 30, "Győri Iskola"_a, false},
        {"too long", "", "Győri Általános Iskola és Gimnázium", 14, "Győri Általáno"_a, true},
        {"fills the room left", "AB", "CDEFG", 4, "ABCD", true},
        {"outside the code page", "", "Számla №5 díja", 30, "Számla 5 díja"_a, true},
        {"a copied line's break", "", "Kiss Anna\n", 30, "Kiss Anna", false},
        {"no limit", "", "Számla №5 díja és még sok más", 0, "Számla 5 díja és még sok más"_a, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        for (bool byMenu : {false, true}) {
            SCOPED_TRACE(byMenu ? "edit, context menu" : "edit, Ctrl+V");
            auto *edit = Form->Add<TEdit>();
            edit->SetMaxLength(c.MaxLength);
            edit->SetText(c.Before);
            edit->OnChange = Note("change");
            edit->LineEdit()->end(false);
            QApplication::clipboard()->setText(QString::fromUtf8(c.Clipboard));
            Log.clear();
            if (byMenu)
                PasteByContextMenu(edit->LineEdit());
            else
                QTest::keyClick(edit->LineEdit(), Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(edit->Text(), c.Expected);
            EXPECT_EQ(edit->LineEdit()->property("refusedInput").toBool(), c.Marked);
            EXPECT_EQ(Log.size(), 1u) << "one change, as typed";
        }

        // A drop-down holds the focus for its edit: the keys and the context menu reach the box.
        for (bool byMenu : {false, true}) {
            SCOPED_TRACE(byMenu ? "drop-down, context menu" : "drop-down, Shift+Insert");
            auto *combo = Form->Add<TComboBox>();
            combo->SetMaxLength(c.MaxLength);
            combo->SetText(c.Before);
            combo->OnChange = Note("change");
            ShowActive();
            QApplication::processEvents(); // a box added to a shown window shows on the next turn
            combo->SetFocus();
            ASSERT_EQ(QApplication::focusWidget(), combo->ComboBox());
            QLineEdit *line = combo->ComboBox()->lineEdit();
            line->end(false);
            Log.clear();
            if (byMenu)
                PasteByContextMenu(combo->ComboBox());
            else
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert, Qt::ShiftModifier);
            EXPECT_EQ(combo->Text(), c.Expected);
            EXPECT_EQ(line->property("refusedInput").toBool(), c.Marked);
            EXPECT_EQ(Log.size(), 1u) << "one change, as typed";
        }
    }
}

// Text that comes in by a middle-click (the primary selection) or by a drop follows the paste rule:
// cut to the room left, characters the code page lacks dropped (a space it lacks becomes a blank),
// with the refusal mark; never lost. A moved text's source learns of the move only from a drop that
// took the whole text, else of a copy, and of a copy at most while the drag hovers; a drag that would
// bring nothing is refused while it hovers, so the source never deletes what the box left out.
TEST_F(ControlsTest, MiddleClicksAndDropsIntoOneLineBoxesAreCutOrFilteredVisiblyNeverLost) {
    struct Case {
        const char *Name;
        const char *Before; // the box's text; the text goes in at its end
        const char *Incoming;
        Integer MaxLength;
        AnsiString Expected;
        bool Marked;
        Qt::DropAction Reported; // to the source of a move
    };
    const Case cases[] = {
        {"fits", "", "Győri Iskola", 30, "Győri Iskola"_a, false, Qt::MoveAction},
        {"too long", "", "Budapesti Fővárosi Önkormányzat Egészségügyi Szolgálata", 40,
         "Budapesti Fővárosi Önkormányzat Egészség"_a, true, Qt::CopyAction},
        {"fills the room left", "AB", "CDEFG", 4, "ABCD", true, Qt::CopyAction},
        {"outside the code page", "", "Számla №5 díja", 30, "Számla 5 díja"_a, true, Qt::CopyAction},
        {"spaces outside the code page", "", "Szűcs\u2009és\u202FTársa", 30, "Szűcs és Társa"_a, false,
         Qt::MoveAction},
        {"no room left", "ABCD", "EF", 4, "ABCD", true, Qt::IgnoreAction},
        {"nothing the code page has", "AB", "№", 4, "AB", true, Qt::IgnoreAction},
    };
    enum TWay { MiddleClick, Drop };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        for (TWay way : {MiddleClick, Drop}) {
            SCOPED_TRACE(way == MiddleClick ? "middle-click" : "drop");
            for (bool dropDown : {false, true}) {
                SCOPED_TRACE(dropDown ? "drop-down" : "edit");
                QLineEdit *line = nullptr;
                std::function<AnsiString()> text;
                if (dropDown) {
                    auto *combo = Form->Add<TComboBox>();
                    combo->SetMaxLength(c.MaxLength);
                    combo->SetText(c.Before);
                    combo->OnChange = Note("change");
                    line = combo->ComboBox()->lineEdit();
                    text = [combo] { return combo->Text(); };
                } else {
                    auto *edit = Form->Add<TEdit>();
                    edit->SetMaxLength(c.MaxLength);
                    edit->SetText(c.Before);
                    edit->OnChange = Note("change");
                    line = edit->LineEdit();
                    text = [edit] { return edit->Text(); };
                }
                ShowActive();
                QApplication::processEvents(); // a box added to a shown window shows on the next turn
                Log.clear();
                if (way == MiddleClick)
                    MiddleClickAtEnd(line, QString::fromUtf8(c.Incoming));
                else
                    EXPECT_EQ(DropAtEnd(line, QString::fromUtf8(c.Incoming)), c.Reported);
                EXPECT_EQ(text(), c.Expected);
                const bool refusedHovering = way == Drop && c.Reported == Qt::IgnoreAction;
                EXPECT_EQ(line->property("refusedInput").toBool(), c.Marked && !refusedHovering);
                EXPECT_EQ(Log.size(), c.Reported == Qt::IgnoreAction ? 0u : 1u) << "one change, as typed";
            }
        }
    }

    // A read-only box takes nothing; where the desktop keeps no selection a middle-click pastes nothing.
    auto *shown = Form->Add<TEdit>();
    shown->SetText("olvasható"_a);
    shown->SetReadOnly(true);
    auto *plain = Form->Add<TEdit>();
    QApplication::processEvents();
    MiddleClickAtEnd(shown->LineEdit(), "más");
    DropAtEnd(shown->LineEdit(), "más");
    EXPECT_EQ(shown->Text(), "olvasható"_a);
    TSelectionSource none = SetPrimarySelectionSource([] { return QString(); });
    QTest::mouseClick(plain->LineEdit(), Qt::MiddleButton, {}, plain->LineEdit()->rect().center());
    SetPrimarySelectionSource(std::move(none));
    EXPECT_EQ(plain->Text(), "");
}

// Control characters and word breaks the code page lacks, typed and pasted into each kind of one-line
// box (and a memo). A text box takes a pasted control character (a vertical tab, a form feed) as a
// blank, as a one-line box takes a tab; a typed one is a key, not a character, and types nothing. A
// word break the code page lacks (a thin, narrow no-break or en space, a line or paragraph separator)
// comes in as a blank, typed or pasted alike. A masked box holds numbers and codes: it leaves a pasted
// control character out, and refuses a word break the code page lacks, a typed one with the refusal
// mark as it refuses the whole paste that holds one.
TEST_F(ControlsTest, ControlCharactersAndWordBreaksTheCodePageLacksNeverReachAOneLineBox) {
    struct TRow {
        const char *Name;
        const char *Incoming;
        AnsiString TypedIntoText, PastedIntoText, TypedIntoMask, PastedIntoMask;
    };
    const TRow rows[] = {
        {"vertical tab and form feed", "Győri\vÁltalános\fIskola", "GyőriÁltalánosIskola"_a,
         "Győri Általános Iskola"_a, "GyőriÁltalánosIskola"_a, "GyőriÁltalánosIskola"_a},
        {"thin, narrow no-break and en spaces", "Szűcs\u2009és\u202FFia\u2002X", "Szűcs és Fia X"_a,
         "Szűcs és Fia X"_a, "SzűcsésFiaX"_a, ""},
        {"line and paragraph separators", "Első\u2028Második\u2029Harmadik", "Első Második Harmadik"_a,
         "Első Második Harmadik"_a, "ElsőMásodikHarmadik"_a, ""},
    };
    auto *edit = Form->Add<TEdit>();
    auto *combo = Form->Add<TComboBox>();
    auto *memo = Form->Add<TMemo>();
    auto *masked = Form->Add<TMaskEdit>("cccccccccccccccccccccccccccccc;0;_");
    ShowActive();
    struct TBox {
        const char *Name;
        QWidget *Keys; // takes the keys, Ctrl+V among them
        QWidget *Marked;
        std::function<AnsiString()> Text;
        std::function<void()> Clear;
        bool Masked;
    };
    const TBox boxes[] = {
        {"edit", edit->LineEdit(), edit->LineEdit(), [edit] { return edit->Text(); },
         [edit] { edit->Clear(); }, false},
        {"drop-down", combo->ComboBox(), combo->ComboBox()->lineEdit(), [combo] { return combo->Text(); },
         [combo] { combo->SetText(""); }, false},
        {"memo", memo->Widget(), memo->Widget(), [memo] { return memo->Text(); }, [memo] { memo->Clear(); },
         false},
        {"masked", masked->LineEdit(), masked->LineEdit(), [masked] { return masked->Text(); },
         [masked] { masked->SetText(""); }, true},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        const QString incoming = QString::fromUtf8(row.Incoming);
        for (const TBox &box : boxes) {
            SCOPED_TRACE(box.Name);
            for (bool typed : {true, false}) {
                SCOPED_TRACE(typed ? "typed" : "pasted");
                box.Clear();
                box.Marked->setProperty("refusedInput", false);
                if (typed) {
                    TypeText(box.Keys, incoming);
                } else {
                    QApplication::clipboard()->setText(incoming);
                    QTest::keyClick(box.Keys, Qt::Key_V, Qt::ControlModifier);
                }
                const AnsiString expected = box.Masked ? (typed ? row.TypedIntoMask : row.PastedIntoMask)
                                                       : (typed ? row.TypedIntoText : row.PastedIntoText);
                EXPECT_EQ(TrimRight(box.Text()), expected);
                const bool refusedBreak = box.Masked && row.PastedIntoMask.empty();
                EXPECT_EQ(box.Marked->property("refusedInput").toBool(), refusedBreak)
                    << "a refused character is marked";
            }
        }
    }
}

// An input method's committed text takes the paste's way in; undo and redo bring back the box's
// own texts, also a longer one the program set, and the limit still holds for the keys after them.
TEST_F(ControlsTest, InputMethodTextAndUndoKeepTheTypingLimits) {
    auto *edit = Form->Add<TEdit>();
    edit->SetMaxLength(10);
    auto *combo = Form->Add<TComboBox>();
    combo->SetMaxLength(10);
    auto *memo = Form->Add<TMemo>();
    memo->SetMaxLength(10);
    ShowActive();
    struct Case {
        const char *Name;
        QWidget *Target; // where the desktop sends the input method's text: the focused widget
        QWidget *Marked;
        std::function<AnsiString()> Text;
    };
    const Case boxes[] = {
        {"edit", edit->LineEdit(), edit->LineEdit(), [edit] { return edit->Text(); }},
        {"drop-down", combo->ComboBox(), combo->ComboBox()->lineEdit(), [combo] { return combo->Text(); }},
        {"memo", memo->Widget(), memo->Widget(), [memo] { return memo->Text(); }},
    };
    for (const Case &c : boxes) {
        SCOPED_TRACE(c.Name);
        QInputMethodEvent fits;
        fits.setCommitString(QString::fromUtf8("Győr "));
        QApplication::sendEvent(c.Target, &fits);
        EXPECT_EQ(c.Text(), "Győr "_a);
        EXPECT_FALSE(c.Marked->property("refusedInput").toBool());
        QInputMethodEvent tooLong;
        tooLong.setCommitString(QString::fromUtf8("Szeged №1 és Pécs"));
        QApplication::sendEvent(c.Target, &tooLong);
        EXPECT_EQ(c.Text(), "Győr Szege"_a) << "cut to the limit, never dropped whole";
        EXPECT_TRUE(c.Marked->property("refusedInput").toBool());
    }

    for (bool dropDown : {false, true}) {
        SCOPED_TRACE(dropDown ? "drop-down" : "edit");
        const AnsiString programs = "0123456789ABCDE"; // longer than the limit of 10
        if (dropDown)
            combo->SetText(programs);
        else
            edit->SetText(programs);
        QWidget *keys = dropDown ? static_cast<QWidget *>(combo->ComboBox()) : edit->LineEdit();
        QLineEdit *line = dropDown ? combo->ComboBox()->lineEdit() : edit->LineEdit();
        auto text = [&] { return dropDown ? combo->Text() : edit->Text(); };
        keys->setFocus();
        line->end(false);
        QTest::keyClick(keys, Qt::Key_Backspace);
        EXPECT_EQ(text(), "0123456789ABCD");
        QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(text(), programs) << "undo brings the program's text back";
        QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(text(), "0123456789ABCD") << "redo";
        QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(text(), programs);
        QTest::keyClicks(keys, "xy");
        EXPECT_EQ(text(), programs) << "the limit still refuses typing";
    }
}

// A masked box takes a middle-click's selection, a drop and an input method's text through its mask,
// as it takes Ctrl+V: place by place, or whole through its paste handler.
TEST_F(ControlsTest, AMaskedBoxTakesEveryPasteThroughItsMask) {
    auto *account = Form->Add<TMaskEdit>("99999999\\-99999999\\-99999999;1;_");
    auto *amount = Form->Add<TMaskEdit>("!999999;1;_");
    amount->OnPaste = [this](TObject *, AnsiString &text, bool &) { Log.push_back(text); };
    ShowActive();
    enum TWay { MiddleClick, Drop };
    auto bring = [](TWay way, QLineEdit *line, const QPoint &at, const QString &text) {
        if (way == Drop)
            return DropText(line, at, text);
        TScriptedSelection selection(text);
        QTest::mouseClick(line, Qt::MiddleButton, {}, at);
        return true;
    };
    for (TWay way : {MiddleClick, Drop}) {
        SCOPED_TRACE(way == Drop ? "drop" : "middle-click");
        account->SetText("");
        amount->SetText("");
        Log.clear();
        account->LineEdit()->setProperty("refusedInput", false);
        QLineEdit *line = account->LineEdit();
        const QPoint end(line->width() - 4, line->height() / 2);
        EXPECT_TRUE(bring(way, line, end, "1234567812x345678")) << "the box takes it";
        EXPECT_EQ(account->Text(), "12345678-12345678-        ") << "from the first place of the empty box";
        EXPECT_EQ(account->EditText(), "12345678-12345678-________");
        EXPECT_TRUE(line->property("refusedInput").toBool()) << "the letter was left out";
        // Into a box with places filled, the text goes in where it lands.
        EXPECT_TRUE(bring(way, line, QPoint(1, line->height() / 2), "9"));
        EXPECT_EQ(account->Text(), "92345678-12345678-        ");

        EXPECT_TRUE(bring(way, amount->LineEdit(), amount->LineEdit()->rect().center(), "12"));
        ASSERT_FALSE(Log.empty()) << "a drop is offered also while it hovers";
        EXPECT_THAT(Log, Each(std::string("12")));
        EXPECT_EQ(amount->Text(), "    12") << "the handler's text";

        account->SetText("");
        account->SetReadOnly(true);
        EXPECT_EQ(bring(way, line, end, "11111111"), way == MiddleClick)
            << "a read-only box refuses the drag";
        EXPECT_EQ(account->Text(), "        -        -        ") << "a read-only box takes nothing";
        account->SetReadOnly(false);
    }

    account->SetText("");
    account->LineEdit()->setCursorPosition(0);
    QInputMethodEvent commit;
    commit.setCommitString("87654321");
    QApplication::sendEvent(account->LineEdit(), &commit);
    EXPECT_EQ(account->Text(), "87654321-        -        ");
    account->SetText("");
    account->SetReadOnly(true);
    QApplication::sendEvent(account->LineEdit(), &commit);
    EXPECT_EQ(account->Text(), "        -        -        ") << "a read-only box takes nothing";
}

// The spaces that group a number's digits by three are dropped; any other space stays.
TEST(DigitGroups, OnlyTheSpacesBetweenGroupsOfThreeDigitsAreDropped) {
    const std::pair<const char *, const char *> cases[] = {
        {"1 234 567,89", "1234567,89"},
        {"1\u00A0234\u00A0567.89", "1234567.89"},
        {"12\u202F345", "12345"},
        {"999 999 999 999", "999999999999"},
        {" 1 234 \n", " 1234 \n"},
        {"Összeg: 185 000 Ft", "Összeg: 185000 Ft"},
        {"12 34", "12 34"},
        {"1234 567", "1234 567"},
        {"1 234 5678", "1 234 5678"},
        {"12 1 234", "12 1 234"},
        {"0,123 456", "0,123 456"},
        {"1  234", "1  234"},
        {"2 db", "2 db"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(WithoutDigitGroupSpaces(QString::fromUtf8(text)).toStdString(), expected) << text;
}

// A box that takes numbers joins the groups of a number pasted, middle-clicked or dropped into it
// before its paste rule sees the text; a box that takes words keeps them.
TEST_F(ControlsTest, BoxesThatTakeNumbersJoinThePastedDigitGroups) {
    auto *masked = Form->Add<TMaskEdit>("!999999999999;1;_");
    auto *memo = Form->Add<TMemo>();
    auto *words = Form->Add<TMemo>();
    masked->SetJoinPastedDigitGroups(true);
    memo->SetJoinPastedDigitGroups(true);
    std::vector<std::string> offered;
    const TPasteEvent judge = [&offered](TObject *, AnsiString &text, bool &accept) {
        offered.push_back(text);
        accept = false;
    };
    masked->OnPaste = memo->OnPaste = words->OnPaste = judge;
    ShowActive();
    const QString grouped = QString::fromUtf8("1 234\u00A0567\u202F890,12");
    enum TWay { CtrlV, MiddleClick, Drop };
    struct TBox {
        const char *Name;
        QWidget *Keys;  // takes the keys
        QWidget *Mouse; // takes the mouse
        AnsiString Offered;
    };
    const TBox boxes[] = {
        {"masked", masked->LineEdit(), masked->LineEdit(), "1234567890,12"},
        {"memo", memo->Widget(), static_cast<QPlainTextEdit *>(memo->Widget())->viewport(), "1234567890,12"},
        // Its handler sees the text as it came, the narrow space the code page lacks as '?'.
        {"memo of words", words->Widget(), static_cast<QPlainTextEdit *>(words->Widget())->viewport(),
         "1 234\xA0"
         "567?890,12"},
    };
    for (const TBox &box : boxes) {
        SCOPED_TRACE(box.Name);
        for (TWay way : {CtrlV, MiddleClick, Drop}) {
            SCOPED_TRACE(way == CtrlV ? "Ctrl+V" : way == Drop ? "drop" : "middle-click");
            offered.clear();
            const QPoint at = box.Mouse->rect().center();
            if (way == CtrlV) {
                box.Keys->setFocus();
                QApplication::clipboard()->setText(grouped);
                QTest::keyClick(box.Keys, Qt::Key_V, Qt::ControlModifier);
            } else if (way == MiddleClick) {
                TScriptedSelection selection(grouped);
                QTest::mouseClick(box.Mouse, Qt::MiddleButton, {}, at);
            } else {
                EXPECT_FALSE(DropText(box.Mouse, at, grouped)) << "refused while it hovers";
            }
            ASSERT_FALSE(offered.empty());
            EXPECT_THAT(offered, Each(std::string(box.Offered)));
        }
    }
}

// Tab selects a box's whole text with its start in view, and the start stays in view after the
// focus moves on; a text longer than the box would otherwise show its end.
TEST_F(ControlsTest, TabIntoABoxShowsTheStartOfItsText) {
    auto *first = Form->Add<TEdit>();
    auto *words = Form->Add<TEdit>();
    words->SetMaxLength(10);
    auto *last = Form->Add<TEdit>();
    const AnsiString text = "KILENCBILLIÁRD NYOLCSZÁZHETVENHATBILLIÓ ÖTSZÁZNEGYVENHÁROMMILLIÁRD"_a;
    words->SetText(text);
    ShowActive();
    first->SetFocus();
    QTest::keyClick(first->LineEdit(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), words->LineEdit());
    EXPECT_EQ(FromQString(words->LineEdit()->selectedText()), text) << "the whole text selected";
    EXPECT_EQ(words->LineEdit()->cursorPosition(), 0) << "its start in view";
    QTest::keyClick(words->LineEdit(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), last->LineEdit());
    EXPECT_EQ(words->LineEdit()->cursorPosition(), 0);
    QTest::keyClick(last->LineEdit(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(words->LineEdit()->cursorPosition(), 0) << "Shift+Tab alike";
}

// A masked amount box can take a decimal point in its digit places, have every typed key judged by
// the text it would leave, and read a paste whole instead of place by place.
TEST_F(ControlsTest, AMaskedBoxCanJudgeTypedTextAndTakePastesWhole) {
    auto *amount = Form->Add<TMaskEdit>("!999999;1;_");
    amount->SetDecimalPoint('.');
    amount->OnTypedText = [](TObject *, const AnsiString &text, bool &accept) {
        accept = text.find('7') == AnsiString::npos;
    };
    amount->OnPaste = [this](TObject *, AnsiString &text, bool &accept) {
        Log.push_back(text);
        accept = text != "refuse";
        if (accept)
            text = "9 9";
    };
    QTest::keyClicks(amount->LineEdit(), "1.5");
    EXPECT_EQ(amount->Text(), "   1.5");
    EXPECT_FALSE(amount->LineEdit()->property("refusedInput").toBool());
    QTest::keyClicks(amount->LineEdit(), "7");
    EXPECT_EQ(amount->Text(), "   1.5") << "the judged key is taken back";
    EXPECT_TRUE(amount->LineEdit()->property("refusedInput").toBool());

    // The filled places around the caret and the pasted text, as one text.
    amount->LineEdit()->setCursorPosition(1);
    QApplication::clipboard()->setText("x y");
    QTest::keyClick(amount->LineEdit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Log, (std::vector<std::string>{"1x y.5"}));
    EXPECT_EQ(amount->Text(), "   9 9") << "the handler's text, laid as the program's text is";
    amount->SetText("");
    QApplication::clipboard()->setText("refuse");
    QTest::keyClick(amount->LineEdit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(amount->Text(), "      ");
}

TEST_F(ControlsTest, DatePickerShowsTheShortDateAndFiresOnlyOnUserChange) {
    SetClock([] { return 46000.5; }); // "today" comes from the run-time layer's clock
    auto *picker = Form->Add<TDateTimePicker>();
    SetClock(nullptr);
    EXPECT_EQ(picker->Date(), 46000.0);
    picker->OnChange = Note("change");
    picker->SetDate(46370.75); // 2026-12-14 at 18:00: the time is dropped
    EXPECT_EQ(picker->Date(), 46370.0);
    auto *edit = static_cast<QDateEdit *>(picker->Widget());
    EXPECT_EQ(edit->text(), "2026.12.14.");
    EXPECT_TRUE(Log.empty());
    ShowActive();
    picker->SetFocus();
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(Log.size(), 1u);
    EXPECT_NE(picker->Date(), 46370.0);
}

// A typed date is taken whole, year included; a date that does not exist is refused where the user
// sees it and the box keeps its date, never a silently different one.
TEST_F(ControlsTest, DatePickerTakesAWholeTypedDateAndRefusesAnImpossibleOneVisibly) {
    FormatSettings.ShortDateFormat = "yyyy.MM.dd.";
    auto *picker = Form->Add<TDateTimePicker>();
    auto *next = Form->Add<TEdit>();
    picker->OnChange = Note("change");
    picker->SetDate(EncodeDate(2026, 12, 14));
    auto *edit = static_cast<QDateEdit *>(picker->Widget());
    ShowActive();
    auto type = [&](const char *keys, bool selectAll) {
        picker->SetFocus();
        if (selectAll)
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        else
            QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClicks(edit, keys);
    };

    type("2027.06.15.", true);
    EXPECT_EQ(picker->Date(), EncodeDate(2027, 6, 15));
    EXPECT_EQ(Log.size(), 1u) << "the user's change";
    next->SetFocus();
    EXPECT_EQ(picker->Date(), EncodeDate(2027, 6, 15));
    EXPECT_FALSE(edit->property("refusedInput").toBool());

    type("2025", false); // typed over the year alone
    EXPECT_EQ(picker->Date(), EncodeDate(2025, 6, 15));
    EXPECT_EQ(edit->text(), "2025.06.15.");

    struct TCase {
        const char *Typed;
        bool Enter; // else the box is left with Tab
    };
    for (TCase c : {TCase{"2026.02.30.", false}, TCase{"2026.13.01.", true}, TCase{"2026.0", false}}) {
        SCOPED_TRACE(c.Typed);
        picker->SetDate(EncodeDate(2025, 6, 15));
        QTest::qWait(500); // the previous refusal's mark is gone
        type(c.Typed, true);
        EXPECT_EQ(picker->Date(), EncodeDate(2025, 6, 15)) << "nothing taken while typing";
        if (c.Enter)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            next->SetFocus();
        EXPECT_TRUE(edit->property("refusedInput").toBool()) << "refused visibly";
        EXPECT_EQ(picker->Date(), EncodeDate(2025, 6, 15));
        EXPECT_EQ(edit->text(), "2025.06.15.") << "the old date is back on screen";
    }

    picker->SetFocus(); // a letter is no part of a date
    QTest::qWait(500);
    QTest::keyClick(edit, Qt::Key_X);
    EXPECT_TRUE(edit->property("refusedInput").toBool());
    EXPECT_EQ(edit->text(), "2025.06.15.");
}

// A picker can show no date (a stored document without one): the box is blank, disabled or not, and
// stays blank when the window is shown again; a date set by the program or stepped to by the user
// fills it, and leaving the blank box is no refusal.
TEST_F(ControlsTest, DatePickerShowsNoDateUntilOneIsGiven) {
    FormatSettings.ShortDateFormat = "yyyy.MM.dd.";
    auto *picker = Form->Add<TDateTimePicker>();
    auto *next = Form->Add<TEdit>();
    auto *edit = static_cast<QDateEdit *>(picker->Widget());
    picker->OnChange = Note("change");
    picker->SetDate(EncodeDate(2026, 12, 14));
    picker->Clear();
    EXPECT_TRUE(picker->Empty());
    EXPECT_EQ(picker->Date(), 0.0);
    EXPECT_TRUE(edit->text().trimmed().isEmpty()) << edit->text().toStdString();
    picker->SetEnabled(false);
    ShowActive();
    Form->Hide();
    ShowActive();
    EXPECT_TRUE(edit->text().trimmed().isEmpty()) << "shown again";
    EXPECT_TRUE(Log.empty());

    picker->SetDate(EncodeDate(2013, 5, 2));
    EXPECT_FALSE(picker->Empty());
    EXPECT_EQ(edit->text(), "2013.05.02.");
    EXPECT_EQ(picker->Date(), EncodeDate(2013, 5, 2));

    picker->SetEnabled(true);
    picker->Clear();
    picker->SetFocus();
    next->SetFocus();
    EXPECT_FALSE(edit->property("refusedInput").toBool());
    EXPECT_TRUE(picker->Empty());
    picker->SetFocus();
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_FALSE(picker->Empty());
    EXPECT_FALSE(edit->text().trimmed().isEmpty());
    EXPECT_EQ(Log.size(), 1u) << "the user's change";
}

// One Tab leaves a date box wherever its cursor is; the arrow keys and typing move between its parts.
TEST_F(ControlsTest, OneTabLeavesADateBox) {
    FormatSettings.ShortDateFormat = "yyyy.MM.dd.";
    auto *before = Form->Add<TEdit>();
    auto *picker = Form->Add<TDateTimePicker>();
    auto *next = Form->Add<TEdit>();
    picker->SetDate(EncodeDate(2026, 12, 14));
    auto *edit = static_cast<QDateEdit *>(picker->Widget());
    ShowActive();
    picker->SetFocus();
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(next->Widget()->hasFocus()) << "Tab from the year";
    picker->SetFocus();
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(before->Widget()->hasFocus()) << "Shift+Tab from the year";
    picker->SetFocus();
    QTest::keyClick(edit, Qt::Key_Home);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(edit, Qt::Key_Right);
    QTest::keyClicks(edit, "03");
    EXPECT_EQ(picker->Date(), EncodeDate(2026, 3, 14)) << "the month reached with the arrow keys";
}

// A disabled value box (the windows over stored documents) shows its value in the normal text colour.
TEST_F(ControlsTest, DisabledValueBoxesKeepTheNormalTextColour) {
    std::vector<TWinControl *> boxes{Form->Add<TEdit>(), Form->Add<TMaskEdit>("!999;1;_"),
                                     Form->Add<TComboBox>(), Form->Add<TMemo>(),
                                     Form->Add<TDateTimePicker>()};
    for (TWinControl *box : boxes) {
        box->SetEnabled(false);
        const QPalette &palette = box->Widget()->palette();
        EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text),
                  palette.color(QPalette::Active, QPalette::Text))
            << box->Widget()->metaObject()->className();
        EXPECT_FALSE(box->Widget()->isEnabled());
    }
    auto *button = Form->Add<TButton>("Mentés"_a); // a command still looks disabled
    const QPalette &palette = button->Widget()->palette();
    EXPECT_NE(palette.color(QPalette::Disabled, QPalette::ButtonText),
              palette.color(QPalette::Active, QPalette::ButtonText));
}

// A name box wishes to be as wide as a name of its field's length; a drop-down list is as wide as its
// longest entry, however narrow the box; a very long field wishes no more than a long name's width.
TEST_F(ControlsTest, BoxesAreAsWideAsWhatTheyHold) {
    const QString name = QString::fromUtf8("Győri Általános Iskola");
    auto *edit = Form->Add<TEdit>();
    edit->SetMaxLength(27);
    QFontMetrics metrics(edit->Widget()->font());
    EXPECT_GT(edit->Widget()->sizeHint().width(), metrics.horizontalAdvance(name) + 8);
    auto *code = Form->Add<TMaskEdit>("!999;1;_");
    code->SetMaxLength(3);
    EXPECT_LT(code->Widget()->sizeHint().width(), edit->Widget()->sizeHint().width() / 3);
    auto *address = Form->Add<TEdit>();
    address->SetMaxLength(140);
    EXPECT_LT(address->Widget()->sizeHint().width(), 500);

    auto *combo = Form->Add<TComboBox>();
    combo->SetMaxLength(27);
    EXPECT_GT(combo->Widget()->sizeHint().width(), metrics.horizontalAdvance(name) + 24);
    const QString longest = QString::fromUtf8("Szegedi Óvoda, Bölcsőde és Családsegítő Szolgálat");
    combo->Items().Assign(std::vector<AnsiString>{"Rövid"_a, FromQString(longest)});
    ShowActive();
    auto *view = static_cast<QComboBox *>(combo->Widget())->view();
    EXPECT_GT(view->minimumWidth(), view->fontMetrics().horizontalAdvance(longest));
    EXPECT_LT(combo->Widget()->minimumSizeHint().width(), view->fontMetrics().horizontalAdvance(longest))
        << "the entries do not widen the box";
}
