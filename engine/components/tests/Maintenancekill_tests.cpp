// Repair, compaction, password and settings changes killed at several moments: the original file is
// left byte for byte as it was (a file that asked for the repair still asks), the next open removes
// the partial copies the killed operation left beside it, and the file still gives every row. And an
// open while a copy runs leaves the copy's files alone.

#include "Componentstestutil.h"

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "Childprocess.h"
#include "Mrvdiskbytes.h"
#include "Mrvexcept.h"

namespace {

constexpr std::size_t StateByte = 42;
constexpr Integer Rows = 400;

enum class TMaintenanceOperation { Repair, Compaction, PasswordChange, SettingsChange };
// Where the operation dies: in its before event (the copies reserved, the repair's working copy
// taken), at its first progress report, past half of the copy, at 100 % (the copy complete, not yet
// in place), or in its after event (the new file in place).
enum class TMoment { Before, FirstProgress, Halfway, Complete, After };

struct TKillCase {
    TMaintenanceOperation Operation;
    TMoment Moment;
};

void KillSelf() {
    ::kill(::getpid(), SIGKILL);
}

class MaintenanceKillTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        File = Dir.Path("orders.mrv");
        Db->Open();
        for (const char *name : {"orders", "partners"}) {
            auto table = MakeOrders("orders_db", name);
            table->CreateTable();
            table->Open();
            for (Integer i = 1; i <= Rows; ++i)
                AppendOrder(*table, Format("Partner %d", {i}), "N", i);
            table->Close();
        }
        Db->Close();
    }
    void TearDown() override {
        SetMRVMessageDialog(nullptr);
        ComponentsTest::TearDown();
    }
    std::vector<std::string> TemporaryFiles() {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator(Dir.Path("")))
            if (entry.path().extension() == ".tmp")
                found.push_back(entry.path().filename().string());
        return found;
    }
    // Runs the operation in a child process that kills itself at the moment; the child's status.
    int KillDuring(TKillCase c) {
        const pid_t child = ::fork();
        if (child != 0) {
            int status = 0;
            return ::waitpid(child, &status, 0) == child ? status : -1;
        }
        auto db = MakeDatabase("kill_db", File, false);
        db->SilentMode = true;
        db->OnNeedRepair = [](TObject *, bool &doRepair) { doRepair = false; };
        bool first = true;
        const auto progress = [&](TObject *, Integer percent, bool &) {
            if ((c.Moment == TMoment::FirstProgress && first) ||
                (c.Moment == TMoment::Halfway && percent >= 50) ||
                (c.Moment == TMoment::Complete && percent >= 100))
                KillSelf();
            first = false;
        };
        const auto before = [&](TObject *) {
            if (c.Moment == TMoment::Before)
                KillSelf();
        };
        const auto after = [&](TObject *) {
            if (c.Moment == TMoment::After)
                KillSelf();
        };
        try {
            switch (c.Operation) {
            case TMaintenanceOperation::Repair:
                db->BeforeRepair = before;
                db->OnRepairProgress = progress;
                db->AfterRepair = after;
                db->RepairDatabase();
                break;
            case TMaintenanceOperation::Compaction:
                db->BeforeCompact = before;
                db->OnCompactProgress = progress;
                db->AfterCompact = after;
                db->CompactDatabase();
                break;
            case TMaintenanceOperation::PasswordChange:
                db->BeforeChangePassword = before;
                db->OnChangePasswordProgress = progress;
                db->AfterChangePassword = after;
                db->ChangePassword("titok");
                break;
            case TMaintenanceOperation::SettingsChange: {
                db->BeforeChangeDatabaseSettings = before;
                db->OnChangeDatabaseSettingsProgress = progress;
                db->AfterChangeDatabaseSettings = after;
                AnsiString log;
                db->ChangeDatabaseSettings(log, false, "", TMRVCryptoAlgorithm(0), 2048, 8, 10);
                break;
            }
            }
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0); // the moment never came
    }
    // Opens the database in a new process (forked children would share this one's open files):
    // true when the open was refused.
    bool OpenRefusedInAnotherProcess() {
        return RunChildTests("MaintenanceKillChild.OpenIsRefused", {{"IVELDA_MAINTENANCE_FILE", File}}) == 0;
    }
    std::vector<Integer> Sorszams(const AnsiString &tableName) {
        auto table = MakeOrders("orders_db", tableName);
        table->Open();
        std::vector<Integer> found = SortedSorszams(*table);
        table->Close();
        return found;
    }

    std::string File;
};

} // namespace

TEST_F(MaintenanceKillTest, AKilledOperationLeavesTheOriginalAsItWasAndItsCopiesGoAtTheNextOpen) {
    std::vector<Integer> all;
    for (Integer i = 1; i <= Rows; ++i)
        all.push_back(i);
    for (TMaintenanceOperation operation :
         {TMaintenanceOperation::Repair, TMaintenanceOperation::Compaction,
          TMaintenanceOperation::PasswordChange, TMaintenanceOperation::SettingsChange})
        for (TMoment moment : {TMoment::Before, TMoment::FirstProgress, TMoment::Halfway, TMoment::Complete}) {
            SCOPED_TRACE(testing::Message() << "operation " << int(operation) << ", moment " << int(moment));
            // The repair is met by a file a killed writer left "writing".
            if (operation == TMaintenanceOperation::Repair)
                std::fstream(File, std::ios::in | std::ios::out | std::ios::binary).seekp(StateByte).put(1);
            const std::string before = ReadAll(File);

            const int status = KillDuring({operation, moment});
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
            EXPECT_EQ(ReadAll(File), before);
            EXPECT_FALSE(TemporaryFiles().empty()) << "the killed operation's copies are there";

            Db->OnNeedRepair = [](TObject *, bool &doRepair) { doRepair = false; };
            Db->Open();
            EXPECT_EQ(Sorszams("orders"), all);
            EXPECT_EQ(Sorszams("partners"), all);
            Db->Close();
            EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
            EXPECT_EQ(ReadAll(File)[StateByte], before[StateByte]) << "a file that asked for the repair asks";
            if (operation == TMaintenanceOperation::Repair) {
                Db->RepairDatabase();
                EXPECT_EQ(ReadAll(File)[StateByte], 2);
                std::filesystem::remove(File + ".bak");
            }
        }
}

// A kill in the after event finds the new file in place, and the next open removes the repair's
// working copy.
TEST_F(MaintenanceKillTest, AKillInTheAfterEventFindsTheNewFileInPlace) {
    for (TMaintenanceOperation operation : {TMaintenanceOperation::Repair, TMaintenanceOperation::Compaction}) {
        SCOPED_TRACE(testing::Message() << "operation " << int(operation));
        if (operation == TMaintenanceOperation::Repair)
            std::fstream(File, std::ios::in | std::ios::out | std::ios::binary).seekp(StateByte).put(1);
        const int status = KillDuring({operation, TMoment::After});
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        EXPECT_EQ(ReadAll(File)[StateByte], 2);
        Db->Open();
        EXPECT_EQ(Sorszams("orders").size(), std::size_t(Rows));
        Db->Close();
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
        std::filesystem::remove(File + ".bak");
    }
}

// An open while a compaction runs is refused (the copy holds the file exclusively until its new
// file is in place) and leaves the copy's file alone; the compaction puts it in place.
TEST_F(MaintenanceKillTest, AnOpenWhileACopyRunsIsRefusedAndLeavesItsFilesAlone) {
    std::vector<std::string> seen;
    bool asked = false;
    Db->OnCompactProgress = [&](TObject *, Integer, bool &) {
        if (std::exchange(asked, true))
            return;
        seen = TemporaryFiles();
        EXPECT_TRUE(OpenRefusedInAnotherProcess()) << "another process opened the file the copy replaces";
        EXPECT_EQ(TemporaryFiles(), seen);
    };
    EXPECT_TRUE(Db->CompactDatabase());
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    Db->Open();
    EXPECT_EQ(Sorszams("orders").size(), std::size_t(Rows));
    Db->Close();
}

// Compaction, password and settings changes beside another process that opens the file and adds a
// row: at the end of the copy, the moment before the new file replaces the old, it is refused (a row
// it added there would be lost with the old file); once the new file is in place, it adds its row.
TEST_F(MaintenanceKillTest, AnotherProcessIsKeptOutUntilTheNewFileIsInPlace) {
    MakeOtherTable(File);
    Integer next = 0;
    const auto addInAnotherProcess = [&](const char *password, bool expectAdded) {
        return RunChildTests("MaintenanceKillChild.AddsARow",
                             {{"IVELDA_MAINTENANCE_FILE", File},
                              {"IVELDA_MAINTENANCE_PASSWORD", password},
                              {"IVELDA_MAINTENANCE_ROW", std::to_string(next)},
                              {"IVELDA_MAINTENANCE_ADDED", expectAdded ? "1" : "0"}}) == 0;
    };
    std::vector<Integer> added;
    const auto progress = [&](const char *password) {
        return [&, password](TObject *, Integer percent, bool &) {
            if (percent >= 100) {
                EXPECT_TRUE(addInAnotherProcess(password, false)) << "another process wrote the old file";
            }
        };
    };
    const char *password = "";
    for (const char *operation : {"compaction", "password change", "settings change"}) {
        SCOPED_TRACE(operation);
        if (operation == std::string("compaction")) {
            Db->OnCompactProgress = progress(password);
            EXPECT_TRUE(Db->CompactDatabase());
        } else if (operation == std::string("password change")) {
            Db->OnChangePasswordProgress = progress(password);
            Db->ChangePassword("titok");
            password = "titok";
        } else {
            Db->OnChangeDatabaseSettingsProgress = progress(password);
            AnsiString log;
            EXPECT_TRUE(Db->ChangeDatabaseSettings(log, false, password, Db->CryptoAlgorithm, 2048, 8, 10));
        }
        EXPECT_TRUE(addInAnotherProcess(password, true));
        added.push_back(next++);
    }
    Db->Open();
    TMRVTable other;
    other.SetDatabaseName("orders_db");
    other.SetTableName("other");
    other.Open();
    std::vector<Integer> found;
    for (other.First(); !other.Eof(); other.Next())
        found.push_back(other.FieldByName("n")->AsInteger());
    other.Close();
    Db->Close();
    EXPECT_EQ(found, added);
}

// The other process of the test above: opens the file and adds one row; passes when it added the
// row exactly when told to expect that.
TEST(MaintenanceKillChild, AddsARow) {
    const char *file = std::getenv("IVELDA_MAINTENANCE_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as the second process of the maintenance tests";
    bool added = false;
    try {
        TMRVDatabase db;
        db.SetDatabaseName("adding_db");
        db.SetDatabaseFileName(file);
        db.MultiUser = true;
        db.SilentMode = true;
        db.SetPassword(std::getenv("IVELDA_MAINTENANCE_PASSWORD"));
        db.Open();
        TMRVTable other;
        other.SetDatabaseName("adding_db");
        other.SetTableName("other");
        other.Open();
        other.Append();
        other.FieldByName("n")->SetAsInteger(std::atoi(std::getenv("IVELDA_MAINTENANCE_ROW")));
        other.Post();
        other.Close();
        db.Close();
        added = true;
    } catch (const Exception &) {
    }
    EXPECT_EQ(added, std::string(std::getenv("IVELDA_MAINTENANCE_ADDED")) == "1");
}

TEST(MaintenanceKillChild, OpenIsRefused) {
    const char *file = std::getenv("IVELDA_MAINTENANCE_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as the second process of the maintenance tests";
    TMRVDatabase db;
    db.SetDatabaseName("other_db");
    db.SetDatabaseFileName(file);
    db.SilentMode = true;
    EXPECT_ANY_THROW(db.Open());
}

// A repair leaves the file to no other writer until the repaired file replaces it: another open
// while it runs reads the file only.
TEST_F(MaintenanceKillTest, NoOtherWriterOpensTheFileWhileItIsRepaired) {
    bool otherReadOnly = false;
    Db->BeforeRepair = [&](TObject *) {
        auto other = MakeDatabase("other_db", File, false);
        other->Open();
        otherReadOnly = other->ReadOnly();
        auto table = MakeOrders("other_db", "partners");
        table->Open();
        EXPECT_ANY_THROW(AppendOrder(*table, "Uj", "N", 9999));
        table->Cancel();
        table->Close();
        other->Close();
    };
    Db->RepairDatabase();
    EXPECT_TRUE(otherReadOnly);
    Db->Open();
    EXPECT_EQ(Sorszams("partners").size(), std::size_t(Rows));
    Db->Close();
}

// A repair while another connection has the file open for writing is refused before it copies
// anything, and leaves the file as it was.
TEST_F(MaintenanceKillTest, ARepairBesideAWriterIsRefusedAndChangesNothing) {
    std::fstream(File, std::ios::in | std::ios::out | std::ios::binary).seekp(StateByte).put(1);
    const std::string before = ReadAll(File);
    auto writer = MakeDatabase("writer_db", File, false);
    writer->MultiUser = true;
    writer->OnNeedRepair = [](TObject *, bool &doRepair) { doRepair = false; };
    writer->Open();
    EXPECT_EQ(ErrorCodeOf([&] { Db->RepairDatabase(); }), 30456);
    writer->Close();
    EXPECT_EQ(ReadAll(File), before);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// A copy killed inside a write of its working copy or its new file (the child's file-size limit stops
// it at that byte, as a kill between two pieces of a write would): every file it left carries the
// working copy's mark from before its first byte, so the next open removes them all, and the
// original is as it was.
TEST_F(MaintenanceKillTest, ACopyKilledInsideAWriteLeavesOnlyFilesTheNextOpenRemoves) {
    const std::string before = ReadAll(File);
    const std::size_t size = before.size();
    Integer kills = 0;
    for (TMaintenanceOperation operation : {TMaintenanceOperation::Repair, TMaintenanceOperation::Compaction})
        for (std::size_t limit : {std::size_t(100), std::size_t(365), std::size_t(5000), size / 2}) {
            SCOPED_TRACE(testing::Message() << "operation " << int(operation) << ", limit " << limit);
            const pid_t child = ::fork();
            if (child == 0) {
                const rlimit fileSize{limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &fileSize);
                ::signal(SIGXFSZ, SIG_DFL);
                auto db = MakeDatabase("kill_db", File, false);
                db->SilentMode = true;
                try {
                    if (operation == TMaintenanceOperation::Repair)
                        db->RepairDatabase();
                    else
                        db->CompactDatabase();
                } catch (...) {
                }
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // A write cut short at the limit fails the copy instead (it cleans up after itself).
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
            EXPECT_TRUE(killed || WIFEXITED(status)) << "status " << status;
            kills += killed;
            EXPECT_EQ(ReadAll(File), before);
            Db->Open();
            Db->Close();
            EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
        }
    EXPECT_GE(kills, 5) << "too few copies were stopped inside a write";
}
