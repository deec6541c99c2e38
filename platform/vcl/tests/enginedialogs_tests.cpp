// The database engine's two dialogs, driven offscreen: the wait dialog's half-second delay, Abort,
// Background Mode and Restore, and the password dialog.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "Application.h"
#include "MRVDlgWait.h"
#include "MRVPasswordDialog.h"

namespace {

class EngineDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { Application->Initialize(); }
};

} // namespace

TEST_F(EngineDialogsTest, TheWaitDialogAppearsOnlyWhenTheWorkIsSlow) {
    TfrmWait slow;
    slow.Show("Compacting Database...");
    EXPECT_FALSE(slow.Visible());
    QTest::qWait(650);
    EXPECT_TRUE(slow.Visible());
    EXPECT_EQ(slow.lMessage->Caption(), "Compacting Database...");
    EXPECT_EQ(slow.Caption(), "Please Wait...");
    slow.Close();
    EXPECT_FALSE(slow.Visible());

    TfrmWait quick; // past half way within the first half second: never shown
    quick.Show("Copy Table...");
    quick.pb->SetPosition(60);
    QTest::qWait(650);
    EXPECT_FALSE(quick.Visible());
    quick.Close();
}

TEST_F(EngineDialogsTest, AbortIsKeptAcrossBackgroundModeAndRestore) {
    TForm other;
    other.Show();
    TfrmWait wait;
    wait.Show("Repairing Database...");
    QTest::qWait(650);
    ASSERT_TRUE(wait.Visible());
    EXPECT_FALSE(other.Widget()->isEnabled()); // the program's other windows wait too
    EXPECT_FALSE(wait.Aborted());
    QTest::mouseClick(wait.btnCancel->Widget(), Qt::LeftButton);
    EXPECT_TRUE(wait.Aborted());

    QTest::mouseClick(wait.btnBgMode->Widget(), Qt::LeftButton);
    EXPECT_FALSE(wait.Visible());
    EXPECT_TRUE(wait.InBackground());
    EXPECT_TRUE(other.Widget()->isEnabled());
    wait.Restore();
    EXPECT_TRUE(wait.Aborted());
    QTest::qWait(650);
    EXPECT_TRUE(wait.Visible());
    EXPECT_EQ(wait.lMessage->Caption(), "Repairing Database...");
    wait.Close();
    EXPECT_TRUE(other.Widget()->isEnabled());
}

namespace {

// Once the password dialog is on screen: checks its field starts empty, types Text and presses Button.
void AnswerPasswordDialog(const QString &text, const QString &button, int triesLeft = 100) {
    QTimer::singleShot(10, [=] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window->windowTitle() != "Database authentication")
                continue;
            auto *edit = window->findChild<QLineEdit *>();
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text(), "");
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            QTest::keyClicks(edit, text);
            for (QPushButton *candidate : window->findChildren<QPushButton *>())
                if (candidate->text() == button)
                    QTest::mouseClick(candidate, Qt::LeftButton);
            return;
        }
        if (triesLeft > 0)
            AnswerPasswordDialog(text, button, triesLeft - 1);
    });
}

} // namespace

TEST_F(EngineDialogsTest, ThePasswordDialogStartsEmptyAndAnswersOkOrCancel) {
    AnsiString password = "unchanged";
    AnswerPasswordDialog("titok", "Cancel");
    EXPECT_FALSE(PasswordDialog(password, "db"));
    EXPECT_EQ(password, "unchanged");

    AnswerPasswordDialog("titok", "OK"); // a new dialog: the last text is gone
    EXPECT_TRUE(PasswordDialog(password, "db"));
    EXPECT_EQ(password, "titok");
}
