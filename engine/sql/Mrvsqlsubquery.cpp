// Subqueries of expressions run as query expressions of the SQL processor.

#include "Mrvsqlsubquery.h"

#include "Mrvexcept.h"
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
        SetOuterNames({{}, true, {}}); // planned alone until the query around it is planned
    }

    void SetOuterNames(const TMRVOuterNames &names) override { Query->SetOuterNames(names); }
    AnsiString UnplacedReference() override {
        return Unresolved.empty() ? Query->UnplacedReference() : Unresolved;
    }

    bool AllConditionsApplied(TMRVExprAO *outerOperator) override {
        Unresolved.clear();
        try {
            std::unique_ptr<TMRVAO> tree = Query->BuildAOTree(DataSet, true, outerOperator, nullptr, true);
            return Query->AllConditionsApplied();
        } catch (const TMRVOuterNameUnresolved &unresolved) {
            Unresolved = unresolved.Name;
            return false;
        }
    }
    // A query whose select list reads the outer row tells its first column only beside that row.
    TPlanAlone PlanAlone() override {
        TPlanAlone plan;
        try {
            std::unique_ptr<TMRVAO> tree = Query->BuildAOTree(DataSet, true, nullptr, nullptr, true);
            plan.AllConditionsApplied = Query->AllConditionsApplied();
            const Integer column = tree->GetFieldNoByVisibleNumber(0);
            if (column >= 0 && column < tree->GetFieldLinkCount()) {
                plan.FirstColumnKnown = true;
                plan.FirstColumnType = tree->GetFieldType(column);
                plan.FirstColumnSize = tree->GetFieldSize(column);
            }
        } catch (const TMRVOuterNameUnresolved &) {
            plan.AllConditionsApplied = false;
        }
        return plan;
    }
    TMRVAdvancedFieldType GetFirstColumnType(TMRVExprAO *outerOperator,
                                             TMRVExprCursor *outerCursor) override {
        std::unique_ptr<TMRVAO> tree = BuildBeside(outerOperator, outerCursor);
        return tree->GetFieldType(tree->GetFieldNoByVisibleNumber(0));
    }
    Integer GetFirstColumnSize(TMRVExprAO *outerOperator, TMRVExprCursor *outerCursor) override {
        std::unique_ptr<TMRVAO> tree = BuildBeside(outerOperator, outerCursor);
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
    // The tree beside the outer row, for its columns: a name found nowhere is refused as not found.
    std::unique_ptr<TMRVAO> BuildBeside(TMRVExprAO *outerOperator, TMRVExprCursor *outerCursor) {
        try {
            return Query->BuildAOTree(DataSet, true, outerOperator, outerCursor, true);
        } catch (const TMRVOuterNameUnresolved &unresolved) {
            throw EMRVException(30197, "Field '%s' not found", unresolved.Name);
        }
    }

    TDataSet *DataSet;
    std::unique_ptr<TMRVSQLUnion> Query;
    std::unique_ptr<TResultRows> Rows;
    AnsiString Unresolved; // the name the last test build found nowhere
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
