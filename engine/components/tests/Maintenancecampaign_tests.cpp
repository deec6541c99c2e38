// The maintenance campaign: rounds of the calls a user or an embedding program makes (repair,
// compaction, password and settings changes, a compaction or repair into a named file: the
// database's own under other spellings, or another database), each beside a second process that
// keeps inserting into one of the two files and a second session of this process that has one of
// them open. A call that would replace a file someone has open is refused; every other one runs; no
// row anyone was told was added is ever lost. The test command runs a few rounds; scripts/soak runs
// it for minutes.

#include "Componentstestutil.h"

#include <chrono>
#include <random>
#include <thread>

#include "Childprocess.h"
#include "Mrvexcept.h"
#include "Soak.h"

namespace {

enum class TCall { Compaction, Repair, PasswordChange, SettingsChange, CompactIntoOwn, RepairIntoOwn, CompactIntoOther, RepairIntoOther };
constexpr int CallCount = 8;

class MaintenanceCampaignTest : public ComponentsTest {
protected:
    std::string Source() const { return Dir.Path("orders.mrv"); }
    std::string Other() const { return Dir.Path("other.mrv"); }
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
    // The database's own file spelled another way.
    std::string OwnSpelling(std::mt19937_64 &random) const {
        const std::string folder = std::filesystem::path(Source()).parent_path().string();
        const std::string spellings[] = {Source(), folder + "/./orders.mrv",
                                         folder + "/../" + std::filesystem::path(folder).filename().string() +
                                             "/orders.mrv",
                                         folder + "//orders.mrv"};
        return spellings[random() % 4];
    }
};

} // namespace

TEST_F(MaintenanceCampaignTest, SoakNoCopyLandsOnAFileInUse) {
    const std::uint64_t seed = IveldaSoak::Seed("MaintenanceCampaign", 98);
    std::mt19937_64 random(seed);
    MakeFile(Source(), 200);
    MakeFile(Other(), 50);
    Integer sourceRows = 200, otherRows = 50;
    Integer rounds = 0, refused = 0, ran = 0;
    const std::string ready = Dir.Path("ready"), done = Dir.Path("done");
    IveldaSoak::TRounds more(12);
    for (int round = 0; more.More(round); ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", seed " << seed);
        ++rounds;
        const auto call = static_cast<TCall>(random() % CallCount);
        // An open that found the file in use shows read-only afterwards, and the next open asks for
        // that: the program's component is made anew for each call.
        Db->SetReadOnly(false);
        // Who has which file open: 0 nobody, 1 the source, 2 the other database.
        const int processOn = static_cast<int>(random() % 3);
        const int sessionOn = static_cast<int>(random() % 3);
        const std::string processFile = processOn == 1 ? Source() : Other();
        std::filesystem::remove(ready);
        std::filesystem::remove(done);
        pid_t writer = -1;
        if (processOn != 0) {
            writer = StartChildTests("MaintenanceTargetChild.InsertsUntilTold",
                                     {{"IVELDA_TARGET_FILE", processFile},
                                      {"IVELDA_TARGET_READY", ready},
                                      {"IVELDA_TARGET_DONE", done},
                                      {"IVELDA_TARGET_BASE", std::to_string(1000000 + 100000 * round)}});
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_TRUE(std::filesystem::exists(ready));
        }
        std::unique_ptr<TMRVDatabase> session;
        if (sessionOn != 0) {
            session = MakeDatabase("second_db", sessionOn == 1 ? Source() : Other(), false);
            session->MultiUser = processOn == sessionOn; // beside the process, in its mode
            session->Open();
        }
        // The file the call replaces, and whether someone has it open.
        const bool named = call >= TCall::CompactIntoOwn;
        const bool own = call == TCall::CompactIntoOwn || call == TCall::RepairIntoOwn;
        const int replaced = named && !own ? 2 : 1;
        const bool inUse = processOn == replaced || sessionOn == replaced;
        // A multi-user session of this process on the source keeps the single-user open of a copy
        // out (20235), whatever file the copy writes.
        const bool modeClash = sessionOn == 1 && session->MultiUser && call == TCall::CompactIntoOther;
        // A repair shuts every writer of the source out while it copies: it is refused beside one.
        const bool repair = call == TCall::Repair || call == TCall::RepairIntoOwn || call == TCall::RepairIntoOther;
        const bool sourceInUse = processOn == 1 || sessionOn == 1;
        const bool refuse = own || inUse || modeClash || (repair && sourceInUse);
        bool threw = false;
        AnsiString why;
        try {
            AnsiString log;
            switch (call) {
            case TCall::Compaction:
                Db->CompactDatabase();
                break;
            case TCall::Repair:
                threw = !Db->RepairDatabase().empty();
                break;
            case TCall::PasswordChange:
                threw = !Db->ChangePassword("").empty();
                break;
            case TCall::SettingsChange:
                threw = !Db->ChangeDatabaseSettings(log, false, "", TMRVCryptoAlgorithm(0),
                                                    random() % 2 ? 2048 : 4096, 8, 10);
                break;
            case TCall::CompactIntoOwn:
                Db->CompactDatabase(OwnSpelling(random));
                break;
            case TCall::RepairIntoOwn:
                Db->RepairDatabase(OwnSpelling(random), log);
                break;
            case TCall::CompactIntoOther:
                Db->CompactDatabase(Other());
                break;
            case TCall::RepairIntoOther:
                threw = !Db->RepairDatabase(Other(), log);
                break;
            }
        } catch (const EMRVException &e) {
            threw = true;
            why = e.Message();
        }
        EXPECT_EQ(threw, refuse) << "call " << int(call) << ", process on " << processOn << ", session on "
                                 << sessionOn << ": " << why;
        refused += threw;
        ran += !threw;
        // The other database is now a copy of the source (with what the second process had added to
        // the source by then).
        const bool copiedToOther = !threw && replaced == 2;
        if (copiedToOther)
            otherRows = sourceRows;
        if (session) {
            auto table = MakeOrders("second_db");
            table->Open();
            AppendOrder(*table, "Szabó", "N", 100000 + round);
            table->Close();
            session->Close();
            (sessionOn == 1 ? sourceRows : otherRows) += 1;
        }
        if (writer > 0) {
            WriteAll(done, "");
            EXPECT_EQ(WaitForChildTests(writer), 0) << "the second process lost a row it was told it added";
        }
        const Integer sourceFound = OrdersIn(Source()), otherFound = OrdersIn(Other());
        // What the second process added is in its file (it checked its own rows); the rest as counted.
        if (processOn == 1)
            EXPECT_GE(sourceFound, sourceRows);
        else
            EXPECT_EQ(sourceFound, sourceRows);
        if (processOn == 2 || (copiedToOther && processOn == 1))
            EXPECT_GE(otherFound, otherRows);
        else
            EXPECT_EQ(otherFound, otherRows);
        sourceRows = sourceFound;
        otherRows = otherFound;
        for (const auto &entry : std::filesystem::directory_iterator(Dir.Path(""))) {
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
            if (entry.path().filename().string().find(".bak") != std::string::npos)
                std::filesystem::remove(entry.path());
        }
        if (HasFailure())
            break;
    }
    std::cout << "[campaign] maintenance: " << rounds << " rounds, " << ran << " calls ran, " << refused
              << " refused, " << sourceRows << " rows in the database, " << otherRows << " in the other" << std::endl;
    EXPECT_GT(ran, 0);
    EXPECT_GT(refused, 0);
}
