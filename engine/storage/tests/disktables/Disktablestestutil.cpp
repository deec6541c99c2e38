// The disk-table tests' fixture and child processes.
#include "Disktablestestutil.h"

#include "Mrvbtree_recordindex.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

// Gives each disk-table test its own temporary folder and a retry set-up that counts waits instead
// of sleeping, and supplies forked children, a repair by copying and raw file access. SetUp saves
// the process-wide retry settings and sleep procedure before changing them, and TearDown puts them
// back. A ChildProcess trades single bytes with its parent over two pipes: SignalParent wakes
// WaitSignal, Signal wakes WaitParent, and Finish collects the exit code.
int DiskTableTest::Sleeps = 0;

namespace {
void CountingSleep(Cardinal) {
    ++DiskTableTest::Sleeps;
}
} // namespace

// ---- fixture ---------------------------------------------------------------------------------------

void DiskTableTest::SetUp() {
    char pattern[] = "/tmp/mrvdisktablesXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
    SavedSettings = MRVRetrySettings();
    SavedSleep = MRVStorageSleep;
    // A reference, so the assignments below change the process-wide settings; SavedSettings must
    // be copied before them.
    TMRVRetrySettings &retry = MRVRetrySettings();
    retry.LockTries = 3;
    retry.LockDelay = 1;
    retry.ReleaseTries = 3;
    retry.ReleaseDelay = 1;
    retry.UpgradeTries = 3;
    retry.UpgradeDelay = 1;
    Sleeps = 0;
    MRVStorageSleep = CountingSleep;
    InstallMRVBTreeRecordIndexFactory();
}

void DiskTableTest::TearDown() {
    MRVRetrySettings() = SavedSettings;
    MRVStorageSleep = SavedSleep;
    const std::string command = "rm -rf '" + Dir + "'";
    if (std::system(command.c_str()) != 0)
        ADD_FAILURE() << "cannot remove " << Dir;
}

std::unique_ptr<TMRVDiskDatabaseData> DiskTableTest::NewDatabase(const std::string &name, bool create,
                                                                 Cardinal slots) {
    auto data = std::make_unique<TMRVDiskDatabaseData>();
    data->DatabaseName = Path(name);
    data->MaxSessionCount = slots;
    if (create)
        data->CreateDatabase();
    return data;
}

// ---- processes and files ---------------------------------------------------------------------------

ChildProcess::ChildProcess(const std::function<int()> &body) {
    if (pipe(ToChild) != 0 || pipe(FromChild) != 0)
        throw std::runtime_error("pipe");
    Pid = fork();
    if (Pid == 0) {
        // While the child held its own copy of this write end, WaitParent could not see end of
        // file after the parent closes the pipe.
        close(ToChild[1]);
        close(FromChild[0]);
        ReadFd = ToChild[0];
        WriteFd = FromChild[1];
        int code = 99;
        try {
            code = body();
        } catch (const std::exception &e) {
            // The parent's test output shows why the child gave up.
            std::fprintf(stderr, "child process: %s\n", e.what());
            code = 99;
        } catch (...) {
            code = 99;
        }
        // Leaves without running the exit handlers and static destructors the child inherited from
        // the test program.
        _exit(code);
    }
    // With the parent's copy of FromChild[1] closed as well, the child's end leaves no writer, and
    // WaitSignal reads end of file instead of blocking.
    close(ToChild[0]);
    close(FromChild[1]);
}

ChildProcess::~ChildProcess() {
    if (Pid > 0)
        Finish();
}

bool ChildProcess::WaitSignal() {
    char c = 0;
    return read(FromChild[0], &c, 1) == 1;
}

void ChildProcess::Signal() {
    char c = 'g';
    if (write(ToChild[1], &c, 1) != 1) {
        // The child ended already; Finish reports its code.
    }
}

int ChildProcess::Finish() {
    // Pid is -1 after the first call, so a second call answers -1 and the destructor skips a child
    // already collected.
    if (Pid <= 0)
        return -1;
    // Closed before the wait: a child still blocked in WaitParent then reads end of file and goes
    // on, where waiting first could hang both.
    close(ToChild[1]);
    close(FromChild[0]);
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = -1;
    // A body that returns 3 gives 3; a child killed by signal 9 gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int ChildProcess::ReadFd = -1;
int ChildProcess::WriteFd = -1;

void ChildProcess::SignalParent() {
    char c = 'r';
    // 98 tells a failed signal apart from the 99 of an exception.
    if (write(WriteFd, &c, 1) != 1)
        _exit(98);
}

void ChildProcess::WaitParent() {
    char c = 0;
    if (read(ReadFd, &c, 1) != 1) {
        // The parent closed the pipe: go on.
    }
}

int RunInChild(const std::function<int()> &body) {
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (const std::exception &e) {
            // The parent's test output shows why the child gave up.
            std::fprintf(stderr, "child process: %s\n", e.what());
            code = 99;
        } catch (...) {
            code = 99;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

AnsiString RepairByCopy(const std::string &file, const std::function<void(TDiskTestSession &)> &createTable,
                        const std::function<void(TDiskTestCursor &, TDiskTestCursor &)> &copyRow) {
    const std::string copyFile = file + ".tmp";
    std::remove(copyFile.c_str());
    AnsiString log;
    {
        auto fresh = std::make_unique<TMRVDiskDatabaseData>();
        fresh->DatabaseName = copyFile;
        fresh->CreateDatabase();
        TDiskTestSession target(fresh.get());
        target.SetConnected(true);
        createTable(target);
        TDiskTestCursor out(&target);
        out.Open();

        TTestConnection source(file, false);
        source.Data->SetSuppressDBHeaderErrors(true);
        source.Cursor->RepairMode = true;
        source.Cursor->Open();
        log = source.Cursor->Disk()->RepairLog;
        TDiskTestCursor &in = *source.Cursor;
        in.First();
        while (in.Next()) {
            out.NewRecord();
            copyRow(in, out);
            EXPECT_TRUE(out.Post(true));
        }
    }
    // The block above has ended, so both cursors, sessions and database objects are gone before
    // the copy takes the old file's name.
    EXPECT_EQ(std::rename(copyFile.c_str(), file.c_str()), 0);
    return log;
}

std::string ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string &path, const std::string &bytes) {
    // Opening with in and out keeps the existing content: writing 10 bytes over a 100-byte file
    // leaves the last 90 as they were, and a missing file is not created.
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
