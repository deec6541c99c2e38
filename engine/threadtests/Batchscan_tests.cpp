// Scans that read their records a batch at a time (a table component's ScanRecords, and its Next
// loop, which reads ahead; in the table's order, by an index, through a filter's bitmap) beside sessions on
// other threads that insert, change and delete rows and one that restructures the table, single- and
// multi-user: every scan meets each row that no one touches exactly once with its value, never a row twice,
// and a row of the writers only with a value it had.
#include "Threadtestutil.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Mrvbaseengine.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Togglefield.h"

namespace {

constexpr Integer Keys = 400; // rows 0 .. Keys - 1 (n = 2k) that no writer touches

bool IsBusy(const EMRVException &e) {
    return e.NativeError == MRVErrorOtherSessionInTransaction || e.NativeError == 20209 ||
           e.NativeError == 20223 || e.NativeError == 20224 || e.NativeError == MRVErrorReadTableLocked;
}

// What one scan met: each key with its n.
class TScanCheck {
public:
    void Meet(Integer k, Integer n) {
        if (!FSeen.insert(k).second)
            ADD_FAILURE() << "key " << k << " met twice";
        if (k < Keys)
            EXPECT_EQ(n, 2 * k) << "key " << k;
        else
            EXPECT_TRUE(n == 0 || n == k % 10000) << "key " << k << " n " << n;
    }
    void End() {
        for (Integer k = 0; k < Keys; ++k)
            if (FSeen.count(k) == 0) {
                ADD_FAILURE() << "key " << k << " not met";
                break;
            }
    }

private:
    std::set<Integer> FSeen;
};

// Opens t of the session in one of three views: the table's order, by the index, or under a filter
// whose index range puts the view in a bitmap (the rows of one writer of the scan test inside it,
// the other's outside).
void OpenView(TMRVTable &t, const TThreadSession &own, int view) {
    t.SetSessionName(own.SessionName());
    t.SetDatabaseName(own.DatabaseName());
    t.SetTableName("t");
    t.Open();
    if (view % 3 == 1)
        t.SetIndexName("tk");
    if (view % 3 == 2) {
        t.SetFilter("k < 35000");
        t.SetFiltered(true);
    }
}

// Hands each row ScanRecords reads to meet as its k and n.
void ScanKeys(TMRVTable &t, const std::function<void(Integer, Integer)> &meet) {
    const TMRVFieldDefs &defs = *t.Cursor()->TableData->FieldManager->FieldDefs;
    t.ScanRecords([&](const Byte *record, const TMRVPageItemID &) {
        Integer k = 0, n = 0;
        std::memcpy(&k, record + defs.GetFieldDef(0)->MemoryOffset, sizeof k);
        std::memcpy(&n, record + defs.GetFieldDef(1)->MemoryOffset, sizeof n);
        meet(k, n);
        return true;
    });
}

class BatchScanThreadsTest : public ThreadTest {};

} // namespace

TEST_P(BatchScanThreadsTest, ScansBesideWritersAndARestructureMeetEveryRowOnce) {
    Main->Exec("CREATE TABLE t (k INTEGER, n INTEGER)");
    Main->Exec("CREATE INDEX tk ON t (k)");
    Main->InTransaction([&] {
        for (Integer k = 0; k < Keys; ++k)
            Main->Exec("INSERT INTO t VALUES (" + Number(k) + ", " + Number(2 * k) + ")");
    });
    TShortLockWaits shortWaits(20);
    constexpr int Writers = 2;
    std::atomic<int> scans{0}, restructures{0};
    // The others go on until the restructure has gone through (or given up), so that it runs beside
    // them however the threads are scheduled.
    std::atomic<bool> restructuring{true};
    // After its span the restructure may still have lost every switch to the reader's open table:
    // the reader then keeps out of its way until it has gone through once.
    std::atomic<bool> readerGivesWay{false};
    TWatchdog watchdog(std::chrono::seconds(120));
    const auto forSpanAndTheRestructure = [&](const std::function<void(int)> &step) {
        int round = 0;
        ForSpan([&](int) { step(round++); });
        while (restructuring)
            step(round++);
    };
    RunThreads(Writers + 2, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        auto untilDone = [](const std::function<void()> &work) { RetryWhileBusy(IsBusy, work); };
        if (n == 1) { // the reader
            forSpanAndTheRestructure([&](int round) {
                if (readerGivesWay) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    return;
                }
                untilDone([&] {
                    TMRVTable t;
                    OpenView(t, own, round);
                    TScanCheck scanned;
                    ScanKeys(t, [&](Integer k, Integer n) { scanned.Meet(k, n); });
                    scanned.End();
                    TScanCheck stepped;
                    for (t.First(); !t.Eof(); t.Next())
                        stepped.Meet(t.FieldByName("k")->AsInteger(), t.FieldByName("n")->AsInteger());
                    stepped.End();
                    t.Close();
                });
                ++scans;
                // A moment without the table open, in which the restructure may switch.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            return;
        }
        if (n == 2) { // the restructure
            const auto restructure = [&] {
                untilDone([&] {
                    TMRVTable t;
                    t.SetSessionName(own.SessionName());
                    t.SetDatabaseName(own.DatabaseName());
                    t.SetTableName("t");
                    ToggleIntegerField(t, "c");
                    AnsiString log;
                    if (t.RestructureTable(log))
                        ++restructures;
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            };
            ForSpan([&](int) { restructure(); });
            readerGivesWay = restructures == 0;
            for (int extra = 0; restructures < 1 && extra < 300; ++extra)
                restructure();
            restructuring = false;
            return;
        }
        forSpanAndTheRestructure([&](int round) { // a writer: rows of its own come, change and go
            const Integer key = 10000 * n + round;
            untilDone([&] { own.Exec("INSERT INTO t VALUES (" + Number(key) + ", 0)"); });
            untilDone([&] { own.Exec("UPDATE t SET n = " + Number(round) + " WHERE k = " + Number(key)); });
            if (round % 2 == 1)
                untilDone([&] { own.Exec("DELETE FROM t WHERE k = " + Number(key - 1)); });
        });
    });
    EXPECT_GT(scans.load(), 0);
    EXPECT_GT(restructures.load(), 0);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE k < " + Number(Keys)), Keys);
}

// A session on another thread that changes the table while a scan's visitor waits for it, between two
// records of one batch, is seen at the next record: a row ahead changed, one deleted and one added,
// in the table's order, by an index and through a filter's bitmap, by ScanRecords and by the Next
// loop (which reads ahead). On a multi-user file ScanRecords sees it as another process's change,
// from the next batch on: row 20 lies in the batch of row 10 (the second, rows 8 to 23), row 30 in
// the next.
TEST_P(BatchScanThreadsTest, AnotherThreadsChangeBetweenTwoRecordsShowsAtTheNextRecord) {
    Main->Exec("CREATE TABLE t (k INTEGER, n INTEGER)");
    Main->Exec("CREATE INDEX tk ON t (k)");
    TWatchdog watchdog(std::chrono::seconds(120));
    for (int way = 0; way < 6; ++way) {
        SCOPED_TRACE("way " + std::to_string(way));
        Main->Exec("DELETE FROM t");
        Main->InTransaction([&] {
            for (Integer k = 0; k < Keys; ++k)
                Main->Exec("INSERT INTO t VALUES (" + Number(k) + ", " + Number(2 * k) + ")");
        });
        std::atomic<int> stage{0}; // 1: the reader waits for the change; 2: it is made
        std::vector<std::pair<Integer, Integer>> seen;
        RunThreads(2, [&](int n) {
            TThreadSession own(n, File, MultiUser());
            if (n == 2) {
                while (stage < 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const auto untilDone = [](const std::function<void()> &work) {
                    RetryWhileBusy(IsBusy, work);
                };
                untilDone([&] { own.Exec("UPDATE t SET n = -1 WHERE k = 20"); });
                untilDone([&] { own.Exec("DELETE FROM t WHERE k = 30"); });
                untilDone([&] { own.Exec("INSERT INTO t VALUES (5000, 7)"); });
                stage = 2;
                return;
            }
            TMRVTable t;
            OpenView(t, own, way);
            const auto meet = [&](Integer k, Integer value) {
                seen.emplace_back(k, value);
                if (seen.size() == 10) {
                    stage = 1;
                    while (stage < 2)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            };
            if (way < 3) {
                ScanKeys(t, meet);
            } else {
                for (t.First(); !t.Eof(); t.Next())
                    meet(t.FieldByName("k")->AsInteger(), t.FieldByName("n")->AsInteger());
            }
            t.Close();
        });
        ASSERT_GT(seen.size(), 10u);
        const bool fromTheNextBatch = MultiUser() && way < 3;
        std::set<Integer> keys;
        for (const auto &[k, value] : seen) {
            EXPECT_TRUE(keys.insert(k).second) << "key " << k << " met twice";
            EXPECT_EQ(value, k == 20 && !fromTheNextBatch ? -1 : k == 5000 ? 7 : 2 * k) << "key " << k;
        }
        EXPECT_EQ(keys.count(30), 0u);
        EXPECT_EQ(keys.count(5000), 1u);
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(Keys));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BatchScanThreadsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
