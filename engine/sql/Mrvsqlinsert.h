// TMRVSQLInsert: INSERT INTO [MEMORY] [db.]t [PASSWORD p] [(columns)] VALUES (…) {, (…)} | query.
// Rows are added one by one through a table component of the statement; a row that fails is
// cancelled and the rows posted before it stay. Values are written by the write rule
// (SetMRVVariantIntoField, WriteFieldValue).
#pragma once

#include <memory>
#include <vector>

#include "Mrvmain_valuewrite.h"
#include "Mrvsqlcursorcommand.h"

class TField;
class TMRVSQLSelect;

class TMRVSQLInsert : public TMRVSQLCommand {
public:
    TMRVSQLInsert(TMRVLexer &lexer, TDataSet *dataset);
    ~TMRVSQLInsert() override;

    void Parse() override;
    void ParseValuesList();
    void ExecSQL(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly, TMRVExprAO *parentAO,
                 TMRVExprCursor *parentCursor) override;

    AnsiString TableName;
    AnsiString DatabaseFileName;
    AnsiString Password; // overwritten when the statement goes
    std::vector<AnsiString> ColumnNames;
    std::vector<std::vector<std::unique_ptr<TMRVExpression>>> Rows;
    std::unique_ptr<TMRVSQLSelect> Query;
    // The query may read the target table; set when the query is parsed.
    bool QueryNamesTarget = true;
    // The VALUES rows name the target again (a subquery may read it): they are computed before the
    // first row is added.
    bool ValuesNameTarget = false;
    // Where the query begins: the command and its token.
    Integer QueryCommandNo = 0;
    Integer QueryStart = 0;

private:
    void ParseQuery();
    void ParseQueryAgain();
    bool CommandNamesTargetTwice() const;
    void InsertWhole(TDataSet *dataset, bool topLevel, bool &readOnly, TMRVTable &table);
    void InsertValues(TMRVTable &table);
    void InsertQueryResult(TDataSet *dataset, bool topLevel, bool &readOnly, TMRVTable &table);
    void AddRows(TMRVTable &source, TMRVTable &table);
    void CopyRows(TMRVTable &source, TMRVTable &table);
    bool CopyStoredRecords(TMRVTable &source, TMRVTable &table);
};

// A copy of a computed value that outlives the expression's next evaluation; none when none is given.
std::unique_ptr<TMRVVariant> CopyOfValue(const TMRVVariant *value);
