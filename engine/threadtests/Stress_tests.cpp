// Eight sessions at once on one single-user file, each on its own thread, for a short span: kept and
// fresh reads, single-row writes inside and outside transactions, posts through a table component,
// subqueries, indexes made and dropped, and database components opened and closed. Afterwards every
// index holds exactly its table's records, the counts are those the committed writes leave, and a
// repair finds nothing to mend.
#include "Threadtestutil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvsqlcursorcommand.h"
#include "Mrvsqlprocessor.h"

namespace {

using Clock = std::chrono::steady_clock;

AnsiString Number(Int64 value) {
    return AnsiString(std::to_string(value).c_str());
}

constexpr Integer Base = 20; // rows of s that stay: k = 0 .. Base-1, n = 2k or 2k+1

// Another session holds the table alone, has a transaction open, or the index is being changed.
const std::set<Integer> Busy = {20017, 20208, 20209, 20242, 20311, 10303, 30250, 30265, 30491};

void Retrying(const std::function<void()> &work) {
    for (int attempt = 1;; ++attempt) {
        try {
            TThreadSession::UntilNotLocked(work);
            return;
        } catch (const EMRVException &e) {
            if (!Busy.count(e.NativeError) || attempt == 2000)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

using TRow = std::tuple<Integer, Integer, AnsiString>;

// Every record of the table, read in the order of the index (or the table's order when none).
std::vector<TRow> Walk(TThreadSession &session, const AnsiString &table, const AnsiString &index) {
    TMRVTable reader;
    reader.SetSessionName(session.SessionName());
    reader.SetDatabaseName(session.DatabaseName());
    reader.SetTableName(table);
    if (!index.empty())
        reader.SetIndexName(index);
    reader.Open();
    std::vector<TRow> rows;
    for (reader.First(); !reader.Eof(); reader.Next())
        rows.emplace_back(reader.FieldByName("k")->AsInteger(), reader.FieldByName("n")->AsInteger(),
                          reader.FieldByName("g")->AsString());
    EXPECT_EQ(reader.RecordCount(), static_cast<Integer>(rows.size())) << table << " " << index;
    reader.Close();
    std::sort(rows.begin(), rows.end());
    return rows;
}

class StressTest : public ThreadTest {};

} // namespace

TEST_P(StressTest, EightSessionsOfMixedWorkLeaveEveryIndexEqualToItsRecords) {
    Main->Exec("CREATE TABLE s (k INTEGER, n INTEGER, g CHAR(8))");
    Main->Exec("CREATE UNIQUE INDEX sk ON s (k)");
    Main->Exec("CREATE INDEX sn ON s (n)");
    Main->Exec("CREATE TABLE u (k INTEGER, n INTEGER, g CHAR(8))");
    Main->Exec("CREATE INDEX uk ON u (k)");
    Main->InTransaction([&] {
        for (Integer k = 0; k < Base; ++k)
            Main->Exec("INSERT INTO s VALUES (" + Number(k) + ", " + Number(2 * k) + ", 'b')");
    });
    std::atomic<Integer> sRows{Base}, uRows{0};
    const auto end = Clock::now() + std::chrono::milliseconds(1500);
    RunThreads(8, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        TMRVTable owner;
        owner.SetSessionName(own.SessionName());
        owner.SetDatabaseName(own.DatabaseName());
        TMRVLocalSQLProcessor lookUp{&owner};
        lookUp.Params.AddCreated().Name = "k";
        lookUp.PrepareStatement("SELECT k, n FROM s WHERE k = :k");
        for (Int64 round = 0; round < 3 || Clock::now() < end; ++round) {
            const Integer k = static_cast<Integer>((round * 7 + n) % Base);
            const Int64 unique = n * 1000000 + round;
            switch (n) {
            case 1: { // a kept look-up of a row that always stays
                lookUp.Params.GetValue(0).SetDataAsSignedInt32(k);
                Retrying([&] { lookUp.OpenQuery(); });
                TMRVTable &result =
                    *dynamic_cast<TMRVSQLCursorCommand &>(*lookUp.LastCommand()).GetResultTable();
                int found = 0;
                for (result.First(); !result.Eof(); result.Next()) {
                    ++found;
                    const Integer value = result.FieldByName("n")->AsInteger();
                    EXPECT_TRUE(value == 2 * k || value == 2 * k + 1) << k << ": " << value;
                }
                EXPECT_EQ(found, 1) << k;
                break;
            }
            case 2: // fresh counts, one through a subquery
                Retrying(
                    [&] { EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM s WHERE k < " + Number(Base)), Base); });
                Retrying([&] {
                    EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM s WHERE k IN (SELECT k FROM s WHERE k < 5)"),
                              5);
                });
                break;
            case 3: // a row of s added outside a transaction, every other one deleted again
                Retrying([&] { own.Exec("INSERT INTO s VALUES (" + Number(unique) + ", -1, 'i')"); });
                ++sRows;
                if (round % 2 == 1) {
                    Retrying([&] { EXPECT_EQ(own.Exec("DELETE FROM s WHERE k = " + Number(unique)), 1); });
                    --sRows;
                }
                break;
            case 4: // single-row transactions on u, every other one rolled back
                Retrying([&] {
                    own.InTransaction(
                        [&] { own.Exec("INSERT INTO u VALUES (" + Number(unique) + ", 1, 't')"); },
                        round % 2 == 0);
                });
                uRows += round % 2 == 0 ? 1 : 0;
                break;
            case 5: // a staying row's value moved and back
                Retrying([&] { own.Exec("UPDATE s SET n = n + 1 WHERE k = " + Number(k)); });
                Retrying([&] { own.Exec("UPDATE s SET n = n - 1 WHERE k = " + Number(k)); });
                break;
            case 6: // indexes made and dropped on both tables
                for (const char *change : {"CREATE INDEX sg ON s (g)", "CREATE INDEX un ON u (n)",
                                           "DROP INDEX s.sg", "DROP INDEX u.un"})
                    Retrying([&] { own.Exec(change); });
                break;
            case 7: { // database components opened and closed
                TMRVDatabase database;
                database.SetSessionName(own.SessionName());
                database.SetDatabaseName("opened");
                database.SetDatabaseFileName(File);
                database.MultiUser = MultiUser();
                database.Open();
                database.Close();
                break;
            }
            case 8: { // a post to u through a table component
                TMRVTable table;
                table.SetSessionName(own.SessionName());
                table.SetDatabaseName(own.DatabaseName());
                table.SetTableName("u");
                Retrying([&] {
                    table.Open();
                    table.Append();
                    table.FieldByName("k")->SetAsInteger(static_cast<Integer>(unique));
                    table.FieldByName("n")->SetAsInteger(2);
                    table.FieldByName("g")->SetAsString("p");
                    try {
                        table.Post();
                    } catch (...) {
                        table.Cancel();
                        table.Close();
                        throw;
                    }
                    table.Close();
                });
                ++uRows;
                break;
            }
            }
        }
    });
    const std::pair<const char *, std::vector<const char *>> tables[] = {{"s", {"sk", "sn"}}, {"u", {"uk"}}};
    for (const auto &[table, indexes] : tables) {
        const std::vector<TRow> records = Walk(*Main, table, "");
        EXPECT_EQ(static_cast<Integer>(records.size()), *table == 's' ? sRows.load() : uRows.load()) << table;
        EXPECT_EQ(Main->Scalar(AnsiString("SELECT COUNT(*) FROM ") + table),
                  static_cast<Integer>(records.size()));
        for (const char *index : indexes)
            EXPECT_EQ(Walk(*Main, table, index), records) << index;
        // A look-up through the key's index finds each record as often as the walk does.
        for (const TRow &row : records) {
            const Integer key = std::get<0>(row);
            const auto times = std::count_if(records.begin(), records.end(),
                                             [key](const TRow &other) { return std::get<0>(other) == key; });
            EXPECT_EQ(Main->Scalar(AnsiString("SELECT COUNT(*) FROM ") + table + " WHERE k = " + Number(key)),
                      times)
                << table << " " << key;
        }
    }
    for (Integer k = 0; k < Base; ++k)
        EXPECT_EQ(Main->Scalar("SELECT n FROM s WHERE k = " + Number(k)), 2 * k);
    // The repair copies every table again and reports what it had to mend: nothing.
    Main.reset();
    TMRVDatabase database;
    database.SetDatabaseName("repaired");
    database.SetDatabaseFileName(File);
    const AnsiString log = database.RepairDatabase();
    EXPECT_TRUE(log.empty()) << log;
    Main = std::make_unique<TThreadSession>(0, File, MultiUser());
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM s"), sRows.load());
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM u"), uRows.load());
}

INSTANTIATE_TEST_SUITE_P(Files, StressTest, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool> &) { return "SingleUser"; });
