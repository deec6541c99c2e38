// The node base class with its default type and size rules, the operator names, the constant node
// and the field-reference node (bound to a cursor's record buffer or to an SQL operator's column).
#include <algorithm>
#include <cstring>
#include <vector>

#include "Ansistrings.h"
#include "Mrvconverts.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvexpressions.h"

namespace {
TMRVSQLServices *GSQLServices = nullptr;
TMRVComponentServices *GComponentServices = nullptr;
} // namespace

void SetMRVSQLServices(TMRVSQLServices *services) {
    GSQLServices = services;
}
TMRVSQLServices *GetMRVSQLServices() {
    return GSQLServices;
}
void SetMRVComponentServices(TMRVComponentServices *services) {
    GComponentServices = services;
}
TMRVComponentServices *GetMRVComponentServices() {
    return GComponentServices;
}

AnsiString GetOperatorName(TMRVDataOperator op) {
    switch (op) {
    case doEQ:
        return "=";
    case doNE:
        return "<>";
    case doGT:
        return ">";
    case doLT:
        return "<";
    case doGE:
        return ">=";
    case doLE:
        return "<=";
    case doNOT:
        return "NOT";
    case doAND:
        return "AND";
    case doOR:
        return "OR";
    case doLIKE:
        return "LIKE";
    case doNOTLIKE:
        return "NOT LIKE";
    case doISNULL:
        return "IS NULL";
    case doISNOTNULL:
        return "IS NOT NULL";
    case doADD:
        return "+";
    case doSUB:
        return "-";
    case doMUL:
        return "*";
    case doDIV:
        return "/";
    case doCONCAT:
        return "||";
    case doUPPER:
        return "UPPER";
    case doLOWER:
        return "LOWER";
    case doTRIM:
        return "TRIM";
    case doLTRIM:
        return "LTRIM";
    case doRTRIM:
        return "RTRIM";
    case doSUM:
        return "SUM";
    case doAVG:
        return "AVG";
    case doMIN:
        return "MIN";
    case doMAX:
        return "MAX";
    case doCOUNT:
        return "COUNT";
    case doCOUNTALL:
        return "COUNT(*)";
    default:
        return "unknown";
    }
}

TMRVAdvancedFieldType GetFieldType(const AnsiString &typeName) {
    return StrToAft(UpperCase(typeName));
}

// ---- TMRVExprNode ----

TMRVExprNode::TMRVExprNode(bool caseInsensitive, bool partial)
    : CaseInsensitive(caseInsensitive), Partial(partial) {}

TMRVExprNode::TMRVExprNode(TMRVDataOperator op, bool caseInsensitive, bool partial)
    : Operator(op), CaseInsensitive(caseInsensitive), Partial(partial) {}

TMRVExprNode::TMRVExprNode(TMRVDataOperator op, std::vector<TMRVExprNodePtr> children)
    : Children(std::move(children)), Operator(op), CaseInsensitive(true), Partial(false) {}

TMRVExprNode::~TMRVExprNode() {
    // A long chain (a*b*c*...) is taken apart level by level here instead of by one nested
    // destructor call per level.
    std::vector<TMRVExprNodePtr> pending;
    for (auto &c : Children)
        if (c)
            pending.push_back(std::move(c));
    while (!pending.empty()) {
        TMRVExprNodePtr node = std::move(pending.back());
        pending.pop_back();
        for (auto &c : node->Children)
            if (c)
                pending.push_back(std::move(c));
    }
}

Integer MRVExpressionDepth(const TMRVExprNode *root) {
    if (!root)
        return 0;
    Integer deepest = 0;
    std::vector<std::pair<const TMRVExprNode *, Integer>> pending{{root, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const auto &c : node->Children)
            if (c)
                pending.push_back({c.get(), depth + 1});
    }
    return deepest;
}

TMRVExprNodePtr MRVCheckExpressionDepth(TMRVExprNodePtr root) {
    // The tree is walked inside the query expressions around it, whose levels are on the stack too.
    const Integer limit = MRVMaxExpressionDepth - MRVNestingInUse();
    if (MRVExpressionDepth(root.get()) > limit)
        throw EMRVException(MRVErrorExpressionTooDeep, "Expression too deeply nested: more than %d levels",
                            limit);
    return root;
}

TMRVExprNodePtr TMRVExprNode::DetachChild(TMRVExprNode *child) {
    for (auto it = Children.begin(); it != Children.end(); ++it)
        if (it->get() == child) {
            TMRVExprNodePtr taken = std::move(*it);
            Children.erase(it);
            return taken;
        }
    return nullptr;
}

TMRVExprNodePtr TMRVExprNode::ReplaceChild(std::size_t index, TMRVExprNodePtr node) {
    TMRVExprNodePtr old = std::move(Children[index]);
    Children[index] = std::move(node);
    return old;
}

void TMRVExprNode::PatchWideStrings() {
    for (auto &c : Children)
        c->PatchWideStrings();
}

TMRVTruth TMRVExprNode::GetTruth() {
    const TMRVVariant *v = GetDataValue();
    if (v->GetIsNull())
        return trUnknown;
    return MRVValueAsBoolean(*v) ? trTrue : trFalse;
}

bool TMRVExprNode::IsAggregated() {
    for (auto &c : Children)
        if (c->IsAggregated())
            return true;
    return false;
}

void TMRVExprNode::Init() {
    for (auto &c : Children)
        c->Init();
}

void TMRVExprNode::Accumulate() {
    for (auto &c : Children)
        c->Accumulate();
}

void TMRVExprNode::AssignAO(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor) {
    for (auto &c : Children)
        c->AssignAO(op, secondOp, outerCursor);
}

void TMRVExprNode::AssignCursor(TMRVExprCursor *cursor, TMRVExprAO *op, TMRVExprCursor *outerCursor) {
    for (auto &c : Children)
        c->AssignCursor(cursor, op, outerCursor);
}

void TMRVExprNode::AssignCursorBuffer(Byte *buffer, bool outer) {
    for (auto &c : Children)
        c->AssignCursorBuffer(buffer, outer);
}

TMRVAdvancedFieldType TMRVExprNode::GetDataType() {
    if (Children.empty())
        throw EMRVException(30283, "Cannot determine expression type");
    TMRVAdvancedFieldType t = Children[0]->GetDataType();
    for (std::size_t i = 1; i < Children.size(); ++i)
        t = GetCommonDataType(t, Children[i]->GetDataType(), false);
    if (t == aftUnknown)
        throw EMRVException(30283, "Cannot determine expression type");
    return t;
}

Integer TMRVExprNode::GetDataSize() {
    if (!IsStringFieldType(GetDataType()))
        return 0;
    if (Operator != doADD && Operator != doCONCAT && Operator != doCAST)
        return 0;
    Integer size = 0;
    for (auto &c : Children)
        size += c->GetDataSize();
    return size;
}

bool TMRVExprNode::CanBeAssigned(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor,
                                 bool flag) {
    for (auto &c : Children)
        if (!c->CanBeAssigned(op, secondOp, outerCursor, flag))
            return false;
    return true;
}

bool TMRVExprNode::CanUseIndex(Integer, TMRVSearchCondition, const TMRVExprIndexDef &, Integer) {
    return false;
}
void TMRVExprNode::AddAsIndexScanCondition(TMRVScanSearchConditionArray &, const TMRVExprIndexDef &,
                                           TMRVExpression *) {}
void TMRVExprNode::ExtendIndexScanCondition(TMRVScanSearchCondition &, const TMRVExprIndexDef &,
                                            TMRVExpression *) {}

void TMRVExprNode::ReplacePseudonyms(const std::vector<TMRVSelectListItem> &items) {
    for (auto &c : Children)
        c->ReplacePseudonyms(items);
}

bool TMRVExprNode::CanBeUsedInGroupBy(const AnsiString &fieldNames) {
    for (auto &c : Children)
        if (!c->CanBeUsedInGroupBy(fieldNames))
            return false;
    return true;
}

// ---- TMRVExprNodeConst ----

TMRVAdvancedFieldType TMRVExprNodeConst::GetDataType() {
    return BaseFieldTypeToAdvancedFieldType(Result.GetDataType());
}

Integer TMRVExprNodeConst::GetDataSize() {
    if (Result.GetIsNull() || !Result.IsStringDataType())
        return 0;
    return Result.GetDataSize() - (Result.IsWideStringDataType() ? 2 : 1);
}

bool TMRVExprNodeConst::IsLikePatternEqualToPartialComparePattern() const {
    if (!Result.IsStringDataType() || Result.GetIsNull())
        return false;
    if (Result.IsWideStringDataType()) {
        WideString s = Result.GetDataAsWideString();
        return s.size() >= 2 && s.find(u'%') == s.size() - 1 && s.find(u'_') == WideString::npos;
    }
    AnsiString s = Result.GetDataAsString();
    return s.size() >= 2 && s.find('%') == s.size() - 1 && s.find('_') == AnsiString::npos;
}

void TMRVExprNodeConst::TruncateForPartialCompare() {
    if (!Result.IsStringDataType() || Result.GetIsNull())
        return;
    TMRVBaseFieldType type = Result.GetDataType();
    if (Result.IsWideStringDataType()) {
        WideString s = Result.GetDataAsWideString();
        s.pop_back();
        Result.Clear(type);
        Result.SetDataAsWideString(s);
    } else {
        AnsiString s = Result.GetDataAsString();
        s.pop_back();
        Result.Clear(type);
        Result.SetDataAsString(s);
    }
}

bool TMRVExprNodeConst::IsUpperCase() const {
    if (!Result.IsStringDataType() || Result.GetIsNull())
        return false;
    if (Result.IsWideStringDataType()) {
        WideString s = Result.GetDataAsWideString();
        return WideUpperCase(s) == s;
    }
    AnsiString s = Result.GetDataAsString();
    return AnsiUpperCase(s) == s;
}

bool TMRVExprNodeConst::IsLowerCase() const {
    if (!Result.IsStringDataType() || Result.GetIsNull())
        return false;
    if (Result.IsWideStringDataType()) {
        WideString s = Result.GetDataAsWideString();
        return WideLowerCase(s) == s;
    }
    AnsiString s = Result.GetDataAsString();
    return AnsiLowerCase(s) == s;
}

// ---- TMRVExprNodeField ----

TMRVExprNodeField::TMRVExprNodeField(TMRVExprCursor *cursor, const AnsiString &tableName,
                                     const AnsiString &fieldName)
    : TMRVExprNode(true, false), TableName(tableName), FieldName(fieldName) {
    if (cursor)
        AssignCursor(cursor, nullptr, nullptr);
}

TMRVVariant *TMRVExprNodeField::GetDataValue() {
    if (!RecordBuffer) {
        Result.Clear(bftUnknown);
        if (!AO || FieldNo < 0)
            throw EMRVException(30196, "Dataset and AO not assigned");
        AO->GetFieldValue(Result, FieldNo);
        return &Result;
    }
    if ((RecordBuffer[FieldNo >> 3] >> (FieldNo & 7)) & 1) {
        Result.Clear(bftUnknown);
        return &Result;
    }
    if (BaseType == bftClob || BaseType == bftWideClob) {
        Result.Clear(bftUnknown);
        AnsiString bytes = Cursor->ReadBlobFieldAsString(RecordBuffer, FieldNo);
        if (BaseType == bftClob) {
            // A memo's value is its bytes, as a query's memo column holds it: no terminator.
            Result.Clear(bftClob);
            if (!bytes.empty())
                Result.SetData(bytes.data(), static_cast<Integer>(bytes.size()), bftClob, true);
        } else {
            WideString wide(bytes.size() / 2, u'\0');
            if (!wide.empty())
                std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
            Result.SetDataAsWideString(wide);
        }
        return &Result;
    }
    // A BLOB's record field refers to its bytes, which are its value.
    if (BaseType == bftBlob) {
        Result.Clear(bftBlob);
        const AnsiString bytes = Cursor->ReadBlobFieldAsString(RecordBuffer, FieldNo);
        if (!bytes.empty())
            Result.SetData(bytes.data(), static_cast<Integer>(bytes.size()), bftBlob, true);
        return &Result;
    }
    // The value refers to the field's bytes in the buffer; nothing is copied. A text's size is
    // that of the text it holds, read within the field: a damaged record without a terminator is
    // copied with one rather than read past the field.
    const Byte *data = RecordBuffer + Offset;
    if (BaseType == bftChar || BaseType == bftVarchar) {
        const char *text = reinterpret_cast<const char *>(data);
        std::size_t length = strnlen(text, static_cast<std::size_t>(MemorySize));
        if (length < static_cast<std::size_t>(MemorySize)) {
            Result.SetData(data, static_cast<Integer>(length + 1), BaseType, false);
        } else {
            Result.Clear(BaseType);
            Result.SetDataAsString(AnsiString(text, length));
        }
        return &Result;
    }
    if (BaseType == bftWideChar || BaseType == bftWideVarchar) {
        std::size_t capacity = static_cast<std::size_t>(MemorySize) / 2, length = 0;
        for (char16_t c = 1; length < capacity; ++length) {
            std::memcpy(&c, data + 2 * length, 2);
            if (c == 0)
                break;
        }
        if (length < capacity) {
            Result.SetData(data, static_cast<Integer>(2 * (length + 1)), BaseType, false);
        } else {
            WideString wide(length, u'\0');
            std::memcpy(wide.data(), data, 2 * length);
            Result.Clear(BaseType);
            Result.SetDataAsWideString(wide);
        }
        return &Result;
    }
    Result.SetData(data, MemorySize, BaseType, false);
    return &Result;
}

bool TMRVExprNodeField::BindToCursor(TMRVExprCursor *cursor) {
    TMRVExprFieldInfo info;
    if (!cursor->FindExprField(FieldName, info) &&
        (ResolvedName.empty() || !cursor->FindExprField(ResolvedName, info)))
        return false;
    Cursor = cursor;
    AO = nullptr;
    FieldNo = info.FieldNo;
    Offset = info.Offset;
    MemorySize = info.MemorySize;
    AdvancedType = info.DataType;
    BaseType = AdvancedFieldTypeToBaseFieldType(info.DataType);
    DataSize = info.DataSize;
    RecordBuffer = cursor->GetCurrentRecordBuffer();
    return true;
}

bool TMRVExprAO::FindsOneColumn(const AnsiString &fieldName, const AnsiString &tableName, bool resultSearch,
                                std::vector<Integer> &columns) {
    const Integer found = FieldExists(fieldName, tableName, resultSearch, columns);
    return found == 1 || (found > 1 && PairCarrier(columns) >= 0);
}

Integer TMRVExprAO::PairCarrier(const std::vector<Integer> &columns) const {
    if (columns.size() < 2)
        return -1;
    for (const Integer column : columns)
        if (std::all_of(columns.begin(), columns.end(),
                        [&](Integer other) { return other == column || CarriesJoinedValue(column, other); }))
            return column;
    return -1;
}

bool TMRVExprNodeField::BindToAO(TMRVExprAO *op) {
    std::vector<Integer> columns;
    if (op->FieldExists(FieldName, TableName, ResultSearch, columns) <= 0 || columns.empty())
        return false;
    AO = op;
    Cursor = nullptr;
    RecordBuffer = nullptr;
    const Integer carrier = op->PairCarrier(columns);
    FieldNo = carrier >= 0 ? carrier : columns[0];
    ResolvedName = op->GetFieldNameByColumnNo(FieldNo);
    Offset = 0;
    AdvancedType = op->GetFieldType(FieldNo);
    BaseType = AdvancedFieldTypeToBaseFieldType(AdvancedType);
    DataSize = static_cast<Cardinal>(op->GetFieldSize(FieldNo));
    Precision = static_cast<Cardinal>(op->GetFieldPrecision(FieldNo));
    return true;
}

void TMRVExprNodeField::AssignCursor(TMRVExprCursor *cursor, TMRVExprAO *op, TMRVExprCursor *outerCursor) {
    if (!cursor)
        throw EMRVException(30202, "Value is Null");
    if (op)
        AO = nullptr;
    if (outerCursor)
        Cursor = nullptr;
    if (IsOuterReference) {
        if (outerCursor && BindToCursor(outerCursor))
            return;
        if (op && BindToAO(op))
            return;
        return;
    }
    AO = nullptr;
    Cursor = nullptr;
    if (!BindToCursor(cursor) && !(outerCursor && BindToCursor(outerCursor)))
        throw EMRVException(30115, "Field '%s' not found", FieldName);
}

void TMRVExprNodeField::AssignAO(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor) {
    // Bound to the outer row when the plan found it there (BindOutside): an operator that knows no
    // outer row (a select-list item's link) leaves it there.
    if (IsOuterReference && !secondOp && !outerCursor && (AO || Cursor))
        return;
    Cursor = nullptr;
    RecordBuffer = nullptr;
    // Where the plan placed it: a reference the plan found only around the query binds there, also
    // when the query's own operator would take its name (a table read under an alias answers to its
    // table name only when no query around shows that name).
    if (IsOuterReference && ((secondOp && BindToAO(secondOp)) || (outerCursor && BindToCursor(outerCursor))))
        return;
    if ((op && BindToAO(op)) || (secondOp && BindToAO(secondOp)))
        return;
    if (IsOuterReference && outerCursor) {
        AssignCursor(outerCursor, secondOp, outerCursor);
        return;
    }
    if (!AO)
        throw EMRVException(30197, "Field '%s' not found",
                            TableName.empty() ? FieldName : TableName + "." + FieldName);
}

void TMRVExprNodeField::AssignCursorBuffer(Byte *buffer, bool outer) {
    // Only a field bound to a cursor reads a record buffer; an operator column never does.
    if (outer == IsOuterReference && Cursor)
        RecordBuffer = buffer;
}

TMRVAdvancedFieldType TMRVExprNodeField::GetDataType() {
    if ((!Cursor && !AO) || AdvancedType == aftUnknown)
        throw EMRVException(30284, "Cannot determine expression type");
    return AdvancedType;
}

bool TMRVExprNodeField::CanBeAssigned(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor,
                                      bool flag) {
    IsOuterReference = false;
    std::vector<Integer> columns;
    if (Scope != TMRVNameScope::Outer && op && op->FindsOneColumn(FieldName, TableName, flag, columns)) {
        ResultSearch = flag;
        return true;
    }
    // The row of the query around is read whole: a search among the result columns (a HAVING's) is
    // this query's own.
    columns.clear();
    TMRVExprFieldInfo info;
    if (Scope == TMRVNameScope::Own)
        return false;
    if ((secondOp && secondOp->FindsOneColumn(FieldName, TableName, false, columns)) ||
        (outerCursor && outerCursor->FindExprField(FieldName, info))) {
        IsOuterReference = true;
        ResultSearch = false;
        return true;
    }
    return false;
}

void TMRVExprNodeField::BindOutside(TMRVExprAO &op, TMRVExprAO *outerOperator, TMRVExprCursor *outerCursor,
                                    TMRVOuterBinding &binding) {
    IsOuterReference = false;
    if (FieldName == "*")
        return; // COUNT(*) names no column (and a search for "*" marks every column shown)
    std::vector<Integer> columns;
    if (Scope == TMRVNameScope::Own || op.FieldExists(FieldName, TableName, false, columns) > 0)
        return; // op's own, or op's error to raise
    binding.ReadsOuterRow = true;
    columns.clear();
    TMRVExprFieldInfo info;
    if ((outerOperator && outerOperator->FindsOneColumn(FieldName, TableName, false, columns)) ||
        (outerCursor && outerCursor->FindExprField(FieldName, info))) {
        IsOuterReference = true;
        // A cursor given beside the operator holds the row being tested (a table's filter), which the
        // operator's current row need not be: the cursor first, as AssignCursor binds.
        if (!(outerCursor && BindToCursor(outerCursor)))
            AssignAO(nullptr, outerOperator, nullptr);
    } else if (binding.Unresolved.empty()) {
        binding.Unresolved = TableName.empty() ? FieldName : TableName + "." + FieldName;
    }
}

void TMRVExprNodeField::ReplacePseudonyms(const std::vector<TMRVSelectListItem> &items) {
    // An alias names a column of the result, which no qualifier names: a qualified name is a FROM
    // item's column, or the row around's, whatever the list calls its items (d.k AS id, d.id).
    if (!TableName.empty())
        return;
    // A name that a plain item selects as a field is that field, also when another item shows a
    // field under it (SELECT a AS b, b AS c ... WHERE b > 1 means the field b).
    for (const TMRVSelectListItem &item : items)
        if (!item.IsExpression && SameText(FieldName, item.FieldName))
            return;
    for (const TMRVSelectListItem &item : items) {
        if (item.IsExpression || !SameText(FieldName, item.Pseudonym))
            continue;
        FieldName = item.FieldName;
        TableName = item.TableName;
    }
}

bool TMRVExprNodeField::CanBeUsedInGroupBy(const AnsiString &fieldNames) {
    if (IsOuterReference)
        return true; // the outer row's: one value for every group
    AnsiString mine = AnsiUpperCase(FieldName);
    for (const AnsiString &name : FillFieldNames(fieldNames))
        if (name == mine)
            return true;
    return false;
}

void TMRVExprNodeField::FillItem(TMRVSelectListItem &item) const {
    item.TableName = TableName;
    item.FieldName = FieldName;
}
