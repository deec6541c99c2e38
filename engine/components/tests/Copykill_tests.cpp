// A table copy and a batch move that make their destination, killed at several moments (inside an
// apply and between two), single- and multi-user, and stopped by an error part-way: the next open
// (after the repair it asks for, where it asks) finds the destination under the asked name with
// every row or not at all, and no table a copy was filling.

#include "Componentstestutil.h"

#include <csignal>
#include <unistd.h>

#include "Childprocess.h"
#include "Classes.h"
#include "Mrvdiskengine_database.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"

namespace {

constexpr Integer Rows = 150;

AnsiString NameOf(Integer id) {
    return AnsiString(("tetel " + std::to_string(id)).c_str());
}

// Every eleventh value spans several pages (a large BLOB); the others are small BLOBs.
AnsiString MemoOf(Integer id) {
    return AnsiString(std::string(id % 11 == 0 ? 9000 : 20 + id, static_cast<char>('a' + id % 26)));
}

void KillSelf() {
    ::kill(::getpid(), SIGKILL);
}

enum class TMove { CopyTable, BatchMove };

struct TMoveCase {
    const char *Name;
    TMove Move;
    bool MultiUser;
};

// What the copy is told to do besides: its progress handler (called with the percentage done) and
// the hook of the page manager's applies (called after each apply's pages are written).
struct THooks {
    std::function<void(Integer percent)> Progress;
    std::function<void()> ChangesWritten;
};

class CopyKillTest : public ComponentsTest, public ::testing::WithParamInterface<TMoveCase> {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        File = Dir.Path("orders.mrv");
        auto db = OpenDatabase("fill_db", File, GetParam().MultiUser);
        MakeItems("fill_db", Rows, NameOf, MemoOf);
        db->Close();
    }
    void TearDown() override {
        SetMRVMessageDialog(nullptr);
        ComponentsTest::TearDown();
    }

    // Copies items into "copy" (made by the copy) on an open database, as the case's move does.
    void CopyItems(TMRVDatabase &database, const THooks &hooks) {
        const AnsiString databaseName = database.DatabaseName();
        TMRVTable items;
        items.SetDatabaseName(databaseName);
        items.SetTableName("items");
        auto *data = static_cast<TMRVDiskDatabaseData *>(database.Handle()->DatabaseData);
        if (hooks.ChangesWritten)
            data->GetDiskPageManager()->OnChangesWritten = hooks.ChangesWritten;
        const auto progress = [&hooks](TObject *, Integer percent, bool &) {
            if (hooks.Progress)
                hooks.Progress(percent);
        };
        if (GetParam().Move == TMove::CopyTable) {
            items.OnCopyProgress = progress;
            items.CopyTable("copy", "", "");
        } else {
            TMRVTable copy;
            copy.SetDatabaseName(databaseName);
            copy.SetTableName("copy");
            copy.OnBatchMoveProgress = progress;
            copy.BatchMove(&items, bmtCopy);
            copy.Close();
        }
        data->GetDiskPageManager()->OnChangesWritten = nullptr;
    }

    // In a forked child: opens the file, copies with the hooks (once, or again and again, dropping
    // the copy before the next) and ends; never returns.
    [[noreturn]] void CopyInChild(const THooks &hooks, bool loop = false) {
        try {
            auto db = OpenDatabase("kill_db", File, GetParam().MultiUser);
            do {
                CopyItems(*db, hooks);
                if (loop)
                    DropTheCopy(*db);
            } while (loop);
            db->Close();
            ::_exit(0);
        } catch (...) {
            ::_exit(3);
        }
    }

    // The applies a whole copy makes, counted in this process (the copy is dropped again).
    Integer AppliesOfACopy() {
        Integer applies = 0;
        auto db = OpenDatabase("count_db", File, GetParam().MultiUser);
        CopyItems(*db, {nullptr, [&applies] { ++applies; }});
        DropTheCopy(*db);
        db->Close();
        return applies;
    }

    // Opens the file as a user would (a repair asked for is agreed to) and checks that "copy" is
    // there with every row, or not there at all, and that no other table is; answers whether it is
    // there and, through repairAsked, whether a repair was asked.
    bool ExpectTheCopyWholeOrAbsent(bool &repairAsked, const AnsiString &otherTable = {}) {
        repairAsked = false;
        SetMRVMessageDialog([&](TMRVDialogKind kind, const AnsiString &) {
            repairAsked = repairAsked || kind == mdkRepairQuestion;
            return true;
        });
        auto db = OpenDatabase("check_db", File, GetParam().MultiUser);
        std::vector<AnsiString> names = TableNames(*db);
        std::erase(names, otherTable);
        const bool copied = names.size() == 2;
        EXPECT_TRUE(names == std::vector<AnsiString>{"items"} ||
                    names == (std::vector<AnsiString>{"copy", "items"}))
            << names.size() << ' ' << names.back();
        for (const AnsiString &table : names) {
            TMRVTable check;
            check.SetDatabaseName("check_db");
            check.SetTableName(table);
            check.Open();
            EXPECT_EQ(check.RecordCount(), Rows) << table;
            for (const AnsiString index : {"", "byName"}) {
                check.SetIndexName(index);
                ExpectEveryItem(check, Rows, NameOf, MemoOf);
            }
            check.Close();
        }
        db->Close();
        return copied;
    }

    static void DropTheCopy(TMRVDatabase &db) {
        TMRVTable copy;
        copy.SetDatabaseName(db.DatabaseName());
        copy.SetTableName("copy");
        if (copy.Exists())
            copy.DeleteTable();
    }

    AnsiString File;
};

} // namespace

TEST_P(CopyKillTest, AKillAtEachMomentLeavesTheCopyWholeOrAbsent) {
    const Integer applies = AppliesOfACopy();
    ASSERT_GE(applies, 4);
    struct TCase {
        const char *What;
        Integer KillAtApply;   // inside this apply (counted from 1), else
        Integer KillAtPercent; // between two applies, once the progress reaches this
    };
    const TCase cases[] = {
        {"making the copy", 1, -1},           {"a quarter copied", -1, 25},
        {"halfway copying", applies / 2, -1}, {"nearly all copied", -1, 95},
        {"the last row", applies - 1, -1},    {"giving the copy its name", applies, -1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Integer written = 0;
            CopyInChild({[&c](Integer percent) {
                             if (c.KillAtPercent >= 0 && percent >= c.KillAtPercent)
                                 KillSelf();
                         },
                         [&c, &written] {
                             if (++written == c.KillAtApply)
                                 KillSelf();
                         }});
        }
        ASSERT_EQ(WaitForChildTests(child), 128 + SIGKILL);
        bool repairAsked = false;
        const bool copied = ExpectTheCopyWholeOrAbsent(repairAsked);
        // A kill inside an apply leaves the file marked; one between two leaves it clean.
        EXPECT_EQ(repairAsked, c.KillAtApply > 0);
        // Only the apply that gives the copy its name can leave it under that name.
        if (c.KillAtApply != applies) {
            EXPECT_FALSE(copied);
        }
        // The next open finds the same, and nothing to repair.
        EXPECT_EQ(ExpectTheCopyWholeOrAbsent(repairAsked), copied);
        EXPECT_FALSE(repairAsked);
        auto db = OpenDatabase("drop_db", File, GetParam().MultiUser);
        DropTheCopy(*db);
        db->Close();
    }
    // The file goes on: a copy after the kills ends as it should.
    {
        auto db = OpenDatabase("again_db", File, GetParam().MultiUser);
        CopyItems(*db, {});
        db->Close();
    }
    bool repairAsked = false;
    EXPECT_TRUE(ExpectTheCopyWholeOrAbsent(repairAsked));
    EXPECT_FALSE(repairAsked);
}

// A copy stopped by an error halfway (its progress handler raises) leaves no table under the asked
// name and nothing it was filling; the error reaches the caller.
TEST_P(CopyKillTest, ACopyStoppedHalfwayLeavesNoTable) {
    {
        auto db = OpenDatabase("stop_db", File, GetParam().MultiUser);
        EXPECT_EQ(ErrorCodeOf([&] {
                      CopyItems(*db, {[](Integer percent) {
                                          if (percent >= 50)
                                              throw EMRVException(30999, "stopped");
                                      },
                                      nullptr});
                  }),
                  30999);
        EXPECT_EQ(TableNames(*db), std::vector<AnsiString>{"items"});
        db->Close();
    }
    bool repairAsked = false;
    EXPECT_FALSE(ExpectTheCopyWholeOrAbsent(repairAsked));
    EXPECT_FALSE(repairAsked);
}

// Another process keeps its connection open and adds rows to another table while this one's child
// copies items over and over: every insert succeeds, and both tables are whole at the end.
TEST_P(CopyKillTest, InsertsBesideAnotherProcesssCopies) {
    if (!GetParam().MultiUser)
        GTEST_SKIP() << "a single-user file has one writing process";
    MakeOtherTable(File);
    // Forked before this process opens the file: the child makes a connection of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        CopyInChild({}, true);
    try {
        EXPECT_GT(InsertIntoOtherFor(File, std::chrono::milliseconds(1200)), 0);
    } catch (const Exception &e) {
        ADD_FAILURE() << e.Message();
    }
    ::kill(child, SIGKILL);
    EXPECT_EQ(WaitForChildTests(child), 128 + SIGKILL) << "the child's copies stopped by themselves";
    bool repairAsked = false;
    ExpectTheCopyWholeOrAbsent(repairAsked, "other");
}

INSTANTIATE_TEST_SUITE_P(Moves, CopyKillTest,
                         ::testing::Values(TMoveCase{"CopyTableSingleUser", TMove::CopyTable, false},
                                           TMoveCase{"CopyTableMultiUser", TMove::CopyTable, true},
                                           TMoveCase{"BatchMoveSingleUser", TMove::BatchMove, false},
                                           TMoveCase{"BatchMoveMultiUser", TMove::BatchMove, true}),
                         [](const auto &info) { return std::string(info.param.Name); });

// A copy whose asked name another session takes while it fills: the copy is refused at its end,
// drops what it filled, and leaves the other table as it was.
namespace {
class CopyNameTest : public ComponentsTest {};
} // namespace

TEST_F(CopyNameTest, ACopyWhoseNameIsTakenMeanwhileIsRefusedAndDropsWhatItFilled) {
    Db->Open();
    auto orders = MakeOrders("orders_db");
    orders->CreateTable();
    orders->Open();
    for (Integer i = 1; i <= 40; ++i)
        AppendOrder(*orders, "Partner", "N", i);
    orders->Close();
    bool taken = false;
    orders->OnCopyProgress = [&](TObject *, Integer percent, bool &) {
        if (taken || percent < 50)
            return;
        taken = true;
        auto other = MakeOrders("orders_db", "archive");
        other->CreateTable();
        other->Open();
        AppendOrder(*other, "Other", "N", 7);
        other->Close();
    };
    EXPECT_EQ(ErrorCodeOf([&] { orders->CopyTable("archive", "", ""); }), 30450);
    EXPECT_TRUE(taken);
    EXPECT_EQ(TableNames(*Db), (std::vector<AnsiString>{"archive", "orders"}));
    auto archive = MakeOrders("orders_db", "archive");
    archive->Open();
    EXPECT_EQ(SortedSorszams(*archive), std::vector<Integer>{7});
    archive->Close();
    Db->Close();
}
