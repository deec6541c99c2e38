// The program itself: a first start creates its configuration in the working directory and keeps
// running; a second start says "A program már fut!", asks the first to come to the front and ends
// with 0 without creating anything. Both run offscreen with a private runtime folder for the lock.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "Application.h"

namespace {

bool WaitFor(const std::function<bool()> &condition, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 50) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

} // namespace

TEST(Startup, SecondStartHandsOverToTheFirst) {
    Application->Initialize();
    QTemporaryDir runtime, firstData, secondData;
    ASSERT_TRUE(runtime.isValid() && firstData.isValid() && secondData.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_RUNTIME_DIR", runtime.path());

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setWorkingDirectory(firstData.path());
    first.start(IVELDA_PROGRAM, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(firstData.filePath("config.mrv")); }, 10000));
    ASSERT_TRUE(
        WaitFor([&] { return !QDir(runtime.path()).entryList(QDir::Files | QDir::System).isEmpty(); }, 5000));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(secondData.path());
    second.start(IVELDA_PROGRAM, {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(
        QString::fromUtf8(second.readAllStandardError()).contains(QString::fromUtf8("A program már fut!")));
    EXPECT_TRUE(QDir(secondData.path()).entryList(QDir::Files).isEmpty()) << "the second copy created files";
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    if (!first.waitForFinished(5000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}
