// The maintenance kill campaign: rounds of every maintenance call (repair, compaction, password and
// settings changes, copies into another database or into a name no file has, the public copy
// routine among them), on a database reached by its own name or through a symbolic link, each in a
// second process that is killed at a random moment of the copy, or meets a disk that fills while it
// writes, or is killed at the last moment before its rename, or runs through. After each round the
// database gives every row under its old or its new password, the link is still a link, another
// database is as it was or a whole copy, a new name holds nothing or a whole copy, and the next opens
// and copies leave no working copy behind. The test command runs a few rounds; scripts/soak runs it
// for minutes.

#include "Componentstestutil.h"

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Mrvexcept.h"
#include "Mrvmain_filereplace.h"
#include "Soak.h"

namespace {

enum class TCall {
    Compaction,
    Repair,
    PasswordChange,
    SettingsChange,
    CompactIntoOther,
    RepairIntoOther,
    CopyIntoOther,
    CompactIntoNew,
    RepairIntoNew,
    CopyIntoNew
};
constexpr int CallCount = 10;
enum class TDisturbance { None, Kill, FullDisk, KillBeforeRename };
constexpr int DisturbanceCount = 4;

constexpr Integer Rows = 250;
constexpr Integer OtherRows = 30;

class MaintenanceKillCampaignTest : public ComponentsTest {
protected:
    void TearDown() override {
        SetBeforeReplacementRename(nullptr);
        ComponentsTest::TearDown();
    }
    std::string Real() const { return Dir.Path("real/orders.mrv"); }
    std::string Link() const { return Dir.Path("orders.mrv"); }
    std::string Other() const { return Dir.Path("other.mrv"); }
    std::string New() const { return Dir.Path("new.mrv"); }
    void MakeFile(const std::string &file, Integer rows) {
        auto db = MakeDatabase("make_db", file);
        db->Open();
        auto table = MakeOrders("make_db");
        table->CreateTable();
        table->Open();
        for (Integer i = 1; i <= rows; ++i)
            AppendOrder(*table, "Kovács", "N", i);
        table->Close();
        db->Close();
    }
    // The rows of the file opened with one of the passwords (the one that opened it in Used), or -1
    // when it does not open with either.
    Integer RowsIn(const std::string &file, const AnsiString &one, const AnsiString &other,
                   AnsiString &used) {
        for (const AnsiString &password : {one, other}) {
            auto db = MakeDatabase("check_db", file, false);
            db->SilentMode = true;
            db->SetPassword(password);
            try {
                db->Open();
                auto table = MakeOrders("check_db");
                table->Open();
                const Integer rows = table->RecordCount();
                table->Close();
                db->Close();
                used = password;
                return rows;
            } catch (const Exception &) {
            }
        }
        return -1;
    }
    std::vector<std::string> Leftovers() {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(Dir.Path("")))
            if (entry.path().extension() == ".tmp")
                found.push_back(entry.path().string());
        return found;
    }
    // The call in a child process, disturbed as asked: the child's wait status.
    int RunInChild(TCall call, TDisturbance disturbance, const std::string &source,
                   const AnsiString &password, const AnsiString &newPassword, Integer killAt,
                   std::size_t limit, Integer pageSize) {
        const pid_t child = ::fork();
        if (child != 0) {
            int status = 0;
            return ::waitpid(child, &status, 0) == child ? status : -1;
        }
        if (disturbance == TDisturbance::FullDisk) {
            const rlimit fileSize{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
            ::signal(SIGXFSZ, SIG_IGN);
        }
        if (disturbance == TDisturbance::KillBeforeRename)
            SetBeforeReplacementRename([] { ::kill(::getpid(), SIGKILL); });
        const auto progress = [&](TObject *, Integer percent, bool &) {
            if (disturbance == TDisturbance::Kill && percent >= killAt)
                ::kill(::getpid(), SIGKILL);
        };
        auto db = MakeDatabase("child_db", source, false);
        db->SilentMode = true;
        db->SetPassword(password);
        db->OnRepairProgress = db->OnCompactProgress = db->OnChangePasswordProgress =
            db->OnChangeDatabaseSettingsProgress = progress;
        bool ok = false;
        try {
            AnsiString log;
            switch (call) {
            case TCall::Compaction:
                ok = db->CompactDatabase();
                break;
            case TCall::Repair:
                ok = db->RepairDatabase().empty();
                break;
            case TCall::PasswordChange:
                ok = db->ChangePassword(newPassword).empty();
                break;
            case TCall::SettingsChange:
                ok = db->ChangeDatabaseSettings(log, false, newPassword,
                                                TMRVCryptoAlgorithm(newPassword.empty() ? 0 : 1), pageSize, 8,
                                                10);
                break;
            case TCall::CompactIntoOther:
            case TCall::CompactIntoNew:
                db->PageSize = pageSize;
                ok = db->CompactDatabase(call == TCall::CompactIntoOther ? Other() : New());
                break;
            case TCall::RepairIntoOther:
            case TCall::RepairIntoNew:
                db->PageSize = pageSize;
                ok = db->RepairDatabase(call == TCall::RepairIntoOther ? Other() : New(), log);
                break;
            case TCall::CopyIntoOther:
            case TCall::CopyIntoNew:
                ok = db->InternalCopyDatabase(call == TCall::CopyIntoOther ? Other() : New(), log, false,
                                              password, TMRVCryptoAlgorithm(password.empty() ? 0 : 1),
                                              pageSize, 8, 500, {}, progress, {}, "Copying...");
                break;
            }
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(ok ? 0 : 1);
    }
};

} // namespace

TEST_F(MaintenanceKillCampaignTest, SoakAKilledOrStarvedCopyLeavesEveryFileWholeOrAsItWas) {
    const std::uint64_t seed = IveldaSoak::Seed("MaintenanceKillCampaign", 105);
    std::mt19937_64 random(seed);
    std::filesystem::remove(Link()); // the fixture's own file: the link takes its name
    std::filesystem::create_directory(Dir.Path("real"));
    MakeFile(Real(), Rows);
    std::filesystem::create_symlink("real/orders.mrv", Link());
    MakeFile(Other(), OtherRows);
    AnsiString password, otherPassword;
    Integer otherRows = OtherRows;
    Integer rounds = 0, killed = 0, starved = 0, completed = 0, failed = 0, copiesToNew = 0;
    IveldaSoak::TRounds more(16);
    for (int round = 0; more.More(round); ++round) {
        const auto call = static_cast<TCall>(random() % CallCount);
        const auto disturbance = static_cast<TDisturbance>(random() % DisturbanceCount);
        const std::string source = random() % 2 ? Link() : Real();
        const AnsiString newPassword = random() % 2 ? AnsiString("titok") : AnsiString();
        const Integer killAt = static_cast<Integer>(random() % 101);
        const std::size_t size = std::filesystem::file_size(Real());
        const std::size_t limit = size / 2 + random() % (2 * size);
        const Integer pageSize = random() % 3 == 0 ? 8192 : 4096;
        SCOPED_TRACE(testing::Message() << "round " << round << ", seed " << seed << ", call " << int(call)
                                        << ", disturbance " << int(disturbance) << ", through "
                                        << (source == Link() ? "the link" : "the real name"));
        ++rounds;
        std::filesystem::remove(New());
        const int status =
            RunInChild(call, disturbance, source, password, newPassword, killAt, limit, pageSize);
        killed += WIFSIGNALED(status);
        starved += disturbance == TDisturbance::FullDisk;
        completed += WIFEXITED(status) && WEXITSTATUS(status) == 0;
        failed += WIFEXITED(status) && WEXITSTATUS(status) != 0;
        EXPECT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
        if (disturbance == TDisturbance::None)
            EXPECT_EQ(status, 0);

        EXPECT_TRUE(std::filesystem::is_symlink(Link()));
        // The database: every row, under its old or its new password.
        AnsiString used;
        EXPECT_EQ(RowsIn(Link(), password, newPassword, used), Rows);
        const bool passwordChanged = used != password;
        if (passwordChanged)
            EXPECT_TRUE(call == TCall::PasswordChange || call == TCall::SettingsChange);
        password = used;
        // Another database: as it was, or a whole copy.
        AnsiString otherUsed;
        const Integer otherFound = RowsIn(Other(), otherPassword, password, otherUsed);
        EXPECT_TRUE(otherFound == otherRows || otherFound == Rows) << otherFound;
        otherRows = otherFound;
        otherPassword = otherUsed;
        // A new name: nothing, or a whole copy.
        if (std::filesystem::exists(New())) {
            AnsiString newUsed;
            EXPECT_EQ(RowsIn(New(), password, "", newUsed), Rows);
            ++copiesToNew;
        } else {
            // The next copy into that name clears what a killed one left beside it.
            auto db = MakeDatabase("clear_db", Real(), false);
            db->SetPassword(password);
            EXPECT_TRUE(db->CompactDatabase(New()));
        }
        std::filesystem::remove(New());
        for (const auto &entry : std::filesystem::recursive_directory_iterator(Dir.Path("")))
            if (entry.path().filename().string().find(".bak") != std::string::npos)
                std::filesystem::remove(entry.path());
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        if (HasFailure())
            break;
    }
    std::cout << "[campaign] maintenance kills: " << rounds << " rounds, " << killed << " killed, " << starved
              << " on a full disk, " << completed << " completed, " << failed << " failed without harm, "
              << copiesToNew << " whole copies into a new name" << std::endl;
    EXPECT_GT(killed, 0);
}
