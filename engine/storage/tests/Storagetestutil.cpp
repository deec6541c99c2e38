// The storage tests' fixture and child-process helpers.
#include "Storagetestutil.h"

#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

// Gives each storage test a temporary folder and short retry settings, and puts a counter in place
// of the storage layer's sleep hook, so lock waits leave numbers instead of delays. SetUp saves
// the settings and hook that TearDown puts back. The database helpers build or open page managers
// on files under that folder. Child bodies run after a fork and report through their exit code.
// ChildProcess adds two pipes: the child sends 'r' when ready, the parent sends 'g' to let it end,
// and the child's pipe ends sit in file-level variables for ChildSignalReadyAndWait.
int StorageTest::Sleeps = 0;
Cardinal StorageTest::SleepMin = 0;
Cardinal StorageTest::SleepMax = 0;

namespace {
void CountingSleep(Cardinal ms) {
    if (StorageTest::Sleeps == 0 || ms < StorageTest::SleepMin)
        StorageTest::SleepMin = ms;
    if (StorageTest::Sleeps == 0 || ms > StorageTest::SleepMax)
        StorageTest::SleepMax = ms;
    // Counted last, because a count of 0 makes the first wait set both bounds: waits of 2 and then
    // 1 give a minimum of 1 and a maximum of 2.
    ++StorageTest::Sleeps;
}
int ChildWriteFd = -1;
int ChildReadFd = -1;

// In the child: runs Body and leaves with its exit code (99 when it throws).
[[noreturn]] void RunChildBody(const std::function<int()> &body) {
    int code = 99;
    try {
        code = body();
    } catch (...) {
        code = 99;
    }
    // _exit skips static destructors and exit handlers, so the forked copy of the test program
    // neither goes on with the tests nor cleans up the parent's state.
    _exit(code);
}

} // namespace

void StorageTest::SetUp() {
    // mkdtemp writes the real name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/mrvstorageXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
    SavedSettings = MRVRetrySettings();
    SavedSleep = MRVStorageSleep;
    TMRVRetrySettings &retry = MRVRetrySettings();
    retry.LockTries = 3;
    retry.LockDelay = 1;
    retry.ReopenTries = 2;
    retry.ReopenDelay = 1;
    retry.ReleaseTries = 3;
    retry.ReleaseDelay = 1;
    retry.UpgradeTries = 3;
    retry.UpgradeDelay = 2;
    // Resetting the count is enough: the next CountingSleep call overwrites the old bounds.
    Sleeps = 0;
    MRVStorageSleep = CountingSleep;
}

void StorageTest::TearDown() {
    MRVRetrySettings() = SavedSettings;
    MRVStorageSleep = SavedSleep;
    std::string command = "rm -rf '" + Dir + "'";
    if (std::system(command.c_str()) != 0)
        ADD_FAILURE() << "cannot remove " << Dir;
}

std::unique_ptr<TMRVDiskPageManager> StorageTest::CreateDatabase(const std::string &name, Integer slotCount,
                                                                 const TMRVPassword &password) {
    auto pm = std::make_unique<TMRVDiskPageManager>();
    pm->CreateAndOpenDatabase(Path(name), password, 4096, 8);
    TMRVSystemDirectory directory(pm.get());
    directory.CreateDirectory();
    TMRVActiveSessionsFile sessions(pm.get());
    // Both files come before their directory entries, which need the returned page numbers.
    const Integer sessionsPage = sessions.CreateFile(slotCount);
    TMRVTableListFile tables(pm.get());
    const Integer tablesPage = tables.CreateFile();
    directory.CreateFile(dbftTablesList, tablesPage);
    directory.CreateFile(dbftActiveSessionsList, sessionsPage);
    directory.SaveDirectory();
    pm->ApplyChanges(-2);
    return pm;
}

std::unique_ptr<TMRVDiskPageManager> StorageTest::OpenDatabase(const std::string &name, bool multiUser,
                                                               bool exclusive, const TMRVPassword &password) {
    auto pm = std::make_unique<TMRVDiskPageManager>();
    bool readOnly = false, repairNeeded = false, mu = multiUser;
    pm->OpenDatabase(Path(name), password, readOnly, repairNeeded, exclusive, mu);
    return pm;
}

int RunInChild(const std::function<int()> &body) {
    const pid_t pid = fork();
    if (pid == 0) {
        RunChildBody(body);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit with 7 gives 7; a death by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ChildProcess::ChildProcess(const std::function<int()> &body) {
    if (pipe(ToChild) != 0 || pipe(FromChild) != 0)
        throw std::runtime_error("pipe");
    Pid = fork();
    if (Pid == 0) {
        // If the child kept its copy of this write end, its wait for 'g' would not end when the
        // parent closes the pipe.
        close(ToChild[1]);
        close(FromChild[0]);
        ChildReadFd = ToChild[0];
        ChildWriteFd = FromChild[1];
        RunChildBody(body);
    }
    close(ToChild[0]);
    // With this copy closed, WaitReady reads end of file when the child dies without signalling.
    close(FromChild[1]);
}

ChildProcess::~ChildProcess() {
    if (Pid > 0)
        Finish();
}

bool ChildProcess::WaitReady() {
    char c = 0;
    return read(FromChild[0], &c, 1) == 1 && c == 'r';
}

int ChildProcess::Finish() {
    if (Pid <= 0)
        return -1;
    char c = 'g';
    if (write(ToChild[1], &c, 1) != 1) {
        // The child may have ended already.
    }
    close(ToChild[1]);
    close(FromChild[0]);
    int status = 0;
    waitpid(Pid, &status, 0);
    // Marks the child as reaped, so the destructor does not wait for it again.
    Pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ChildSignalReadyAndWait() {
    char c = 'r';
    if (write(ChildWriteFd, &c, 1) != 1)
        _exit(98);
    if (read(ChildReadFd, &c, 1) != 1) {
        // Parent closed the pipe: go on and end.
    }
}

std::string ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
