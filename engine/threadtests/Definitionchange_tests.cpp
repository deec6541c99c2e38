// Changes of a table's definition, subqueries and opens of database components beside sessions that
// read the table on other threads, kept between runs or not: no hang, no crash, and every read
// answers as the table stood at some moment.
#include "Threadtestutil.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Childprocess.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvsqlcursorcommand.h"
#include "Mrvsqlprocessor.h"
#include "Mrvsqlselect.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr Integer Keys = 30;

// Runs Work again while it fails with one of the codes (the table is open elsewhere, locked, or
// missing for a moment), up to a bound.
void Retrying(const std::function<void()> &work, const std::set<Integer> &codes) {
    for (int attempt = 1;; ++attempt) {
        try {
            work();
            return;
        } catch (const EMRVException &e) {
            if (!codes.count(e.NativeError) || attempt == 5000)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A table is briefly missing (renamed or dropped and made again), open in another dataset, or
// locked by the change that holds it alone.
const std::set<Integer> TableBusy = {10028, 20132, 20134, 20017, 10150, 20208, 20209, 20228,
                                     20242, 20311, 10026, 10303, 30250, 30265, 30491};

// A prepared look-up of one key of t, kept between runs or not, on the thread's own session; or the
// same row found by a join of t with itself (two cursors of t kept between runs).
constexpr const char *LookUpText = "SELECT k, n FROM t WHERE k = :k";
constexpr const char *JoinLookUpText = "SELECT a.k, a.n FROM t a JOIN t b ON b.k = a.k WHERE a.k = :k";

class TLookUp {
public:
    TLookUp(TThreadSession &own, bool keep, const char *text = LookUpText) : Processor(&Owner) {
        Owner.SetSessionName(own.SessionName());
        Owner.SetDatabaseName(own.DatabaseName());
        Processor.KeptQuery.Enabled = keep;
        Processor.Params.AddCreated().Name = "k";
        Processor.PrepareStatement(text);
    }
    // The rows found for key K (at most one, which holds K and 2K): their number.
    int Check(Integer k) {
        Processor.Params.GetValue(0).SetDataAsSignedInt32(k);
        Processor.OpenQuery();
        TMRVTable &result = *dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable();
        int found = 0;
        for (result.First(); !result.Eof(); result.Next()) {
            ++found;
            EXPECT_EQ(result.FieldByName("k")->AsInteger(), k);
            EXPECT_EQ(result.FieldByName("n")->AsInteger(), 2 * k);
        }
        EXPECT_LE(found, 1) << k;
        return found;
    }
    bool Kept() const { return Processor.KeptQuery.Holds(); }

private:
    TMRVTable Owner;
    TMRVLocalSQLProcessor Processor;
};

class DefinitionChangeTest : public ThreadTest {
protected:
    void MakeT(TThreadSession &session) {
        session.Exec("CREATE TABLE t (k INTEGER, n INTEGER)");
        session.Exec("CREATE UNIQUE INDEX tk ON t (k)");
        session.InTransaction([&] {
            for (Integer k = 0; k < Keys; ++k)
                session.Exec("INSERT INTO t VALUES (" + Number(k) + ", " + Number(2 * k) + ")");
        });
    }
    // A kept and an unkept reader of t, a kept join of t with itself, a session that opens and closes
    // database components on the file, and one that runs the changes in turn, each again while the
    // table is busy.
    void ChangesBesideReaders(const std::vector<std::function<void(TThreadSession &)>> &changes) {
        MakeT(*Main);
        int keptRuns = 0, keptJoinRuns = 0;
        RunThreads(5, [&](int n) {
            TThreadSession own(n, File, MultiUser());
            if (n <= 2 || n == 5) {
                TLookUp lookUp(own, n != 2, n == 5 ? JoinLookUpText : LookUpText);
                int &kept = n == 5 ? keptJoinRuns : keptRuns;
                ForSpan([&](int round) {
                    const Integer k = (round * 7 + n) % Keys;
                    const bool wasKept = lookUp.Kept();
                    Retrying([&] { lookUp.Check(k); }, TableBusy);
                    if (n != 2 && wasKept && lookUp.Kept())
                        ++kept;
                });
            } else if (n == 3) {
                ForSpan([&](int) { OpenAndClose(own, File, MultiUser()); });
            } else {
                ForSpan([&](int) {
                    for (const auto &change : changes)
                        Retrying([&] { change(own); }, TableBusy);
                });
            }
        });
        EXPECT_GT(keptRuns, 0);
        EXPECT_GT(keptJoinRuns, 0);
        // Nothing of the readers stays in the way of the table's owner.
        Main->Exec("DROP TABLE t");
    }
    static std::function<void(TThreadSession &)> Statement(const char *text) {
        return [text](TThreadSession &own) { own.Exec(text); };
    }
};

// t made again with its rows, as MakeT made it.
void RefillT(TThreadSession &own) {
    own.InTransaction([&] {
        for (Integer k = 0; k < Keys; ++k)
            own.Exec("INSERT INTO t VALUES (" + Number(k) + ", " + Number(2 * k) + ")");
    });
}

} // namespace

TEST_P(DefinitionChangeTest, IndexesMadeAndDroppedBesideReaders) {
    ChangesBesideReaders({Statement("CREATE INDEX ix ON t (n)"), Statement("DROP INDEX t.ix")});
}

TEST_P(DefinitionChangeTest, ColumnsAddedAndDroppedBesideReaders) {
    ChangesBesideReaders(
        {Statement("ALTER TABLE t ADD (c INTEGER)"), Statement("ALTER TABLE t DROP COLUMN c")});
}

TEST_P(DefinitionChangeTest, TableRenamedAndBackBesideReaders) {
    ChangesBesideReaders({Statement("RENAME TABLE t TO t2"), Statement("RENAME TABLE t2 TO t")});
}

TEST_P(DefinitionChangeTest, TableEmptiedAndDroppedBesideReaders) {
    ChangesBesideReaders({Statement("TRUNCATE TABLE t"), RefillT, Statement("DROP TABLE t"),
                          Statement("CREATE TABLE t (k INTEGER, n INTEGER)"),
                          Statement("CREATE UNIQUE INDEX tk ON t (k)"), RefillT});
}

// A run that fails (here dividing by zero) lets go of its table whether the statement is kept or not
// and whether it failed on its first run or on a later one: the table is then renamed, changed and
// dropped.
TEST_P(DefinitionChangeTest, AFailedRunLetsGoOfItsTable) {
    MakeT(*Main);
    for (bool keep : {true, false}) {
        for (bool ranBefore : {false, true}) {
            TMRVTable owner;
            owner.SetSessionName(Main->SessionName());
            owner.SetDatabaseName(Main->DatabaseName());
            TMRVLocalSQLProcessor processor{&owner};
            processor.KeptQuery.Enabled = keep;
            processor.Params.AddCreated().Name = "k";
            // Only the row of k = 3 (n = 6) divides by zero.
            processor.PrepareStatement("SELECT k, n FROM t WHERE k = :k AND 10 / (n - 6) > 0");
            if (ranBefore) {
                // Kept from its second run on.
                processor.Params.GetValue(0).SetDataAsSignedInt32(5);
                for (int run = 0; run < 3; ++run)
                    processor.OpenQuery();
                EXPECT_EQ(processor.KeptQuery.Holds(), keep);
            }
            processor.Params.GetValue(0).SetDataAsSignedInt32(3);
            EXPECT_THROW(processor.OpenQuery(), Exception);
            for (const char *change : {"RENAME TABLE t TO t2", "RENAME TABLE t2 TO t",
                                       "ALTER TABLE t ADD (c INTEGER)", "ALTER TABLE t DROP COLUMN c"})
                EXPECT_NO_THROW(Main->Exec(change)) << keep << ranBefore << ": " << change;
        }
    }
    EXPECT_NO_THROW(Main->Exec("DROP TABLE t"));
}

namespace {
class RestructureBesideReadersTest : public DefinitionChangeTest {};
} // namespace

// Beside ALTER TABLE ADD and DROP in a loop, readers see the table whole or wait: a kept and an unkept
// look-up find every key, a count answers every row, and a table component's walk meets every row.
TEST_P(RestructureBesideReadersTest, ReadersSeeOnlyWholeTables) {
    MakeT(*Main);
    RunThreads(4, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        if (n == 4) {
            ForSpan([&](int round) {
                Retrying(
                    [&] {
                        own.Exec(round % 2 == 0 ? "ALTER TABLE t ADD (c INTEGER)"
                                                : "ALTER TABLE t DROP COLUMN c");
                    },
                    TableBusy);
            });
        } else if (n <= 2) {
            TLookUp lookUp(own, n == 1);
            ForSpan([&](int round) {
                const Integer k = (round * 7 + n) % Keys;
                int found = 0;
                Retrying([&] { found = lookUp.Check(k); }, TableBusy);
                EXPECT_EQ(found, 1) << k;
            });
        } else {
            TMRVTable walked;
            walked.SetSessionName(own.SessionName());
            walked.SetDatabaseName(own.DatabaseName());
            walked.SetTableName("t");
            ForSpan([&](int round) {
                Integer rows = 0;
                if (round % 2 == 0) {
                    Retrying([&] { rows = own.Scalar("SELECT COUNT(*) FROM t"); }, TableBusy);
                } else {
                    Retrying(
                        [&] {
                            walked.Close();
                            rows = 0;
                            walked.Open();
                            for (walked.First(); !walked.Eof(); walked.Next())
                                ++rows;
                            walked.Close();
                        },
                        TableBusy);
                }
                EXPECT_EQ(rows, Keys) << round;
            });
        }
    });
}

namespace {
class SubqueryBesideOpenTest : public DefinitionChangeTest {
protected:
    // t, and u holding t's rows, which the subqueries read.
    void MakeTAndU() {
        MakeT(*Main);
        Main->Exec("CREATE TABLE u (k INTEGER, n INTEGER)");
        Main->Exec("INSERT INTO u SELECT k, n FROM t");
    }
};
} // namespace

// Subqueries that do not depend on the outer row, in statements and in a table's filter, run while
// another session opens and closes database components on the file.
TEST_P(SubqueryBesideOpenTest, SubqueriesBesideOpens) {
    MakeT(*Main);
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        TMRVTable filtered;
        filtered.SetSessionName(own.SessionName());
        filtered.SetDatabaseName(own.DatabaseName());
        filtered.SetTableName("t");
        ForSpan([&](int round) {
            if (n == 2) {
                OpenAndClose(own, File, MultiUser());
                return;
            }
            if (round % 3 == 0) {
                EXPECT_EQ(own.Scalar("SELECT k FROM t WHERE n = (SELECT MAX(n) FROM t)"), Keys - 1);
            } else if (round % 3 == 1) {
                EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM t WHERE k IN (SELECT n FROM t)"), Keys / 2);
            } else {
                filtered.SetFilterText("k IN (SELECT n FROM t)");
                filtered.SetFiltered(true);
                filtered.Open();
                EXPECT_EQ(filtered.RecordCount(), Keys / 2);
                filtered.Close();
            }
        });
    });
}

// Conditions over t whose subqueries depend on the outer row, and the rows each keeps: u and t hold
// n = 2k for k = 0 .. Keys - 1. Each keeps the row (Keys, 2 Keys - 2) of t too.
struct TCorrelatedCase {
    const char *Where;
    Integer Count;
};
const TCorrelatedCase CorrelatedCases[] = {
    {"n = (SELECT MAX(u.n) FROM u WHERE u.k <= t.k)", Keys},
    {"EXISTS (SELECT k FROM u WHERE u.n = t.k)", Keys / 2},
    {"k IN (SELECT n FROM u WHERE u.k < t.k)", Keys / 2 - 1},
};

// Subqueries that depend on the outer row run again for every row tested, by a query and by an
// UPDATE, while another session opens and closes database components on the file.
TEST_P(SubqueryBesideOpenTest, CorrelatedSubqueriesBesideOpens) {
    MakeTAndU();
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        ForSpan([&](int round) {
            if (n == 2) {
                OpenAndClose(own, File, MultiUser());
                return;
            }
            const TCorrelatedCase &test = CorrelatedCases[round % std::size(CorrelatedCases)];
            const AnsiString count = AnsiString("SELECT COUNT(*) FROM t WHERE ") + test.Where;
            EXPECT_EQ(own.Scalar(count), test.Count) << count;
            // The same rows changed to what they hold (the least n of u is 0).
            const AnsiString update =
                AnsiString("UPDATE t SET n = n + (SELECT MIN(n) FROM u) WHERE ") + test.Where;
            EXPECT_EQ(own.Exec(update), test.Count) << update;
        });
    });
}

// The rows of t that a condition keeps, in a dataset that tests them again as they are read and
// changed, after the statement ran: a live query, the result table of a live statement read directly,
// or t filtered by the condition.
class TLiveRows {
public:
    enum TKind { Query, StatementResult, FilteredTable };
    static constexpr TKind Kinds[] = {Query, StatementResult, FilteredTable};

    TLiveRows(TThreadSession &own, TKind kind) : Kind(kind) {
        for (TMRVDataSet *dataset : std::initializer_list<TMRVDataSet *>{&Owner, &LiveQuery, &Table}) {
            dataset->SetSessionName(own.SessionName());
            dataset->SetDatabaseName(own.DatabaseName());
        }
        LiveQuery.RequestLive = true;
        Table.SetTableName("t");
    }
    ~TLiveRows() { Close(); }

    TMRVDataSet &Open(const char *where) {
        Close();
        const AnsiString text = AnsiString("SELECT * FROM t WHERE ") + where;
        switch (Kind) {
        case Query:
            LiveQuery.SQL().SetText(text);
            LiveQuery.Open();
            return LiveQuery;
        case StatementResult: {
            Lexer = std::make_unique<TMRVLexer>(text, &Params);
            Lexer->GetNextCommand();
            Statement = TMRVSQLCommand::Create<TMRVSQLUnion>(*Lexer, &Owner);
            bool readOnly = false;
            Statement->ExecSQL(&Owner, true, true, readOnly, nullptr, nullptr);
            EXPECT_FALSE(readOnly) << text;
            return *Statement->GetResultTable();
        }
        case FilteredTable:
            Table.SetFilterText(where);
            Table.SetFiltered(true);
            Table.Open();
            return Table;
        }
        throw Exception("No such kind of live rows");
    }
    void Close() {
        LiveQuery.Close();
        Statement.reset();
        Table.Close();
    }

private:
    TKind Kind;
    TMRVTable Owner;
    TMRVQuery LiveQuery;
    TMRVTable Table;
    TMRVSQLParams Params;
    std::unique_ptr<TMRVLexer> Lexer;
    std::unique_ptr<TMRVSQLUnion> Statement;
};

// The rows the dataset shows, walked from the first.
Integer Walked(TMRVDataSet &rows) {
    Integer count = 0;
    for (rows.First(); !rows.Eof(); rows.Next())
        ++count;
    return count;
}

// Runs Step again and again on one thread, through each kind of live rows of t in turn and each
// condition, while another session opens and closes database components on the file. Step is told
// what to name in its failures.
void ThroughLiveRowsBesideOpens(
    TThreadSession &own, int n, const AnsiString &file, bool multiUser,
    const std::function<void(TLiveRows &, const TCorrelatedCase &, const AnsiString &)> &step) {
    if (n == 2) {
        ForSpan([&](int) { OpenAndClose(own, file, multiUser); });
        return;
    }
    std::vector<std::unique_ptr<TLiveRows>> kinds;
    for (TLiveRows::TKind kind : TLiveRows::Kinds)
        kinds.push_back(std::make_unique<TLiveRows>(own, kind));
    ForSpan([&](int round) {
        const auto at = static_cast<std::size_t>(round);
        const TCorrelatedCase &test = CorrelatedCases[at % std::size(CorrelatedCases)];
        const std::size_t kind = at / std::size(CorrelatedCases) % kinds.size();
        step(*kinds[kind], test,
             AnsiString(test.Where) + " (kind " + Number(static_cast<Integer>(kind)) + ")");
    });
}

// Live rows are tested as they are read: the subqueries that depend on the outer row run then, row by
// row.
TEST_P(SubqueryBesideOpenTest, LiveRowsWithCorrelatedSubqueriesBesideOpens) {
    MakeTAndU();
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        ThroughLiveRowsBesideOpens(own, n, File, MultiUser(),
                                   [](TLiveRows &live, const TCorrelatedCase &test, const AnsiString &where) {
                                       TMRVDataSet &rows = live.Open(test.Where);
                                       EXPECT_EQ(Walked(rows), test.Count) << where;
                                       EXPECT_EQ(rows.RecordCount(), test.Count) << where;
                                       EXPECT_TRUE(rows.Locate("k", Variant(Keys - 2), TLocateOptions{}))
                                           << where;
                                       live.Close();
                                   });
    });
}

// A row added, changed and deleted through live rows is tested against their condition as it is
// posted.
TEST_P(SubqueryBesideOpenTest, ChangesThroughLiveRowsWithCorrelatedSubqueriesBesideOpens) {
    MakeTAndU();
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        ThroughLiveRowsBesideOpens(own, n, File, MultiUser(),
                                   [](TLiveRows &live, const TCorrelatedCase &test, const AnsiString &where) {
                                       TMRVDataSet &rows = live.Open(test.Where);
                                       rows.Append();
                                       rows.FieldByName("k")->SetAsInteger(Keys);
                                       rows.FieldByName("n")->SetAsInteger(2 * Keys - 2);
                                       rows.Post();
                                       EXPECT_EQ(rows.RecordCount(), test.Count + 1) << where;
                                       ASSERT_TRUE(rows.Locate("k", Variant(Keys), TLocateOptions{}))
                                           << where;
                                       rows.Edit();
                                       rows.FieldByName("n")->SetAsInteger(2 * Keys - 2);
                                       rows.Post();
                                       EXPECT_EQ(Walked(rows), test.Count + 1) << where;
                                       ASSERT_TRUE(rows.Locate("k", Variant(Keys), TLocateOptions{}))
                                           << where;
                                       rows.Delete();
                                       EXPECT_EQ(rows.RecordCount(), test.Count) << where;
                                       live.Close();
                                   });
    });
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t"), Keys);
}

// Reads t for a span through live rows of each kind, each condition in turn: the subqueries open u
// again for every row tested. Starts at the condition First.
void ReadCorrelatedLiveRows(TThreadSession &own, std::size_t first) {
    std::vector<std::unique_ptr<TLiveRows>> kinds;
    for (TLiveRows::TKind kind : TLiveRows::Kinds)
        kinds.push_back(std::make_unique<TLiveRows>(own, kind));
    ForSpan([&](int round) {
        const std::size_t at = static_cast<std::size_t>(round) + first;
        const TCorrelatedCase &test = CorrelatedCases[at % std::size(CorrelatedCases)];
        TLiveRows &live = *kinds[at / std::size(CorrelatedCases) % kinds.size()];
        TMRVDataSet &rows = live.Open(test.Where);
        EXPECT_EQ(Walked(rows), test.Count) << test.Where;
        live.Close();
    });
}

// Two sessions read t at once through rows whose subqueries depend on the outer row: neither waits
// for the other's open of t or u until it is refused.
TEST_P(SubqueryBesideOpenTest, LiveRowsWithCorrelatedSubqueriesOnTwoReaders) {
    MakeTAndU();
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        ReadCorrelatedLiveRows(own, static_cast<std::size_t>(n));
    });
}

// The second process of the test below: reads the multi-user file MRV_CORRELATED_FILE as above.
TEST(CorrelatedRowsReader, ReadsBesideAnotherProcess) {
    const char *file = std::getenv("MRV_CORRELATED_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as the second process of the correlated rows test";
    MRVComponentsStartup();
    {
        TThreadSession reader(1, file, true);
        ReadCorrelatedLiveRows(reader, 1);
    }
    Session->DropConnections();
}

// The same two readers in two processes.
class CorrelatedRowsBesideProcessTest : public SubqueryBesideOpenTest {};

TEST_P(CorrelatedRowsBesideProcessTest, LiveRowsWithCorrelatedSubqueriesInTwoProcesses) {
    MakeTAndU();
    const pid_t child = StartChildTests("CorrelatedRowsReader.ReadsBesideAnotherProcess",
                                        {{"MRV_CORRELATED_FILE", File.c_str()}});
    ASSERT_GT(child, 0);
    RunThreads(1, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        ReadCorrelatedLiveRows(own, 0);
    });
    EXPECT_EQ(WaitForChildTests(child), 0);
}

// The list of tables read while another session makes and drops tables: every read holds the
// table that stays, whole, and none fails.
class TableListBesideChangesTest : public ThreadTest {};

TEST_P(TableListBesideChangesTest, ListsAreReadWholeWhileTablesComeAndGo) {
    Main->Exec("CREATE TABLE t (k INTEGER)");
    std::atomic<bool> changing{true};
    RunThreads(3, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        if (n == 1) {
            // The readers stop however the changes end.
            struct TStopReaders {
                std::atomic<bool> &Changing;
                ~TStopReaders() { Changing = false; }
            } stop{changing};
            ForSpan([&](int round) {
                const AnsiString name = "m" + Number(round % 3);
                TThreadSession::UntilNotLocked([&] { own.Exec("CREATE TABLE " + name + " (k INTEGER)"); });
                TThreadSession::UntilNotLocked([&] { own.Exec("DROP TABLE " + name); });
            });
            return;
        }
        while (changing) {
            TStringList names;
            own.Database().GetTablesList(names);
            ASSERT_GE(names.IndexOf("t"), 0) << "a list read beside the changes lost the table that stays";
            ASSERT_TRUE(own.Database().TableExists("t"));
        }
    });
}

const auto FileKind = [](const ::testing::TestParamInfo<bool> &info) {
    return info.param ? "MultiUser" : "SingleUser";
};
// Definitions change beside kept readers on a single-user file only: a multi-user file keeps nothing
// between runs.
INSTANTIATE_TEST_SUITE_P(Files, DefinitionChangeTest, ::testing::Values(false), FileKind);
INSTANTIATE_TEST_SUITE_P(Files, TableListBesideChangesTest, ::testing::Values(false, true), FileKind);
INSTANTIATE_TEST_SUITE_P(Files, RestructureBesideReadersTest, ::testing::Values(false, true), FileKind);
INSTANTIATE_TEST_SUITE_P(Files, SubqueryBesideOpenTest, ::testing::Values(false, true), FileKind);
INSTANTIATE_TEST_SUITE_P(Files, CorrelatedRowsBesideProcessTest, ::testing::Values(true), FileKind);
