// A live result of a look-up by a unique key steps First, Next, Prior and Last while this session,
// another one or the result itself changes the table between the steps (the found row deleted, its
// key moved to another row, a new row taking it): each step lands where the same step lands on an
// index-free copy of the table, whose steps search every time.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"

namespace {

class UniqueKeySteps : public ScriptTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        if (GetParam()) {
            Db->Close();
            Db->MultiUser = true;
            Db->Open();
        }
        Other.SetSessionName("other_session");
        OtherDb.SetSessionName("other_session");
        OtherDb.SetDatabaseName("other_db");
        OtherDb.SetDatabaseFileName(Db->DatabaseFileName());
        OtherDb.MultiUser = GetParam();
        OtherDb.Open();
        OtherOwner.SetSessionName("other_session");
        OtherOwner.SetDatabaseName("other_db");
    }
    void TearDown() override {
        OtherDb.Close();
        ScriptTest::TearDown();
    }
    // The text run on the table and on its copy, by this session or the other one.
    void Both(const std::string &text, bool otherSession) {
        for (const char *table : {"k", "p"}) {
            TMRVLocalSQLProcessor processor{otherSession ? &OtherOwner : &Owner};
            std::string statement = text;
            statement.replace(statement.find("{k}"), 3, table);
            processor.PrepareStatement(AnsiString(statement));
            processor.ExecuteQuery();
        }
    }
    // Where a result stands: empty, past its end, before its start or on the row of an id.
    static std::string Where(TMRVTable &table) {
        if (table.Eof() && table.Bof())
            return "empty";
        if (table.Eof())
            return "eof";
        return std::string(table.Bof() ? "bof " : "") + table.FieldByName("id")->AsString().c_str();
    }

    TMRVSession Other;
    TMRVDatabase OtherDb;
    TMRVTable OtherOwner;
};

TEST_P(UniqueKeySteps, StepsLandWhereTheCopysStepsLandWhileTheTableChanges) {
    const bool multiUser = GetParam();
    std::mt19937 random(20261217);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Run("CREATE TABLE k (id INTEGER, v INTEGER, x INTEGER); CREATE UNIQUE INDEX k_v ON k (v); "
        "CREATE TABLE p (id INTEGER, v INTEGER, x INTEGER)");
    constexpr int Keys = 5;
    std::set<int> used; // the keys rows hold; the unique index allows each once
    int nextId = 1;
    const auto freeKey = [&] {
        for (int tries = 0; tries < 20; ++tries) {
            const int key = below(Keys * 2);
            if (!used.count(key))
                return key;
        }
        return Keys * 2 + nextId;
    };
    const auto insert = [&](int key, bool otherSession) {
        used.insert(key);
        Both("INSERT INTO {k} VALUES (" + std::to_string(nextId++) + ", " + std::to_string(key) + ", 0)",
             otherSession);
    };
    for (int i = 0; i < 6; ++i)
        insert(freeKey(), false);
    int earlyStops = 0;
    for (int round = 0; round < 40; ++round) {
        const int key = below(Keys);
        // A live result of each table: the table itself seen through the condition.
        TMRVLocalSQLProcessor indexedQuery{&Owner}, copyQuery{&Owner};
        TMRVTable *results[2];
        int r = 0;
        for (TMRVLocalSQLProcessor *query : {&indexedQuery, &copyQuery}) {
            query->RequestLive = true;
            query->Params.AddCreated().Name = "v";
            query->Params.GetValue(0).SetDataAsSignedInt32(key);
            query->PrepareStatement(r == 0 ? "SELECT * FROM k WHERE v = :v" : "SELECT * FROM p WHERE v = :v");
            query->OpenQuery();
            results[r++] = dynamic_cast<TMRVSQLCursorCommand &>(*query->LastCommand()).GetResultTable();
        }
        TMRVTable &indexed = *results[0], &copy = *results[1];
        ASSERT_EQ(Where(indexed), Where(copy)) << "round " << round << " key " << key;
        for (int step = 0; step < 12; ++step) {
            std::string what = "nothing";
            const bool otherSession = below(2) != 0;
            switch (below(12)) {
            case 0: // the found row goes
                if (used.erase(key)) {
                    Both("DELETE FROM {k} WHERE v = " + std::to_string(key), otherSession);
                    what = "deleted";
                }
                break;
            case 1: // the found row takes another key, and a new row takes its key
                if (used.count(key)) {
                    const int to = freeKey();
                    used.erase(key);
                    used.insert(to);
                    Both("UPDATE {k} SET v = " + std::to_string(to) + " WHERE v = " + std::to_string(key),
                         otherSession);
                    insert(key, otherSession);
                    what = "moved to " + std::to_string(to) + " and taken";
                }
                break;
            case 2: // a new row takes the key when it is free
                if (!used.count(key)) {
                    insert(key, otherSession);
                    what = "inserted";
                }
                break;
            case 3: // the found row changed in another field
                Both("UPDATE {k} SET x = x + 1 WHERE v = " + std::to_string(key), otherSession);
                what = "updated";
                break;
            case 4: // the result itself gives its row another key
                if (used.count(key) && !indexed.Eof() && !indexed.Bof()) {
                    const int to = freeKey();
                    used.erase(key);
                    used.insert(to);
                    for (TMRVTable *result : {&indexed, &copy}) {
                        result->Edit();
                        result->FieldByName("v")->SetAsInteger(to);
                        result->Post();
                    }
                    what = "edited to " + std::to_string(to);
                }
                break;
            default:
                break;
            }
            // Mostly a look-up from the edge and the step on from it, which the early stop serves.
            // 0: First, 1: Last, 2: Next, 3: Prior.
            const int moves[] = {0, 0, 0, 1, 2, 2, 2, 2, 3, 3};
            const int move = moves[below(10)];
            for (TMRVTable *result : {&indexed, &copy}) {
                if (move == 0)
                    result->First();
                else if (move == 1)
                    result->Last();
                else if (move == 2)
                    result->Next();
                else
                    result->Prior();
            }
            // A look-up from the edge that found its row notes it, so the next step need not search.
            if (move == 0 && !indexed.Eof())
                earlyStops += indexed.Cursor()->UniqueStepMatch.Noted();
            ASSERT_EQ(Where(indexed), Where(copy))
                << "round " << round << " step " << step << " key " << key << ": " << what
                << (otherSession ? " by the other session" : "") << ", move " << move;
        }
    }
    // The early stop is taken on a single-user file only.
    if (multiUser)
        EXPECT_EQ(earlyStops, 0);
    else
        EXPECT_GT(earlyStops, 5);
}

INSTANTIATE_TEST_SUITE_P(Files, UniqueKeySteps, ::testing::Values(false, true), [](const auto &info) {
    return std::string(info.param ? "MultiUser" : "SingleUser");
});

} // namespace
