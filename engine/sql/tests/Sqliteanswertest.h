// A script test whose fixture runs in the engine and in SQLite alike, so that a case's answer can be
// checked against SQLite's for the same statement.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"
#include "Sqlitetestdb.h"

// One case: the statement, the rows it must give, and SQLite's text of it (nullptr when SQLite refuses
// the statement, "" when the same text runs there).
struct TAnswerCase {
    const char *Name;
    const char *Text;
    TRows Expected;
    const char *Sqlite = "";
};

inline void PrintTo(const TAnswerCase &c, std::ostream *out) {
    *out << c.Text;
}

class SqliteAnswerTest : public ScriptTest {
protected:
    // Runs the fixture script in both databases.
    void RunFixture(const char *script) {
        Run(script);
        Sqlite.Run(script);
    }
    // The case's rows are the engine's answer and SQLite's: in order when ordered, else as multisets.
    void ExpectAnswer(const TAnswerCase &c, bool ordered = false) {
        auto arranged = [ordered](TRows rows) { return ordered ? rows : Sorted(std::move(rows)); };
        TRows rows;
        EXPECT_NO_THROW(rows = Query(c.Text)) << c.Text;
        EXPECT_EQ(arranged(rows), arranged(c.Expected)) << c.Text;
        if (c.Sqlite != nullptr) {
            EXPECT_EQ(arranged(Sqlite.Run(*c.Sqlite != '\0' ? c.Sqlite : c.Text)), arranged(c.Expected))
                << c.Text;
        }
    }
    // The rows of the engine's answer to a query.
    TRows Query(const AnsiString &text) {
        EXPECT_NE(Open(text), nullptr) << text;
        auto *query = dynamic_cast<TMRVSQLCursorCommand *>(Processor.LastCommand());
        return query != nullptr ? Read(*query->GetResultTable()) : TRows{};
    }
    TSqliteDb Sqlite;
};

// The test name of a parameterised case.
inline std::string AnswerCaseName(const ::testing::TestParamInfo<TAnswerCase> &info) {
    return info.param.Name;
}
