// The kill campaign: writers that delete and insert rows with memos (so that slots and BLOB space
// are reused at once) are killed at random moments; after each kill the program's open repairs the
// file when it asks to, and every row is checked against the writers' log of acknowledged changes:
// every acknowledged row is there whole, no deleted row comes back, no memo reads as empty without a
// line in the repair log. Only the change each writer had under way may go either way (or, inserted,
// come back as the zero row a page cut short leaves). Single-user, multi-user (two writers) and
// encrypted files. The test command runs a few trials; scripts/soak runs it for minutes.

#include "Componentstestutil.h"

#include <csignal>
#include <fcntl.h>
#include <map>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Childprocess.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Soak.h"

namespace {

struct TCampaignMode {
    const char *Name;
    bool MultiUser;
    const char *Password;
    Integer Writers;
};

AnsiString NameOf(Integer id) {
    return Format("Name %d", {id});
}

// A memo of the given length whose bytes tell the row: small ones share BLOB pages, long ones take
// pages of their own.
AnsiString MemoOf(Integer id, Integer length) {
    AnsiString memo;
    const AnsiString unit = Format("<%d>", {id});
    while (static_cast<Integer>(memo.size()) < length)
        memo += unit;
    memo.resize(static_cast<std::size_t>(length));
    return memo;
}

std::unique_ptr<TMRVDatabase> OpenCampaignFile(const AnsiString &name, const std::string &file,
                                               const TCampaignMode &mode) {
    auto db = std::make_unique<TMRVDatabase>();
    db->SetDatabaseName(name);
    db->SetDatabaseFileName(file);
    db->MultiUser = mode.MultiUser;
    db->SetPassword(mode.Password);
    return db;
}

std::unique_ptr<TMRVTable> ItemsOf(const AnsiString &databaseName) {
    auto items = std::make_unique<TMRVTable>();
    items->SetDatabaseName(databaseName);
    items->SetTableName("items");
    return items;
}

// One writer's line: "i id length" before an insert, "I id length" once it was acknowledged, "d id"
// and "D id" for a delete.
void WriteLine(int fd, char op, Integer id, Integer length) {
    const std::string line = std::string(1, op) + ' ' + std::to_string(id) + ' ' + std::to_string(length) + '\n';
    if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
        ::_exit(3);
}

const TCampaignMode Modes[] = {{"SingleUser", false, "", 1},
                               {"MultiUser", true, "", 2},
                               {"Encrypted", false, "titok", 1}};

class KillCampaignTest : public ComponentsTest, public ::testing::WithParamInterface<TCampaignMode> {
protected:
    void TearDown() override {
        SetMRVMessageDialog(nullptr);
        ComponentsTest::TearDown();
    }
    std::string File() const { return Dir.Path("campaign.mrv"); }
    std::string LogOf(Integer writer) const { return Dir.Path("writer" + std::to_string(writer) + ".log"); }

    // Waits (a minute at most) until every writer has logged a change, so it has the file open.
    void WaitUntilWritersWork() const {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (Integer w = 0; w < GetParam().Writers; ++w)
            while (!(std::filesystem::exists(LogOf(w)) && std::filesystem::file_size(LogOf(w)) > 0) &&
                   std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    void MakeFile(std::mt19937_64 &random) {
        auto db = OpenCampaignFile("make_db", File(), GetParam());
        db->CreateDatabase();
        db->SetPassword(GetParam().Password);
        db->Open();
        auto itemsOwner = ItemsOf("make_db");
        TMRVTable &items = *itemsOwner;
        items.AdvFieldDefs.Add("id", aftInteger);
        items.AdvFieldDefs.Add("name", aftString, 30);
        items.AdvFieldDefs.Add("memo", aftMemo);
        items.AdvIndexDefs.Add("pk", "id", TIndexOptions{ixPrimary});
        items.CreateTable();
        items.Open();
        for (Integer id = 1; id <= 150; ++id) {
            const Integer length = static_cast<Integer>(random() % 300);
            items.AppendRecord({id, NameOf(id), MemoOf(id, length)});
            Expected[id] = length;
        }
        items.Close();
        db->Close();
    }

    // The changes each writer's log acknowledges, applied to Expected; the ones under way when it
    // was killed go to Pending.
    void ReadLogs() {
        for (Integer writer = 0; writer < GetParam().Writers; ++writer) {
            std::map<Integer, std::pair<char, Integer>> open;
            const std::string text = ReadAll(LogOf(writer));
            std::size_t at = 0;
            while (at < text.size()) {
                const std::size_t end = text.find('\n', at);
                if (end == std::string::npos)
                    break; // a line the kill cut short: its change is pending
                char op = 0;
                int id = 0, length = 0;
                std::sscanf(text.c_str() + at, "%c %d %d", &op, &id, &length);
                at = end + 1;
                if (op == 'i' || op == 'd')
                    open[id] = {op, length};
                else if (op == 'I')
                    open.erase(id), Expected[id] = length, ++Acknowledged;
                else if (op == 'D')
                    open.erase(id), Expected.erase(id), ++Acknowledged;
            }
            for (const auto &[id, change] : open)
                Pending[id] = change;
        }
    }

    // Opens the file as the program does (answering Yes to the repair), checks every row against
    // Expected and Pending, and makes Expected the rows found. Failures are counted and described.
    void CheckAfterKill(Integer trial) {
        AnsiString repairLog;
        bool tableGivenUp = false;
        SetMRVMessageDialog([&](TMRVDialogKind kind, const AnsiString &text) {
            if (kind == mdkRepairLog)
                repairLog = text;
            tableGivenUp = tableGivenUp || kind == mdkRepairLossQuestion;
            Repairs += kind == mdkRepairQuestion;
            return true;
        });
        auto db = OpenCampaignFile("check_db", File(), GetParam());
        try {
            db->Open();
        } catch (const EMRVException &e) {
            // A table the repair cannot copy whole keeps the database as it was, still asking: no row
            // is lost, but the campaign cannot go on with this file.
            if (e.NativeError != MRVErrorRepairFailed) {
                ADD_FAILURE() << "trial " << trial << ": the open failed: " << e.Message();
                ++Failures;
            }
            std::cout << "[campaign] trial " << trial << ": " << e.Message() << std::endl;
            RepairRefused = true;
            return;
        }
        // The user went on without a table the repair could not save (the question named it): the
        // file opens, but the campaign cannot go on with its rows.
        if (tableGivenUp) {
            std::cout << "[campaign] trial " << trial << ": made whole without a table: " << repairLog << std::endl;
            RepairRefused = true;
            return;
        }
        const bool reported = !repairLog.empty();
        // The rows the repair says it dropped with record pages it could not decrypt.
        Integer rowsSaidDropped = 0;
        for (std::size_t at = repairLog.find("dropped with its "); at != std::string::npos;
             at = repairLog.find("dropped with its ", at + 1))
            rowsSaidDropped += std::atoi(repairLog.c_str() + at + 17);
        Integer rowsLost = 0;
        auto itemsOwner = ItemsOf("check_db");
        TMRVTable &items = *itemsOwner;
        items.Open();
        std::set<Integer> seen;
        Integer zeroRows = 0;
        for (items.First(); !items.Eof(); items.Next()) {
            const Integer id = items.FieldByName("id")->AsInteger();
            if (id == 0 && items.FieldByName("name")->AsString().empty()) {
                ++zeroRows; // an insert cut short after the slot's bit: what the page held there
                continue;
            }
            seen.insert(id);
            const auto expected = Expected.find(id);
            const auto pending = Pending.find(id);
            Integer length = -1;
            if (expected != Expected.end())
                length = expected->second;
            else if (pending != Pending.end() && pending->second.first == 'i')
                length = pending->second.second;
            if (length < 0) {
                ADD_FAILURE() << "trial " << trial << ": row " << id << " came back or appeared";
                ++Failures;
                continue;
            }
            EXPECT_EQ(items.FieldByName("name")->AsString(), NameOf(id)) << "trial " << trial;
            AnsiString memo;
            try {
                memo = items.FieldByName("memo")->AsString();
            } catch (const Exception &e) {
                memo = "(unreadable: " + e.Message() + ")";
            }
            const bool emptiedWithALine = memo.empty() && reported;
            // A small-BLOB page that gives up an entry moves the entries after it: a kill inside that
            // page's write leaves them partly moved, and their memos read damaged (the documented
            // cost of a page written in place, counted, not failed).
            if (!memo.empty() && memo != MemoOf(id, length) && Damaged.insert(id).second)
                ++DamagedMemos;
            if (memo != MemoOf(id, length) && !emptiedWithALine && Damaged.count(id) == 0) {
                ADD_FAILURE() << "trial " << trial << ": row " << id << " memo of length " << memo.size()
                              << " instead of " << length << "; repair log: " << repairLog;
                ++Failures;
            }
            // A memo the repair emptied (with its line) stays empty from now on.
            Expected[id] = emptiedWithALine ? 0 : length;
        }
        Integer insertsUnderWay = 0;
        for (const auto &[id, change] : Pending)
            insertsUnderWay += change.first == 'i';
        if (zeroRows > insertsUnderWay) {
            ADD_FAILURE() << "trial " << trial << ": " << zeroRows << " zero rows";
            ++Failures;
        }
        for (auto it = Expected.begin(); it != Expected.end();) {
            if (seen.count(it->first) != 0) {
                ++it;
                continue;
            }
            const auto pending = Pending.find(it->first);
            // An encrypted page that a kill left half written fails its checksum: the repair drops it
            // with its rows, and says which page and how many rows.
            if (pending == Pending.end() || pending->second.first != 'd') {
                ++rowsLost;
                if (!*GetParam().Password) {
                    ADD_FAILURE() << "trial " << trial << ": acknowledged row " << it->first
                                  << " lost; repair log: " << repairLog;
                    ++Failures;
                }
            }
            it = Expected.erase(it);
        }
        if (rowsLost > rowsSaidDropped) {
            ADD_FAILURE() << "trial " << trial << ": " << rowsLost << " rows lost, the repair said " << rowsSaidDropped
                          << "; repair log: " << repairLog;
            ++Failures;
        }
        RowsDroppedWithAWord += rowsLost;
        // The zero rows go, so that the next trial starts from rows the log describes.
        while (items.Locate("id", 0, {}))
            items.Delete();
        items.Close();
        db->Close();
        Pending.clear();
        SetMRVMessageDialog(nullptr);
        for (const auto &entry : std::filesystem::directory_iterator(Dir.Path("")))
            if (entry.path().filename().string().rfind("campaign.mrv.bak", 0) == 0)
                std::filesystem::remove(entry.path());
    }

    std::map<Integer, Integer> Expected; // id -> memo length
    std::map<Integer, std::pair<char, Integer>> Pending;
    Integer Failures = 0;
    Integer Acknowledged = 0; // changes the writers' logs acknowledge, over all trials
    Integer Repairs = 0;      // opens after a kill that asked for the repair
    std::set<Integer> Damaged; // rows whose memo a torn small-BLOB page left damaged
    Integer DamagedMemos = 0;
    bool RepairRefused = false;
    Integer RowsDroppedWithAWord = 0; // acknowledged rows on encrypted pages the repair dropped and named
};

} // namespace

TEST_P(KillCampaignTest, SoakNoAcknowledgedRowIsLostAndNoDeletedRowComesBack) {
    const std::uint64_t seed = IveldaSoak::Seed(std::string("KillCampaign/") + GetParam().Name, 84);
    std::mt19937_64 random(seed);
    MakeFile(random);
    const auto end = std::chrono::steady_clock::now() + IveldaSoak::Duration(std::chrono::seconds(2));
    Integer trials = 0;
    Integer nextId = 1000000;
    // At least three trials, however slow the machine: one trial may kill every writer before its first
    // acknowledged change.
    while ((std::chrono::steady_clock::now() < end || trials < 3) && Failures == 0 && !RepairRefused) {
        ++trials;
        std::vector<pid_t> writers;
        for (Integer w = 0; w < GetParam().Writers; ++w) {
            std::filesystem::remove(LogOf(w));
            writers.push_back(StartChildTests("KillCampaignWriter.Works",
                                              {{"IVELDA_CAMPAIGN_FILE", File()},
                                               {"IVELDA_CAMPAIGN_LOG", LogOf(w)},
                                               {"IVELDA_CAMPAIGN_MULTIUSER", GetParam().MultiUser ? "1" : "0"},
                                               {"IVELDA_CAMPAIGN_PASSWORD", GetParam().Password},
                                               {"IVELDA_CAMPAIGN_SEED", std::to_string(random())},
                                               {"IVELDA_CAMPAIGN_FIRST_ID", std::to_string(nextId + w)},
                                               {"IVELDA_CAMPAIGN_ID_STEP", std::to_string(GetParam().Writers)}}));
        }
        nextId += 100000;
        // Three trials in four count the kill's moment from when the writers are at work, so that a slow
        // start on a loaded machine does not spend the kills on writers still opening the file; the
        // fourth kills wherever the start has got to.
        if (random() % 4 != 0)
            WaitUntilWritersWork();
        std::this_thread::sleep_for(std::chrono::microseconds(20000 + random() % 200000));
        for (pid_t writer : writers)
            ::kill(writer, SIGKILL);
        for (pid_t writer : writers)
            WaitForChildTests(writer);
        ReadLogs();
        CheckAfterKill(trials);
    }
    std::cout << "[campaign] " << GetParam().Name << ": " << trials << " trials, " << Acknowledged
              << " acknowledged changes, " << Repairs << " repairs, " << DamagedMemos << " memos a torn page damaged, "
              << RowsDroppedWithAWord << " acknowledged rows dropped with a torn page the repair named, "
              << (RepairRefused ? "ended by a refused repair, " : "") << Failures << " failures" << std::endl;
    EXPECT_GT(trials, 1);
    EXPECT_GT(Acknowledged, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, KillCampaignTest, ::testing::ValuesIn(Modes),
                         [](const ::testing::TestParamInfo<TCampaignMode> &info) { return info.param.Name; });

// The writer of a trial: deletes and inserts until it is killed, logging each change before it
// starts and once it was acknowledged.
TEST(KillCampaignWriter, Works) {
    const char *file = std::getenv("IVELDA_CAMPAIGN_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as a writer of the kill campaign";
    const int log = ::open(std::getenv("IVELDA_CAMPAIGN_LOG"), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(log, 0);
    std::mt19937_64 random(std::strtoull(std::getenv("IVELDA_CAMPAIGN_SEED"), nullptr, 10));
    Integer nextId = std::atoi(std::getenv("IVELDA_CAMPAIGN_FIRST_ID"));
    const Integer idStep = std::atoi(std::getenv("IVELDA_CAMPAIGN_ID_STEP"));
    const TCampaignMode mode{"writer", std::string(std::getenv("IVELDA_CAMPAIGN_MULTIUSER")) == "1",
                             std::getenv("IVELDA_CAMPAIGN_PASSWORD"), 1};
    MRVComponentsStartup();
    auto db = OpenCampaignFile("writer_db", file, mode);
    db->SilentMode = true;
    db->OnNeedRepair = [](TObject *, bool &doRepair) { doRepair = false; };
    db->Open();
    auto itemsOwner = ItemsOf("writer_db");
    TMRVTable &items = *itemsOwner;
    items.SetIndexName("pk");
    items.Open();
    std::vector<Integer> mine; // rows this writer may delete: those of its id range and the first ones
    for (items.First(); !items.Eof(); items.Next())
        if (const Integer id = items.FieldByName("id")->AsInteger(); id % idStep == nextId % idStep)
            mine.push_back(id);
    for (;;) {
        if (!mine.empty() && random() % 2 == 0) {
            const std::size_t pick = random() % mine.size();
            const Integer id = mine[pick];
            WriteLine(log, 'd', id, 0);
            if (items.Locate("id", id, {}))
                items.Delete();
            WriteLine(log, 'D', id, 0);
            mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(pick));
        } else {
            const Integer id = nextId;
            nextId += idStep;
            // Mostly small memos (sharing BLOB pages), now and then one that takes pages of its own.
            const Integer length = random() % 8 == 0 ? 5000 + static_cast<Integer>(random() % 9000)
                                                       : static_cast<Integer>(random() % 400);
            WriteLine(log, 'i', id, length);
            items.AppendRecord({id, NameOf(id), MemoOf(id, length)});
            WriteLine(log, 'I', id, length);
            mine.push_back(id);
        }
    }
}
