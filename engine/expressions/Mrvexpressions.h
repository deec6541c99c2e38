// Expression trees: the node classes (constants, fields, comparisons, boolean operators, arithmetic,
// string, date, system, CAST, CASE, aggregates, subqueries) and TMRVExpression, the one object through
// which filters, Locate, default values, index-scan planning and SQL clauses parse and evaluate them.
// Nodes own their children and their result value; evaluating a parsed tree allocates nothing for the
// common comparisons (field values point into the record buffer).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "Mrvexprcursor.h"
#include "Mrvlexer.h"
#include "Mrvnesting.h"
#include "Mrvscanconditions.h"
#include "Mrvtypes.h"
#include "Mrvvariant.h"
#include "Variants.h"

enum TMRVDataOperator : std::uint8_t {
    doUNDEFINED,
    doEQ,
    doNE,
    doGT,
    doLT,
    doGE,
    doLE,
    doNOT,
    doAND,
    doOR,
    doIN,
    doNOTIN,
    doEXISTS,
    doBETWEEN,
    doNOTBETWEEN,
    doLIKE,
    doNOTLIKE,
    doISNULL,
    doISNOTNULL,
    doTRUE,
    doFALSE,
    doADD,
    doSUB,
    doMUL,
    doDIV,
    doCONCAT,
    doUPPER,
    doLOWER,
    doTRIM,
    doLTRIM,
    doRTRIM,
    doLENGTH,
    doPOS,
    doSUBSTRING,
    doSUM,
    doAVG,
    doMIN,
    doMAX,
    doCOUNT,
    doCOUNTALL,
    doSYSDATE,
    doCURRENT_DATE,
    doCURRENT_TIME,
    doTODATE,
    doTOSTRING,
    doEXTRACT,
    doCAST,
    doLASTAUTOINC,
    doMIMETOBIN,
    doROWNUM,
    doABS,
    doACOS,
    doASIN,
    doATAN,
    doCEIL,
    doCOS,
    doEXP,
    doFLOOR,
    doLOG,
    doPOWER,
    doRAND,
    doROUND,
    doSIGN,
    doSIN,
    doSQR,
    doSQRT
};

enum TMRVQuantifier : std::uint8_t { qUNDEFINED, qALL, qANY };
// A condition's answer in three-valued logic: unknown where a null decided it.
enum TMRVTruth : std::uint8_t { trFalse, trTrue, trUnknown };
enum TMRVExprNodeType : std::uint8_t { entField, entConst, entOperator, entSet, entNull };
enum TMRVDateTimeExtractField : std::uint8_t {
    dtefYear,
    dtefMonth,
    dtefDay,
    dtefHour,
    dtefMinute,
    dtefSecond
};

AnsiString GetOperatorName(TMRVDataOperator op);

class TMRVExprNode;
using TMRVExprNodePtr = std::unique_ptr<TMRVExprNode>;
using TMRVExprNodeArray = std::vector<TMRVExprNode *>;

class TMRVExpression;

// What TMRVExpression::BindOuterReferences found: whether some reference reads the outer row, and the
// first reference that neither the operator nor the outer row finds (empty when none).
struct TMRVOuterBinding {
    bool ReadsOuterRow = false;
    AnsiString Unresolved;
};

// Which query's row a field reference reads: its own query's FROM items, or the row of the query
// around; Unbound where no walk bound it (a select-list alias, a table component's filter).
enum class TMRVNameScope : Byte { Unbound, Own, Outer };

// A select-list item of the SQL processor, as alias resolution and join extraction read and write it.
struct TMRVSelectListItem {
    AnsiString TableName;
    AnsiString FieldName;
    bool IsExpression = false;
    AnsiString Pseudonym;
    bool AllFields = false;  // "*" or table.*
    bool Duplicated = false; // repeats a field named earlier in the list
    // The computed item. The statement that parsed it holds it until an operator takes it over
    // (moves it into a result field and clears the item's pointer).
    std::shared_ptr<TMRVExpression> Expression = nullptr;
};

class TMRVExprNode {
public:
    TMRVExprNode(bool caseInsensitive, bool partial);
    TMRVExprNode(TMRVDataOperator op, bool caseInsensitive, bool partial);
    TMRVExprNode(TMRVDataOperator op, std::vector<TMRVExprNodePtr> children);
    virtual ~TMRVExprNode();
    TMRVExprNode(const TMRVExprNode &) = delete;
    TMRVExprNode &operator=(const TMRVExprNode &) = delete;

    virtual void PatchWideStrings();
    virtual TMRVVariant *GetDataValue() = 0;
    // The node's value read as a condition (null: unknown), as GetDataValue's would be read. The
    // comparisons and AND, OR and NOT answer without making a value, which a filter's test of every
    // record of a table never reads.
    virtual TMRVTruth GetTruth();
    virtual void ResetSubqueryFieldValues() {}
    virtual TMRVVariant *GetSubqueryFieldValue(Integer) { return nullptr; }
    virtual bool IsAggregated();
    virtual bool IsAggregatedCountAll() { return false; }
    virtual void Init();
    virtual void Accumulate();
    virtual void SetCountAll(Integer) {}
    virtual void AssignAO(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor);
    virtual void AssignCursor(TMRVExprCursor *cursor, TMRVExprAO *op, TMRVExprCursor *outerCursor);
    virtual void AssignCursorBuffer(Byte *buffer, bool outer);
    virtual TMRVAdvancedFieldType GetDataType();
    virtual Integer GetDataSize();
    virtual Integer GetPrecision() { return 0; }
    virtual bool CanBeAssigned(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor, bool flag);
    virtual bool CanUseIndex(Integer column, TMRVSearchCondition soFar, const TMRVExprIndexDef &index,
                             Integer sessionID);
    virtual void AddAsIndexScanCondition(TMRVScanSearchConditionArray &conditions,
                                         const TMRVExprIndexDef &index, TMRVExpression *expression);
    virtual void ExtendIndexScanCondition(TMRVScanSearchCondition &condition, const TMRVExprIndexDef &index,
                                          TMRVExpression *expression);
    // Puts the value the node compares its field with into that field of an index key (as
    // ExtendIndexScanCondition does); false for a node that offers no index condition.
    virtual bool PutIndexKeyValue(Byte *) { return false; }
    // Whether a record whose field (the one the node gives an index key for) is null fails the node:
    // an index range that holds the nulls then needs the node to reject them.
    virtual bool RejectsNullKey() const { return false; }
    virtual bool IsJoinCondition(TMRVExprAO *, TMRVExprAO *) { return false; }
    virtual void ReplacePseudonyms(const std::vector<TMRVSelectListItem> &items);
    virtual bool CanBeUsedInGroupBy(const AnsiString &fieldNames);

    void AddChild(TMRVExprNodePtr child) { Children.push_back(std::move(child)); }
    // Takes the child out of the list without freeing it; nullptr when it is not a child.
    TMRVExprNodePtr DetachChild(TMRVExprNode *child);
    // Replaces a child in place, returning the old one.
    TMRVExprNodePtr ReplaceChild(std::size_t index, TMRVExprNodePtr node);
    TMRVExprNode *Child(std::size_t i) const { return Children[i].get(); }
    std::size_t ChildCount() const { return Children.size(); }

    std::vector<TMRVExprNodePtr> Children;
    TMRVDataOperator Operator = doUNDEFINED;
    TMRVVariant Result{bftUnknown};
    bool CaseInsensitive = false;
    bool Partial = false;
};

// The deepest expression tree the engine builds: every walk over a tree (binding, evaluation,
// planning) recurses once per level, so a deeper text is refused with 30515 when it is parsed. A tree
// inside query expressions (a subquery's condition) has the budget they leave (Mrvnesting.h).
constexpr Integer MRVMaxExpressionDepth = MRVNestingBudget;
// The levels of a tree (a lone node: 1), counted without recursion.
Integer MRVExpressionDepth(const TMRVExprNode *root);
// Answers root, or raises 30515 when it is deeper than MRVMaxExpressionDepth less the nesting in use.
TMRVExprNodePtr MRVCheckExpressionDepth(TMRVExprNodePtr root);

// The node as T, its exact class (T has no subclasses), else nullptr: one type compare where a
// dynamic_cast walks the class hierarchy, for the tests the planner makes per index and record.
template <class T> T *ExactNode(TMRVExprNode *node) {
    static_assert(std::is_final_v<T>);
    return node && typeid(*node) == typeid(T) ? static_cast<T *>(node) : nullptr;
}

class TMRVExprNodeConst final : public TMRVExprNode {
public:
    TMRVExprNodeConst() : TMRVExprNode(true, false) {}
    TMRVVariant *GetDataValue() override { return &Result; }
    TMRVAdvancedFieldType GetDataType() override;
    Integer GetDataSize() override;
    bool CanBeAssigned(TMRVExprAO *, TMRVExprAO *, TMRVExprCursor *, bool) override { return true; }
    bool IsLikePatternEqualToPartialComparePattern() const;
    void TruncateForPartialCompare();
    bool IsUpperCase() const;
    bool IsLowerCase() const;

    // The parameter whose value the node was made from (empty: a literal). A prepared statement
    // that runs again puts the parameter's new value here.
    AnsiString ParamName;
};

class TMRVExprNodeField final : public TMRVExprNode {
public:
    TMRVExprNodeField(TMRVExprCursor *cursor, const AnsiString &tableName, const AnsiString &fieldName);
    TMRVVariant *GetDataValue() override;
    void AssignAO(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor) override;
    void AssignCursor(TMRVExprCursor *cursor, TMRVExprAO *op, TMRVExprCursor *outerCursor) override;
    void AssignCursorBuffer(Byte *buffer, bool outer) override;
    TMRVAdvancedFieldType GetDataType() override;
    Integer GetDataSize() override { return static_cast<Integer>(DataSize); }
    Integer GetPrecision() override { return static_cast<Integer>(Precision); }
    bool CanBeAssigned(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor, bool flag) override;
    void ReplacePseudonyms(const std::vector<TMRVSelectListItem> &items) override;
    bool CanBeUsedInGroupBy(const AnsiString &fieldNames) override;
    void FillItem(TMRVSelectListItem &item) const;
    // TMRVExpression::BindOuterReferences for this reference.
    void BindOutside(TMRVExprAO &op, TMRVExprAO *outerOperator, TMRVExprCursor *outerCursor,
                     TMRVOuterBinding &binding);

    TMRVExprCursor *Cursor = nullptr;
    TMRVExprAO *AO = nullptr;
    Byte *RecordBuffer = nullptr;
    AnsiString TableName;
    AnsiString FieldName;
    AnsiString ResolvedName;
    Integer FieldNo = -1;
    Integer Offset = 0;
    Integer MemorySize = 0;
    TMRVAdvancedFieldType AdvancedType = aftUnknown;
    TMRVBaseFieldType BaseType = bftUnknown;
    Cardinal DataSize = 0;
    Cardinal Precision = 0;
    bool IsOuterReference = false;
    bool ResultSearch = false;
    // The query whose row the name means, as the binding walk of its query found it when the plan was
    // built (TMRVSQLSelect::BindNames, docs/sql-names.md): placing the condition puts the reference
    // only where that row is read, and never decides what the name means.
    TMRVNameScope Scope = TMRVNameScope::Unbound;

private:
    bool BindToCursor(TMRVExprCursor *cursor);
    bool BindToAO(TMRVExprAO *op);
};

class TMRVExprNodeComparison final : public TMRVExprNode {
public:
    TMRVExprNodeComparison(TMRVDataOperator op, TMRVExprNodePtr left, TMRVExprNodePtr right, bool keepNulls,
                           bool caseInsensitive, bool partial);
    TMRVExprNodeComparison(TMRVDataOperator op, TMRVQuantifier quantifier, TMRVExprNodePtr left,
                           TMRVExprNodePtr right, bool keepNulls, bool caseInsensitive, bool partial);
    void PatchWideStrings() override;
    TMRVVariant *GetDataValue() override;
    TMRVTruth GetTruth() override;
    bool CanUseIndex(Integer column, TMRVSearchCondition soFar, const TMRVExprIndexDef &index,
                     Integer sessionID) override;
    void AddAsIndexScanCondition(TMRVScanSearchConditionArray &conditions, const TMRVExprIndexDef &index,
                                 TMRVExpression *expression) override;
    void ExtendIndexScanCondition(TMRVScanSearchCondition &condition, const TMRVExprIndexDef &index,
                                  TMRVExpression *expression) override;
    bool PutIndexKeyValue(Byte *key) override;
    // With keep-nulls a null field fails every comparison; without, a null is the smallest value.
    bool RejectsNullKey() const override { return KeepNulls; }
    bool IsJoinCondition(TMRVExprAO *first, TMRVExprAO *second) override;
    // The usable field operand and constant operand; both null when UPPER/LOWER rules refuse them.
    // fieldOnLeft (may be nil) tells whether the field is the left operand.
    void GetFieldAndConstNodes(TMRVExprNodeField *&field, TMRVExprNode *&constant,
                               bool *fieldOnLeft = nullptr);
    // Whether the value the field is compared with may stand in an index key of the field as it is
    // now (MRVKeyHoldsValue): false when it would answer other records than the comparison.
    bool KeyHoldsValue(const TMRVExprNodeField &field, TMRVExprNode &constant, bool fieldOnLeft);

    bool KeepNulls = true;
    TMRVQuantifier Quantifier = qUNDEFINED;

private:
    // The comparison of a plain field of a bound record with any operand, in place; false when
    // the field's value must be made by its node.
    bool CompareFieldInPlace(TMRVCompareResult &r);
};

class TMRVExprNodeBoolean final : public TMRVExprNode {
public:
    TMRVExprNodeBoolean(bool caseInsensitive, bool partial) : TMRVExprNode(caseInsensitive, partial) {
        Init0();
    }
    TMRVExprNodeBoolean(TMRVDataOperator op, bool caseInsensitive, bool partial, const AnsiString &escape);
    TMRVExprNodeBoolean(TMRVDataOperator op, std::vector<TMRVExprNodePtr> children);
    TMRVVariant *GetDataValue() override;
    TMRVTruth GetTruth() override;
    bool CanUseIndex(Integer column, TMRVSearchCondition soFar, const TMRVExprIndexDef &index,
                     Integer sessionID) override;
    void AddAsIndexScanCondition(TMRVScanSearchConditionArray &conditions, const TMRVExprIndexDef &index,
                                 TMRVExpression *expression) override;
    void ExtendIndexScanCondition(TMRVScanSearchCondition &condition, const TMRVExprIndexDef &index,
                                  TMRVExpression *expression) override;
    bool PutIndexKeyValue(Byte *key) override;
    bool RejectsNullKey() const override { return Operator == doISNOTNULL; }
    void PatchWideStrings() override;

    TMRVVariant WorkValue{bftLogical};
    AnsiString EscapeText;
    bool InSubquery = false; // IN / NOT IN over a subquery (the second child), not over a list

private:
    void Init0();
    TMRVExprNodeField *PlainField() const;
};

class TMRVExprNodeArithmetic : public TMRVExprNode {
public:
    using TMRVExprNode::TMRVExprNode;
    TMRVVariant *GetDataValue() override;
    TMRVAdvancedFieldType GetDataType() override;
};

class TMRVExprNodeStringFunction final : public TMRVExprNode {
public:
    using TMRVExprNode::TMRVExprNode;
    TMRVVariant *GetDataValue() override;
    TMRVAdvancedFieldType GetDataType() override;
    Integer GetDataSize() override;
};

// MIMETOBIN: a BLOB value of exactly the decoded bytes.
class TMRVExprNodeBlob : public TMRVExprNode {
public:
    using TMRVExprNode::TMRVExprNode;
    TMRVVariant *GetDataValue() override;
    TMRVAdvancedFieldType GetDataType() override { return aftBlob; }
    Integer GetDataSize() override { return 0; }
};

class TDateFormater;

class TMRVExprNodeDateFunction : public TMRVExprNode {
public:
    explicit TMRVExprNodeDateFunction(TMRVDataOperator op);
    TMRVExprNodeDateFunction(TMRVDataOperator op, TMRVExprNodePtr child, const AnsiString &format);
    TMRVExprNodeDateFunction(TMRVDataOperator op, TMRVDateTimeExtractField part, TMRVExprNodePtr child);
    ~TMRVExprNodeDateFunction() override;
    TMRVVariant *GetDataValue() override;
    TMRVAdvancedFieldType GetDataType() override;
    Integer GetDataSize() override;

    std::unique_ptr<TDateFormater> Formater;
    TMRVDateTimeExtractField ExtractPart = dtefYear;
};

class TMRVExprNodeSystem : public TMRVExprNode {
public:
    TMRVExprNodeSystem(TMRVDataOperator op, const AnsiString &databaseName, const AnsiString &tableName,
                       const AnsiString &fieldName, bool inMemory);
    TMRVVariant *GetDataValue() override;
    TMRVAdvancedFieldType GetDataType() override;
    Integer GetDataSize() override { return 0; }

    AnsiString TableName;
    AnsiString FieldName;
    bool InMemory = false;
    std::unique_ptr<TMRVAutoincTable> Table;
    TMRVAdvancedFieldType FieldType = aftUnknown;
    Integer RowCounter = 0;
    // LASTAUTOINC without a database (a column default, parsed by the storage layer under its locks):
    // the table is opened for each reading, in the database the component layer names then.
    bool Deferred = false;

private:
    // The opened table of a deferred LASTAUTOINC, with the field's type checked and kept.
    std::unique_ptr<TMRVAutoincTable> OpenDeferredTable();
};

class TMRVExprNodeCast : public TMRVExprNode {
public:
    TMRVExprNodeCast(TMRVExprNodePtr operand, TMRVExprNodePtr sizeNode, TMRVAdvancedFieldType target);
    TMRVVariant *GetDataValue() override;
    TMRVAdvancedFieldType GetDataType() override { return TargetType; }
    Integer GetDataSize() override;

    TMRVAdvancedFieldType TargetType = aftUnknown;
    TMRVExprNode *SizeNode = nullptr; // owned through the child list
    // Set where CASE or COALESCE shows its operand in the kind of all its results: the value is
    // converted so that it goes back into its own kind unchanged (CastToColumnKind), not cut.
    bool ToColumnKind = false;
};

class TMRVExprNodeCase : public TMRVExprNode {
public:
    explicit TMRVExprNodeCase(TMRVExprNodePtr input); // simple form (input) or searched form (nullptr)
    explicit TMRVExprNodeCase(std::vector<TMRVExprNodePtr> coalesceItems);
    void AddWhenExpression(TMRVExprNodePtr node);
    void AddResultExpression(TMRVExprNodePtr node);
    void SetElseResultExpression(TMRVExprNodePtr node);
    TMRVVariant *GetDataValue() override;
    TMRVAdvancedFieldType GetDataType() override;
    Integer GetDataSize() override;

    TMRVExprNodeArray WhenList;
    TMRVExprNodeArray ResultList;
    TMRVExprNode *ElseNode = nullptr;
    TMRVExprNode *InputNode = nullptr;
    TMRVExprNodeArray CoalesceItems;
    bool IsCoalesce = false;

private:
    // Wraps a node whose type differs from the node's own type in a cast, in its list and the children.
    void CastToType(TMRVExprNode *&slot, TMRVAdvancedFieldType type);
};

class TMRVExprNodeAggregated : public TMRVExprNode {
public:
    explicit TMRVExprNodeAggregated(TMRVDataOperator op);
    TMRVExprNodeAggregated(TMRVDataOperator op, TMRVExprNodePtr argument, bool distinct);
    TMRVVariant *GetDataValue() override;
    bool IsAggregated() override { return true; }
    bool IsAggregatedCountAll() override { return Operator == doCOUNTALL; }
    void Init() override;
    void Accumulate() override;
    void SetCountAll(Integer count) override { Count = count; }
    // A SUM of integers worked out without Accumulate: the sum, or null (nullptr) when every value was.
    void SetIntegerSum(const Int64 *sum);
    bool CanBeAssigned(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor, bool flag) override;
    bool CanBeUsedInGroupBy(const AnsiString &) override { return true; }
    TMRVAdvancedFieldType GetDataType() override;
    Integer GetDataSize() override;

    Integer Count = 0;
    bool Distinct = false;
    TMRVVariant Accumulator{bftUnknown};

private:
    // With DISTINCT: whether the value was accumulated before in this group (and, if not, notes it).
    bool SeenBefore(const TMRVVariant &value);

    TMRVVariant FValue{bftUnknown};
    // The values a DISTINCT aggregate accumulated in the current group, in the engine's order
    // (case-sensitive, as SELECT DISTINCT compares).
    struct TValueLess {
        bool operator()(const std::unique_ptr<TMRVVariant> &a, const std::unique_ptr<TMRVVariant> &b) const {
            return a->Compare(*b, false, false, false) == cmprLower;
        }
    };
    std::set<std::unique_ptr<TMRVVariant>, TValueLess> FSeen;
};

class TMRVExprNodeSubquery : public TMRVExprNode {
public:
    // At the SELECT token of the lexer; the lexer is left after the query.
    TMRVExprNodeSubquery(bool oneField, bool oneRow, TDataSet *dataset, TMRVLexer *lexer);
    // A node for the query that parsed stands for, with checks of its own: takes what that parse
    // learned without parsing the query again, and leaves the lexer where it is.
    TMRVExprNodeSubquery(bool oneField, bool oneRow, const TMRVExprNodeSubquery &parsed);
    ~TMRVExprNodeSubquery() override;
    TMRVVariant *GetDataValue() override;
    void ResetSubqueryFieldValues() override;
    TMRVVariant *GetSubqueryFieldValue(Integer index) override;
    bool Exists();
    bool IsValueIn(TMRVVariant *value);
    bool QuantifiedCompare(TMRVDataOperator op, TMRVQuantifier quantifier, TMRVVariant *value);
    void AssignCursor(TMRVExprCursor *cursor, TMRVExprAO *op, TMRVExprCursor *outerCursor) override;
    void AssignCursorBuffer(Byte *buffer, bool outer) override;
    void AssignAO(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor) override;
    bool CanBeAssigned(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor, bool flag) override;
    TMRVAdvancedFieldType GetDataType() override;
    Integer GetDataSize() override;
    // Runs a query that does not depend on the outer row now, before the walk whose rows ask for
    // it: a walk holds its database data's lock, under which no database component may be made or
    // opened. Its result is checked at its first use, as a run there would check it; a run that
    // fails here runs again there and reports its error then.
    void RunAhead();

    bool OneFieldCheck = false;
    bool OneRowCheck = false;
    std::vector<std::unique_ptr<TMRVVariant>> RowValues;
    TDataSet *DataSet = nullptr;
    TMRVLexer *Lexer = nullptr;
    TMRVExprAO *AO = nullptr;
    TMRVExprCursor *OuterCursor = nullptr;
    Byte *OuterRecordBuffer = nullptr;
    std::unique_ptr<TMRVSubquery> Query;
    Integer CommandNo = 0;
    Integer TokenNo = 0;
    TMRVVariant *TestedValue = nullptr;
    TMRVVariant CachedTestedValue{bftUnknown};
    bool CachedInAnswer = false;
    bool CacheValid = false;
    TMRVDataOperator QuantifiedOperator = doUNDEFINED;
    TMRVQuantifier Quantifier = qUNDEFINED;
    bool Correlated = false;
    bool RanAhead = false; // Query ran ahead of its first use, its result not yet checked
    // The failure of a query that does not depend on the outer row, raised again at each use.
    std::exception_ptr Failure;
    // The first result column as the parse's plan showed it.
    bool FirstColumnKnown = false;
    TMRVAdvancedFieldType FirstColumnType = aftUnknown;
    Integer FirstColumnSize = 0;
    // What the queries around it show, given by the query that holds it when that query is planned.
    TMRVOuterNames OuterNames{{}, true, {}};
    // The reference its last placement found no place for, inside it.
    AnsiString Unplaced;
    // Parses the query once beside the names it was told (SetSubqueryOuterNames), which refuses a
    // qualifier that names nothing.
    void CheckNames();
    // Plans a query that reads the row around it beside the names it was told (their columns among
    // them), which refuses a name that nothing has; one that reads no row around found all its names.
    void CheckColumnNames();

private:
    enum class TCheck { Scalar, Row, Existence, In, Quantified };
    bool RunQueryAndCheckResults(TCheck check);
    bool RunCheck(TCheck check, TMRVSubqueryResult &result);
    // Builds a query at the remembered start; the lexer position is put back by the caller's guard.
    std::unique_ptr<TMRVSubquery> BuildQuery();
};

// The expression: a tree with its flags, the lexer it was parsed from and the entry points.
class TMRVExpression : public IMRVScanExpression {
public:
    TMRVExpression();
    explicit TMRVExpression(TMRVExprNodePtr root);
    ~TMRVExpression() override;
    TMRVExpression(const TMRVExpression &) = delete;
    TMRVExpression &operator=(const TMRVExpression &) = delete;

    void Clear();

    // The dataset (nil when none) is the one whose rows the filter tests: its subqueries run in its
    // database, and LASTAUTOINC opens its table in the database named (when given) and in-memory flag.
    void ParseForFilter(TMRVExprCursor *cursor, const AnsiString &text, bool caseInsensitive,
                        bool partialCompare, TDataSet *dataset = nullptr,
                        const AnsiString *databaseName = nullptr, bool inMemory = false);
    // The key values are one variant, or a variant array with one element per field name.
    void ParseForLocate(TMRVExprCursor *cursor, const AnsiString &fieldNames, const Variant &keyValues,
                        bool caseInsensitive, bool partialKey);
    // Gives the comparisons made by ParseForLocate new key values, converted as that parse
    // converts them; false when the values do not fit those comparisons (a new parse is needed).
    bool SetLocateValues(const Variant &keyValues);
    void ParseForIsAnyRecordMatchCondition(TMRVExprCursor *cursor, const AnsiString &fieldName,
                                           TMRVDataOperator op, const TMRVVariant &value);
    void ParseForBooleanExpression(TDataSet *dataset, TMRVLexer *lexer);
    void ParseForValueExpression(TDataSet *dataset, TMRVLexer *lexer,
                                 const AnsiString *databaseName = nullptr);
    bool ParseForDefaultValueExpression(const AnsiString &text);
    void ParseForRowSubqueryExpression(TDataSet *dataset, TMRVLexer *lexer, const AnsiString &databaseName);

    void AssignCursor(TMRVExprCursor *cursor, TMRVExprAO *op, TMRVExprCursor *outerCursor);
    void AssignAO(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor);
    void AssignCursorBuffer(Byte *buffer, bool outer);
    void PatchWideStrings();

    TMRVVariant *GetValue(bool keepNull);
    bool GetResult();

    bool IsAggregated() { return Root ? Root->IsAggregated() : false; }
    bool IsAggregatedCountAll() { return Root ? Root->IsAggregatedCountAll() : false; }
    void Init() {
        if (Root)
            Root->Init();
    }
    void Accumulate() {
        if (Root)
            Root->Accumulate();
    }
    void SetCountAll(Integer count) {
        if (Root)
            Root->SetCountAll(count);
    }
    void ResetSubqueryFieldValues() {
        if (Root)
            Root->ResetSubqueryFieldValues();
    }
    TMRVVariant *GetSubqueryFieldValue(Integer index) {
        return Root ? Root->GetSubqueryFieldValue(index) : nullptr;
    }
    TMRVAdvancedFieldType GetDataType() { return Root ? Root->GetDataType() : aftUnknown; }
    Integer GetDataSize() { return Root ? Root->GetDataSize() : 0; }
    Integer GetPrecision() { return Root ? Root->GetPrecision() : 0; }
    bool CanBeUsedInGroupBy(const AnsiString &fieldNames) {
        return Root ? Root->CanBeUsedInGroupBy(fieldNames) : true;
    }

    bool IsEmpty() const;
    // Adds the table field numbers the expression reads from the cursor's record buffer (each once);
    // false when it may read more of it (a subquery, a field bound to another cursor).
    bool GetRecordFieldNumbers(const TMRVExprCursor *cursor, std::vector<Integer> &fieldNos) const;
    // True when the answer may change while the record stays the same: the clock, RAND, ROWNUM,
    // LASTAUTOINC, a subquery, an outer query's field (a caller that tests records ahead of time
    // must not keep such answers).
    bool HasVolatileNodes() const;
    // Runs every subquery that does not depend on the outer row (TMRVExprNodeSubquery::RunAhead).
    void RunSubqueriesAhead();
    // Whether a subquery runs again for each row tested, because it depends on the outer row: each
    // test then makes, opens and closes components.
    bool HasCorrelatedSubqueries() const;
    bool HasSubqueries() const;
    // Tells every subquery in the expression what the queries around it show.
    void SetSubqueryOuterNames(const TMRVOuterNames &names);
    // Parses each subquery once beside the names it was told, so that a name it cannot mean is
    // refused before any row is read (a change of no rows runs none).
    void CheckSubqueryNames();
    // Plans each subquery that reads the row around it beside the names it was told, so that a column
    // name it cannot mean is refused also where no row around is ever read (an empty table).
    void CheckSubqueryColumnNames();
    // Calls visit for every field reference of the expression (not those inside its subqueries,
    // which their own queries bind).
    void ForEachField(const std::function<void(TMRVExprNodeField &)> &visit);
    // Binds each field reference that op (with its inputs) does not find to the outer row (the outer
    // operator or cursor) when that finds it, so that it reads the outer row wherever it stands (a
    // select list, an outer join's ON); a reference the walk bound to its own query stays op's.
    TMRVOuterBinding BindOuterReferences(TMRVExprAO &op, TMRVExprAO *outerOperator,
                                         TMRVExprCursor *outerCursor);
    // A reference of what is left of the condition that neither op (with its inputs) nor the query
    // around finds, or that a subquery of it could not place.
    TMRVUnplacedReference FindUnplacedReference(TMRVExprAO *op, TMRVExprAO *secondOp,
                                                TMRVExprCursor *outerCursor, bool flag);
    bool IsField() const;
    // A NULL written as such (or a parameter holding null): a value of no kind.
    bool IsNullLiteral() const;
    bool IsFieldsExpression() const;
    void GetFieldInfo(AnsiString &tableName, AnsiString &fieldName) const;

    // Tree utilities.
    void MoveAndNodesToRoot();
    void AddNode(TMRVExprNodePtr node);
    void AddAndMoveNodesFromExpression(TMRVExpression &other);
    void ApplyFilterParts(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor, bool recurse,
                          bool flag);
    Integer ExtractJoinConditions(TMRVExprAO *first, TMRVExprAO *second,
                                  std::vector<TMRVSelectListItem> &firstList,
                                  std::vector<TMRVSelectListItem> &secondList);
    void ReplacePseudonyms(const std::vector<TMRVSelectListItem> &items) {
        if (Root)
            Root->ReplacePseudonyms(items);
    }

    // Planner services.
    void CreateIndexScanConditions(const std::vector<const TMRVExprIndexDef *> &indexes,
                                   TMRVScanSearchConditionArray &conditions, Integer sessionID);
    bool ExtendMultiFieldIndexCondition(TMRVScanSearchCondition &condition, const TMRVExprIndexDef &index);
    // The scan-condition array's view of the planner services (index definitions through the views
    // the storage layer installs, SetMRVIndexDefViews).
    void CreateIndexScanConditions(TMRVIndexDefs *indexDefs, TMRVScanSearchConditionArray *array,
                                   Integer sessionID) override;
    bool ExtendMultiFieldIndexCondition(TMRVScanSearchCondition *condition, TMRVIndexDef *indexDef) override;
    // Extracted nodes stay owned by the expression until AddNode puts them back.
    void RemoveExtractedNodes(TMRVScanSearchConditionArray *array, Integer first, Integer second) override;
    // What of the constants decides which index conditions the expression offers: bit i is set when
    // the value of the i-th comparison of the AND spine cannot stand in an index key of its field
    // (a text too long, a number out of the field's range or with a fraction, a null it answers as
    // unknown). False when the spine has more comparisons than the mask holds.
    bool GetKeyFitMask(std::uint64_t &mask);
    // Fills the key of a condition made by the planner services afresh from the nodes it was made
    // of (their constants as they are now); false when it holds none.
    static bool RefillIndexScanCondition(TMRVScanSearchCondition &condition);
    void AddNode(TMRVExprNode *node) override;

    // The token cursor of the parser.
    bool GetCurrentToken();
    bool GetNextToken();
    bool GetNextToken(TTokenTypes allowed, bool raise);
    Integer SaveState() const;
    void RestoreState(Integer position);

    TMRVLexer *Lexer = nullptr;
    TToken CurrentToken;
    TMRVExprCursor *Cursor = nullptr;
    TDataSet *DataSet = nullptr;
    TMRVExprNodePtr Root;
    bool CaseInsensitive = false;
    bool PartialCompare = false;
    bool KeepNulls = true;
    bool InMemory = false;
    AnsiString DefaultDatabaseName;

private:
    bool OfferNode(TMRVExprNode *node, const std::function<bool(TMRVExprNode *)> &visit);
    // Keeps the dataset; with one and no default database name yet, the dataset's database name
    // (as the component layer tells it) becomes the default database name.
    void TakeDataSet(TDataSet *dataset);

    // A lexer the expression made itself; kept as long as the tree, which subqueries re-read.
    std::shared_ptr<TMRVLexer> FOwnLexer;
    // Lexers of expressions whose nodes this one took over (the nodes may re-read them).
    std::vector<std::shared_ptr<TMRVLexer>> FBorrowedLexers;
    void ShareLexersWith(TMRVExpression &target) const;
    // Nodes taken out for an index scan, until they are given back, each with its place among the
    // root's operands (NoPlace: it was the root), so that giving them back in the reverse order
    // restores the tree as it was.
    struct TExtractedNode {
        TMRVExprNodePtr Node;
        std::size_t Place;
    };
    static constexpr std::size_t NoPlace = static_cast<std::size_t>(-1);
    std::vector<TExtractedNode> FExtracted;
};

// A value read as a boolean; a non-null logical value is read in place.
inline bool MRVValueAsBoolean(const TMRVVariant &v) {
    if (v.GetDataType() == bftLogical && !v.GetIsNull())
        return MRVLoad<Smallint>(v.GetData()) != 0;
    return v.GetDataAsBoolean() != 0;
}

// Whether a comparison of a record's field with a value reads the field's bytes where they lie (the
// default). Off, every comparison compares the values its operands make, and no TMRVRecordTest is
// made: the tests check that both give the same answers.
void MRVSetInPlaceComparisons(bool on);
bool MRVInPlaceComparisons();
// Whether a comparison op (doEQ .. doLE) holds for the order r of its operands.
bool MRVComparisonHolds(TMRVDataOperator op, TMRVCompareResult r, bool keepNulls);
// The order of a field's non-null bytes (size: a text's with its terminator) and a non-null value in
// the cases a filter meets most, as CompareValueBuffersSized gives it: a text with a text of its
// type, a date or time with one of its type, and integers whose common type holds both. False for
// another case.
bool MRVCompareFieldBytes(const Byte *data, Integer size, TMRVBaseFieldType type, const TMRVVariant &value,
                          bool caseInsensitive, TMRVCompareResult &r);

// A condition made once into steps that test a record's field bytes directly, with no value made:
// AND, OR and NOT over comparisons of a field of the cursor's record with a constant that
// MRVCompareFieldBytes compares. It answers as the expression's GetResult for the record its fields
// are bound to, as long as the tree and its constants stay as they were when it was made (a scan's
// tests, made when the scan starts).
class TMRVRecordTest {
public:
    // Nil when a part of the condition is of another kind.
    static std::unique_ptr<TMRVRecordTest> Make(TMRVExpression &expression);
    bool Holds() const;

private:
    enum TStepKind : std::uint8_t { skText, skDate, skInteger };
    // A node of the condition; the steps of its operands follow it, up to Next.
    struct TStep {
        TMRVDataOperator Operator = doUNDEFINED;
        std::size_t Next = 0;
        TStepKind Kind = skText;
        TMRVBaseFieldType Type = bftUnknown;
        bool KeepNulls = true;
        bool CaseInsensitive = false;
        bool ValueNull = false;
        Integer FieldNo = 0;
        Integer Offset = 0;
        Integer MemorySize = 0;
        std::string_view Text; // the constant's text, in the constant node
        Int64 Number = 0;
    };
    explicit TMRVRecordTest(TMRVExpression &expression) : FExpression(expression) {}
    bool Add(TMRVExprNode *node);
    TMRVTruth Truth(std::size_t at, const Byte *buffer) const;
    static TMRVCompareResult Compare(const TStep &step, const Byte *buffer);

    TMRVExpression &FExpression;
    std::vector<TStep> FSteps;
    TMRVExprNodeField *FField = nullptr; // a field of the condition: the record buffer they read
};

// Tree utilities that are free functions.
std::vector<AnsiString> FillFieldNames(const AnsiString &text);
TMRVDataOperator ReverseComparisonOperator(TMRVDataOperator op);
TMRVDataOperator InvertComparisonOperator(TMRVDataOperator op);
bool IsNonConstantExpression(const TMRVVariant &value);
TMRVAdvancedFieldType GetFieldType(const AnsiString &typeName);
