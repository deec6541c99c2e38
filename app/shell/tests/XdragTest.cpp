// Drags on a real X screen (a virtual one of the test's own) made with real pointer events: from a
// second program onto the order windows' boxes, where that program is never told of a move (it
// deletes a moved text), also when the button is let go at once over another box; inside the
// foreign order's amount box, where a move the amount rule refuses leaves the amount as it was; and
// out of the program's memos onto a second program, where the memo never loses its text, while a
// move onto another box of the program stays a move.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <functional>
#include <gtest/gtest.h>

#include "Application.h"
#include "Cp1250.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Forms_globals.h"
#include "Maskedit.h"
#include "Scriptedboxes.h"
#include "Sheetform.h"
#include "Stdctrls.h"
#include "Unit1.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"
#include "Virtualscreen.h"
#include "Windowtesting.h"
#include "Xdragging.h"

namespace {

const bool OnVirtualScreen = (RunTestsOnVirtualScreen(), true);

void ShowOnScreen(TForm &form) {
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
}

AnsiString WithoutLeadingBlanks(const AnsiString &text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == AnsiString::npos ? AnsiString() : text.substr(first);
}

} // namespace

// A text dragged from another program (which offers to copy or move it, proposes a move and takes
// the last answer to its hovering as the drop's outcome) onto an amount box, the payer's account or
// name: the box takes what its rule takes, and the program is told of nothing when the box refused the
// text, else of a copy, so it keeps its text: the button may be let go over another box before the
// program learns the answer there (the test below).
TEST(XDrag, AnotherProgramIsToldOfACopyAtMostAndOfNothingWhenTheBoxRefusedTheText) {
    TWindowTestRun run("xdrag-other");
    TScriptedBoxes boxes;
    struct TBox {
        const char *Name;
        TForm *Window;
        QWidget *Target;
        std::function<AnsiString()> Kept;
        std::function<void()> Clear;
    };
    auto *foreignAmount = static_cast<QPlainTextEdit *>(Form4->osszegsz->Widget());
    const TBox hufAmount{"HUF amount", Form1, Form1->osszeg->LineEdit(),
                         [] { return WithoutLeadingBlanks(Form1->osszeg->Text()); },
                         [] { Form1->osszeg->SetText(""); }};
    const TBox account{"payer account", Form1, Form1->megbizoszamlaszam->LineEdit(),
                       [] { return Form1->megbizoszamlaszam->Text(); },
                       [] { Form1->megbizoszamlaszam->SetText(""); }};
    const TBox name{"payer name", Form1, Form1->megbizonev->ComboBox()->lineEdit(),
                    [] { return Form1->megbizonev->Text(); }, [] { Form1->megbizonev->SetText(""); }};
    const TBox foreign{"foreign amount", Form4, foreignAmount->viewport(),
                       [] { return Form4->osszegsz->Text(); }, [] { Form4->osszegsz->SetText(""); }};
    struct TCase {
        const TBox &Box;
        const char *Dragged;
        Qt::DropAction Told;
        AnsiString Kept;
    };
    const TCase cases[] = {
        {hufAmount, "1.234.567,89", Qt::IgnoreAction, ""},
        {hufAmount, "1 234,5", Qt::CopyAction, "1234.5"},
        {account, "11773016-11111118-00000000-999", Qt::CopyAction, "11773016-11111118-00000000"},
        {account, "117730161111111800000000", Qt::CopyAction, "11773016-11111118-00000000"},
        {name, "Szegedi Tudományegyetem Gazdasági Kara", Qt::CopyAction, "Szegedi Tudományegyetem Gaz"_a},
        {name, "Szűcs\u2009és Társa", Qt::CopyAction, "Szűcs és Társa"_a},
        {foreign, "1.234.567,89", Qt::IgnoreAction, ""},
        {foreign, "1 234,5", Qt::CopyAction, "1234.5"},
    };
    TForm *shown = nullptr;
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Box.Name) + ": " + c.Dragged);
        if (shown != c.Box.Window) {
            if (shown)
                shown->Close();
            shown = c.Box.Window;
            ShowOnScreen(*shown);
        }
        c.Box.Clear();
        const QWidget *box = c.Box.Target;
        EXPECT_EQ(DragFromOtherProgram(QString::fromUtf8(c.Dragged), c.Box.Target, box->rect().center()),
                  c.Told);
        EXPECT_EQ(c.Box.Kept(), c.Kept);
        c.Box.Clear(); // no typed work to ask about when the window closes
    }
    shown->Close();
}

// A quick hand: the text hovers over a box that would take all of it, then the button is let go at
// once over a box that takes less (an amount that refuses it, an account or a name that takes a
// part), before the program dragged from can learn what that box answers. That program is never told
// of a move, so it keeps its text; the box under the pointer takes what its rule takes.
TEST(XDrag, ADropLetGoAtOnceAfterHoveringABoxThatWouldTakeItAllIsNeverToldOfAMove) {
    TWindowTestRun run("xdrag-quick");
    std::size_t messages = 0;
    TMessageBoxFunction previous =
        SetMessageBoxFunction([&](const AnsiString &, const AnsiString &, unsigned) {
            ++messages;
            return IDOK;
        });
    auto *foreignAmount = static_cast<QPlainTextEdit *>(Form4->osszegsz->Widget());
    struct TCase {
        const char *Name;
        TForm *Window;
        QLineEdit *Hovered; // takes the whole text
        QWidget *Target;
        const char *Dragged;
        std::function<AnsiString()> Kept;
        std::function<void()> Clear;
        AnsiString Taken; // what the box under the pointer takes of it
    };
    const TCase cases[] = {
        {"HUF amount", Form1, Form1->kozlemeny1->LineEdit(), Form1->osszeg->LineEdit(), "1.234.567,89",
         [] { return WithoutLeadingBlanks(Form1->osszeg->Text()); }, [] { Form1->osszeg->SetText(""); }, ""},
        {"payer account", Form1, Form1->jogosultnev->ComboBox()->lineEdit(),
         Form1->megbizoszamlaszam->LineEdit(), "11773016-11111118-00000000-999",
         [] { return Form1->megbizoszamlaszam->Text(); }, [] { Form1->megbizoszamlaszam->SetText(""); },
         "11773016-11111118-00000000"},
        {"payer name", Form1, Form1->jogosultnev->ComboBox()->lineEdit(),
         Form1->megbizonev->ComboBox()->lineEdit(), "Pécsi Tudományegyetem Gazdasági",
         [] { return Form1->megbizonev->Text(); }, [] { Form1->megbizonev->SetText(""); },
         "Pécsi Tudományegyetem Gazda"_a},
        {"foreign amount", Form4, Form4->kozlendo->LineEdit(), foreignAmount->viewport(), "1.234.567,89",
         [] { return Form4->osszegsz->Text(); }, [] { Form4->osszegsz->SetText(""); }, ""},
        {"sheet amount", Form6, Form6->megjegyzes->LineEdit(), Form6->uosszeg[0]->LineEdit(), "1.234.567,89",
         [] { return WithoutLeadingBlanks(Form6->uosszeg[0]->Text()); },
         [] { Form6->uosszeg[0]->SetText(""); }, ""},
    };
    TForm *shown = nullptr;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        if (shown != c.Window) {
            if (shown)
                shown->Close();
            shown = c.Window;
            ShowOnScreen(*shown);
        }
        c.Clear();
        c.Hovered->clear();
        const std::size_t before = messages;
        const Qt::DropAction told = DragFromOtherProgramLettingGoAtOnce(
            QString::fromUtf8(c.Dragged), c.Hovered, c.Target, c.Target->rect().center());
        EXPECT_NE(told, Qt::MoveAction) << "the program dragged from deletes a moved text";
        EXPECT_EQ(c.Hovered->text(), "") << "nothing is dropped on the box the pointer only passed over";
        EXPECT_EQ(c.Kept(), c.Taken);
        // A box that refused the drag on its entering gets no drop; one that got it says why it refused.
        EXPECT_LE(messages - before, c.Taken.empty() ? 1u : 0u);
        c.Clear(); // no typed work to ask about when the window closes
    }
    shown->Close();
    SetMessageBoxFunction(std::move(previous));
}

// Moving the decimal point of the foreign order's amount in front of its first digit leaves no amount:
// the box says why and keeps the amount as it was. A move that leaves an amount goes through.
TEST(XDrag, AMoveInsideTheAmountBoxThatItsRuleRefusesLeavesTheAmountAsItWas) {
    TWindowTestRun run("xdrag-within");
    TScriptedBoxes boxes;
    ShowOnScreen(*Form4);
    auto *memo = static_cast<QPlainTextEdit *>(Form4->osszegsz->Widget());
    // The middle of the character at `index`, and a point in front of the first one, on the viewport.
    auto middleOf = [memo](int index) {
        QTextCursor cursor(memo->document());
        cursor.setPosition(index);
        const QRect left = memo->cursorRect(cursor);
        cursor.setPosition(index + 1);
        return QPoint((left.x() + memo->cursorRect(cursor).x()) / 2, left.center().y());
    };
    auto inFront = [memo] { return memo->cursorRect(QTextCursor(memo->document())).center() - QPoint(3, 0); };
    auto select = [memo](int index) {
        QTextCursor cursor(memo->document());
        cursor.setPosition(index);
        cursor.setPosition(index + 1, QTextCursor::KeepAnchor);
        memo->setTextCursor(cursor);
    };

    Form4->osszegsz->SetText("1234.5");
    select(4);
    boxes.Expect(IDOK);
    const std::size_t before = boxes.Shown().size();
    ASSERT_TRUE(DragWithin(memo->viewport(), middleOf(4), inFront()));
    EXPECT_EQ(Form4->osszegsz->Text(), "1234.5");
    ASSERT_EQ(boxes.Shown().size(), before + 1) << "the box says why";
    EXPECT_EQ(boxes.Shown().back().Caption, "Figyelmeztetés"_a);

    select(3);
    ASSERT_TRUE(DragWithin(memo->viewport(), middleOf(3), inFront()));
    EXPECT_EQ(Form4->osszegsz->Text(), "4123.5") << "the digit moved, once";
    Form4->osszegsz->SetText("");
    Form4->Close();
}

namespace {

// A point in the middle of a memo's text, all of it selected, on its viewport.
QPoint SelectAllOf(TMemo *memo) {
    auto *edit = static_cast<QPlainTextEdit *>(memo->Widget());
    edit->setFocus();
    edit->selectAll();
    QTextCursor end(edit->document());
    end.movePosition(QTextCursor::End);
    const QRect first = edit->cursorRect(QTextCursor(edit->document()));
    return QPoint((first.x() + edit->cursorRect(end).x()) / 2, first.center().y());
}

QWidget *ViewportOf(TMemo *memo) {
    return static_cast<QPlainTextEdit *>(memo->Widget())->viewport();
}

} // namespace

// The program's memos (the foreign amount, the list editor's amount and fax number), all selected,
// dragged out onto another program: over its window that takes a move and let go at once over one
// that refuses, or at a normal pace there, or dropped on the one that takes. The memo keeps its text
// every time: to another program the drag is a copy.
TEST(XDrag, AMemoDraggedOutOntoAnotherProgramNeverLosesItsText) {
    TWindowTestRun run("xdrag-out");
    TScriptedBoxes boxes;
    ShowOnScreen(*Form4);
    Form5->listMode = "dmegbizo";
    ShowOnScreen(*Form5);
    struct TMemoCase {
        const char *Name;
        TMemo *Memo;
        const char *Text;
    };
    const TMemoCase memos[] = {{"foreign amount", Form4->osszegsz, "1234.5"},
                               {"list editor's amount", Form5->osszegsz, "987.65"},
                               {"list editor's fax number", Form5->faxszam, "3612345678"}};
    struct TWay {
        const char *Name;
        std::function<TDragOut(QWidget *, const QPoint &)> Drag;
        bool Taken;
    };
    const TWay ways[] = {
        {"over a taker, let go at once over a refuser",
         [](QWidget *source, const QPoint &from) {
             return DragOutOverATakerOntoARefuser(source, from, true);
         },
         false},
        {"over a taker, let go over a refuser once it answered",
         [](QWidget *source, const QPoint &from) {
             return DragOutOverATakerOntoARefuser(source, from, false);
         },
         false},
        {"dropped on a taker",
         [](QWidget *source, const QPoint &from) { return DragOutOntoATaker(source, from); }, true},
    };
    for (const TMemoCase &m : memos) {
        for (const TWay &way : ways) {
            SCOPED_TRACE(std::string(m.Name) + ", " + way.Name);
            m.Memo->SetText(m.Text);
            const QPoint from = SelectAllOf(m.Memo);
            const TDragOut out = way.Drag(ViewportOf(m.Memo), from);
            ASSERT_TRUE(out.Done);
            // A lost text ends the test: the next drag would start on an empty memo.
            ASSERT_EQ(m.Memo->Text(), m.Text) << "the memo keeps its text";
            EXPECT_EQ(out.Taken, way.Taken ? QString::fromLatin1(m.Text) : QString());
        }
        m.Memo->SetText(""); // no typed work to ask about when the windows close
    }
    Form5->Close();
    Form4->Close();
}

// Dropped on another box of the program, which takes all of it, the memo's text moves there.
TEST(XDrag, AMoveFromAMemoOntoAnotherBoxOfTheProgramStaysAMove) {
    TWindowTestRun run("xdrag-out-within");
    TScriptedBoxes boxes;
    ShowOnScreen(*Form4);
    Form4->osszegsz->SetText("1234.5");
    Form4->kozlendo->SetText("");
    QWidget *viewport = ViewportOf(Form4->osszegsz);
    const QPoint from = SelectAllOf(Form4->osszegsz);
    QLineEdit *message = Form4->kozlendo->LineEdit();
    const QPoint onMessage = viewport->mapFromGlobal(message->mapToGlobal(message->rect().center()));
    ASSERT_TRUE(DragWithin(viewport, from, onMessage));
    EXPECT_EQ(Form4->kozlendo->Text(), "1234.5");
    EXPECT_EQ(Form4->osszegsz->Text(), "") << "moved, not copied";
    Form4->kozlendo->SetText("");
    Form4->Close();
}
