// An in-memory SQLite database beside the engine's: the same script runs in both, and a test
// compares the rows. Only test executables link SQLite.
#pragma once

#include <sqlite3.h>

#include <string>

#include "Sqltestutil.h"

// The rows of the last statement of the script that returns columns, every value as text.
class TSqliteDb {
public:
    TSqliteDb() { EXPECT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK); }
    ~TSqliteDb() { sqlite3_close(FDb); }
    TSqliteDb(const TSqliteDb &) = delete;
    TSqliteDb &operator=(const TSqliteDb &) = delete;

    TRows Run(const std::string &script) {
        TRows rows;
        const char *tail = script.c_str();
        while (*tail != '\0') {
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(FDb, tail, -1, &statement, &tail) != SQLITE_OK) {
                ADD_FAILURE() << sqlite3_errmsg(FDb) << " in: " << script;
                return rows;
            }
            if (statement == nullptr)
                continue; // trailing blanks
            TRows current;
            int step;
            while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
                TRow row;
                for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                    row.push_back(text ? TCell(AnsiString(text)) : N());
                }
                current.push_back(std::move(row));
            }
            if (step != SQLITE_DONE)
                ADD_FAILURE() << sqlite3_errmsg(FDb) << " in: " << script;
            if (sqlite3_column_count(statement) > 0)
                rows = std::move(current);
            sqlite3_finalize(statement);
        }
        return rows;
    }

private:
    sqlite3 *FDb = nullptr;
};

// RIGHT and FULL joins came with SQLite 3.39.
inline bool SqliteHasOuterJoins() {
    return sqlite3_libversion_number() >= 3039000;
}
