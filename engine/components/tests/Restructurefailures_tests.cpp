// Every way out of a restructure, single- and multi-user: done, refused before its copy (the table is
// open elsewhere), refused at the switch (the table was opened elsewhere during the copy), raised
// part-way through the copy. Afterwards the table is whole under its name, no built table is left,
// and another session or process writes to it at once: nothing the restructure took outlives it.

#include "Componentstestutil.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "Childprocess.h"
#include "Classes.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"

// The sleep of the storage layer's retry loops (its page-types header clashes with the platform's).
using TMRVSleepProc = void (*)(Cardinal milliseconds);
extern TMRVSleepProc MRVStorageSleep;

namespace {

constexpr Integer Rows = 200;

enum class TWayOut { Done, RefusedBeforeCopy, RefusedAtSwitch, RaisedMidCopy };

// Lock waits of a few milliseconds instead of seconds: a lock kept by mistake fails the write that
// follows at once instead of after a minute.
class TShortWaits {
public:
    TShortWaits()
        : FSleep(std::exchange(MRVStorageSleep, [](Cardinal) { ::usleep(200); })),
          FScale(std::exchange(TMRVLocalCursor::LockDelayScalePercent, 1)) {}
    ~TShortWaits() {
        MRVStorageSleep = FSleep;
        TMRVLocalCursor::LockDelayScalePercent = FScale;
    }
    TShortWaits(const TShortWaits &) = delete;
    TShortWaits &operator=(const TShortWaits &) = delete;

private:
    TMRVSleepProc FSleep;
    Integer FScale;
};

void BindItems(TMRVTable &items, const AnsiString &databaseName) {
    items.SetDatabaseName(databaseName);
    items.SetTableName("items");
}

void AppendItem(TMRVTable &items, Integer id) {
    items.Append();
    items.FieldByName("id")->SetAsInteger(id);
    items.Post();
}

class RestructureFailureTest : public ComponentsTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        File = Dir.Path("orders.mrv"); // made by the fixture
        auto db = OpenDatabase("fill_db", File, MultiUser());
        TMRVTable items;
        BindItems(items, "fill_db");
        items.AdvFieldDefs.Add("id", aftInteger);
        items.AdvIndexDefs.Add("pk", "id", TIndexOptions{ixPrimary});
        items.CreateTable();
        items.Open();
        for (Integer id = 0; id < Rows; ++id)
            AppendItem(items, id);
        items.Close();
    }
    bool MultiUser() const { return GetParam(); }

    // Restructures items through "alter_db", adding the field "extra", with the other database
    // component (another session of the file) in the way as wayOut says. The result, or false
    // when it raised; copyBegun tells whether the records were being copied.
    bool Restructure(TWayOut wayOut, TMRVTable &other, AnsiString &log, bool &copyBegun) {
        TMRVTable items;
        BindItems(items, "alter_db");
        items.Open();
        items.Close();
        items.RestructureFieldDefs.Add("extra", aftInteger);
        copyBegun = false;
        items.BeforeRestructure = [&](TDataSet *) { copyBegun = true; };
        if (wayOut == TWayOut::RefusedBeforeCopy)
            other.Open();
        items.AfterRestructure = [&](TDataSet *) {
            // The table being built is listed to no user.
            ListedDuringCopy.Clear();
            if (Lister != nullptr)
                Lister->GetTablesList(ListedDuringCopy);
            if (wayOut == TWayOut::RefusedAtSwitch)
                other.Open();
        };
        if (wayOut == TWayOut::RaisedMidCopy)
            items.OnRestructureProgress = [](TObject *, Integer percent, bool &) {
                if (percent >= 50)
                    throw EMRVException(1, "stopped");
            };
        try {
            return items.RestructureTable(log);
        } catch (const EMRVException &) {
            return false;
        }
    }

    AnsiString File;
    TMRVDatabase *Lister = nullptr;
    TStringList ListedDuringCopy;
};

} // namespace

TEST_P(RestructureFailureTest, EveryWayOutGivesBackWhatItTook) {
    TShortWaits shortWaits;
    struct TCase {
        TWayOut wayOut;
        bool done;
        bool copied; // the records were copied before the end
    };
    const TCase cases[] = {
        {TWayOut::RefusedBeforeCopy, false, false},
        {TWayOut::RefusedAtSwitch, false, true},
        {TWayOut::RaisedMidCopy, false, true},
        {TWayOut::Done, true, true},
    };
    auto alterDb = OpenDatabase("alter_db", File, MultiUser());
    // Another session: on a multi-user file a connection of its own, which the table's locks keep
    // apart from the restructuring one as they keep another process.
    TMRVSession otherSession;
    otherSession.SetSessionName("other_session");
    TMRVDatabase otherDb;
    otherDb.SetSessionName("other_session");
    otherDb.SetDatabaseName("other_db");
    otherDb.SetDatabaseFileName(File);
    otherDb.MultiUser = MultiUser();
    otherDb.Open();
    Lister = &otherDb;
    Integer nextId = Rows;
    for (const TCase &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.wayOut));
        TMRVTable other;
        other.SetSessionName("other_session");
        BindItems(other, "other_db");
        AnsiString log;
        bool copyBegun = false;
        EXPECT_EQ(Restructure(c.wayOut, other, log, copyBegun), c.done) << log;
        EXPECT_EQ(copyBegun, c.copied);
        if (c.copied) {
            ASSERT_EQ(ListedDuringCopy.Count(), 1);
            EXPECT_EQ(ListedDuringCopy.Strings(0), "items");
        }
        if (c.wayOut == TWayOut::RefusedBeforeCopy || c.wayOut == TWayOut::RefusedAtSwitch) {
            EXPECT_NE(
                log.find(MultiUser() ? "Table is open by another user" : "Table is open by another dataset"),
                AnsiString::npos)
                << log;
        }
        other.Close();
        // The other session writes at once, and finds every row in the structure the end left.
        other.Open();
        EXPECT_NO_THROW(AppendItem(other, nextId++));
        EXPECT_EQ(other.RecordCount(), nextId);
        EXPECT_EQ(other.FindField("extra") != nullptr, c.done);
        other.Close();
        EXPECT_EQ(TableNames(*alterDb), std::vector<AnsiString>{"items"});
    }
}

// A second process holds the table open: the restructure is refused before it copies, and once the
// process closes its table it writes to it at once.
TEST_P(RestructureFailureTest, AnotherProcesssOpenTableRefusesBeforeTheCopy) {
    if (!MultiUser())
        GTEST_SKIP() << "a single-user file has one process";
    TShortWaits shortWaits;
    const std::string opened = Dir.Path("opened"), refused = Dir.Path("refused");
    const pid_t child = StartChildTests("RestructureFailureChild.*", {{"MRV_RESTRUCTURE_FILE", File},
                                                                      {"MRV_RESTRUCTURE_OPENED", opened},
                                                                      {"MRV_RESTRUCTURE_REFUSED", refused}});
    ASSERT_GT(child, 0);
    for (int i = 0; i < 3000 && !std::filesystem::exists(opened); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto alterDb = OpenDatabase("alter_db", File, true);
    TMRVTable unused;
    AnsiString log;
    bool copyBegun = true;
    EXPECT_FALSE(Restructure(TWayOut::Done, unused, log, copyBegun));
    EXPECT_FALSE(copyBegun);
    EXPECT_NE(log.find("Table is open by another user"), AnsiString::npos) << log;
    std::ofstream(refused).put('x');
    EXPECT_EQ(WaitForChildTests(child), 0);
    TMRVTable items;
    BindItems(items, "alter_db");
    items.Open();
    EXPECT_EQ(items.RecordCount(), Rows + 1);
}

// The second process of the test above: holds items open until the restructure was refused, then
// closes it and appends a row, with short lock waits.
TEST(RestructureFailureChild, HoldsTheTableOpenThenWrites) {
    const char *file = std::getenv("MRV_RESTRUCTURE_FILE");
    const char *opened = std::getenv("MRV_RESTRUCTURE_OPENED");
    const char *refused = std::getenv("MRV_RESTRUCTURE_REFUSED");
    if (!file || !opened || !refused)
        GTEST_SKIP() << "runs only as the second process of the restructure failure test";
    TShortWaits shortWaits;
    {
        auto db = OpenDatabase("child_db", file, true);
        TMRVTable items;
        BindItems(items, "child_db");
        items.Open();
        std::ofstream(opened).put('x');
        for (int i = 0; i < 3000 && !std::filesystem::exists(refused); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        items.Close();
        items.Open();
        EXPECT_NO_THROW(AppendItem(items, Rows));
        items.Close();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RestructureFailureTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
