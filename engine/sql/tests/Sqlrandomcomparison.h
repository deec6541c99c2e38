// The fixture of the seeded comparisons with SQLite over an indexed table and its index-free copy:
// the statements name either as {p}, and each is run over both, by a processor that keeps its text
// (twice) and by one that parses it afresh.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"
#include "Sqlitetestdb.h"

inline std::string Replace(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class RandomComparisonTest : public ScriptTest, public ::testing::WithParamInterface<unsigned> {
protected:
    // The rows of the processor's last statement, sorted.
    static TRows Rows(TMRVLocalSQLProcessor &processor) {
        processor.OpenQuery();
        return Sorted(Read(*dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand()).GetResultTable()));
    }
    // Puts the tables a change statement writes back as they were, in both databases.
    virtual void ResetTargets() = 0;
    // The rows of the text over p and pc; a query also by a kept processor, twice, and by one that
    // parses it afresh, a change once over its reset targets. Each answer goes to check, with what
    // gave it.
    template <class Check> void RunEveryWay(const std::string &statement, bool changesRows, Check check) {
        for (const char *table : {"p", "pc"}) {
            const AnsiString text = AnsiString(Replace(statement, "{p}", table));
            const std::string over = std::string(" over ") + table;
            if (changesRows) {
                ResetTargets();
                TMRVLocalSQLProcessor processor{&Owner};
                processor.PrepareStatement(text);
                check(Rows(processor), over);
                continue;
            }
            TMRVLocalSQLProcessor kept{&Owner}, fresh{&Owner};
            fresh.KeptQuery.Enabled = false;
            kept.PrepareStatement(text);
            fresh.PrepareStatement(text);
            check(Rows(kept), over + ", kept");
            check(Rows(kept), over + ", kept, run again");
            check(Rows(fresh), over + ", fresh");
        }
    }
    TSqliteDb Sqlite;
};
