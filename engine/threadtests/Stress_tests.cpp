// Eight sessions at once on one single-user file, each on its own thread, for a short span: kept and
// fresh reads, single-row writes inside and outside transactions, posts through a table component,
// subqueries, indexes made and dropped, and database components opened and closed. Afterwards every
// index holds exactly its table's records, the counts are those the committed writes leave, and a
// repair finds nothing to mend.
#include "Threadtestutil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Childprocess.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvmain_errors.h"
#include "Mrvsqlcursorcommand.h"
#include "Mrvsqlprocessor.h"
#include "Soak.h"

namespace {

using Clock = std::chrono::steady_clock;

AnsiString Number(Int64 value) {
    return AnsiString(std::to_string(value).c_str());
}

constexpr Integer Base = 20; // rows of s that stay: k = 0 .. Base-1, n = 2k or 2k+1

// Another session holds the table alone, has a transaction open, or the index is being changed.
const std::set<Integer> Busy = {20017, 20208, 20209, 20228, 20242, 20311, 10303, 30250, 30265, 30491};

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

// A table, its indexes and the number of records it must hold.
struct TTableCheck {
    const char *Name;
    std::vector<const char *> Indexes;
    Integer Count;
};

// Every index of each table holds exactly its records, Count of them; a look-up through the key's
// index finds each record as often as the walk does; the rows k < Base of s hold n = 2k; and a repair
// of the file finds nothing to mend. Main is closed for the repair and opened again.
void ExpectWholeTables(std::unique_ptr<TThreadSession> &main, const AnsiString &file, bool multiUser,
                       const std::vector<TTableCheck> &tables) {
    for (const TTableCheck &table : tables) {
        const std::vector<TRow> records = Walk(*main, table.Name, "");
        EXPECT_EQ(static_cast<Integer>(records.size()), table.Count) << table.Name;
        EXPECT_EQ(main->Scalar(AnsiString("SELECT COUNT(*) FROM ") + table.Name),
                  static_cast<Integer>(records.size()));
        for (const char *index : table.Indexes)
            EXPECT_EQ(Walk(*main, table.Name, index), records) << index;
        for (const TRow &row : records) {
            const Integer key = std::get<0>(row);
            const auto times = std::count_if(records.begin(), records.end(),
                                             [key](const TRow &other) { return std::get<0>(other) == key; });
            EXPECT_EQ(
                main->Scalar(AnsiString("SELECT COUNT(*) FROM ") + table.Name + " WHERE k = " + Number(key)),
                times)
                << table.Name << " " << key;
        }
    }
    for (Integer k = 0; k < Base; ++k)
        EXPECT_EQ(main->Scalar("SELECT n FROM s WHERE k = " + Number(k)), 2 * k);
    // The repair copies every table again and reports what it had to mend: nothing.
    main.reset();
    {
        TMRVDatabase database;
        database.SetDatabaseName("repaired");
        database.SetDatabaseFileName(file);
        const AnsiString log = database.RepairDatabase();
        EXPECT_TRUE(log.empty()) << log;
    }
    main = std::make_unique<TThreadSession>(0, file, multiUser);
    for (const TTableCheck &table : tables)
        EXPECT_EQ(main->Scalar(AnsiString("SELECT COUNT(*) FROM ") + table.Name), table.Count);
}

// The stresses run for a second and a half in the test command, for the asked minutes in scripts/soak.
class StressSoak : public ThreadTest {};

} // namespace

TEST_P(StressSoak, EightSessionsOfMixedWorkLeaveEveryIndexEqualToItsRecords) {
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
    const auto end = Clock::now() + IveldaSoak::Duration(std::chrono::milliseconds(1500));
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
    ExpectWholeTables(Main, File, MultiUser(),
                      {{"s", {"sk", "sn"}, sRows.load()}, {"u", {"uk"}, uRows.load()}});
}

namespace {

// The second database file beside File: its table o holds k and 2k for the staying keys.
AnsiString OtherFileBeside(const AnsiString &file) {
    return (std::filesystem::path(file.c_str()).parent_path() / "other.mrv").string();
}

// The mixed work of one session in the stress below: tables tested by filters whose subqueries depend
// on the outer row and by filter events that run queries, read through walks, bookmarks and BLOB
// streams; rows added by statements, in transactions and through a table component, every
// acknowledged one noted; copies; definition and index changes; opens and closes; statements with
// such subqueries; updates that leave the staying rows as they were; exports and imports between the
// two files, crosswise, whose other side runs such filters and events; transactions that change two
// tables in opposite orders.
class TMixedWork {
public:
    static constexpr int Roles = 14;

    TMixedWork(TThreadSession &own, const AnsiString &file, bool multiUser, int role, int thread)
        : Own(own), File(file), MultiUser(multiUser), Role(role), Thread(thread) {}

    void Step(Int64 round) {
        const Integer k = static_cast<Integer>((round * 7 + Thread) % Base);
        const Integer unique = static_cast<Integer>(Thread * 1000000 + round * 4);
        switch (Role) {
        case 0: // a filter whose subquery depends on the outer row: walk, count, bookmarks
            ReadFiltered([](TMRVTable &table) {
                table.SetFilterText("EXISTS (SELECT k FROM v WHERE v.k = s.k)");
                table.SetFiltered(true);
            });
            break;
        case 1: // a filter event that runs a query: walk, count, bookmarks, every row's BLOB
            ReadFiltered([this](TMRVTable &table) {
                table.SetOnFilterRecord([this](TDataSet *dataSet, bool &accept) {
                    const Integer key = dataSet->FieldByName("k")->AsInteger();
                    accept = Own.Scalar("SELECT COUNT(*) FROM v WHERE k = " + Number(key)) > 0;
                });
                table.SetFiltered(true);
            });
            break;
        case 2: // a row added by a statement, every other one deleted again
            Retrying([&] { Own.Exec("INSERT INTO s VALUES (" + Number(unique) + ", -1, 'i', 'x')"); });
            if (round % 2 == 1)
                Retrying([&] { EXPECT_EQ(Own.Exec("DELETE FROM s WHERE k = " + Number(unique)), 1); });
            else
                Acknowledged.push_back(unique);
            break;
        case 3: // a row added in a transaction, every other one rolled back
            Retrying([&] {
                Own.InTransaction(
                    [&] { Own.Exec("INSERT INTO s VALUES (" + Number(unique) + ", -1, 't', 'x')"); },
                    round % 2 == 0);
            });
            if (round % 2 == 0)
                Acknowledged.push_back(unique);
            break;
        case 4: { // a row posted through a table component
            TMRVTable table;
            Name(table, "s");
            Retrying([&] {
                TOpenTable open(table);
                table.Append();
                table.FieldByName("k")->SetAsInteger(unique);
                table.FieldByName("n")->SetAsInteger(-1);
                table.FieldByName("g")->SetAsString("p");
                try {
                    table.Post();
                } catch (...) {
                    table.Cancel();
                    throw;
                }
            });
            Acknowledged.push_back(unique);
            break;
        }
        case 5: { // a definition change of a table the readers read, and an index change, each in turn
                  // on its own; one refused while the table is busy is tried again at the next step, so
                  // that a busy s holds back no restructure of u
            static const char *const Definitions[] = {"ALTER TABLE u ADD (e INTEGER)",
                                                      "ALTER TABLE u DROP (e)"};
            static const char *const Indexes[] = {"CREATE INDEX sg ON s (g)", "DROP INDEX s.sg"};
            if (!Refused([&] { Own.Exec(Definitions[DefinitionsChanged % std::size(Definitions)]); }))
                ++DefinitionsChanged;
            if (!Refused([&] { Own.Exec(Indexes[IndexesChanged % std::size(Indexes)]); }))
                ++IndexesChanged;
            break;
        }
        case 6: // database components opened and closed
            OpenAndClose(Own, File, MultiUser);
            break;
        case 7: { // a table copied and dropped, and rows of v copied into s by one statement
            const AnsiString copy = "c" + Number(Thread);
            TMRVTable table;
            Name(table, "w");
            Retrying([&] {
                // A copy refused half-way leaves its table behind.
                if (Own.Database().TableExists(copy))
                    Own.Exec("DROP TABLE " + copy);
                table.CopyTable(copy);
            });
            Retrying([&] { Own.Exec("DROP TABLE " + copy); });
            Retrying([&] {
                EXPECT_EQ(Own.Exec("INSERT INTO s SELECT k + " + Number(unique) +
                                   ", -1, 'c', 'y' FROM v WHERE k < 3"),
                          3);
            });
            for (Integer added = 0; added < 3; ++added)
                Acknowledged.push_back(unique + added);
            break;
        }
        case 8: // statements whose subqueries depend on the outer row
            Retrying([&] {
                EXPECT_EQ(Own.Scalar("SELECT COUNT(*) FROM s WHERE EXISTS (SELECT k FROM u WHERE u.k = s.k)"),
                          Base);
            });
            Retrying([&] {
                EXPECT_EQ(
                    Own.Exec("UPDATE s SET g = g WHERE k = (SELECT MAX(u.k) FROM u WHERE u.n = 2 * s.k)"),
                    Base);
            });
            break;
        case 10: { // s exported into the other file through its filter on the outer row, its progress
                   // events running queries
            const AnsiString name = "e" + Number(Thread);
            TMRVTable source, copy;
            Name(source, "s");
            source.SetFilterText("EXISTS (SELECT k FROM v WHERE v.k = s.k)");
            source.SetFiltered(true);
            source.OnExportProgress = [this](TObject *, Integer, bool &) {
                EXPECT_EQ(Own.Scalar("SELECT COUNT(*) FROM v WHERE k < " + Number(Base)), Base);
            };
            NameOnOther(copy, name);
            Retrying([&] {
                DropIfThere(Other(), name);
                AnsiString log;
                EXPECT_TRUE(source.ExportTable(
                    &copy, [&] { copy.CreateTable(); }, log))
                    << log;
                copy.Close();
            });
            EXPECT_EQ(Other().Scalar("SELECT COUNT(*) FROM " + name), Base);
            Retrying([&] { Other().Exec("DROP TABLE " + name); });
            break;
        }
        case 11: { // o of the other file imported into this one through a filter event and a scroll event
                   // that run queries here
            const AnsiString name = "i" + Number(Thread);
            TMRVTable source, copy;
            NameOnOther(source, "o");
            source.SetOnFilterRecord([this](TDataSet *dataSet, bool &accept) {
                const Integer key = dataSet->FieldByName("k")->AsInteger();
                accept = Own.Scalar("SELECT COUNT(*) FROM v WHERE k = " + Number(key)) > 0;
            });
            source.SetFiltered(true);
            source.AfterScroll = [this](TDataSet *) {
                EXPECT_GE(Own.Scalar("SELECT COUNT(*) FROM w"), Base);
            };
            Name(copy, name.c_str());
            Retrying([&] {
                DropIfThere(Own, name);
                TOpenTable open(source);
                AnsiString log;
                EXPECT_TRUE(copy.ImportTable(&source, log, nullptr)) << log;
            });
            Retrying([&] { EXPECT_EQ(Own.Scalar("SELECT COUNT(*) FROM " + name), Base); });
            Retrying([&] { Own.Exec("DROP TABLE " + name); });
            break;
        }
        case 12:
        case 13: { // a transaction that changes u and w, in opposite orders in the two roles
            const char *first = Role == 12 ? "u" : "w";
            const char *second = Role == 12 ? "w" : "u";
            Retrying([&] {
                Own.InTransaction([&] {
                    Own.Exec(AnsiString("UPDATE ") + first + " SET n = n WHERE k = " + Number(k));
                    Own.Exec(AnsiString("UPDATE ") + second + " SET n = n WHERE k = " + Number(k));
                });
            });
            break;
        }
        case 9: { // a staying row's value moved and back, every other time in one transaction
            const AnsiString move = "UPDATE s SET n = n + 1 WHERE k = " + Number(k);
            const AnsiString back = "UPDATE s SET n = n - 1 WHERE k = " + Number(k);
            if (round % 2 == 0) {
                // Each statement is tried again on its own: the move is done once it is acknowledged.
                Retrying([&] { Own.Exec(move); });
                Retrying([&] { Own.Exec(back); });
            } else {
                Retrying([&] {
                    Own.InTransaction([&] {
                        Own.Exec(move);
                        Own.Exec(back);
                    });
                });
            }
            break;
        }
        }
    }

    std::vector<Integer> Acknowledged;

private:
    // Runs Work once: true when it was refused because another session holds what it needs.
    static bool Refused(const std::function<void()> &work) {
        try {
            work();
            return false;
        } catch (const EMRVEngineError &e) {
            if (e.ErrorCode != -12 && e.ErrorCode != -13)
                throw;
        } catch (const EMRVException &e) {
            // 20228: on a multi-user file, the table is open elsewhere.
            if (!Busy.count(e.NativeError) && e.NativeError != 20228)
                throw;
        }
        return true;
    }
    std::size_t DefinitionsChanged = 0;
    std::size_t IndexesChanged = 0;

    // Opens a table for one scope and closes it on every exit.
    class TOpenTable {
    public:
        explicit TOpenTable(TMRVTable &table) : FTable(table) { FTable.Open(); }
        ~TOpenTable() { FTable.Close(); }

    private:
        TMRVTable &FTable;
    };

    void Name(TMRVTable &table, const char *name) {
        table.SetSessionName(Own.SessionName());
        table.SetDatabaseName(Own.DatabaseName());
        table.SetTableName(name);
    }

    // The thread's session on the other file, opened at its first use.
    TThreadSession &Other() {
        if (!FOther)
            FOther = std::make_unique<TThreadSession>(Thread + 100, OtherFileBeside(File), MultiUser);
        return *FOther;
    }
    void NameOnOther(TMRVTable &table, const AnsiString &name) {
        table.SetSessionName(Other().SessionName());
        table.SetDatabaseName(Other().DatabaseName());
        table.SetTableName(name);
    }
    static void DropIfThere(TThreadSession &session, const AnsiString &name) {
        // A copy refused half-way leaves its table behind.
        if (session.Database().TableExists(name))
            session.Exec("DROP TABLE " + name);
    }

    // The staying rows of s, shown by the filter that Filter sets: each is read, the first's
    // bookmark goes before the last's, and each row's BLOB holds what it was given.
    void ReadFiltered(const std::function<void(TMRVTable &)> &filter) {
        TMRVTable table;
        Name(table, "s");
        filter(table);
        Retrying([&] {
            TOpenTable open(table);
            Integer count = 0;
            for (table.First(); !table.Eof(); table.Next()) {
                const Integer key = table.FieldByName("k")->AsInteger();
                std::unique_ptr<TStream> blob = table.CreateBlobStream(table.FieldByName("b"), bmRead);
                ASSERT_TRUE(blob);
                AnsiString text(static_cast<std::size_t>(blob->Size()), ' ');
                blob->ReadBuffer(text.data(), static_cast<Integer>(text.size()));
                EXPECT_EQ(AnsiString(text.c_str()), "b" + Number(key));
                ++count;
            }
            EXPECT_EQ(count, Base);
            EXPECT_EQ(table.RecordCount(), Base);
            table.First();
            const TBookmark first = table.GetBookmark();
            table.Last();
            EXPECT_LT(table.CompareBookmarks(first, table.GetBookmark()), 0);
        });
    }

    TThreadSession &Own;
    AnsiString File;
    bool MultiUser;
    int Role;
    int Thread;
    std::unique_ptr<TThreadSession> FOther;
};

// s holds the staying rows k < Base (n = 2k, b = 'b' k); u, v and w hold k and 2k for them: u and v
// are read by subqueries, u is changed in its definition beside those readers and w is copied. The
// other file beside it holds o, alike, for the copies between the files.
void MakeMixedTables(TThreadSession &main, const AnsiString &file, bool multiUser) {
    const AnsiString otherFile = OtherFileBeside(file);
    {
        TMRVDatabase maker;
        maker.SetDatabaseName("otherMaker");
        maker.SetDatabaseFileName(otherFile);
        maker.CreateDatabase();
    }
    {
        TThreadSession other(99, otherFile, multiUser);
        other.Exec("CREATE TABLE o (k INTEGER, n INTEGER, g CHAR(8))");
        other.InTransaction([&] {
            for (Integer k = 0; k < Base; ++k)
                other.Exec("INSERT INTO o VALUES (" + Number(k) + ", " + Number(2 * k) + ", 'r')");
        });
    }
    main.Exec("CREATE TABLE s (k INTEGER, n INTEGER, g CHAR(8), b BLOB)");
    main.Exec("CREATE UNIQUE INDEX sk ON s (k)");
    main.Exec("CREATE INDEX sn ON s (n)");
    for (const char *table : {"u", "v", "w"}) {
        main.Exec(AnsiString("CREATE TABLE ") + table + " (k INTEGER, n INTEGER, g CHAR(8))");
        main.Exec(AnsiString("CREATE UNIQUE INDEX ") + table + "k ON " + table + " (k)");
    }
    main.InTransaction([&] {
        for (Integer k = 0; k < Base; ++k) {
            main.Exec("INSERT INTO s VALUES (" + Number(k) + ", " + Number(2 * k) + ", 'b', 'b" + Number(k) +
                      "')");
            for (const char *table : {"u", "v", "w"})
                main.Exec(AnsiString("INSERT INTO ") + table + " VALUES (" + Number(k) + ", " +
                          Number(2 * k) + ", 'r')");
        }
    });
}

// The waits of the table and record locks, a tenth of their length here, end within this; a thread
// still for longer waits for what another holds.
constexpr std::chrono::seconds StillBound{20};
// Longer than such a shortened wait: when no thread has made a step for this long, the sessions wait
// for one another.
constexpr std::chrono::seconds AllStillBound{8};
constexpr auto MixedSpan = std::chrono::milliseconds(1500);

// Runs the roles on threads 1 .. roles.size() of this process for the span, each its own session,
// every step noted by the watchdog; the rows each acknowledged.
std::vector<Integer> RunMixedWork(const AnsiString &file, bool multiUser, const std::vector<int> &roles) {
    TShortLockWaits shortWaits(10);
    std::mutex acknowledgedLock;
    std::vector<Integer> acknowledged;
    const auto span = IveldaSoak::Duration(MixedSpan);
    TWatchdog watchdog(std::chrono::seconds(120) + std::chrono::duration_cast<std::chrono::seconds>(span),
                       static_cast<int>(roles.size()), StillBound);
    watchdog.FailWhenAllStill(AllStillBound);
    const auto end = Clock::now() + span;
    ThreadTest::RunThreads(static_cast<int>(roles.size()), [&](int n) {
        TThreadSession own(n, file, multiUser);
        TMixedWork work(own, file, multiUser, roles[static_cast<std::size_t>(n - 1)], n);
        for (Int64 round = 0; round < 3 || Clock::now() < end; ++round) {
            work.Step(round);
            watchdog.Step(n);
        }
        watchdog.Done(n);
        std::lock_guard guard(acknowledgedLock);
        acknowledged.insert(acknowledged.end(), work.Acknowledged.begin(), work.Acknowledged.end());
    });
    return acknowledged;
}

// Every acknowledged row is in s once, besides the staying rows; the tables are whole.
void ExpectMixedOutcome(std::unique_ptr<TThreadSession> &main, const AnsiString &file, bool multiUser,
                        const std::vector<Integer> &acknowledged) {
    for (Integer key : acknowledged)
        EXPECT_EQ(main->Scalar("SELECT COUNT(*) FROM s WHERE k = " + Number(key)), 1) << key;
    ExpectWholeTables(main, file, multiUser,
                      {{"s", {"sk", "sn"}, Base + static_cast<Integer>(acknowledged.size())},
                       {"u", {"uk"}, Base},
                       {"v", {"vk"}, Base},
                       {"w", {"wk"}, Base}});
}

class MixedStressSoak : public ThreadTest {};
class MixedStressBesideProcessSoak : public ThreadTest {};

} // namespace

TEST_P(MixedStressSoak, SessionsOfEveryKindOfWorkLeaveWholeTablesAndNoThreadStill) {
    MakeMixedTables(*Main, File, MultiUser());
    std::vector<int> roles;
    for (int role = 0; role < TMixedWork::Roles; ++role)
        roles.push_back(role);
    const std::vector<Integer> acknowledged = RunMixedWork(File, MultiUser(), roles);
    ExpectMixedOutcome(Main, File, MultiUser(), acknowledged);
}

// The second process of the stress below: four sessions of mixed work on the multi-user file
// MRV_MIXED_FILE and the other file beside it, roles that acknowledge no rows.
TEST(MixedStressSecondProcess, WorksBesideAnotherProcess) {
    const char *file = std::getenv("MRV_MIXED_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as the second process of the two-process stress";
    MRVComponentsStartup();
    const std::vector<Integer> acknowledged = RunMixedWork(file, true, {1, 5, 9, 11});
    EXPECT_TRUE(acknowledged.empty());
    Session->DropConnections();
}

// Two processes of four sessions each on one multi-user file and another: filters, filter events,
// BLOB reads, transactions, changes of definitions and imports from the other file in one, readers,
// transactions, opens and exports into the other file in the other.
TEST_P(MixedStressBesideProcessSoak, TwoProcessesOfFourSessionsLeaveWholeTablesAndNoThreadStill) {
    MakeMixedTables(*Main, File, true);
    const pid_t child = StartChildTests("MixedStressSecondProcess.WorksBesideAnotherProcess",
                                        {{"MRV_MIXED_FILE", File.c_str()}});
    ASSERT_GT(child, 0);
    const std::vector<Integer> acknowledged = RunMixedWork(File, true, {0, 3, 6, 10});
    EXPECT_EQ(WaitForChildTests(child), 0);
    ExpectMixedOutcome(Main, File, true, acknowledged);
}

INSTANTIATE_TEST_SUITE_P(Files, StressSoak, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool> &) { return "SingleUser"; });
INSTANTIATE_TEST_SUITE_P(Files, MixedStressSoak, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
INSTANTIATE_TEST_SUITE_P(Files, MixedStressBesideProcessSoak, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool> &) { return "MultiUser"; });
