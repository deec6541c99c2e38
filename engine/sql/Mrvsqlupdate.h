// TMRVSQLUpdate: UPDATE [MEMORY] [db.]t [alias] [PASSWORD p] SET c = v {, c = v} [WHERE …]. The
// statement generates "select * from t [WHERE …]" into a lexer of its own, runs it live, and changes
// each row of its result through a second table component positioned by bookmark. Every SET value is
// computed from the row as it was before any of them is stored. Outside a transaction the work is one
// locked batch, repeated up to 15 times when it fails.
#pragma once

#include <memory>
#include <vector>

#include "Mrvsqlcommand.h"

class TMRVSQLSelect;

class TMRVSQLUpdate : public TMRVSQLCommand {
public:
    TMRVSQLUpdate(TMRVLexer &lexer, TDataSet *dataset);
    ~TMRVSQLUpdate() override;

    void Parse() override;
    void ExecSQL(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly, TMRVExprAO *parentAO,
                 TMRVExprCursor *parentCursor) override;

    TMRVTableNameClause Table;
    std::vector<AnsiString> ColumnNames;
    std::vector<std::unique_ptr<TMRVExpression>> Values;
    std::unique_ptr<TMRVLexer> OwnLexer;
    std::unique_ptr<TMRVSQLSelect> Query;

    static constexpr int Attempts = 15;
    static constexpr Cardinal AttemptPauseMs = 100;

private:
    AnsiString ParseColumnName();
    void GenerateQuery();
    void ChangeRows(TMRVTable &result, TMRVTable &table);
};
