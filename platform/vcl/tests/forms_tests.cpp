// Forms and the application object: OnShow each time a form becomes visible, OnClose deciding,
// modal forms, the catch-all that shows an error and lets the loop go on, and menus.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Application.h"
#include "Cp1250.h"
#include "Dialogs.h"
#include "Extctrls.h"
#include "Forms.h"
#include "Menus.h"
#include "Scriptedboxes.h"
#include "Stdctrls.h"

namespace {

struct TLoggingForm : TForm {
    explicit TLoggingForm(std::vector<std::string> *log, std::string name = "form") {
        OnShow = [log, name](TObject *) { log->push_back(name + " show"); };
        OnClose = [log, name](TObject *, TCloseAction &) { log->push_back(name + " close"); };
    }
};

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override { Application->Initialize(); }
    std::vector<std::string> Log;
};

} // namespace

TEST_F(FormsTest, ShowFiresOnShowOnlyWhenTheFormBecomesVisibleAndCloseHides) {
    TLoggingForm form(&Log);
    form.Show();
    form.Show(); // already shown: only comes to the front
    EXPECT_TRUE(form.Visible());
    form.Close();
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(form.Widget()->isVisible());
    form.Show();
    EXPECT_EQ(Log, (std::vector<std::string>{"form show", "form close", "form show"}));
    form.OnClose = [](TObject *, TCloseAction &action) { action = caNone; };
    form.Close();
    EXPECT_TRUE(form.Visible());
}

TEST_F(FormsTest, ShowModalEndsWithTheButtonsModalResultOrCancelOnClose) {
    TForm dialog;
    auto *ok = dialog.Add<TButton>("Elfogad");
    ok->ModalResult = mrOk;
    QTimer::singleShot(0, [&] { QTest::mouseClick(ok->Widget(), Qt::LeftButton); });
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_FALSE(dialog.Visible());
    QTimer::singleShot(0, [&] { dialog.Close(); });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
}

TEST_F(FormsTest, EscInAModalFormClosesItAsCancelAndItOpensCentredOnItsOwner) {
    TForm owner;
    owner.SetClientSize(800, 600);
    owner.SetPosition(100, 50);
    owner.Show();
    QApplication::setActiveWindow(owner.Widget());
    TForm dialog;
    dialog.SetClientSize(300, 200);
    auto *name = dialog.Add<TEdit>();
    int closes = 0;
    dialog.OnClose = [&](TObject *, TCloseAction &) { ++closes; };
    QPoint centre;
    QTimer::singleShot(0, [&] {
        centre = dialog.Widget()->frameGeometry().center();
        name->SetFocus();
        QTest::keyClick(name->Widget(), Qt::Key_Escape); // the edit does not take Esc: the form does
    });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    EXPECT_EQ(closes, 1) << "closed through OnClose";
    EXPECT_FALSE(dialog.Visible());
    EXPECT_LE((centre - owner.Widget()->frameGeometry().center()).manhattanLength(), 2);
    // A modeless form keeps Esc for its controls.
    owner.SetFocus();
    QTest::keyClick(owner.Widget(), Qt::Key_Escape);
    EXPECT_TRUE(owner.Visible());
}

// Return or Esc that no control takes clicks the window's Default or Cancel button, as the user's
// click would (modeless windows too); a control that takes the key keeps it, and a disabled button
// is never clicked.
TEST_F(FormsTest, ReturnAndEscThatNoControlTakesClickTheDefaultAndCancelButtons) {
    struct Case {
        const char *Name;
        bool InTheMemo; // else in a one-line edit, which takes neither key
        Qt::Key Key;
        bool DefaultEnabled;
        std::vector<std::string> Clicked;
    };
    const Case cases[] = {
        {"Return in an edit", false, Qt::Key_Return, true, {"ok"}},
        {"Esc in an edit", false, Qt::Key_Escape, true, {"cancel"}},
        {"Return in a memo breaks the line", true, Qt::Key_Return, true, {}},
        {"Esc in a memo", true, Qt::Key_Escape, true, {"cancel"}},
        {"Return with the default button disabled", false, Qt::Key_Return, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TForm form;
        auto *edit = form.Add<TEdit>();
        auto *memo = form.Add<TMemo>();
        auto *ok = form.Add<TButton>("OK");
        auto *cancel = form.Add<TButton>("Mégse"_a);
        std::vector<std::string> clicked;
        ok->OnClick = [&](TObject *) { clicked.push_back("ok"); };
        cancel->OnClick = [&](TObject *) { clicked.push_back("cancel"); };
        ok->Default = true;
        cancel->Cancel = true;
        ok->SetEnabled(c.DefaultEnabled);
        form.Show();
        QApplication::setActiveWindow(form.Widget());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
        TWinControl *focus = c.InTheMemo ? static_cast<TWinControl *>(memo) : edit;
        focus->SetFocus();
        QTest::keyClick(QApplication::focusWidget(), c.Key);
        EXPECT_EQ(clicked, c.Clicked);
        EXPECT_TRUE(form.Visible());
        if (c.InTheMemo && c.Key == Qt::Key_Return) {
            EXPECT_EQ(memo->Text(), "\r\n") << "the memo took the key";
        }
    }
}

// A box with only the system menu (a warning list) is a dialog to the window manager, with neither
// minimise nor maximise, and opens over the window it was opened from, not where the system puts it.
TEST_F(FormsTest, ABoxWithOnlyTheSystemMenuOpensOverItsOwner) {
    TForm owner;
    owner.SetClientSize(700, 500);
    owner.SetPosition(200, 120);
    owner.Show();
    QApplication::setActiveWindow(owner.Widget());
    TForm box;
    box.SetBorderStyle(bsSingle);
    box.SetBorderIcons({biSystemMenu});
    box.SetFormStyle(fsStayOnTop);
    box.SetClientSize(342, 236);
    box.Show();
    const Qt::WindowFlags flags = box.Widget()->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_LE(
        (box.Widget()->frameGeometry().center() - owner.Widget()->frameGeometry().center()).manhattanLength(),
        2);
    // A window with a minimise button stays a window where it was put.
    TForm launcher;
    launcher.SetBorderStyle(bsSingle);
    launcher.SetBorderIcons({biSystemMenu, biMinimize});
    EXPECT_EQ(launcher.Widget()->windowFlags() & Qt::WindowType_Mask, Qt::Window);
}

// A short message keeps the box wide enough for its caption, which the title bar would elide.
TEST_F(FormsTest, AMessageBoxIsAtLeastAsWideAsItsCaption) {
    for (const char *caption : {"Figyelmeztetés", "Kötelezettségvállalás módosítása"}) {
        std::unique_ptr<QMessageBox> box = CreateQtMessageBox("Kész"_a, Utf8ToAnsi(caption), MB_OK);
        box->show();
        QFont title = box->font();
        title.setBold(true);
        EXPECT_GT(box->width(), QFontMetrics(title).horizontalAdvance(QString::fromUtf8(caption)) + 60)
            << caption;
        box->hide();
    }
}

// A menu short-cut wins over the keys a focused edit would take for itself (Ctrl+U clears the line
// in Qt's line edit on Linux desktops).
TEST_F(FormsTest, MenuShortCutWinsOverTheFocusedEditsOwnKeys) {
    TForm form;
    auto *menu = form.Own<TMainMenu>(&form);
    auto *fresh = menu->Add("Megbízások"_a)->Add("Új"_a);
    fresh->SetShortCut(ShortCut('U', {ssCtrl}));
    int clicks = 0;
    fresh->OnClick = [&](TObject *) { ++clicks; };
    auto *edit = form.Add<TEdit>();
    edit->SetText("számla 12"_a);
    // The offscreen platform has no desktop key bindings: claim Ctrl+U for the edit as a Linux
    // desktop's line edit does.
    struct TDesktopLineKeys : QObject {
        bool eventFilter(QObject *, QEvent *event) override {
            auto *key = static_cast<QKeyEvent *>(event);
            if (event->type() == QEvent::ShortcutOverride && key->key() == Qt::Key_U &&
                key->modifiers() == Qt::ControlModifier)
                event->accept();
            return false;
        }
    } desktopKeys;
    edit->Widget()->installEventFilter(&desktopKeys);
    form.Show();
    QApplication::setActiveWindow(form.Widget());
    edit->SetFocus();
    QTest::keyClick(edit->Widget(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(edit->Text(), "számla 12"_a) << "the edit kept its text";
    fresh->SetEnabled(false); // a disabled item leaves the key to the edit
    QTest::keyClick(edit->Widget(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(clicks, 1);
}

TEST_F(FormsTest, UncaughtErrorOfAUserEventIsShownAndTheHandlerStopsWhereItThrew) {
    Application->SetTitle("Ivelda");
    TForm form;
    auto *button = form.Add<TButton>("Mentés"_a);
    auto *first = form.Add<TEdit>();
    auto *second = form.Add<TEdit>();
    button->OnClick = [&](TObject *) {
        first->SetText("changed");
        throw EConvertError("'x' is not a valid integer value");
        second->SetText("never"); // NOLINT: unreachable on purpose
    };
    form.Show();
    TScriptedBoxes boxes;
    boxes.Expect(IDOK);
    boxes.Expect(IDOK);
    QTest::mouseClick(button->Widget(), Qt::LeftButton);
    QTest::mouseClick(button->Widget(), Qt::LeftButton); // the loop went on: a second click works
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].Text, "'x' nem érvényes egész szám."_a)
        << "conversion errors read in Hungarian";
    EXPECT_EQ(boxes.Shown()[0].Caption, "Ivelda");
    EXPECT_EQ(boxes.Shown()[0].Flags & 0xF0, MB_ICONERROR);
    EXPECT_EQ(first->Text(), "changed");
    EXPECT_EQ(second->Text(), "");
    EXPECT_EQ(ErrorBoxText("Ends with a stop."), "Ends with a stop.");
}

// The run-time library's conversion errors in Hungarian, their argument kept; other texts unchanged.
TEST_F(FormsTest, ConversionErrorsAreShownInHungarian) {
    const std::pair<AnsiString, AnsiString> cases[] = {
        {"'234' is not a valid date", "'234' nem érvényes dátum"_a},
        {"'2014.01.3x' is not a valid date and time", "'2014.01.3x' nem érvényes dátum és időpont"_a},
        {"'12 34' is not a valid floating point value", "'12 34' nem érvényes szám"_a},
        {"'' is not a valid integer value", "'' nem érvényes egész szám"_a},
        {"'a' / 'b' is not a valid date", "'a' / 'b' nem érvényes dátum"_a},
        {"Invalid argument to date encode", "Érvénytelen dátum"_a},
        {"Record is locked", "Record is locked"},
        {"is not a valid date", "is not a valid date"},
    };
    for (const auto &[english, hungarian] : cases)
        EXPECT_EQ(ConversionErrorText(english), hungarian) << english;
}

TEST_F(FormsTest, TheProgramRunsUntilTheMainFormClosesAndOtherFormsGoWithoutOnClose) {
    static std::vector<std::string> log;
    struct TMain : TLoggingForm {
        TMain() : TLoggingForm(&log, "main") {
            OnCreate = [](TObject *) { throw Exception("cannot create config.mrv"); };
        }
    };
    struct TDocument : TLoggingForm {
        TDocument() : TLoggingForm(&log, "document") {}
    };
    TMain *main = nullptr;
    TDocument *document = nullptr;
    {
        TScriptedBoxes boxes;
        boxes.Expect(IDOK);
        Application->CreateForm(main); // the error is shown and start-up goes on
        EXPECT_EQ(boxes.Shown().at(0).Text, "cannot create config.mrv.");
    }
    Application->CreateForm(document);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Application->MainForm(), main);
    QTimer::singleShot(0, [&] {
        document->Show();
        main->Widget()->close(); // the user closes the main window
    });
    Application->Run();
    EXPECT_EQ(log, (std::vector<std::string>{"main show", "document show", "main close"}));
    EXPECT_EQ(main, nullptr); // destroyed, and the program's pointers cleared
    EXPECT_EQ(document, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(FormsTest, WindowStateStayOnTopMinimumSizeAndFocusOnAHiddenForm) {
    TForm form;
    auto *first = form.Add<TEdit>();
    auto *second = form.Add<TEdit>();
    form.SetConstraints(800, 600);
    form.SetFormStyle(fsStayOnTop);
    form.SetWindowState(wsMaximized);
    second->SetFocus(); // the form is hidden: remembered as its active control
    EXPECT_EQ(form.ActiveControl(), second);
    form.Show();
    QApplication::setActiveWindow(form.Widget());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    EXPECT_TRUE(second->Focused());
    EXPECT_EQ(form.ActiveControl(), second);
    EXPECT_TRUE(form.Widget()->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(form.Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.Widget()->minimumSize(), QSize(800, 600));
    first->SetEnabled(false);
    EXPECT_THROW(first->SetFocus(), Exception);
}

TEST_F(FormsTest, AFormNeverSqueezesItsRowsBelowWhatTheirControlsNeed) {
    TForm form;
    form.SetConstraints(120, 60); // far less than the content below needs
    std::vector<TPanel *> rows;
    for (int i = 0; i < 12; ++i) {
        TPanel *row = form.Add<TPanel>();
        row->SetLayout(lkHorizontal);
        row->Add<TEdit>();
        row->Add<TButton>("...");
        row->Add<TCheckBox>("VIBER");
        rows.push_back(row);
    }
    form.Show();
    form.SetClientSize(120, 60); // asking for less than the content's minimum
    QApplication::processEvents();
    QWidget *top = form.Widget();
    EXPECT_GE(top->minimumHeight(), top->layout()->totalMinimumSize().height());
    EXPECT_GE(top->minimumWidth(), top->layout()->totalMinimumSize().width());
    for (TPanel *row : rows) {
        QWidget *panel = row->Widget();
        EXPECT_GE(panel->height(), panel->minimumSizeHint().height());
        EXPECT_GE(panel->width(), panel->minimumSizeHint().width());
        for (TControl *child : row->Controls())
            EXPECT_GE(child->Widget()->height(), child->Widget()->minimumSizeHint().height());
    }
    // Constraints larger than the content still hold.
    form.SetConstraints(900, 700);
    EXPECT_EQ(top->minimumSize(), QSize(900, 700));
}

TEST_F(FormsTest, MessageDialogGoesThroughTheMessageBoxFunction) {
    TScriptedBoxes boxes;
    boxes.Expect(IDYES);
    EXPECT_EQ(MessageDlg("Repair?", mtConfirmation, {mbYes, mbNo}), mrYes);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Caption, "Megerősítés"_a);
    EXPECT_EQ(boxes.Shown()[0].Flags & 0xF, MB_YESNO);
    EXPECT_EQ(boxes.Shown()[0].Flags & 0xF0, MB_ICONQUESTION);
    // Without a screen the Qt box is not waited for: it answers as closing it would.
    EXPECT_EQ(ShowQtMessageBox("Módosítja?"_a, "Kérdés"_a, MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(ShowQtMessageBox("Nincs kijelölt sor!"_a, "Figyelmeztetés"_a, MB_OK), IDOK);
}

// The program speaks Hungarian whatever the machine's locale (LANG=C included): the standard buttons
// come from Qt's Hungarian translation, installed when the toolkit starts.
TEST_F(FormsTest, MessageBoxButtonsAreHungarian) {
    ASSERT_TRUE(Application->HungarianInstalled()) << "Qt's Hungarian translation (qtbase_hu.qm) is missing";
    auto text = [](QAbstractButton *button) { return button ? button->text().remove('&') : QString(); };
    std::unique_ptr<QMessageBox> box =
        CreateQtMessageBox("Módosítja?"_a, "Kérdés"_a, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_EQ(text(box->button(QMessageBox::Yes)), QString("Igen"));
    EXPECT_EQ(text(box->button(QMessageBox::No)), QString("Nem"));
    EXPECT_EQ(text(box->button(QMessageBox::Cancel)), QString::fromUtf8("Mégse"));
    EXPECT_EQ(static_cast<QAbstractButton *>(box->defaultButton()), box->button(QMessageBox::No));
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("Kérdés"));
    std::unique_ptr<QMessageBox> ok = CreateQtMessageBox("Kész"_a, "Ivelda", MB_OK);
    EXPECT_EQ(text(ok->button(QMessageBox::Ok)), QString("OK"));
}

TEST_F(FormsTest, MenuItemsCarryShortCutsAndDisabledItemsDoNothing) {
    TForm form;
    auto *menu = form.Own<TMainMenu>(&form);
    auto *file = menu->Add("Fájl"_a);
    auto *print = file->Add("Nyomtatás"_a);
    auto *close = file->Add("Bezárás"_a);
    auto *help = menu->Add("Súgó"_a);
    print->SetShortCut(ShortCut('P', {ssCtrl}));
    close->SetShortCut(ShortCut(VK_F1 + 3, {ssCtrl}));
    help->SetShortCut(VK_F1);
    EXPECT_EQ(print->Action()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_EQ(close->Action()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F4));
    EXPECT_EQ(help->Action()->shortcut(), QKeySequence(Qt::Key_F1));
    int clicks = 0;
    print->OnClick = close->OnClick = [&](TObject *) { ++clicks; }; // one handler for two items
    print->Action()->trigger();
    close->Click();
    close->SetEnabled(false);
    close->Click();
    close->Action()->trigger();
    EXPECT_EQ(clicks, 2);
}
