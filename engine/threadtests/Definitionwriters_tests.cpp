// Changes of a table's definition (CREATE and DROP INDEX) beside sessions that change the table in
// transactions, on a single-user and a multi-user file: what a session has open, or has changed in an
// unfinished transaction, keeps the definition change out until it ends, so no statement fails with a
// damaged index or page, none leaves a change behind when it fails, and every acknowledged row is
// there with its last value. The campaign's long form runs through scripts/soak.
#include "Threadtestutil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Soak.h"

namespace {

using Clock = std::chrono::steady_clock;

AnsiString Number(Int64 value) {
    return AnsiString(std::to_string(value).c_str());
}

// Refusals that say "another session holds what this needs, try again": nothing was changed.
const std::set<Integer> Busy = {20017, 20208, 20209, 20223, 20224, 20228, 20242, 20311, 30265, 30571};

bool IsBusy(const EMRVException &e) {
    return Busy.count(e.NativeError) != 0 || e.NativeError == MRVErrorOtherSessionInTransaction;
}

// The longest that one statement took, refused or not, in milliseconds.
std::atomic<long long> LongestStatementMs{0};

// Runs one statement of the session; the time it took, refused or not, counts toward the longest.
Integer Timed(TThreadSession &own, const AnsiString &text) {
    struct TTimed {
        Clock::time_point Began = Clock::now();
        ~TTimed() {
            const long long took =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Began).count();
            for (long long seen = LongestStatementMs; took > seen;)
                LongestStatementMs.compare_exchange_weak(seen, took);
        }
    } timed;
    return own.Exec(text);
}

// Runs work once; false when it was refused as busy (a lock of another session outlasted the
// engine's waits included). Any other failure is raised.
bool Tried(const char *what, const std::function<void()> &work) {
    try {
        work();
        return true;
    } catch (const EMRVEngineError &e) {
        if (e.ErrorCode != -12 && e.ErrorCode != -13) {
            ADD_FAILURE() << "in: " << what << ": " << e.Message();
            throw;
        }
    } catch (const EMRVException &e) {
        if (!IsBusy(e)) {
            ADD_FAILURE() << "in: " << what << ": " << e.Message();
            throw;
        }
    }
    return false;
}

class DefinitionWritersTest : public ThreadTest {
protected:
    void MakeTables() {
        Main->Exec("CREATE TABLE a (id INTEGER, th INTEGER, v INTEGER)");
        Main->Exec("CREATE UNIQUE INDEX aid ON a (id)");
        Main->Exec("CREATE INDEX ath ON a (th)");
        Main->Exec("CREATE TABLE c (id INTEGER, v INTEGER)");
    }

    // Runs the campaign: sessions that change their own rows of a in transactions, copy them into c
    // and read them back by key, one step in twelve (with indexSteps) an index on a(v) made and
    // dropped again. No step may fail but as busy, none may wait longer than 5 s, and each session's
    // rows are as it last committed them.
    void RunCampaign(int sessions, std::uint64_t seed, Clock::duration span, bool indexSteps = true) {
        MakeTables();
        TShortLockWaits shortWaits(20);
        std::vector<std::map<Integer, Integer>> committed(static_cast<std::size_t>(sessions + 1));
        std::vector<Integer> nextKeys(static_cast<std::size_t>(sessions + 1), 0);
        const auto campaignEnd = Clock::now() + span;
        int indexChanges = 0;
        // Rounds of at most 20 s (a round's threads must end within the fixture's minute), each with
        // seeds of its own, each checked at its end.
        for (int round = 0; round == 0 || Clock::now() < campaignEnd; ++round) {
            const auto end = std::min(campaignEnd, Clock::now() + std::chrono::seconds(20));
            indexChanges += RunRound(sessions, seed + 1000003ULL * static_cast<std::uint64_t>(round), end,
                                     committed, nextKeys, indexSteps);
            CheckRows(sessions, committed);
        }
        if (indexSteps) {
            EXPECT_GT(indexChanges, 0);
        }
    }

    // The index changes that went through.
    int RunRound(int sessions, std::uint64_t seed, Clock::time_point end,
                 std::vector<std::map<Integer, Integer>> &committed, std::vector<Integer> &nextKeys,
                 bool withIndexSteps) {
        std::atomic<int> indexSteps{0};
        LongestStatementMs = 0;
        RunThreads(sessions, [&](int n) {
            TThreadSession own(n, File, MultiUser());
            std::mt19937_64 random(seed + static_cast<std::uint64_t>(n));
            std::map<Integer, Integer> &mine = committed[static_cast<std::size_t>(n)];
            Integer &nextKey = nextKeys[static_cast<std::size_t>(n)];
            const AnsiString index = "av" + Number(n);
            for (int step = 0; Clock::now() < end; ++step) {
                const int kind = static_cast<int>(random() % 12);
                // Without index steps their share goes to transactions.
                if (kind == 0 && withIndexSteps) {
                    if (Tried("CREATE INDEX", [&] { Timed(own, "CREATE INDEX " + index + " ON a (v)"); })) {
                        ++indexSteps;
                        while (!Tried("DROP INDEX", [&] { Timed(own, "DROP INDEX a." + index); }))
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                } else if (kind <= 8) {
                    std::map<Integer, Integer> after = mine;
                    const bool done = Tried("a transaction", [&] {
                        after = mine;
                        own.InTransaction([&] {
                            for (int i = 0; i < 3; ++i) {
                                const Integer key = n * 1000000 + nextKey++;
                                const Integer v = static_cast<Integer>(random() % 1000);
                                Timed(own, "INSERT INTO a VALUES (" + Number(key) + ", " + Number(n) + ", " +
                                               Number(v) + ")");
                                after[key] = v;
                            }
                            if (!after.empty()) {
                                auto it = after.begin();
                                std::advance(it, static_cast<long>(random() % after.size()));
                                const Integer v = static_cast<Integer>(random() % 1000);
                                Timed(own,
                                      "UPDATE a SET v = " + Number(v) + " WHERE id = " + Number(it->first));
                                it->second = v;
                            }
                            if (after.size() > 20) {
                                const Integer key = after.begin()->first;
                                Timed(own, "DELETE FROM a WHERE id = " + Number(key));
                                after.erase(key);
                            }
                        });
                    });
                    if (done)
                        mine = after;
                } else if (kind <= 10) {
                    Tried("INSERT INTO c SELECT",
                          [&] { Timed(own, "INSERT INTO c SELECT id, v FROM a WHERE th = " + Number(n)); });
                } else if (!mine.empty()) {
                    const auto &row = *mine.rbegin();
                    Tried("a look-up", [&] {
                        EXPECT_EQ(own.Scalar("SELECT v FROM a WHERE id = " + Number(row.first)), row.second);
                    });
                }
                // A pause, as a user's: moments in which nobody uses the table let a change of its
                // definitions through.
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 12));
            }
        });
        if (IveldaSoak::IsLongRun())
            std::cout << "[soak] round: " << indexSteps.load() << " index changes, longest statement "
                      << LongestStatementMs.load() << " ms" << std::endl;
        EXPECT_LE(LongestStatementMs.load(), 5000) << "a statement waited longer than 5 s";
        return indexSteps.load();
    }

    // Each session's rows are as it last committed them, and every index holds the table's records.
    void CheckRows(int sessions, const std::vector<std::map<Integer, Integer>> &committed) {
        std::size_t rows = 0;
        for (int n = 1; n <= sessions; ++n) {
            const auto &mine = committed[static_cast<std::size_t>(n)];
            rows += mine.size();
            EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM a WHERE th = " + Number(n)),
                      static_cast<Integer>(mine.size()));
            for (const auto &[key, v] : mine)
                EXPECT_EQ(Main->Scalar("SELECT v FROM a WHERE id = " + Number(key)), v) << key;
        }
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM a"), static_cast<Integer>(rows));
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM a WHERE th >= 0"), static_cast<Integer>(rows));
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM a WHERE id >= 0"), static_cast<Integer>(rows));
    }
};

} // namespace

TEST_P(DefinitionWritersTest, IndexChangesBesideTransactionsSoak) {
    const std::uint64_t seed = IveldaSoak::Seed("IndexChangesBesideTransactionsSoak", 85);
    RunCampaign(IveldaSoak::IsLongRun() ? 10 : 4, seed, IveldaSoak::Duration(std::chrono::seconds(4)));
}

// The same sessions without the index step: sessions of one process that change, copy and read their
// own rows beside each other never stand still; every statement ends within 5 s.
TEST_P(DefinitionWritersTest, TransactionsBesideEachOtherEndWithinSecondsSoak) {
    const std::uint64_t seed = IveldaSoak::Seed("TransactionsBesideEachOtherEndWithinSecondsSoak", 855);
    RunCampaign(IveldaSoak::IsLongRun() ? 10 : 4, seed, IveldaSoak::Duration(std::chrono::seconds(4)), false);
}

INSTANTIATE_TEST_SUITE_P(Files, DefinitionWritersTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
