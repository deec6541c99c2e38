// Two processes on one multi-user database file: a table that the other process emptied and filled
// again, or dropped and made anew, to the same number of changes as before is read as it is now, not
// from the pages this process kept of the old one. The second process is this test program run again
// with only the child test selected.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "Childprocess.h"
#include "Mrvsqlquery.h"
#include "Scripttest.h"

namespace {

// What the second process does: makes the tables, or makes t anew and adds new0, new1, new2.
constexpr const char *RemakeVariable = "MRV_SQL_SHARED_REMAKE";
constexpr const char *FileVariable = "MRV_SQL_SHARED_FILE";

class SharedFileTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        Db->Close();
        Db->MultiUser = true;
        Db->Open();
        MakeTables();
    }
    // New tables a and t of three changes each, made by the other process (so that this one keeps
    // its pages of t as read at that count), and t read once.
    void MakeTables() {
        ASSERT_EQ(RunChild("make"), 0);
        ASSERT_EQ(ReadT(), (std::pair<TRows, Int64>{{{"old0"}, {"old1"}, {"old2"}}, 3}));
    }
    // The rows of t as a table component walks them, and its record count.
    std::pair<TRows, Int64> ReadT() {
        TMRVTable table;
        table.SetDatabaseName("sqldb");
        table.SetTableName("t");
        table.Open();
        std::pair<TRows, Int64> seen{Read(table), table.RecordCount()};
        table.Close();
        return seen;
    }
    // Runs the child test in a new process of this program; its exit status.
    int RunChild(const char *remake) {
        return RunChildTests("SharedFileChild.*",
                             {{FileVariable, Db->DatabaseFileName()}, {RemakeVariable, remake}});
    }
    const std::pair<TRows, Int64> NewRows{{{"new0"}, {"new1"}, {"new2"}}, 3};
};

} // namespace

// The second process: makes the tables, or makes t anew as told and adds three rows, so that the
// table's change count ends where the first process last saw it.
TEST(SharedFileChild, RemakesTheTable) {
    const char *file = std::getenv(FileVariable);
    const char *remake = std::getenv(RemakeVariable);
    if (file == nullptr || remake == nullptr)
        GTEST_SKIP() << "runs only as the second process of the shared-file tests";
    MRVComponentsStartup();
    TMRVDatabase db;
    db.SetDatabaseName("childdb");
    db.SetDatabaseFileName(file);
    db.MultiUser = true;
    db.Open();
    TMRVQuery query;
    query.SetDatabaseName("childdb");
    const auto sql = [&](const char *text) {
        query.SQL().SetText(text);
        query.ExecSQL();
    };
    const std::string how = remake;
    if (how == "make") {
        for (const char *name : {"a", "t"})
            if (db.TableExists(name))
                sql((std::string("DROP TABLE ") + name).c_str());
        sql("CREATE TABLE a (n CHAR(10))");
        sql("INSERT INTO a VALUES ('a0'), ('a1'), ('a2')");
        sql("CREATE TABLE t (n CHAR(10))");
        sql("INSERT INTO t VALUES ('old0'), ('old1'), ('old2')");
    } else if (how == "EmptyTable") {
        TMRVTable table;
        table.SetDatabaseName("childdb");
        table.SetTableName("t");
        table.EmptyTable();
    } else if (how == "TRUNCATE") {
        sql("TRUNCATE TABLE t");
    } else if (how == "DROP and CREATE") {
        sql("DROP TABLE t");
        sql("CREATE TABLE t (n CHAR(10))");
    } else {
        ASSERT_EQ(how, "refill") << "an unknown way to remake the table";
    }
    if (how != "make")
        sql("INSERT INTO t VALUES ('new0'), ('new1'), ('new2')");
    query.Disconnect();
    db.Close();
}

TEST_F(SharedFileTest, ATableRemadeByAnotherProcessIsReadAnew) {
    for (const char *remake : {"EmptyTable", "TRUNCATE", "DROP and CREATE"}) {
        MakeTables();
        ASSERT_EQ(RunChild(remake), 0) << remake;
        EXPECT_EQ(ReadT(), NewRows) << remake;
    }
}

// A table emptied inside a transaction is one of two tables the transaction changed: the commit
// leaves the pages it writes to be compared with the file as any other, and another process filling
// the table again is seen.
TEST_F(SharedFileTest, ATableEmptiedInATransactionIsReadAnewAfterAnotherProcessFilledIt) {
    Db->StartTransaction();
    Run("UPDATE a SET n = 'changed' WHERE n = 'a1'");
    Run("TRUNCATE TABLE t");
    Db->Commit();
    ASSERT_EQ(ReadT().second, 0);
    ASSERT_EQ(RunChild("refill"), 0);
    EXPECT_EQ(ReadT(), NewRows);
}
