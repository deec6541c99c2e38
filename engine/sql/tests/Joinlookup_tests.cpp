// A join whose inner table has a unique index of one column on the join key looks each outer key up
// in that index: its rows are those of the same join over an index-free copy of the inner table, for
// null, absent, repeated, negative and out-of-range outer keys, outer columns of another integer width
// than the key, deleted inner rows, inner and left outer joins with and without a further condition;
// also on a multi-user file while another process changes the inner tables between runs, and with
// sessions on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"

namespace {

std::string Replace(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The inner tables by the key's type ({j}: the indexed one, {j}_copy its index-free copy).
const char *const InnerTables[] = {"ji", "js"};

class JoinLookUp : public ScriptTest {
protected:
    void Sql(const std::string &text) {
        TMRVLocalSQLProcessor processor{&Owner};
        processor.PrepareStatement(AnsiString(text));
        processor.ExecuteQuery();
    }
    // Outer rows o (id, a SMALLINT, b INTEGER, c LARGEINT) of keys found in the inner tables, absent,
    // null, repeated, negative and beyond the inner keys' range; inner tables of distinct keys spread
    // wide (so few outer keys are looked up one by one), some rows deleted again.
    void MakeTables(std::mt19937 &random) {
        Sql("CREATE TABLE o (id INTEGER, a SMALLINT, b INTEGER, c LARGEINT)");
        for (const char *table : InnerTables) {
            const std::string type = std::string(table) == "js" ? "SMALLINT" : "INTEGER";
            for (const std::string &name : {std::string(table), std::string(table) + "_copy"})
                Sql("CREATE TABLE " + name + " (k " + type + ", y INTEGER, s CHAR(4))");
        }
        Sql("CREATE UNIQUE INDEX ji_k ON ji (k); CREATE UNIQUE INDEX js_k ON js (k)");
        std::vector<int> keys;
        for (int i = 0; i < 240; ++i)
            keys.push_back(static_cast<int>(random() % 30000) - 15000);
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        std::shuffle(keys.begin(), keys.end(), random);
        std::string rows;
        for (std::size_t i = 0; i < keys.size(); ++i)
            rows += (i ? ", (" : "(") + std::to_string(keys[i]) + ", " + std::to_string(i) + ", 's" +
                    std::to_string(i % 9) + "')";
        rows += ", (NULL, -1, 'null')";
        for (const char *table : InnerTables)
            for (const std::string &name : {std::string(table), std::string(table) + "_copy"}) {
                Sql("INSERT INTO " + name + " VALUES " + rows);
                Sql("DELETE FROM " + name + " WHERE y > 200 OR y = 7"); // places left free
            }
        // Each outer row's key in every column that holds it (null in one that does not).
        const auto literal = [](bool null, long long value) {
            return null ? std::string("NULL") : std::to_string(value);
        };
        const long long beyond[] = {40000, -70000, 5000000000LL, -5000000000LL};
        std::string outer;
        for (int id = 0; id < 40; ++id) {
            const unsigned kind = random() % 7;
            const bool null = kind == 0;
            const long long key = kind == 1
                                      ? static_cast<long long>(random() % 30000) - 15000 // absent or deleted
                                  : kind == 2 ? beyond[random() % 4]
                                              : keys[random() % 12]; // a few keys, so that many repeat
            outer += (id ? ", (" : "(") + std::to_string(id) + ", " +
                     literal(null || key < -32768 || key > 32767, key) + ", " +
                     literal(null || key < -2147483648LL || key > 2147483647LL, key) + ", " +
                     literal(null, key) + ")";
        }
        Sql("INSERT INTO o VALUES " + outer);
    }

    // A random join of o with an inner table, {j} standing for it.
    static std::string RandomJoin(std::mt19937 &random) {
        const char *const columns[] = {"a", "b", "c"};
        const std::string column = std::string("o.") + columns[random() % 3];
        const std::string selects[] = {"SELECT *", "SELECT o.id, j.y, j.k", "SELECT j.s, o.id, " + column};
        std::string text = selects[random() % 3];
        text += random() % 2 ? " FROM o JOIN {j} j ON j.k = " : " FROM o LEFT JOIN {j} j ON j.k = ";
        text += column;
        switch (random() % 4) {
        case 0: {
            const int low = static_cast<int>(random() % 40);
            text += " WHERE o.id BETWEEN " + std::to_string(low) + " AND " + std::to_string(low + 8);
            break;
        }
        case 1:
            text += " WHERE o.id < " + std::to_string(random() % 40) + " OR " + column + " IS NULL";
            break;
        case 2: // a condition on the inner table
            text += " WHERE j.y > " + std::to_string(random() % 100);
            break;
        default:
            break;
        }
        return text;
    }

    // The rows of the text in the order they come.
    static TRows Rows(TMRVLocalSQLProcessor &processor, const std::string &text, Integer &code) {
        TRows rows;
        processor.PrepareStatement(AnsiString(text));
        code = ErrorCodeOf([&] {
            processor.OpenQuery();
            rows = Read(*dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand()).GetResultTable());
        });
        return rows;
    }
    // The join over the indexed inner table and over its copy: the same rows (or the same error).
    static bool SameRows(TMRVLocalSQLProcessor &indexed, TMRVLocalSQLProcessor &copy, const std::string &join,
                         const char *table, std::string &message) {
        Integer indexedCode = 0, copyCode = 0;
        const std::string onIndexed = Replace(join, "{j}", table),
                          onCopy = Replace(join, "{j}", std::string(table) + "_copy");
        const TRows indexedRows = Rows(indexed, onIndexed, indexedCode);
        const TRows copyRows = Rows(copy, onCopy, copyCode);
        if (indexedCode == copyCode && indexedRows == copyRows)
            return true;
        message = onIndexed + ": " + std::to_string(indexedRows.size()) + " rows, code " +
                  std::to_string(indexedCode) + "; on the copy " + std::to_string(copyRows.size()) +
                  " rows, code " + std::to_string(copyCode);
        return false;
    }
};

TEST_F(JoinLookUp, RandomJoinsGiveTheRowsOfTheIndexFreeCopy) {
    std::mt19937 random(20261218);
    MakeTables(random);
    TMRVLocalSQLProcessor indexed{&Owner}, copy{&Owner};
    for (int run = 0; run < 120; ++run) {
        const std::string join = RandomJoin(random);
        std::string message;
        for (const char *table : InnerTables)
            EXPECT_TRUE(SameRows(indexed, copy, join, table, message)) << message;
    }
}

// An inner table whose index spans many leaves: the ascending keys of a join are looked for on the
// leaf the last one was found on, and the rows stay those of the copy for keys on that leaf, between
// its entries, past its last one, in the gaps between leaves and beyond every key; also after rows
// are deleted and added between runs (the leaves split and merge).
TEST_F(JoinLookUp, KeysSpreadOverManyLeavesGiveTheRowsOfTheCopy) {
    std::mt19937 random(20261221);
    Sql("CREATE TABLE w (k INTEGER, y INTEGER); CREATE TABLE w_copy (k INTEGER, y INTEGER); "
        "CREATE UNIQUE INDEX w_k ON w (k); CREATE TABLE p (id INTEGER, b INTEGER)");
    std::string rows;
    for (int i = 0; i < 6000; ++i)
        rows += (i ? ", (" : "(") + std::to_string(i * 3) + ", " + std::to_string(i % 97) + ")";
    for (const char *table : {"w", "w_copy"})
        Sql(std::string("INSERT INTO ") + table + " VALUES " + rows);
    std::string outer;
    for (int id = 0; id < 700; ++id)
        outer += (id ? ", (" : "(") + std::to_string(id) + ", " +
                 (id % 50 == 0 ? std::string("NULL") : std::to_string(static_cast<int>(random() % 18100) - 50)) +
                 ")";
    Sql("INSERT INTO p VALUES " + outer);
    TMRVLocalSQLProcessor indexed{&Owner}, copy{&Owner};
    // A condition on p: its keys are then read first and bound the look-ups.
    const char *const joins[] = {
        "SELECT p.id, j.k, j.y FROM p JOIN {j} j ON j.k = p.b WHERE p.id < 690",
        "SELECT p.id, j.y FROM p LEFT JOIN {j} j ON j.k = p.b WHERE p.id < 350",
        "SELECT * FROM p JOIN {j} j ON j.k = p.b WHERE p.id >= 10 AND j.y > 40",
    };
    for (int round = 0; round < 4; ++round) {
        for (const char *join : joins) {
            std::string message;
            EXPECT_TRUE(SameRows(indexed, copy, join, "w", message)) << "round " << round << ": " << message;
        }
        // Between runs: a stretch of rows goes, and keys no row holds come into a gap, before the
        // first key and past the last.
        const int from = static_cast<int>(random() % 5000) + 5000 * round;
        const std::string change = "DELETE FROM {j} WHERE k BETWEEN " + std::to_string(from) + " AND " +
                                   std::to_string(from + 2000) + "; INSERT INTO {j} VALUES (" +
                                   std::to_string(3 * (from / 3) + 3001) + ", 1), (" +
                                   std::to_string(-7 - round) + ", 2), (" + std::to_string(20000 + round) +
                                   ", 3)";
        for (const char *table : {"w", "w_copy"})
            Sql(Replace(change, "{j}", table));
    }
}

// The second process (ProcessorChild, Sqlprocessor_tests.cpp) changes the inner tables and their copies
// alike between runs of the same prepared joins.
TEST_F(JoinLookUp, JoinsOnAMultiUserFileGiveTheRowsOfTheCopyWhileAnotherProcessChangesThem) {
    std::mt19937 random(20261219);
    MakeTables(random);
    Db->Close();
    Db->MultiUser = true;
    Db->Open();
    std::vector<std::string> joins;
    for (int i = 0; i < 8; ++i)
        joins.push_back(RandomJoin(random));
    const char *const changes[] = {
        "INSERT INTO {j} VALUES (40000, 1, 'big'), (-3, 2, 'neg')",
        "DELETE FROM {j} WHERE y < 60",
        "UPDATE {j} SET k = k + 40000 WHERE y >= 60 AND y < 90", // keys no other row holds
        "DELETE FROM {j} WHERE k IN (SELECT b FROM o WHERE id < 20)",
        "INSERT INTO {j} VALUES (-70000, 3, 'm')",
        "DELETE FROM {j}",
    };
    TMRVLocalSQLProcessor indexed{&Owner}, copy{&Owner};
    const auto compare = [&](const std::string &when) {
        for (const std::string &join : joins)
            for (const char *table : InnerTables) {
                std::string message;
                EXPECT_TRUE(SameRows(indexed, copy, join, table, message)) << when << ": " << message;
            }
    };
    compare("before");
    for (const char *change : changes) {
        std::string script;
        for (const char *table : {"ji", "ji_copy"})
            script += (script.empty() ? "" : "; ") + Replace(change, "{j}", table);
        // Refused alike on both tables (a key beyond SMALLINT): only ji and its copy are changed.
        ASSERT_TRUE(RunInAnotherProcess(Db->DatabaseFileName(), script)) << script;
        compare(std::string("after ") + change);
    }
}

// Sessions on several threads, each with its own database component of the file, run joins over
// tables no one changes (a join copies the inner table's index definitions, which another session
// may change meanwhile, under the table's lock).
TEST_F(JoinLookUp, JoinsOnSeveralThreadsGiveTheRowsOfTheCopy) {
    std::mt19937 random(20261220);
    MakeTables(random);
    const std::string file = Db->DatabaseFileName();
    std::atomic<int> differences{0};
    const int failures = RunInOwnSessions(3, "join_thread_", file, false, [&](int t, TMRVTable &owner) {
        TMRVLocalSQLProcessor indexed{&owner}, copy{&owner};
        std::mt19937 own(static_cast<unsigned>(t + 1));
        for (int run = 0; run < 40; ++run) {
            const std::string join = RandomJoin(own);
            std::string message;
            for (const char *table : InnerTables)
                differences += !SameRows(indexed, copy, join, table, message);
        }
    });
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(differences, 0);
}

} // namespace
