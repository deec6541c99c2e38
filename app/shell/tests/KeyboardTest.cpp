// The clerk's keyboard and mouse in the program's windows, with real key, mouse, drop and clipboard
// events: a paste into any drop-down, and a middle-click or a drop into any one-line box, follows the
// one-line paste rule; an amount, account or code with a character the code page lacks is refused
// whole, a drop telling its source what went in; the warning box closes from the keyboard like every
// message box.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "Ansistrings.h"
#include "Application.h"
#include "Cp1250.h"
#include "Forms.h"
#include "Forms_globals.h"
#include "Maskedit.h"
#include "Scriptedboxes.h"
#include "Scripteddrop.h"
#include "Scriptedselection.h"
#include "Stdctrls.h"
#include "Unit1.h"
#include "Unit10.h"
#include "Unit4.h"
#include "Unit6.h"
#include "Vcltext.h"
#include "Windowtesting.h"

namespace {

// Every drop-down with an edit part among the control and its children.
void CollectDropDowns(TControl *control, std::vector<TComboBox *> &found) {
    if (auto *combo = dynamic_cast<TComboBox *>(control); combo && combo->ComboBox()->isEditable())
        found.push_back(combo);
    if (auto *parent = dynamic_cast<TWinControl *>(control))
        for (TControl *child : parent->Controls())
            CollectDropDowns(child, found);
}

void Activate(TForm &form) {
    QApplication::setActiveWindow(form.Widget());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
}

// The paste keys go where a user's keys go: to the widget holding the focus.
void PasteWithCtrlV(const QString &clipboard) {
    QApplication::clipboard()->setText(clipboard);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
}

} // namespace

// Pasted into any drop-down a user can type into, a name is cut to the room left and characters
// Windows-1250 lacks are dropped, with the box's refusal mark, never refused whole. A box that takes
// only its own entries takes an entry pasted with a stray character.
TEST(Keyboard, APasteIntoEveryDropDownIsCutOrFilteredVisiblyNeverLost) {
    TWindowTestRun run("dropdown-paste");
    TScriptedBoxes boxes;
    const AnsiString name = "Budapesti Fővárosi Önkormányzat Egészségügyi Szolgálata"_a;
    std::map<int, int> tried; // window number -> drop-downs pasted into
    for (int n = 1; n <= 12; ++n) {
        TForm *form = ProgramForm(n);
        ASSERT_NE(form, nullptr) << "Form" << n;
        form->Show();
        Application->ProcessMessages();
        Activate(*form);
        std::vector<TComboBox *> dropDowns;
        CollectDropDowns(form, dropDowns);
        for (TComboBox *combo : dropDowns) {
            QComboBox *box = combo->ComboBox();
            if (!box->isVisible() || !box->isEnabled())
                continue; // the read-only windows' editors take no input
            SCOPED_TRACE("Form" + std::to_string(n) + ", drop-down " + std::to_string(++tried[n]));
            const Integer room = combo->MaxLength();
            struct Paste {
                AnsiString Text; // what the clipboard holds, but for the character the code page lacks
                int Lacking;     // where that character goes
                AnsiString Expected;
            };
            std::vector<Paste> pastes;
            if (combo->Items().Count() > 0) {
                const AnsiString entry = combo->Items()[combo->Items().Count() - 1];
                pastes.push_back({entry, 1, entry});
            } else {
                ASSERT_GT(room, 13);
                pastes.push_back({"Számla 5 díja"_a, 7, "Számla 5 díja"_a});
                AnsiString longer = name;
                while (static_cast<Integer>(longer.size()) <= room)
                    longer += " " + name;
                pastes.push_back({longer, 0, longer.substr(0, room)});
            }
            for (const Paste &paste : pastes) {
                combo->SetText("");
                combo->SetFocus();
                ASSERT_EQ(QApplication::focusWidget(), box);
                box->lineEdit()->setProperty("refusedInput", false);
                PasteWithCtrlV(ToQString(paste.Text).insert(paste.Lacking, QChar(0x2116))); // "№"
                EXPECT_EQ(combo->Text(), paste.Expected);
                EXPECT_TRUE(box->lineEdit()->property("refusedInput").toBool()) << "the box is marked";
            }
        }
    }
    // The order window's payer, beneficiary and template; the foreign order's clerk, payer,
    // beneficiary, bank and cost mode; the sheet's organisation.
    EXPECT_EQ(tried, (std::map<int, int>{{1, 3}, {4, 5}, {6, 1}}));
}

namespace {

// Every one-line box a user can type into, with the line edit that shows its text.
struct TLineBox {
    QLineEdit *Line;
    Integer MaxLength;
    bool UpperCase;
    std::function<AnsiString()> Text;
    std::function<void()> Clear;
};

void CollectLineBoxes(TControl *control, std::vector<TLineBox> &found) {
    if (auto *combo = dynamic_cast<TComboBox *>(control); combo && combo->ComboBox()->isEditable())
        found.push_back({combo->ComboBox()->lineEdit(), combo->MaxLength(), false,
                         [combo] { return combo->Text(); }, [combo] { combo->SetText(""); }});
    if (auto *edit = dynamic_cast<TEdit *>(control))
        found.push_back({edit->LineEdit(), edit->MaxLength(), edit->CharCase() == ecUpperCase,
                         [edit] { return edit->Text(); }, [edit] { edit->SetText(""); }});
    if (auto *parent = dynamic_cast<TWinControl *>(control))
        for (TControl *child : parent->Controls())
            CollectLineBoxes(child, found);
}

} // namespace

// A middle-click (the primary selection) and a drop put a long name into every box of the order
// windows a user can type into, as a paste does: cut to the room, the character Windows-1250 lacks
// dropped, the box marked; never refused whole.
TEST(Keyboard, AMiddleClickOrADropIntoAnOrderWindowsBoxIsCutVisiblyNeverLost) {
    TWindowTestRun run("middle-click");
    TScriptedBoxes boxes;
    const AnsiString name = "Budapesti Fővárosi Önkormányzat Egészségügyi Szolgálata"_a;
    std::map<int, int> tried; // window number -> boxes filled
    for (int n : {1, 4}) {
        TForm *form = ProgramForm(n);
        form->Show();
        Application->ProcessMessages();
        Activate(*form);
        std::vector<TLineBox> lineBoxes;
        CollectLineBoxes(form, lineBoxes);
        for (const TLineBox &box : lineBoxes) {
            // A drop-down without a length takes only its own entries (the paste test above).
            if (!box.Line->isVisible() || !box.Line->isEnabled() || box.Line->isReadOnly() ||
                box.MaxLength <= 0)
                continue;
            SCOPED_TRACE("Form" + std::to_string(n) + ", box " + std::to_string(++tried[n]));
            AnsiString longer = name;
            while (static_cast<Integer>(longer.size()) <= box.MaxLength)
                longer += " " + name;
            AnsiString expected = longer.substr(0, box.MaxLength);
            if (box.UpperCase)
                expected = AnsiUpperCase(expected);
            const QString incoming = ToQString(longer).insert(3, QChar(0x2116)); // "№"
            const QPoint at = box.Line->rect().center();
            for (bool drop : {false, true}) {
                SCOPED_TRACE(drop ? "drop" : "middle-click");
                box.Clear();
                box.Line->setProperty("refusedInput", false);
                if (drop) {
                    QMimeData data;
                    data.setText(incoming);
                    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                    QApplication::sendEvent(box.Line, &enter);
                    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                    QApplication::sendEvent(box.Line, &dropped);
                } else {
                    TScriptedSelection selection(incoming);
                    QTest::mouseClick(box.Line, Qt::MiddleButton, {}, at);
                }
                EXPECT_EQ(box.Text(), expected);
                EXPECT_TRUE(box.Line->property("refusedInput").toBool()) << "the box is marked";
            }
        }
        CloseDroppingTypedWork(boxes, *form);
    }
    // Every visible box of the two order windows that takes typing up to its length.
    EXPECT_EQ(tried, (std::map<int, int>{{1, 7}, {4, 13}}));
}

namespace {

enum TWay { CtrlV, MiddleClick, Drop };

const char *WayName(TWay way) {
    return way == CtrlV ? "Ctrl+V" : way == MiddleClick ? "middle-click" : "drop";
}

// Brings text into a box as the user does: the keys go to the box holding the focus, the mouse to the
// widget under it. False when a drag was refused while it hovered (nothing is dropped then).
bool Bring(TWay way, QWidget *keys, QWidget *mouse, const QString &text) {
    const QPoint at = mouse->rect().center();
    if (way == CtrlV) {
        keys->setFocus();
        PasteWithCtrlV(text);
    } else if (way == MiddleClick) {
        TScriptedSelection selection(text);
        QTest::mouseClick(mouse, Qt::MiddleButton, {}, at);
    } else {
        return DropText(mouse, at, text);
    }
    return true;
}

void CollectMaskedBoxes(TControl *control, std::vector<TMaskEdit *> &found) {
    if (auto *masked = dynamic_cast<TMaskEdit *>(control))
        found.push_back(masked);
    if (auto *parent = dynamic_cast<TWinControl *>(control))
        for (TControl *child : parent->Controls())
            CollectMaskedBoxes(child, found);
}

AnsiString WithoutLeadingBlanks(const AnsiString &text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == AnsiString::npos ? AnsiString() : text.substr(first);
}

// The amount boxes of the two order windows: the HUF order's masked "Összeg" and the foreign order's
// memo, with the widgets that take their keys and their mouse.
struct TAmountBox {
    const char *Name;
    TForm *Window;
    QWidget *Keys;
    QWidget *Mouse;
    std::function<AnsiString()> Amount;
    std::function<void(const AnsiString &)> Set;
};

std::vector<TAmountBox> OrderAmountBoxes() {
    auto *foreign = static_cast<QPlainTextEdit *>(Form4->osszegsz->Widget());
    return {
        {"HUF order", Form1, Form1->osszeg->LineEdit(), Form1->osszeg->LineEdit(),
         [] { return WithoutLeadingBlanks(Form1->osszeg->Text()); },
         [](const AnsiString &amount) { Form1->osszeg->SetText(amount); }},
        {"foreign order", Form4, foreign, foreign->viewport(), [] { return Form4->osszegsz->Text(); },
         [](const AnsiString &amount) { Form4->osszegsz->SetText(amount); }},
    };
}

} // namespace

// An amount written with its digit groups, as a spreadsheet, a bank statement or an e-mail has it
// (blanks, no-break spaces or narrow no-break spaces between groups of three), goes whole into the
// amount boxes of both order windows by Ctrl+V, a middle-click or a drop; then the amount rule
// holds: the decimal comma, the box's digits, and what is no amount refused whole with the message
// (a drag of it is refused while it hovers).
TEST(Keyboard, AnAmountWithItsDigitGroupsIsPastedWholeIntoBothOrderWindows) {
    TWindowTestRun run("grouped-amount");
    TScriptedBoxes boxes;
    struct TCase {
        const char *Incoming;
        const char *Huf; // null: refused with the message
        const char *Foreign;
    };
    const TCase cases[] = {
        {"1 234 567,89", "1234567.89", "1234567.89"},
        {"1\u00A0234\u00A0567,89", "1234567.89", "1234567.89"},
        {"1\u202F234\u202F567,89\n", "1234567.89", "1234567.89"},
        {"185 000,5", "185000.5", "185000.5"},
        {"999 999 999 999", "999999999999", "999999999999"},
        {"1 234 567 890 123,50", nullptr, "1234567890123.50"},
        {"12 34", nullptr, nullptr},
        {"1234 567", nullptr, nullptr},
        {"1 234,567", nullptr, nullptr},
    };
    for (const TAmountBox &box : OrderAmountBoxes()) {
        SCOPED_TRACE(box.Name);
        box.Window->Show();
        Application->ProcessMessages();
        Activate(*box.Window);
        for (TWay way : {CtrlV, MiddleClick, Drop}) {
            SCOPED_TRACE(WayName(way));
            for (const TCase &c : cases) {
                SCOPED_TRACE(c.Incoming);
                const char *expected = box.Window == Form1 ? c.Huf : c.Foreign;
                box.Set("");
                const std::size_t shown = boxes.Shown().size();
                const bool says = !expected && way != Drop;
                if (says)
                    boxes.Expect(IDOK);
                EXPECT_EQ(Bring(way, box.Keys, box.Mouse, QString::fromUtf8(c.Incoming)),
                          way != Drop || expected);
                EXPECT_EQ(box.Amount(), expected ? AnsiString(expected) : AnsiString());
                ASSERT_EQ(boxes.Shown().size(), shown + (says ? 1 : 0)) << "a refusal says why";
            }
        }
        CloseDroppingTypedWork(boxes, *box.Window);
    }
}

// An amount is read as it came: a minus sign (U+2212) or narrow no-break spaces that group no digits by
// three, which Windows-1250 lacks, make the whole paste or middle-click refused with the box's message
// and the amount left as it was, never read as the number left without them. A drag of such a text is
// refused while it hovers, so the program it came from keeps it; the drop of an amount that goes in
// reports a move (while it hovers, it is offered a copy).
TEST(Keyboard, AnAmountWithACharacterTheCodePageLacksIsRefusedWholeNeverReadAsAnotherNumber) {
    TWindowTestRun run("lacking-amount");
    TScriptedBoxes boxes;
    const char *const lacking[] = {"\u22125", "1\u202F23\u202F456", "12\u2009500"};
    for (const TAmountBox &box : OrderAmountBoxes()) {
        SCOPED_TRACE(box.Name);
        box.Window->Show();
        Application->ProcessMessages();
        Activate(*box.Window);
        for (const char *incoming : lacking) {
            SCOPED_TRACE(incoming);
            const QString text = QString::fromUtf8(incoming);
            for (TWay way : {CtrlV, MiddleClick}) {
                SCOPED_TRACE(WayName(way));
                box.Set("77");
                boxes.Expect(IDOK);
                const std::size_t shown = boxes.Shown().size();
                Bring(way, box.Keys, box.Mouse, text);
                EXPECT_EQ(box.Amount(), "77");
                EXPECT_EQ(boxes.Shown().size(), shown + 1) << "the refusal says why";
            }
            for (Qt::DropAction drag : {Qt::CopyAction, Qt::MoveAction}) {
                SCOPED_TRACE(drag == Qt::MoveAction ? "drop, moved" : "drop, copied");
                box.Set("77");
                const TDropReport report =
                    DropTextReporting(box.Mouse, box.Mouse->rect().center(), text, drag);
                EXPECT_FALSE(report.DragTaken) << "refused while it hovers: the source keeps its text";
                EXPECT_EQ(box.Amount(), "77");
            }
        }
        for (Qt::DropAction drag : {Qt::CopyAction, Qt::MoveAction}) {
            box.Set("");
            const TDropReport report =
                DropTextReporting(box.Mouse, box.Mouse->rect().center(), QString::fromUtf8("1 234,5"), drag);
            EXPECT_EQ(report.Hovered, HoveringAnswerTo(drag)) << "the amount would go in";
            EXPECT_EQ(report.Reported, drag) << "the amount went in";
            EXPECT_EQ(box.Amount(), "1234.5");
        }
        CloseDroppingTypedWork(boxes, *box.Window);
    }
}

// A masked box of each kind (an account, a code, a number; the amounts above) refuses whole a paste,
// a middle-click or a drop holding a character Windows-1250 lacks: the box stays as it was,
// marked, never with the character left out. A drop reports what went in, and the hovering drag is
// answered the same: a drag of what the box would refuse, or of what its mask would leave nothing of,
// is refused while it hovers; a copy when the mask leaves part of it out (the source keeps its text);
// a move only by the drop of a text that goes in whole (the hovering is offered a copy).
TEST(Keyboard, AMaskedBoxRefusesACharacterTheCodePageLacksWholeAndADropReportsWhatWentIn) {
    TWindowTestRun run("lacking-masked");
    TScriptedBoxes boxes;
    struct TBox {
        const char *Name;
        TForm *Window;
        TMaskEdit *Box;
        AnsiString Before;   // what the box holds
        const char *Lacking; // with a character the code page lacks
        const char *Whole;   // goes in whole
        const char *Part;    // the mask leaves a character out
    };
    const TBox masked[] = {
        {"account", Form1, Form1->megbizoszamlaszam, "11773016-99999999-        ", "11773016\u201111111111",
         "1234", "12/4"},
        {"code", Form6, Form6->uCode[0], "AB12    ", "AB\u221212", "CD", "C/D"},
        {"number", Form6, Form6->ev, "26", "2\u20126", "13", "1/"},
    };
    for (const TBox &box : masked) {
        SCOPED_TRACE(box.Name);
        box.Window->Show();
        Application->ProcessMessages();
        Activate(*box.Window);
        QLineEdit *line = box.Box->LineEdit();
        auto reset = [&] {
            box.Box->SetText(box.Before);
            ASSERT_EQ(box.Box->Text(), box.Before);
            line->setProperty("refusedInput", false);
        };
        const QString lacking = QString::fromUtf8(box.Lacking);
        for (TWay way : {CtrlV, MiddleClick}) {
            SCOPED_TRACE(WayName(way));
            reset();
            Bring(way, line, line, lacking);
            EXPECT_EQ(box.Box->Text(), box.Before);
            EXPECT_TRUE(line->property("refusedInput").toBool()) << "the box is marked";
        }
        struct TDrop {
            const char *Text;
            Qt::DropAction Reported;
        };
        const TDrop drops[] = {
            {box.Lacking, Qt::IgnoreAction},
            {"//", Qt::IgnoreAction},
            {box.Part, Qt::CopyAction},
            {box.Whole, Qt::MoveAction},
        };
        for (const TDrop &drop : drops) {
            SCOPED_TRACE(drop.Text);
            reset();
            const TDropReport report = DropTextReporting(line, QPoint(3, line->height() / 2),
                                                         QString::fromUtf8(drop.Text), Qt::MoveAction);
            const bool refused = drop.Reported == Qt::IgnoreAction;
            EXPECT_EQ(report.DragTaken, !refused) << "a drag that would bring nothing is refused hovering";
            EXPECT_EQ(report.Hovered, HoveringAnswerTo(drop.Reported))
                << "the source may act on the hovering's answer";
            EXPECT_EQ(report.Reported, drop.Reported);
            EXPECT_EQ(box.Box->Text() == box.Before, refused)
                << "the box changes exactly when something went in";
            EXPECT_EQ(line->property("refusedInput").toBool(), drop.Reported == Qt::CopyAction)
                << "what is left out is marked";
        }
        box.Box->SetText("");
        CloseDroppingTypedWork(boxes, *box.Window);
    }
}

// Every masked box of the editing windows (accounts, ERA code, amounts, numbers, offsets) takes text
// dropped on it as it takes the same text by Ctrl+V, refusal mark included.
TEST(Keyboard, EveryMaskedBoxTakesADropAsItTakesAPaste) {
    TWindowTestRun run("masked-drop");
    TScriptedBoxes boxes;
    std::map<int, int> tried; // window number -> masked boxes dropped on
    for (int n = 1; n <= 12; ++n) {
        TForm *form = ProgramForm(n);
        form->Show();
        Application->ProcessMessages();
        Activate(*form);
        std::vector<TMaskEdit *> masked;
        CollectMaskedBoxes(form, masked);
        for (TMaskEdit *box : masked) {
            QLineEdit *line = box->LineEdit();
            if (!line->isVisible() || !line->isEnabled() || box->ReadOnly())
                continue;
            SCOPED_TRACE("Form" + std::to_string(n) + ", masked box " + std::to_string(++tried[n]));
            for (const char *text : {"12", "87654321"}) {
                SCOPED_TRACE(text);
                box->SetText("");
                line->setProperty("refusedInput", false);
                Bring(CtrlV, line, line, text);
                const AnsiString pasted = box->Text();
                const bool marked = line->property("refusedInput").toBool();
                box->SetText("");
                line->setProperty("refusedInput", false);
                EXPECT_TRUE(Bring(Drop, line, line, text)) << "the box takes the drag";
                EXPECT_EQ(box->Text(), pasted);
                EXPECT_NE(box->Text().find(text[0]), AnsiString::npos) << "the text went in";
                EXPECT_EQ(line->property("refusedInput").toBool(), marked);
            }
        }
    }
    // The order window's accounts, amount and offsets, and the template editor's account; the
    // foreign order's accounts and its payer editor's; the sheet's boxes; the viewer's offsets.
    EXPECT_EQ(tried, (std::map<int, int>{{1, 6}, {2, 1}, {4, 2}, {5, 1}, {6, 68}, {11, 2}}));
}

// The warning box closes with Return and with Esc wherever its focus is (its OK button or its list),
// and with Space on its OK button, as every message box does.
TEST(Keyboard, TheWarningBoxClosesFromTheKeyboard) {
    TWindowTestRun run("warning-keys");
    TScriptedBoxes boxes;
    struct Case {
        const char *Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        bool OnTheList; // the user clicked into the list of problems first
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, false},
        {"Esc", Qt::Key_Escape, Qt::NoModifier, false},
        {"Space", Qt::Key_Space, Qt::NoModifier, false},
        {"Enter on the keypad", Qt::Key_Enter, Qt::KeypadModifier, false},
        {"Return in the list", Qt::Key_Return, Qt::NoModifier, true},
        {"Esc in the list", Qt::Key_Escape, Qt::NoModifier, true},
    };
    Form1->Show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Activate(*Form1);
        QTest::mouseClick(Form1->mentes->Widget(), Qt::LeftButton); // nothing typed: names are missing
        ASSERT_TRUE(Form10->Visible());
        Activate(*Form10);
        if (c.OnTheList)
            Form10->errorlist->SetFocus();
        ASSERT_EQ(QApplication::focusWidget(),
                  (c.OnTheList ? static_cast<TControl *>(Form10->errorlist) : Form10->Button1)->Widget());
        QTest::keyClick(QApplication::focusWidget(), c.Key, c.Modifiers);
        EXPECT_FALSE(Form10->Visible());
        EXPECT_TRUE(Form1->Visible()) << "only the box closes";
    }
}
