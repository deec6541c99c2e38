// TMRVSQLProcessor: runs one SQL text of one or more statements separated by ';'. Each statement is
// chosen by its first (or second) word, created (which parses it) and executed before the next one is
// read; the affected rows are summed and the result cursor of the last statement is returned on its
// first row. Statements are not atomic: those run before an error keep their effects.
#pragma once

#include <memory>
#include <vector>

#include "Mrvsqlcommand.h"
#include "Mrvsqlkeptquery.h"

class TMRVSQLProcessor {
public:
    explicit TMRVSQLProcessor(TDataSet *ownerDataset);
    virtual ~TMRVSQLProcessor();
    TMRVSQLProcessor(const TMRVSQLProcessor &) = delete;
    TMRVSQLProcessor &operator=(const TMRVSQLProcessor &) = delete;

    void PrepareStatement(const AnsiString &text);
    // Runs the stored text anew; the result cursor of the last statement (on its first row) or null.
    TMRVCursor *OpenQuery();
    TMRVCursor *ExecuteQuery();
    bool ParseNextCommand(TMRVLexer &lexer);

    void AddSelectQuery(TMRVLexer &lexer);
    void AddInsertQuery(TMRVLexer &lexer);
    void AddUpdateQuery(TMRVLexer &lexer);
    void AddDeleteQuery(TMRVLexer &lexer);
    void AddTruncateTableQuery(TMRVLexer &lexer);
    void AddCreateTableQuery(TMRVLexer &lexer);
    void AddDropTableQuery(TMRVLexer &lexer);
    void AddAlterTableQuery(TMRVLexer &lexer);
    void AddRenameTableQuery(TMRVLexer &lexer);
    void AddCreateIndex(TMRVLexer &lexer);
    void AddDropIndexQuery(TMRVLexer &lexer);
    void AddStartTransaction(TMRVLexer &lexer);
    void AddCommit(TMRVLexer &lexer);
    void AddRollback(TMRVLexer &lexer);
    void ClearQueries();

    // The command being run, or after a run the last one; null when none is held.
    TMRVSQLCommand *LastCommand() const { return Queries.empty() ? nullptr : Queries.back().get(); }

    TDataSet *OwnerDataset;
    bool ReadOnly = false;
    bool RequestLive = false;
    // The owner's in-memory option, set by the query before each run (the commands read the same
    // option from the owner dataset).
    bool InMemory = false;
    Int64 RowsAffected = 0;
    std::unique_ptr<TMRVLexer> Lexer;
    AnsiString SQLText;
    // The text the lexer holds, and whether its tokens serve the next run: they do after a run of
    // queries only (their parsing reads the tokens and changes none), and without positional markers.
    AnsiString LexedText;
    bool LexerReusable = false;
    TMRVSQLParams Params;
    // Small result tables kept from one run of the text to the next; declared before the commands,
    // which hand their tables to it when they go.
    TMRVResultTablePool ResultTables;
    std::vector<std::unique_ptr<TMRVSQLCommand>> Queries; // at most one entry
    // The statement of a text of one query, kept for the next run while it holds (in Queries).
    TMRVKeptQuery KeptQuery;

private:
    template <class T> void Add(TMRVLexer &lexer);
    TMRVCursor *RunQueries();
    void RebindParameters(TMRVLexer &lexer);
};

// The processor the query component uses.
class TMRVLocalSQLProcessor : public TMRVSQLProcessor {
public:
    using TMRVSQLProcessor::TMRVSQLProcessor;
};
