// A restructure killed at any moment, single- and multi-user, on a table with BLOBs and two indexes:
// the next open (after the repair it asks for, where it asks) finds the table under its name with
// every row, in its old or its new structure, and no other table. And a restructure in one process
// beside another process's inserts into another table.

#include "Componentstestutil.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Classes.h"
#include "Mrvdiskengine_database.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain_buildnames.h"

// The sleep of the storage layer's retry loops (its page-types header clashes with the platform's).
using TMRVSleepProc = void (*)(Cardinal milliseconds);
extern TMRVSleepProc MRVStorageSleep;

namespace {

constexpr Integer Rows = 120;
constexpr Integer OldFieldCount = 3;

AnsiString NameOf(Integer id) {
    return AnsiString(("tetel " + std::to_string(1000 - id)).c_str());
}

// Every seventh value spans several pages (a large BLOB); the others are small BLOBs.
AnsiString MemoOf(Integer id) {
    return AnsiString(std::string(id % 7 == 0 ? 9000 : 40 + id, static_cast<char>('a' + id % 26)));
}

void KillSelf() {
    ::kill(::getpid(), SIGKILL);
}

// Where the child dies: in the apply that makes the table the rows are copied into, before or
// halfway through or after the copy, or in the apply that gives the copy the table's name.
enum class TKillAt { CreatingTheCopy, BeforeCopying, HalfwayCopying, AfterCopying, SwitchingNames };

class RestructureKillTest : public ComponentsTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        File = Dir.Path("orders.mrv");
        auto db = OpenDatabase("fill_db", File, MultiUser());
        MakeItems("fill_db", Rows, NameOf, MemoOf);
        db->Close();
    }
    void TearDown() override {
        SetMRVMessageDialog(nullptr);
        ComponentsTest::TearDown();
    }
    bool MultiUser() const { return GetParam(); }

    // In a forked child: opens the file and restructures items (once, or again and again), adding the
    // field "extra" where it is missing and dropping it where it is there, calling Prepare before the
    // first; never returns.
    [[noreturn]] void
    RestructureInChild(const std::function<void(TMRVTable &, TMRVDiskPageManager &)> &prepare, bool loop) {
        try {
            auto db = OpenDatabase("kill_db", File, MultiUser());
            TMRVTable items;
            items.SetDatabaseName("kill_db");
            items.SetTableName("items");
            auto *data = static_cast<TMRVDiskDatabaseData *>(db->Handle()->DatabaseData);
            prepare(items, *data->GetDiskPageManager());
            for (;;) {
                items.Open(); // the current definitions become the restructure definitions
                items.Close();
                if (items.RestructureFieldDefs.Find("extra") == nullptr)
                    items.RestructureFieldDefs.Add("extra", aftInteger);
                else
                    items.RestructureFieldDefs.DeleteFieldDef("extra");
                if (AnsiString log; !items.RestructureTable(log)) {
                    std::fprintf(stderr, "the restructure failed: %s\n", log.c_str());
                    ::_exit(2);
                }
                if (!loop)
                    ::_exit(0);
            }
        } catch (const Exception &e) {
            std::fprintf(stderr, "the restructure raised: %s\n", e.Message().c_str());
            ::_exit(3);
        } catch (...) {
            ::_exit(3);
        }
    }

    // Opens the file as a user would (a repair asked for is agreed to) and checks that items holds
    // every row, in the old or the new structure, through both indexes, and is the only table.
    // Answers the number of its fields and, through repairAsked, whether a repair was asked.
    Integer ExpectEveryRowUnderItsName(bool &repairAsked, const std::vector<AnsiString> &tables = {"items"}) {
        repairAsked = false;
        SetMRVMessageDialog([&](TMRVDialogKind kind, const AnsiString &) {
            repairAsked = repairAsked || kind == mdkRepairQuestion;
            return true;
        });
        auto db = OpenDatabase("check_db", File, MultiUser());
        EXPECT_EQ(TableNames(*db), tables);
        TMRVTable items;
        items.SetDatabaseName("check_db");
        items.SetTableName("items");
        items.Open();
        const Integer fields = items.FieldCount();
        EXPECT_TRUE(fields == OldFieldCount || fields == OldFieldCount + 1) << fields;
        EXPECT_EQ(items.RecordCount(), Rows);
        for (const AnsiString index : {"pk", "byName"}) {
            items.SetIndexName(index);
            ExpectEveryItem(items, Rows, NameOf, MemoOf);
        }
        items.SetIndexName("pk");
        for (Integer id : {0, 7, Rows / 2, Rows - 1})
            EXPECT_TRUE(items.FindKey({Variant(id)})) << id;
        items.Close();
        db->Close();
        return fields;
    }

    AnsiString File;
};

int WaitForKilled(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

// Kills a child that runs on its own at the latest at the end of the scope, so that a failed test
// leaves no process behind.
class TKillAtEnd {
public:
    explicit TKillAtEnd(pid_t child) : FChild(child) {}
    ~TKillAtEnd() { Kill(); }
    TKillAtEnd(const TKillAtEnd &) = delete;
    TKillAtEnd &operator=(const TKillAtEnd &) = delete;
    // The signal that ended the child (or 1000 + its exit status).
    int Kill() {
        if (FChild > 0)
            ::kill(FChild, SIGKILL);
        return Wait();
    }
    // Waits for the child to end on its own; answers as Kill does.
    int Wait() {
        if (FChild <= 0)
            return FResult;
        FResult = WaitForKilled(FChild);
        FChild = -1;
        return FResult;
    }

private:
    pid_t FChild;
    int FResult = -1;
};

} // namespace

TEST_P(RestructureKillTest, AKillAtEachStepLeavesTheWholeTableUnderItsName) {
    struct TCase {
        TKillAt at;
        bool repairAsked; // the kill fell inside an apply, which marks the file
        bool switched;    // the new structure stands (the names were switched)
    };
    const TCase cases[] = {
        {TKillAt::CreatingTheCopy, true, false}, {TKillAt::BeforeCopying, false, false},
        {TKillAt::HalfwayCopying, false, false}, {TKillAt::AfterCopying, false, false},
        {TKillAt::SwitchingNames, true, true},
    };
    // The other structure than the one of Fields.
    auto toggled = [](Integer fields) { return fields == OldFieldCount ? OldFieldCount + 1 : OldFieldCount; };
    Integer fields = OldFieldCount;
    for (const TCase &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.at));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            RestructureInChild(
                [at = c.at](TMRVTable &items, TMRVDiskPageManager &pages) {
                    auto killInNextApply = [&pages] { pages.OnChangesWritten = KillSelf; };
                    switch (at) {
                    case TKillAt::CreatingTheCopy:
                        killInNextApply();
                        break;
                    case TKillAt::BeforeCopying:
                        items.BeforeRestructure = [](TDataSet *) { KillSelf(); };
                        break;
                    case TKillAt::HalfwayCopying:
                        items.OnRestructureProgress = [](TObject *, Integer percent, bool &) {
                            if (percent >= 50)
                                KillSelf();
                        };
                        break;
                    case TKillAt::AfterCopying:
                        items.AfterRestructure = [](TDataSet *) { KillSelf(); };
                        break;
                    case TKillAt::SwitchingNames:
                        items.AfterRestructure = [killInNextApply](TDataSet *) { killInNextApply(); };
                        break;
                    }
                },
                false);
        ASSERT_EQ(WaitForKilled(child), SIGKILL);
        bool repairAsked = false;
        const Integer expected = c.switched ? toggled(fields) : fields;
        EXPECT_EQ(ExpectEveryRowUnderItsName(repairAsked), expected);
        EXPECT_EQ(repairAsked, c.repairAsked);
        // The file goes on: a restructure after the kill ends as it should.
        const pid_t again = ::fork();
        ASSERT_GE(again, 0);
        if (again == 0)
            RestructureInChild([](TMRVTable &, TMRVDiskPageManager &) {}, false);
        ASSERT_EQ(WaitForKilled(again), 1000);
        fields = toggled(expected);
        EXPECT_EQ(ExpectEveryRowUnderItsName(repairAsked), fields);
        EXPECT_FALSE(repairAsked);
    }
}

TEST_P(RestructureKillTest, KillsAtTimedMomentsOfRepeatedRestructures) {
    for (int delayMs : {120, 350}) {
        SCOPED_TRACE(delayMs);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            RestructureInChild([](TMRVTable &, TMRVDiskPageManager &) {}, true);
        TKillAtEnd killChild(child);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ASSERT_EQ(killChild.Kill(), SIGKILL);
        bool repairAsked = false;
        ExpectEveryRowUnderItsName(repairAsked);
    }
}

// Another process keeps its connection open and adds rows to another table while this one's child
// restructures items over and over: every insert succeeds, and both tables are whole at the end.
TEST_P(RestructureKillTest, InsertsBesideAnotherProcesssRestructures) {
    if (!MultiUser())
        GTEST_SKIP() << "a single-user file has one writing process";
    MakeOtherTable(File);
    // Forked before this process opens the file: the child makes a connection of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        RestructureInChild([](TMRVTable &, TMRVDiskPageManager &) {}, true);
    TKillAtEnd killChild(child);
    EXPECT_GT(InsertIntoOtherFor(File, std::chrono::milliseconds(1500)), 0);
    ASSERT_EQ(killChild.Kill(), SIGKILL);
    bool repairAsked = false;
    ExpectEveryRowUnderItsName(repairAsked, {"items", "other"});
}

namespace {

// The write end of the pipe on which a child tells its parent how far it got: 'b' when the table it
// builds is made and the copy begins, 'w' when it first waits for a lock.
int ProgressPipe = -1;

void TellProgress(char what) {
    [[maybe_unused]] const auto written = ::write(ProgressPipe, &what, 1);
}

void SleepTellingOfTheWait(Cardinal milliseconds) {
    static bool told = false;
    if (!told)
        TellProgress('w');
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Reads one byte from fd, waiting at most a minute; answers 0 when none came.
char ReadProgress(int fd) {
    pollfd ready{fd, POLLIN, 0};
    char what = 0;
    if (::poll(&ready, 1, 60000) == 1 && ::read(fd, &what, 1) != 1)
        what = 0;
    return what;
}

} // namespace

// Another process connects just after an open found itself the file's only user and begins a
// restructure there: the open drops no table that process builds, and the restructure ends.
TEST_P(RestructureKillTest, AnOpenAsOnlyUserLeavesAnotherProcesssBuildAlone) {
    if (!MultiUser())
        GTEST_SKIP() << "a single-user file keeps other processes' connections out";
    int go[2];
    int progress[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(progress), 0);
    // Forked before this process opens the file: the child makes a connection of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        ::close(progress[0]);
        char start = 0;
        if (::read(go[0], &start, 1) != 1)
            ::_exit(4);
        ProgressPipe = progress[1];
        MRVStorageSleep = SleepTellingOfTheWait; // from its connection on
        RestructureInChild(
            [](TMRVTable &items, TMRVDiskPageManager &) {
                items.BeforeRestructure = [](TDataSet *) { TellProgress('b'); };
            },
            false);
    }
    ::close(go[0]);
    ::close(progress[1]);
    TKillAtEnd killChild(child);
    // The child connects once this process counted the file's connections, and builds its table
    // unless it has to wait.
    char told = 0;
    {
        BeforeUnfinishedBuildsSought = [&] {
            ASSERT_EQ(::write(go[1], "g", 1), 1);
            told = ReadProgress(progress[0]);
        };
        struct TForgetHook {
            ~TForgetHook() { BeforeUnfinishedBuildsSought = nullptr; }
        } forgetHook;
        OpenDatabase("open_db", File, true)->Close();
    }
    EXPECT_TRUE(told == 'b' || told == 'w') << static_cast<int>(told);
    EXPECT_EQ(killChild.Wait(), 1000);
    ::close(go[1]);
    ::close(progress[0]);
    bool repairAsked = false;
    EXPECT_EQ(ExpectEveryRowUnderItsName(repairAsked), OldFieldCount + 1);
    EXPECT_FALSE(repairAsked);
}

INSTANTIATE_TEST_SUITE_P(Modes, RestructureKillTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
