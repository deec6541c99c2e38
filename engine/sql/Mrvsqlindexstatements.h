// CREATE [UNIQUE] INDEX and DROP INDEX, which add or remove an index through a table component made
// for the statement, and START TRANSACTION, COMMIT [FLUSH] and ROLLBACK, which act on the database
// component that the query component has open. None of them counts rows.
#pragma once

#include <vector>

#include "Mrvsqlddl.h"

// Parse must run before ExecSQL, which takes all it needs from the public fields.
class TMRVDDLCreateIndex : public TMRVSQLCommand {
public:
    TMRVDDLCreateIndex(TMRVLexer &lexer, TDataSet *dataset) : TMRVSQLCommand(lexer, dataset) {}
    ~TMRVDDLCreateIndex() override;
    void Parse() override;
    void ExecSQL(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly, TMRVExprAO *parentAO,
                 TMRVExprCursor *parentCursor) override;

    // Becomes ixUnique in the options of the new index.
    bool Unique = false;
    AnsiString IndexName;
    AnsiString DatabaseFileName;
    AnsiString TableName;
    AnsiString Alias;
    // Comes from the table clause or from PASSWORD within the column list, the later one winning;
    // the destructor overwrites it.
    AnsiString Password;
    // In the order written, which is also the order of the names handed to AddIndex.
    std::vector<Mrvsqlprocessor::TMRVIndexField> IndexFields;

private:
    // Called with the column name as the current token; returns with the ',' or ')' after it
    // current.
    void ParseIndexColumn();
};

// Needs the table as well as the index name, since the index is removed through an opened table.
class TMRVDDLDropIndex : public TMRVSQLCommand {
public:
    TMRVDDLDropIndex(TMRVLexer &lexer, TDataSet *dataset) : TMRVSQLCommand(lexer, dataset) {}
    ~TMRVDDLDropIndex() override;
    void Parse() override;
    void ExecSQL(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly, TMRVExprAO *parentAO,
                 TMRVExprCursor *parentCursor) override;

    AnsiString IndexName;
    // Set only when the statement gives three dotted names.
    AnsiString DatabaseFileName;
    AnsiString TableName;
    AnsiString Alias;
    AnsiString Password;
};

// Parse only checks the wording and stores nothing; ExecSQL needs a connected database or fails
// with 30458.
class TMRVSQLStartTransaction : public TMRVSQLCommand {
public:
    TMRVSQLStartTransaction(TMRVLexer &lexer, TDataSet *dataset) : TMRVSQLCommand(lexer, dataset) {}
    void Parse() override;
    void ExecSQL(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly, TMRVExprAO *parentAO,
                 TMRVExprCursor *parentCursor) override;
};

class TMRVSQLCommit : public TMRVSQLCommand {
public:
    TMRVSQLCommit(TMRVLexer &lexer, TDataSet *dataset) : TMRVSQLCommand(lexer, dataset) {}
    void Parse() override;
    void ExecSQL(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly, TMRVExprAO *parentAO,
                 TMRVExprCursor *parentCursor) override;

    // Set by Parse when FLUSH follows COMMIT, and passed on to the database's Commit.
    bool Flush = false;
};

// Takes no options: any word after ROLLBACK is an error.
class TMRVSQLRollback : public TMRVSQLCommand {
public:
    TMRVSQLRollback(TMRVLexer &lexer, TDataSet *dataset) : TMRVSQLCommand(lexer, dataset) {}
    void Parse() override;
    void ExecSQL(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly, TMRVExprAO *parentAO,
                 TMRVExprCursor *parentCursor) override;
};
