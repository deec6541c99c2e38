// TMRVSQLUpdate: UPDATE [MEMORY] [db.]t [alias] [PASSWORD p] SET c = v {, c = v} [WHERE …], or the
// row form SET (c {, c}) = (SELECT …) [WHERE …]. The statement generates "select * from t [WHERE …]"
// into a lexer of its own, runs it live, takes the record IDs of all its rows in one walk, and then
// changes each of those rows through a second table component that reads it by ID. Every SET value (the
// row subquery's too) is computed from the row as it was before any of them is stored, and, when a
// subquery runs for each row, from the table as it was before any row is changed (all rows' values are
// then held in the memory manager's blocks, under its limit). Outside a transaction
// the work is one locked batch, repeated up to 15 times when it fails.
#pragma once

#include <functional>

#include <memory>
#include <vector>

#include "Mrvsqlcommand.h"
#include "Mrvsqlgiveway.h"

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
    // The row form: one subquery whose row gives the values of all columns.
    bool RowForm = false;
    std::unique_ptr<TMRVExpression> RowExpression;
    std::unique_ptr<TMRVLexer> OwnLexer;
    std::unique_ptr<TMRVSQLSelect> Query;

    static constexpr int Attempts = 15;
    static constexpr Cardinal AttemptPauseMs = 100;

private:
    // What the values' subqueries see around them: the target's name and alias.
    TMRVOuterNames TargetNames() const;
    // The SET values' expressions, or the row form's one.
    void EachValueExpression(const std::function<void(TMRVExpression &)> &visit);
    AnsiString ParseColumnName();
    void ParseRowForm();
    void ParseValueList();
    void GenerateQuery();
    void ParseQuery();
    void UpdateRows(TDataSet *dataset, bool topLevel, bool &readOnly, TMRVGiveWayRuns::TRun &run);
    void ChangeRows(TMRVTable &result, TMRVTable &table);
    // Every new value of the current row (nil: none), computed before the first one is stored.
    void ComputeValues(std::vector<const TMRVVariant *> &values);
    // Whether a value runs a subquery for each row: all rows' values are then computed before any
    // row changes, so that a subquery reading the table never sees the statement's own changes.
    bool ComputesValuesAhead() const;

    // Where the row subquery starts, for the error about its field count.
    Integer RowLine = 0;
    Integer RowColumn = 0;
};
