// Subqueries of expressions run as query expressions of the SQL processor.

#include "Mrvsqlsubquery.h"

#include "Mrvmain.h"
#include "Mrvsqlselect.h"

namespace {

bool Holds(TMRVDataOperator op, TMRVCompareResult comparison) {
    switch (op) {
    case doEQ:
        return comparison == cmprEqual;
    case doNE:
        return comparison == cmprLower || comparison == cmprGreater;
    case doGT:
        return comparison == cmprGreater;
    case doLT:
        return comparison == cmprLower;
    case doGE:
        return comparison == cmprGreater || comparison == cmprEqual;
    case doLE:
        return comparison == cmprLower || comparison == cmprEqual;
    default:
        return false;
    }
}

// The rows of an executed query; a null never stands in a comparison.
class TResultRows : public TMRVSubqueryResult {
public:
    explicit TResultRows(TMRVTable &table) : Table(table) {}
    Integer GetFieldCount() override { return Table.FieldCount(); }
    Integer GetRecordCount() override { return Table.RecordCount(); }
    bool First() override {
        Table.First();
        return !Table.Eof();
    }
    bool Next() override {
        Table.Next();
        return !Table.Eof();
    }
    void GetFieldValue(TMRVVariant &value, Integer fieldNo) override {
        Table.GetFieldValue(value, fieldNo, false);
    }
    bool Locate(const TMRVVariant &value) override { return AnyFirstField(doEQ, value); }
    bool IsAnyRecordMatchCondition(int dataOperator, const TMRVVariant &value) override {
        return AnyFirstField(static_cast<TMRVDataOperator>(dataOperator), value);
    }

private:
    bool AnyFirstField(TMRVDataOperator op, const TMRVVariant &value) {
        TMRVVariant field(bftUnknown);
        for (bool row = First(); row; row = Next()) {
            GetFieldValue(field, 0);
            if (Holds(op, field.Compare(value, true, false, false)))
                return true;
        }
        return false;
    }
    TMRVTable &Table;
};

class TQuerySubquery : public TMRVSubquery {
public:
    TQuerySubquery(TMRVLexer &lexer, TDataSet *dataset)
        : DataSet(dataset), Query(TMRVSQLCommand::Create<TMRVSQLUnion>(lexer, dataset)) {
        SetOuterNames({{}, true}); // planned alone until the query around it is planned
    }

    void SetOuterNames(const TMRVOuterNames &names) override { Query->SetOuterNames(names); }
    AnsiString UnplacedReference() override { return Query->UnplacedReference(); }

    bool AllConditionsApplied(TMRVExprAO *outerOperator) override {
        std::unique_ptr<TMRVAO> tree = Query->BuildAOTree(DataSet, true, outerOperator, nullptr, true);
        return Query->AllConditionsApplied();
    }
    TPlanAlone PlanAlone() override {
        std::unique_ptr<TMRVAO> tree = Query->BuildAOTree(DataSet, true, nullptr, nullptr, true);
        TPlanAlone plan;
        plan.AllConditionsApplied = Query->AllConditionsApplied();
        const Integer column = tree->GetFieldNoByVisibleNumber(0);
        if (column >= 0 && column < tree->GetFieldLinkCount()) {
            plan.FirstColumnKnown = true;
            plan.FirstColumnType = tree->GetFieldType(column);
            plan.FirstColumnSize = tree->GetFieldSize(column);
        }
        return plan;
    }
    TMRVAdvancedFieldType GetFirstColumnType() override {
        std::unique_ptr<TMRVAO> tree = Query->BuildAOTree(DataSet, true, nullptr, nullptr, true);
        return tree->GetFieldType(tree->GetFieldNoByVisibleNumber(0));
    }
    Integer GetFirstColumnSize() override {
        std::unique_ptr<TMRVAO> tree = Query->BuildAOTree(DataSet, true, nullptr, nullptr, true);
        return tree->GetFieldSize(tree->GetFieldNoByVisibleNumber(0));
    }
    void ExecSQL(TMRVExprAO *outerOperator, TMRVExprCursor *outerCursor, bool keepRows) override {
        // A live result is a view of its table through the query's conditions; a result that is not
        // live is stored in a result table of its own.
        bool readOnly = true;
        Query->ExecSQL(DataSet, true, !keepRows, readOnly, outerOperator, outerCursor);
        Rows = std::make_unique<TResultRows>(*Query->GetResultTable());
    }
    TMRVSubqueryResult &GetResultDataset() override { return *Rows; }

private:
    TDataSet *DataSet;
    std::unique_ptr<TMRVSQLUnion> Query;
    std::unique_ptr<TResultRows> Rows;
};

class TSQLServices : public TMRVSQLServices {
public:
    std::unique_ptr<TMRVSubquery> CreateUnion(TMRVLexer &lexer, TDataSet *dataset) override {
        return std::make_unique<TQuerySubquery>(lexer, dataset);
    }
};

} // namespace

void MRVSQLStartup() {
    static TSQLServices services;
    // Every processor asks for it, on any thread: installed once.
    static const bool installed = (SetMRVSQLServices(&services), true);
    (void)installed;
}
