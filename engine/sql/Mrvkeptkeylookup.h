// A kept point query's row found straight in a unique index. A kept tree (Mrvsqlkeptquery.h) whose
// table operator's filter compares a column with a constant, the column alone making up a unique
// index of the table, has at most one row: the record whose key is the constant's value. Each run
// looks that key up in the index (TMRVUniqueKeyLookUp) and tests the whole filter on the record,
// where a walk through the table's view would reach the same record through the planner, the cursor
// and the dataset. Runs where the answer could differ walk the view as before: a constant that is
// null or not an integer (a comparison then converts), a cursor whose view something else restricts.
#pragma once

#include <memory>
#include <vector>

#include "Mrvuniquekeylookup.h"

class TMRVAOTable;
class TMRVExpression;
class TMRVExprNodeConst;
class TMRVFieldDef;

class TMRVKeptKeyLookUp {
public:
    // Null when the table operator's filter has no such comparison or its table no such index.
    static std::unique_ptr<TMRVKeptKeyLookUp> For(TMRVAOTable &table);

    enum TResult { klWalk, klNone, klFound };
    // The run's answer: klFound with the record in Record() (its place in RecordID()), klNone when no
    // row passes the filter, klWalk when this run must walk the view.
    TResult Find();
    const Byte *Record() const { return FLookUp.Record(); }
    const TMRVPageItemID &RecordID() const { return FLookUp.RecordID; }

    TMRVKeptKeyLookUp(TMRVCursor *cursor, TMRVExpression *filter, TMRVExprNodeConst *constant,
                      Integer fieldNo, const TMRVFieldDef *def, Integer indexID);

private:
    TMRVCursor *FCursor;
    TMRVExpression *FFilter;
    TMRVExprNodeConst *FConstant;
    Integer FFieldNo;
    const TMRVFieldDef *FDef;
    std::vector<Byte> FKey;
    TMRVUniqueKeyLookUp FLookUp;
    // The comparison is the whole filter: a record whose key equals the constant passes it.
    bool FComparisonIsFilter = false;
};
