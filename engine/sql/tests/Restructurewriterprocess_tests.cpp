// A change statement that another process begins while this one restructures the table of a
// multi-user file waits for the restructure without holding the table open: both end, the change on
// the new table.

#include "Scripttest.h"

#include <chrono>
#include <set>
#include <thread>

#include "Childprocess.h"
#include "Togglefield.h"

namespace {
class RestructureWriterProcess : public SqlTest {};
} // namespace

TEST_F(RestructureWriterProcess, AChangeBegunDuringTheCopyFollowsTheRestructure) {
    Db->Close();
    Db->MultiUser = true;
    Db->Open();
    TRows rows;
    for (int k = 0; k < 300; ++k)
        rows.push_back({AnsiString(std::to_string(k).c_str())});
    CreateTable("t", {{"k", ftInteger}}, rows);
    for (const char *change :
         {"INSERT INTO t VALUES (1000)", "UPDATE t SET k = 2000 WHERE k = 5", "DELETE FROM t WHERE k = 6"}) {
        SCOPED_TRACE(change);
        TMRVTable t;
        t.SetDatabaseName("sqldb");
        t.SetTableName("t");
        ToggleIntegerField(t, "c");
        pid_t child = -1;
        t.OnRestructureProgress = [&](TObject *, Integer, bool &) {
            if (child != -1)
                return;
            child =
                StartChildTests("ProcessorChild.*", {{"MRV_SQL_PROCESSOR_CHILD_FILE", Db->DatabaseFileName()},
                                                     {"MRV_SQL_PROCESSOR_CHILD_SQL", change}});
            // The other process opens the file and begins its statement meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        };
        AnsiString log;
        EXPECT_TRUE(t.RestructureTable(log)) << log;
        EXPECT_EQ(WaitForChildTests(child), 0);
    }
    TMRVTable t;
    t.SetDatabaseName("sqldb");
    t.SetTableName("t");
    t.Open();
    EXPECT_NE(t.FindField("c"), nullptr);
    std::set<Integer> keys;
    for (t.First(); !t.Eof(); t.Next())
        keys.insert(t.FieldByName("k")->AsInteger());
    std::set<Integer> expected;
    for (Integer k = 0; k < 300; ++k)
        expected.insert(k);
    expected.erase(5);
    expected.erase(6);
    expected.insert({1000, 2000});
    EXPECT_EQ(keys, expected);
}
