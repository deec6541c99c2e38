// UPDATEs of many rows, which read each row again by its record ID under their statement's lock,
// beside sessions on other threads that add, change and delete rows of their own in the same table,
// single- and multi-user: every UPDATE that goes through changes each staying row once, and one that
// is refused changes none.
#include "Threadtestutil.h"

#include <atomic>
#include <string>

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"

namespace {

constexpr Integer Keys = 200; // rows 0 .. Keys - 1, which only the updater changes

AnsiString Number(Integer value) {
    return AnsiString(std::to_string(value).c_str());
}

bool IsBusy(const EMRVException &e) {
    return e.NativeError == MRVErrorOtherSessionInTransaction || e.NativeError == 20209 ||
           e.NativeError == 20223 || e.NativeError == 20224 || e.NativeError == MRVErrorReadTableLocked;
}

class UpdateRowsThreadsTest : public ThreadTest {};

} // namespace

TEST_P(UpdateRowsThreadsTest, UpdatesBesideWritersOfTheSameTableChangeEachStayingRowOnce) {
    Main->Exec("CREATE TABLE t (k INTEGER, n INTEGER)");
    Main->InTransaction([&] {
        for (Integer k = 0; k < Keys; ++k)
            Main->Exec("INSERT INTO t VALUES (" + Number(k) + ", 0)");
    });
    TShortLockWaits shortWaits(20);
    constexpr int Writers = 2;
    std::atomic<int> updates{0};
    TWatchdog watchdog(std::chrono::seconds(120));
    RunThreads(Writers + 1, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        auto untilDone = [](const std::function<void()> &work) { RetryWhileBusy(IsBusy, work); };
        if (n == 1) { // the updater: a refused statement leaves every row as it was
            ForSpan([&](int) {
                untilDone(
                    [&] { EXPECT_EQ(own.Exec("UPDATE t SET n = n + 1 WHERE k < " + Number(Keys)), Keys); });
                ++updates;
            });
            return;
        }
        int round = 0;
        ForSpan([&](int) { // a writer: rows of its own come, change and go between the updater's rows
            const Integer key = 10000 * n + round++;
            untilDone([&] { own.Exec("INSERT INTO t VALUES (" + Number(key) + ", 0)"); });
            untilDone([&] { own.Exec("UPDATE t SET n = 1 WHERE k = " + Number(key)); });
            if (round % 2 == 0)
                untilDone([&] { own.Exec("DELETE FROM t WHERE k = " + Number(key - 1)); });
        });
    });
    EXPECT_GT(updates.load(), 0);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE k < " + Number(Keys) +
                           " AND n = " + Number(updates.load())),
              Keys);
}

INSTANTIATE_TEST_SUITE_P(Files, UpdateRowsThreadsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
