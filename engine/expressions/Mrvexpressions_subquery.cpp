// Subquery nodes: a SELECT inside an expression, as a scalar, a row, the set of IN, the operand of
// EXISTS and the right side of ALL/ANY. The node remembers where the query starts in the lexer and has
// the SQL processor build and run it; a query that does not depend on the outer row runs once.
#include <algorithm>
#include <exception>
#include <utility>

#include "Ansistrings.h"
#include "Mrvexcept.h"
#include "Mrvexpressions.h"

namespace {

// Puts the lexer's command and token position back when it goes out of scope, so questions asked in
// the middle of a parse never move the parser.
class TLexerPositionGuard {
public:
    explicit TLexerPositionGuard(TMRVLexer *lexer)
        : FLexer(lexer), FCommand(lexer->CurrentCommandNo), FToken(lexer->GetCurrentTokenNo()) {}
    ~TLexerPositionGuard() {
        FLexer->CurrentCommandNo = FCommand;
        FLexer->SetCurrentTokenNo(FToken);
    }
    TLexerPositionGuard(const TLexerPositionGuard &) = delete;
    TLexerPositionGuard &operator=(const TLexerPositionGuard &) = delete;

private:
    TMRVLexer *FLexer;
    Integer FCommand;
    Integer FToken;
};

void SetOuterNamesIn(TMRVExprNode *node, const TMRVOuterNames &names) {
    if (!node)
        return;
    if (auto *subquery = dynamic_cast<TMRVExprNodeSubquery *>(node))
        subquery->OuterNames = names;
    for (const TMRVExprNodePtr &child : node->Children)
        SetOuterNamesIn(child.get(), names);
}

void ForEachFieldIn(TMRVExprNode *node, const std::function<void(TMRVExprNodeField &)> &visit) {
    if (!node)
        return;
    if (auto *field = dynamic_cast<TMRVExprNodeField *>(node))
        visit(*field);
    for (const TMRVExprNodePtr &child : node->Children)
        ForEachFieldIn(child.get(), visit);
}

void RunSubqueriesAheadIn(TMRVExprNode *node) {
    if (!node)
        return;
    if (auto *subquery = dynamic_cast<TMRVExprNodeSubquery *>(node))
        subquery->RunAhead();
    for (const TMRVExprNodePtr &child : node->Children)
        RunSubqueriesAheadIn(child.get());
}

TMRVSQLServices &Services() {
    TMRVSQLServices *services = GetMRVSQLServices();
    if (!services)
        throw Exception("Subqueries need the SQL processor, which is not installed");
    return *services;
}

} // namespace

TMRVExprNodeSubquery::TMRVExprNodeSubquery(bool oneField, bool oneRow, TDataSet *dataset, TMRVLexer *lexer)
    : TMRVExprNode(doUNDEFINED, true, false), OneFieldCheck(oneField), OneRowCheck(oneRow), DataSet(dataset),
      Lexer(lexer) {
    CommandNo = lexer->CurrentCommandNo;
    TokenNo = lexer->GetCurrentTokenNo();
    // Parsing moves the lexer past the query. The parsed query answers whether it needs the outer row
    // and what its first column holds (a second parse would give the same query: parsing or building
    // each level again made nested subqueries cost time exponential in their depth), and is then
    // freed: the node keeps no query between uses.
    std::unique_ptr<TMRVSubquery> query = Services().CreateUnion(*lexer, dataset);
    TLexerPositionGuard guard(lexer);
    const TMRVSubquery::TPlanAlone plan = query->PlanAlone();
    Correlated = !plan.AllConditionsApplied;
    FirstColumnKnown = plan.FirstColumnKnown;
    FirstColumnType = plan.FirstColumnType;
    FirstColumnSize = plan.FirstColumnSize;
    if (Correlated)
        lexer->HasCorrelatedSubqueries = true;
}

TMRVExprNodeSubquery::TMRVExprNodeSubquery(bool oneField, bool oneRow, const TMRVExprNodeSubquery &parsed)
    : TMRVExprNode(doUNDEFINED, true, false), OneFieldCheck(oneField), OneRowCheck(oneRow),
      DataSet(parsed.DataSet), Lexer(parsed.Lexer), CommandNo(parsed.CommandNo), TokenNo(parsed.TokenNo),
      Correlated(parsed.Correlated), FirstColumnKnown(parsed.FirstColumnKnown),
      FirstColumnType(parsed.FirstColumnType), FirstColumnSize(parsed.FirstColumnSize),
      OuterNames(parsed.OuterNames) {}

TMRVExprNodeSubquery::~TMRVExprNodeSubquery() = default;

std::unique_ptr<TMRVSubquery> TMRVExprNodeSubquery::BuildQuery() {
    Lexer->CurrentCommandNo = CommandNo;
    Lexer->SetCurrentTokenNo(TokenNo);
    std::unique_ptr<TMRVSubquery> query = Services().CreateUnion(*Lexer, DataSet);
    query->SetOuterNames(OuterNames);
    return query;
}

bool TMRVOuterNames::Bears(const AnsiString &name) const {
    if (Unknown)
        return true;
    for (const AnsiString &outer : Names)
        if (SameText(outer, name))
            return true;
    return false;
}

bool TMRVOuterNames::FindsAmbiguous(const AnsiString &name) const {
    return std::any_of(Ambiguous.begin(), Ambiguous.end(),
                       [&name](const AnsiString &ambiguous) { return SameText(ambiguous, name); });
}

bool TMRVOuterNames::FindsAmbiguousColumn(const AnsiString &name) const {
    return std::any_of(AmbiguousColumns.begin(), AmbiguousColumns.end(),
                       [&name](const AnsiString &ambiguous) { return SameText(ambiguous, name); });
}

bool TMRVOuterNames::LacksColumn(const AnsiString &name) const {
    return !Unknown && ColumnsKnown &&
           std::none_of(Columns.begin(), Columns.end(),
                        [&name](const AnsiString &column) { return SameText(column, name); });
}

void TMRVExpression::SetSubqueryOuterNames(const TMRVOuterNames &names) {
    SetOuterNamesIn(Root.get(), names);
}

namespace {
void CheckNamesIn(TMRVExprNode *node, void (TMRVExprNodeSubquery::*check)()) {
    if (!node)
        return;
    if (auto *subquery = dynamic_cast<TMRVExprNodeSubquery *>(node))
        (subquery->*check)();
    for (const TMRVExprNodePtr &child : node->Children)
        CheckNamesIn(child.get(), check);
}
} // namespace

void TMRVExpression::CheckSubqueryNames() {
    CheckNamesIn(Root.get(), &TMRVExprNodeSubquery::CheckNames);
}

void TMRVExpression::CheckSubqueryColumnNames() {
    CheckNamesIn(Root.get(), &TMRVExprNodeSubquery::CheckColumnNames);
}

void TMRVExpression::ForEachField(const std::function<void(TMRVExprNodeField &)> &visit) {
    ForEachFieldIn(Root.get(), visit);
}

namespace {
void BindOuterReferencesIn(TMRVExprNode *node, TMRVExprAO &op, TMRVExprAO *outerOperator,
                           TMRVExprCursor *outerCursor, TMRVOuterBinding &binding) {
    if (!node)
        return;
    if (auto *field = dynamic_cast<TMRVExprNodeField *>(node))
        field->BindOutside(op, outerOperator, outerCursor, binding);
    for (const TMRVExprNodePtr &child : node->Children)
        BindOuterReferencesIn(child.get(), op, outerOperator, outerCursor, binding);
}

bool FindUnplacedIn(TMRVExprNode *node, TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor,
                    bool flag, TMRVUnplacedReference &found) {
    if (!node)
        return false;
    if (auto *subquery = dynamic_cast<TMRVExprNodeSubquery *>(node);
        subquery && !subquery->Unplaced.empty()) {
        found = {subquery->Unplaced, true};
        return true;
    }
    if (auto *field = dynamic_cast<TMRVExprNodeField *>(node);
        field && !field->CanBeAssigned(op, secondOp, outerCursor, flag)) {
        found = {field->TableName.empty() ? field->FieldName : field->TableName + "." + field->FieldName,
                 false};
        return true;
    }
    for (const TMRVExprNodePtr &child : node->Children)
        if (FindUnplacedIn(child.get(), op, secondOp, outerCursor, flag, found))
            return true;
    return false;
}
} // namespace

TMRVOuterBinding TMRVExpression::BindOuterReferences(TMRVExprAO &op, TMRVExprAO *outerOperator,
                                                     TMRVExprCursor *outerCursor) {
    TMRVOuterBinding binding;
    BindOuterReferencesIn(Root.get(), op, outerOperator, outerCursor, binding);
    return binding;
}

TMRVUnplacedReference TMRVExpression::FindUnplacedReference(TMRVExprAO *op, TMRVExprAO *secondOp,
                                                            TMRVExprCursor *outerCursor, bool flag) {
    TMRVUnplacedReference found;
    FindUnplacedIn(Root.get(), op, secondOp, outerCursor, flag, found);
    return found;
}

bool TMRVExprNodeSubquery::CanBeAssigned(TMRVExprAO *op, TMRVExprAO *, TMRVExprCursor *, bool) {
    // A query that places every condition inside itself places them beside any outer operator too;
    // only a correlated one is built again to see whether op has the fields it asks for. (Building
    // an uncorrelated one here again would parse every subquery inside it once more per level.)
    if (!Correlated)
        return true;
    TLexerPositionGuard guard(Lexer);
    std::unique_ptr<TMRVSubquery> query = BuildQuery();
    const bool applied = query->AllConditionsApplied(op);
    Unplaced = applied ? AnsiString() : query->UnplacedReference();
    return applied;
}

void TMRVExprNodeSubquery::CheckNames() {
    TLexerPositionGuard guard(Lexer);
    BuildQuery();
}

void TMRVExprNodeSubquery::CheckColumnNames() {
    if (!Correlated)
        return;
    TLexerPositionGuard guard(Lexer);
    BuildQuery()->PlanAlone();
}

// Known from the parse for every query that shows a column it finds alone; a query that shows none, or
// whose first column reads the outer row, is built again (beside the outer row) for it.
TMRVAdvancedFieldType TMRVExprNodeSubquery::GetDataType() {
    if (FirstColumnKnown)
        return FirstColumnType;
    TLexerPositionGuard guard(Lexer);
    return BuildQuery()->GetFirstColumnType(AO, OuterCursor);
}

Integer TMRVExprNodeSubquery::GetDataSize() {
    if (FirstColumnKnown)
        return FirstColumnSize;
    TLexerPositionGuard guard(Lexer);
    return BuildQuery()->GetFirstColumnSize(AO, OuterCursor);
}

void TMRVExprNodeSubquery::AssignCursor(TMRVExprCursor *cursor, TMRVExprAO *, TMRVExprCursor *) {
    OuterCursor = cursor;
    OuterRecordBuffer = cursor ? cursor->GetCurrentRecordBuffer() : nullptr;
}

void TMRVExprNodeSubquery::AssignCursorBuffer(Byte *buffer, bool) {
    OuterRecordBuffer = buffer;
}

void TMRVExprNodeSubquery::AssignAO(TMRVExprAO *op, TMRVExprAO *, TMRVExprCursor *) {
    AO = op;
}

TMRVVariant *TMRVExprNodeSubquery::GetDataValue() {
    RunQueryAndCheckResults(TCheck::Scalar);
    return &Result;
}

void TMRVExprNodeSubquery::ResetSubqueryFieldValues() {
    RunQueryAndCheckResults(TCheck::Row);
}

TMRVVariant *TMRVExprNodeSubquery::GetSubqueryFieldValue(Integer index) {
    if (index < 0 || index >= static_cast<Integer>(RowValues.size()))
        return nullptr;
    return RowValues[static_cast<std::size_t>(index)].get();
}

bool TMRVExprNodeSubquery::Exists() {
    return RunQueryAndCheckResults(TCheck::Existence);
}

bool TMRVExprNodeSubquery::IsValueIn(TMRVVariant *value) {
    TestedValue = value;
    return RunQueryAndCheckResults(TCheck::In);
}

bool TMRVExprNodeSubquery::QuantifiedCompare(TMRVDataOperator op, TMRVQuantifier quantifier,
                                             TMRVVariant *value) {
    QuantifiedOperator = op;
    Quantifier = quantifier;
    TestedValue = value;
    return RunQueryAndCheckResults(TCheck::Quantified);
}

void TMRVExpression::RunSubqueriesAhead() {
    RunSubqueriesAheadIn(Root.get());
}

void TMRVExprNodeSubquery::RunAhead() {
    if (Correlated || (Query && !Failure))
        return;
    // A failure kept from an earlier run goes here, before the walk, with the query that failed.
    Failure = nullptr;
    Query.reset();
    try {
        {
            TLexerPositionGuard guard(Lexer);
            Query = BuildQuery();
        }
        // It needs no outer operator nor row.
        Query->ExecSQL(nullptr, nullptr, true);
        RanAhead = true;
    } catch (const Exception &) {
        Query.reset();
        Failure = std::current_exception();
    }
}

bool TMRVExprNodeSubquery::RunQueryAndCheckResults(TCheck check) {
    if (!Correlated && Failure)
        std::rethrow_exception(Failure);
    if (!Correlated && Query && !RanAhead)
        return RunCheck(check, Query->GetResultDataset());
    const bool ranAhead = std::exchange(RanAhead, false);
    if (!ranAhead) {
        TLexerPositionGuard guard(Lexer);
        Query = BuildQuery();
    }
    Byte *saved = OuterCursor ? OuterCursor->GetCurrentRecordBuffer() : nullptr;
    if (OuterCursor)
        OuterCursor->SetCurrentRecordBuffer(OuterRecordBuffer);
    bool answer = false;
    try {
        // A held result is read again at every evaluation: it is stored, or each read would evaluate
        // its conditions again, and through them run the subqueries nested in it again.
        if (!ranAhead)
            Query->ExecSQL(AO, OuterCursor, !Correlated);
        TMRVSubqueryResult &result = Query->GetResultDataset();
        if (OneFieldCheck && result.GetFieldCount() != 1)
            throw EMRVException(20246,
                                "Subquery must have only one result field, but subquery's FieldCount=%d",
                                result.GetFieldCount());
        // A correlated query finds no row for some outer rows as a matter of course: its value is then
        // null, as that of the value form is; an uncorrelated one must have its row.
        if (OneRowCheck && result.First()) {
            if (result.Next())
                throw EMRVException(20247, "Subquery must have only one row");
        } else if (OneRowCheck && !Correlated) {
            throw EMRVException(20249, "Subquery must have one row, but it contains 0 rows");
        }
        answer = RunCheck(check, result);
    } catch (...) {
        if (OuterCursor)
            OuterCursor->SetCurrentRecordBuffer(saved);
        // A failed correlated run is not kept: the next evaluation builds and runs it again. A query
        // that does not depend on the outer row would only fail again: its failure is raised again
        // instead, and the query kept until the next run ahead or the node goes, since freeing it
        // here, perhaps under a walk's database data's lock, would close its components there.
        if (Correlated)
            Query.reset();
        else
            Failure = std::current_exception();
        throw;
    }
    if (OuterCursor)
        OuterCursor->SetCurrentRecordBuffer(saved);
    if (Correlated)
        Query.reset();
    return answer;
}

bool TMRVExprNodeSubquery::RunCheck(TCheck check, TMRVSubqueryResult &result) {
    switch (check) {
    case TCheck::Scalar:
        Result.Clear(bftUnknown);
        if (result.First())
            result.GetFieldValue(Result, 0);
        return true;
    case TCheck::Row: {
        auto count = static_cast<std::size_t>(std::max(0, result.GetFieldCount()));
        RowValues.resize(count);
        bool hasRow = result.First();
        for (std::size_t i = 0; i < count; ++i) {
            if (!RowValues[i])
                RowValues[i] = std::make_unique<TMRVVariant>(bftUnknown);
            RowValues[i]->Clear(bftUnknown);
            if (hasRow)
                result.GetFieldValue(*RowValues[i], static_cast<Integer>(i));
        }
        // A row stands for one row: a second one would make the first an arbitrary pick.
        if (hasRow && result.Next())
            throw EMRVException(20247, "Subquery must have only one row");
        return true;
    }
    case TCheck::Existence:
        return result.GetRecordCount() > 0;
    case TCheck::In:
        if (Correlated)
            return result.Locate(*TestedValue);
        if (!CacheValid || TestedValue->Compare(CachedTestedValue, false, false, false) != cmprEqual) {
            CachedInAnswer = result.Locate(*TestedValue);
            CachedTestedValue.Assign(*TestedValue, true);
            CacheValid = true;
        }
        return CachedInAnswer;
    case TCheck::Quantified: {
        // Over an empty set ALL is true and ANY false, as in SQL. A null tested against rows is
        // unknown, so the row it belongs to is not selected.
        if (result.GetRecordCount() == 0)
            return Quantifier == qALL;
        if (TestedValue->GetIsNull())
            return false;
        TMRVDataOperator op = ReverseComparisonOperator(QuantifiedOperator);
        if (Quantifier == qALL)
            op = InvertComparisonOperator(op);
        bool any = result.IsAnyRecordMatchCondition(op, *TestedValue);
        return Quantifier == qALL ? !any : any;
    }
    }
    return false;
}
