// DELETEs of many rows, which take their index entries from the leaves their run keeps in hand on a
// single-user file, beside sessions on other threads that add, change and delete rows of their own
// in the same table and its indexes between and during the deleter's statements, and one that adds
// and drops an index of the table, single- and multi-user: every DELETE that goes through takes
// exactly the deleter's rows, and every index lists every row of the table at the end.
#include "Threadtestutil.h"

#include <atomic>
#include <string>

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"

namespace {

constexpr Integer Keys = 300; // rows 0 .. Keys - 1, which only the deleter deletes and puts back

bool IsBusy(const EMRVException &e) {
    return e.NativeError == MRVErrorOtherSessionInTransaction || e.NativeError == 20209 ||
           e.NativeError == 20223 || e.NativeError == 20224 || e.NativeError == MRVErrorReadTableLocked ||
           e.NativeError == 20208 || e.NativeError == 20228;
}

// The deleter's rows: their keys, a group many rows share, a number.
AnsiString InsertDeletersRows() {
    std::string text = "INSERT INTO t VALUES ";
    for (Integer k = 0; k < Keys; ++k)
        text += (k ? ", (" : "(") + std::to_string(k) + ", " + std::to_string(k % 13) + ", " +
                std::to_string(k * 7 % 100) + ")";
    return AnsiString(text.c_str());
}

class DeleteRowsThreadsTest : public ThreadTest {};

} // namespace

TEST_P(DeleteRowsThreadsTest, DeletesBesideWritersOfTheSameIndexesTakeExactlyTheirRows) {
    Main->Exec("CREATE TABLE t (k INTEGER, g INTEGER, n INTEGER, PRIMARY KEY (k))");
    Main->Exec("CREATE INDEX t_g ON t (g)");
    Main->Exec(InsertDeletersRows());
    TShortLockWaits shortWaits(20);
    constexpr int Writers = 2;
    std::atomic<int> deletes{0};
    TWatchdog watchdog(std::chrono::seconds(120));
    RunThreads(Writers + 2, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        auto untilDone = [](const std::function<void()> &work) { RetryWhileBusy(IsBusy, work); };
        if (n == 1) { // the deleter: its rows go and come back; a refused statement takes none
            ForSpan([&](int round) {
                const AnsiString condition =
                    round % 2 == 0 ? "k < " + Number(Keys) : "g >= 0 AND k < " + Number(Keys);
                untilDone([&] { EXPECT_EQ(own.Exec("DELETE FROM t WHERE " + condition), Keys); });
                untilDone([&] { EXPECT_EQ(own.Exec(InsertDeletersRows()), Keys); });
                ++deletes;
            });
            return;
        }
        if (n == 2) { // the definition changer: an index of the table comes and goes when it may
            ForSpan([&](int) {
                if (DoneUnlessBusy(IsBusy, [&] { own.Exec("CREATE INDEX t_n ON t (n)"); }))
                    untilDone([&] { own.Exec("DROP INDEX t.t_n"); });
            });
            return;
        }
        int round = 0;
        ForSpan([&](int) { // a writer: rows of its own, in the deleter's groups, come, change and go
            const Integer key = 10000 * n + round++;
            untilDone(
                [&] { own.Exec("INSERT INTO t VALUES (" + Number(key) + ", " + Number(key % 13) + ", 1)"); });
            untilDone(
                [&] { own.Exec("UPDATE t SET g = " + Number(key % 11) + " WHERE k = " + Number(key)); });
            if (round % 2 == 0)
                untilDone([&] { own.Exec("DELETE FROM t WHERE k = " + Number(key - 1)); });
        });
    });
    EXPECT_GT(deletes.load(), 0);
    const Integer rows = Main->Scalar("SELECT COUNT(*) FROM t");
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE k < " + Number(Keys)), Keys);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE k >= 0"), rows) << "the primary key lists every row";
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE g >= 0"), rows) << "the group index lists every row";
}

INSTANTIATE_TEST_SUITE_P(Files, DeleteRowsThreadsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
