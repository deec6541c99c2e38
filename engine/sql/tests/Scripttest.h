// Fixture of the statement tests that run SQL text through the script processor over the fixture
// database, with a table of error cases checked for code and exact text.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Ddltestutil.h"
#include "Mrvsqlprocessor.h"

// Runs the statements in a second process on the (multi-user) file; true when it ended well.
bool RunInAnotherProcess(const AnsiString &file, const AnsiString &text);

// Calls call with an owner dataset of a session of its own (named name) on the file, the database
// opened for it and closed after it: a thread's own connection.
inline void InOwnSession(const std::string &name, const std::string &file, bool multiUser,
                         const std::function<void(TMRVTable &owner)> &call) {
    TMRVSession session;
    session.SetSessionName(name);
    TMRVDatabase db;
    db.SetSessionName(name);
    db.SetDatabaseName("db_" + name);
    db.SetDatabaseFileName(file);
    db.MultiUser = multiUser;
    db.Open();
    {
        TMRVTable owner;
        owner.SetSessionName(name);
        owner.SetDatabaseName("db_" + name);
        call(owner);
    }
    db.Close();
}

// Runs call(t, owner) for t = 0 .. count - 1 at once, each on a thread of its own in a session of its
// own on the file (named prefix and t); the number of calls that raised.
inline int RunInOwnSessions(int count, const std::string &prefix, const std::string &file, bool multiUser,
                            const std::function<void(int, TMRVTable &owner)> &call) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back([&, t] {
            try {
                InOwnSession(prefix + std::to_string(t), file, multiUser,
                             [&](TMRVTable &owner) { call(t, owner); });
            } catch (...) {
                ++failures;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    return failures;
}

// What a file holds of a table: its rows in stored order, the rows as each index walks them, the count.
struct TTableState {
    TRows Stored;
    std::vector<std::pair<AnsiString, TRows>> Walks;
    Integer Count = 0;
    bool operator==(const TTableState &) const = default;
};

struct TScriptError {
    const char *Text;
    Integer Code;
    const char *Message;
};

class ScriptTest : public DdlTest {
protected:
    // Runs the text; the result cursor of the last statement.
    TMRVCursor *Open(const AnsiString &text) {
        Processor.PrepareStatement(text);
        return Processor.OpenQuery();
    }
    // Runs the text; the rows it affected.
    Int64 Run(const AnsiString &text) {
        Processor.PrepareStatement(text);
        Processor.ExecuteQuery();
        return Processor.RowsAffected;
    }
    static TTableState StateOf(const AnsiString &database, const AnsiString &tableName = "t") {
        TTableState state;
        TMRVTable table;
        table.SetDatabaseName(database);
        table.SetTableName(tableName);
        table.Open();
        table.UpdateIndexDefs();
        state.Count = table.RecordCount();
        state.Stored = Read(table);
        std::vector<AnsiString> names;
        for (Integer i = 0; i < table.IndexDefs().Count(); ++i)
            names.push_back(table.IndexDefs().Items(i)->Name);
        for (const AnsiString &name : names) {
            table.SetIndexName(name);
            state.Walks.emplace_back(name, Read(table));
        }
        return state;
    }
    void ExpectErrors(std::initializer_list<TScriptError> cases) {
        for (const TScriptError &c : cases) {
            EXPECT_EQ(ErrorCodeOf([&] { Run(c.Text); }), c.Code) << c.Text;
            EXPECT_EQ(ErrorTextOf([&] { Run(c.Text); }), c.Message) << c.Text;
        }
    }
    TMRVLocalSQLProcessor Processor{&Owner};
};
