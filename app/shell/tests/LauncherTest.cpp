// The launcher's and the warning box's layout and texts, its buttons with and without their windows,
// and a picture of the launcher kept in the build folder for a person to look at.
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <gtest/gtest.h>

#include "Application.h"
#include "Cp1250.h"
#include "Forms_globals.h"
#include "Scriptedboxes.h"
#include "Stdctrls.h"
#include "Unit1.h"
#include "Unit10.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit6.h"
#include "Vcl.h"
#include "Windowtesting.h"

TEST(Launcher, LayoutAndTexts) {
    TForm3 launcher;
    EXPECT_EQ(launcher.Caption(), "Ivelda V2.0");
    struct Expected {
        TBitBtn *Button;
        Integer Left, Top;
        AnsiString Caption;
        TEdit *Second;
        AnsiString SecondText;
    };
    const Expected buttons[] = {
        {launcher.BitBtn1, 152, 8, "Forint átutalási megbízás"_a, nullptr, ""},
        {launcher.BitBtn3, 296, 8, "Átutalási megbízás"_a, launcher.Edit1, " kiegészítő szelvény"_a},
        {launcher.BitBtn2, 440, 8, "Deviza átutalási megbízás"_a, nullptr, ""},
        {launcher.BitBtn7, 8, 240, "Forint átutalási megbízás"_a, nullptr, ""},
        {launcher.BitBtn8, 152, 240, "Átutalási megbízás"_a, launcher.Edit5, " kiegészítő szelvény"_a},
        {launcher.BitBtn4, 296, 240, "Kiadási kötelezettség-"_a, launcher.Edit2, "vállalás bejelentése"_a},
        {launcher.BitBtn5, 440, 240, "Kiadási kötelezettségvállalás"_a, launcher.Edit3,
         "bejelentés módosítása"_a},
        {launcher.BitBtn6, 584, 240, "Kötelezettségvállalás"_a, launcher.Edit4, "hivatkozás módosítása"_a},
    };
    for (const Expected &e : buttons) {
        ASSERT_NE(e.Button, nullptr);
        EXPECT_EQ(e.Button->Caption(), e.Caption);
        EXPECT_EQ(e.Button->Left(), e.Left);
        EXPECT_EQ(e.Button->Top(), e.Top);
        EXPECT_EQ(e.Button->Width(), 140);
        EXPECT_EQ(e.Button->Height(), 200);
        if (e.Second) {
            EXPECT_EQ(e.Second->Text(), e.SecondText);
            EXPECT_TRUE(e.Second->ReadOnly());
            EXPECT_FALSE(e.Second->TabStop());
        }
    }
    EXPECT_EQ(
        launcher.Label1->Caption(),
        "2014. január 1. előtti nyomtatványok visszakeresése (Ivelda program 1.0 verzióval készítettek):"_a);
    EXPECT_TRUE(launcher.Label1->Font().Style().Contains(fsBold));
}

TEST(Launcher, ButtonsOfWindowsNotBuiltAreDisabled) {
    TForm3 launcher;
    Form3 = &launcher;
    launcher.UpdateButtons();
    for (TBitBtn *button : {launcher.BitBtn1, launcher.BitBtn2, launcher.BitBtn3, launcher.BitBtn4,
                            launcher.BitBtn5, launcher.BitBtn6, launcher.BitBtn7, launcher.BitBtn8})
        EXPECT_FALSE(button->Enabled()) << button->Name; // no window object exists in this test
    // A click on a button whose window is missing does nothing.
    launcher.Button1Click(nullptr);
    Form3 = nullptr;
}

TEST(Launcher, WarningBoxHeadingKeepsItsCodePageBytes) {
    TForm10 box;
    const AnsiString heading = box.Label1->Caption();
    EXPECT_EQ(heading, "A következô adatok megadása kötelezô:"_a);
    // o with circumflex (0xF4), not o with double acute (0xF5), in both places.
    EXPECT_EQ(static_cast<unsigned char>(heading[heading.find(" adatok") - 1]), 0xF4);
    EXPECT_EQ(heading.find(static_cast<char>(0xF5)), AnsiString::npos);
    EXPECT_EQ(box.Caption(), "Figyelmeztetés"_a);
    EXPECT_EQ(box.FormStyle(), fsStayOnTop);
    EXPECT_EQ(box.Button1->Caption(), "OK");
    EXPECT_TRUE(box.errorlist->ReadOnly());
    box.SetProblems({"-Sorszám"_a, "Hiba:"});
    EXPECT_EQ(box.errorlist->Lines().Count(), 2);
    EXPECT_EQ(box.errorlist->Lines()[0], "-Sorszám"_a);
    box.Show();
    box.Button1->Click();
    EXPECT_FALSE(box.Visible());
}

TEST(Launcher, ScreenshotArtefact) {
    TForm3 launcher;
    launcher.Show();
    Application->ProcessMessages();
    QPixmap picture = launcher.Widget()->grab();
    launcher.Hide();
    EXPECT_GE(picture.width(), 730);
    EXPECT_GE(picture.height(), 465);
    std::filesystem::create_directories(SHELL_ARTEFACT_DIR);
    EXPECT_TRUE(picture.save(QString(SHELL_ARTEFACT_DIR) + "/launcher.png"));
}

TEST(Launcher, EveryButtonIsEnabledAndOpensItsWindow) {
    TWindowTestRun run("launcher");
    ASSERT_NE(Form3, nullptr);
    const struct {
        TBitBtn *Button;
        int Window;
    } buttons[] = {{Form3->BitBtn1, 1}, {Form3->BitBtn2, 4}, {Form3->BitBtn3, 6},  {Form3->BitBtn4, 7},
                   {Form3->BitBtn5, 8}, {Form3->BitBtn6, 9}, {Form3->BitBtn7, 11}, {Form3->BitBtn8, 12}};
    for (const auto &b : buttons) {
        TForm *window = ProgramForm(b.Window);
        ASSERT_NE(window, nullptr) << b.Button->Name;
        EXPECT_TRUE(b.Button->Enabled()) << b.Button->Name;
        EXPECT_FALSE(window->Visible()) << b.Button->Name;
        b.Button->Click();
        Application->ProcessMessages();
        EXPECT_TRUE(window->Visible()) << b.Button->Name << " does not open Form" << b.Window;
        window->Close();
        EXPECT_FALSE(window->Visible()) << b.Button->Name;
    }
}

// Each window that edits documents asks, when it is closed by its title bar or Alt+F4 with typed work
// in its editor, the question closing the program asks: Mégse keeps it open, Nem closes it.
TEST(Launcher, EveryDocumentWindowAsksBeforeItsTypedWorkIsLost) {
    TWindowTestRun run("window-close");
    TScriptedBoxes boxes;
    const struct {
        TForm *Window;
        TComboBox *Typed;
    } windows[] = {{Form1, Form1->megbizonev}, {Form4, Form4->megbizonev}, {Form6, Form6->szervnev}};
    for (const auto &w : windows) {
        SCOPED_TRACE(w.Window->Caption());
        const AnsiString question = "A(z) \""_a + w.Window->Caption() +
                                    "\" ablakban nem mentett adatok vannak. Menti őket a kilépés előtt?"_a;
        w.Window->Show();
        w.Typed->SetText("Begépelt"_a);
        for (int answer : {IDCANCEL, IDNO}) {
            boxes.Expect(answer);
            w.Window->Widget()->close();
            ASSERT_FALSE(boxes.Shown().empty());
            EXPECT_EQ(boxes.Shown().back().Text, question);
            EXPECT_EQ(w.Window->Visible(), answer == IDCANCEL);
        }
    }
}

// A two-line caption reads as one: the second line centred under the first, in the button's font,
// with the button's face showing through it.
TEST(Launcher, SecondCaptionLinesAreCentredInTheirButtonsFontWithoutABox) {
    TForm3 launcher;
    const std::pair<TBitBtn *, TEdit *> pairs[] = {{launcher.BitBtn3, launcher.Edit1},
                                                   {launcher.BitBtn8, launcher.Edit5},
                                                   {launcher.BitBtn4, launcher.Edit2},
                                                   {launcher.BitBtn5, launcher.Edit3},
                                                   {launcher.BitBtn6, launcher.Edit4}};
    for (const auto &[button, second] : pairs) {
        EXPECT_EQ(second->Font().Name(), button->Font().Name()) << button->Name;
        EXPECT_EQ(second->Font().Size(), button->Font().Size()) << button->Name;
        auto *line = static_cast<QLineEdit *>(second->Widget());
        EXPECT_TRUE(line->alignment() & Qt::AlignHCenter) << button->Name;
        EXPECT_EQ(line->palette().color(QPalette::Base).alpha(), 0) << button->Name;
        // The line lies inside its button, centred on it.
        EXPECT_EQ(second->Left() + second->Width() / 2, button->Left() + button->Width() / 2) << button->Name;
    }
}
