// One copy per user: the second copy finds the lock held, asks the first to come to the front, and
// the first hears the request on its loop. A lock left by a copy that is gone does not count.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Application.h"
#include "Singleinstance.h"

TEST(SingleInstance, SecondCopyIsRefusedAndRaisesTheFirst) {
    Application->Initialize();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AnsiString folder = dir.path().toStdString();
    int raised = 0;
    TSingleInstance first("Ivelda", folder);
    ASSERT_TRUE(first.Acquire([&] { ++raised; }));
    TSingleInstance second("Ivelda", folder);
    EXPECT_FALSE(second.Acquire([] {}));
    EXPECT_TRUE(second.AskRunningToRaise());
    QDeadlineTimer deadline(5000);
    while (raised == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(raised, 1);
    // Another title is another program.
    TSingleInstance other("Other", folder);
    EXPECT_TRUE(other.Acquire([] {}));
}

TEST(SingleInstance, StaleLockOfAGoneCopyAndNoRunningCopy) {
    Application->Initialize();
    QTemporaryDir dir;
    AnsiString folder = dir.path().toStdString();
    TSingleInstance probe("Ivelda", folder);
    EXPECT_FALSE(probe.AskRunningToRaise()); // nobody listens
    // A lock file naming a process that no longer exists.
    QFile stale(QString::fromStdString(probe.LockPath()));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("999999\nivelda\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    EXPECT_TRUE(probe.Acquire([] {}));
    // The names come from the title's plain letters and digits only.
    TSingleInstance odd("../x y", folder);
    EXPECT_EQ(odd.LockPath(), folder + "/ivelda-xy.lock");
}
