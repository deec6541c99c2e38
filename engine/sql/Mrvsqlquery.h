// TMRVQuery: the dataset component that runs SQL text through the SQL processor. A text that returns
// rows opens like any dataset (editable when the processor gives a live result); other statements run
// with ExecSQL. ":name" references in the text are parameters, supplied through Params or taken from
// the current record of a master dataset (DataSource), which TMRVQueryDataLink follows.
#pragma once

#include <memory>
#include <vector>

#include "Classes.h"
#include "Datasource.h"
#include "Mrvmain_dataset.h"
#include "Params.h"

class TMRVLocalSQLProcessor;
class TMRVQuery;

// Reopens its query with new parameter values when the master's current record changes.
class TMRVQueryDataLink : public TDetailDataLink {
public:
    explicit TMRVQueryDataLink(TMRVQuery *query) : FQuery(query) {}
    TDataSet *GetDetailDataSet() override;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void RecordChanged(TField *field) override;

private:
    TMRVQuery *FQuery;
};

class TMRVQuery : public TMRVDataSet {
public:
    explicit TMRVQuery(TComponent *owner = nullptr);
    ~TMRVQuery() override;

    // The statement text. Changing it disconnects the query and, with ParamCheck, rebuilds Params
    // (values of the names that survive are kept).
    TStringList &SQL() { return FSQL; }
    void SetQuery(const TStringList &value);
    // The text with every parameter reference replaced by '?'.
    const AnsiString &Text() const { return FText; }
    TParams &Params() { return FParams; }
    TParam *ParamByName(const AnsiString &name) const { return FParams.ParamByName(name); }
    Smallint GetParamsCount() const { return static_cast<Smallint>(FParams.Count()); }
    // Copies the values of the parameters of Value whose names this query has.
    void SetParamsList(const TParams &value) { FParams.AssignValues(value); }
    bool ParamCheck = true;
    // Asks the processor for an editable result; a result that is no table's rows stays read-only.
    bool RequestLive = false;

    // The master whose current record supplies the values of unbound parameters.
    TDataSource *DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource *value);
    TDataSource *GetDataSource() override { return FDataLink.DataSource(); }
    // For each parameter named like a field of the master: that field, and the query's own field of
    // that name when it has one.
    void GetDetailLinkFields(std::vector<TField *> &masterFields, std::vector<TField *> &detailFields);

    void Prepare();
    void UnPrepare();
    bool Prepared() const { return FStmtHandle != nullptr; }
    // Runs a text that returns no rows; the query must be closed.
    void ExecSQL();
    // Prepared: the rows the last run affected; else the count kept when the statement was released
    // after a run without result (-1 when there is none).
    Integer GetRowsAffected() const;

    // Closes and unprepares.
    void Disconnect() override;
    // Clearing the last database flag unprepares the statement first.
    void SetDBFlag(Integer flag, bool value) override;

protected:
    TMRVCursorHandle CreateHandle() override;
    void InternalRefresh() override;

private:
    friend class TMRVQueryDataLink;

    void QueryChanged();
    void SetPrepared(bool value);
    // Prepares and runs; the result cursor (owned by the processor) or nil.
    TMRVCursor *CreateCursor(bool wantResult);
    TMRVCursor *GetQueryCursor(bool wantResult);
    void FillProcessorParams();
    // Unbound parameters take the values of the master's fields of the same names.
    void SetParamsFromCursor();
    // Reopens the query on the master's current record.
    void RefreshParams();

    TStringList FSQL;
    TParams FParams;
    AnsiString FText;
    std::unique_ptr<TMRVLocalSQLProcessor> FStmtHandle;
    Integer FRowsAffected = -1;
    bool FNoResult = true;
    TMRVQueryDataLink FDataLink{this};
};
