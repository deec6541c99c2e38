// Date functions (current date and time, TODATE, TOSTRING, EXTRACT), the system values LASTAUTOINC and
// ROWNUM, CAST with its string-size table, and CASE in its simple, searched and COALESCE forms.
#include <cmath>

#include "Ansistrings.h"
#include "Datetime.h"
#include "Mrvcolumnkind.h"
#include "Mrvconverts.h"
#include "Mrvdateformat.h"
#include "Mrvexcept.h"
#include "Mrvexpressions.h"

// ---- TMRVExprNodeDateFunction ----

TMRVExprNodeDateFunction::TMRVExprNodeDateFunction(TMRVDataOperator op) : TMRVExprNode(op, true, false) {}

// TODATE and TOSTRING nodes must be built with this constructor: it creates Formater, which
// GetDataValue, GetDataType and GetDataSize use for these operators without a null check.
TMRVExprNodeDateFunction::TMRVExprNodeDateFunction(TMRVDataOperator op, TMRVExprNodePtr child,
                                                   const AnsiString &format)
    : TMRVExprNode(op, true, false), Formater(std::make_unique<TDateFormater>(format)) {
    Children.push_back(std::move(child));
}

// EXTRACT nodes need this form, since it sets ExtractPart, and Children[0] is the value taken
// apart.
TMRVExprNodeDateFunction::TMRVExprNodeDateFunction(TMRVDataOperator op, TMRVDateTimeExtractField part,
                                                   TMRVExprNodePtr child)
    : TMRVExprNode(op, true, false), ExtractPart(part) {
    Children.push_back(std::move(child));
}

TMRVExprNodeDateFunction::~TMRVExprNodeDateFunction() = default;

// Returns a pointer to the node's own Result, so the next call overwrites what an earlier caller
// still holds. Clearing Result to the target type before looking at the argument means a null
// argument leaves a null of the right type.
TMRVVariant *TMRVExprNodeDateFunction::GetDataValue() {
    switch (Operator) {
    case doSYSDATE:
        Result.Clear(bftDateTime);
        Result.SetDataAsTDateTime(Now());
        break;
    case doCURRENT_DATE:
        Result.Clear(bftDate);
        Result.SetDataAsTDate(Date());
        break;
    case doCURRENT_TIME:
        Result.Clear(bftTime);
        Result.SetDataAsTTime(Time());
        break;
    case doTODATE: {
        Result.Clear(bftDateTime);
        TMRVVariant *arg = Children[0]->GetDataValue();
        if (arg->GetIsNull())
            break;
        TDateTime value = Formater->ToDate(arg->GetDataAsString());
        Result.Clear(bftUnknown);
        Result.Clear(bftDateTime);
        Result.SetDataAsTDateTime(value);
        // A value without a time part is a date; one without a day part a time (0 is a date).
        double whole = std::trunc(value);
        // The integer part of a TDateTime counts days and the fraction is the time of day. So
        // 45000.0 becomes a date, 0.25 becomes the time 06:00, and 45000.25 stays a date and time.
        // The order of the tests matters: 0.0 passes both, and the first one makes it a date.
        if (value - whole == 0)
            Result.Cast(bftDate);
        else if (whole == 0)
            Result.Cast(bftTime);
        break;
    }
    case doTOSTRING: {
        Result.Clear(bftVarchar);
        TMRVVariant *arg = Children[0]->GetDataValue();
        if (!arg->GetIsNull())
            Result.SetDataAsString(Formater->ToString(arg->GetDataAsTDateTime()));
        break;
    }
    case doEXTRACT: {
        Result.Clear(bftUnsignedInt16);
        TMRVVariant *arg = Children[0]->GetDataValue();
        if (arg->GetIsNull())
            break;
        Word part = 0;
        // Relies on the enum listing year, month and day before the time fields; a field added to
        // TMRVDateTimeExtractField has to respect that order. In either branch a field that
        // matches neither named case falls through to the last one, day or second.
        if (ExtractPart <= dtefDay) {
            Word y, m, d;
            DecodeDate(arg->GetDataAsTDate(), y, m, d);
            part = ExtractPart == dtefYear ? y : ExtractPart == dtefMonth ? m : d;
        } else {
            Word h, n, s, ms;
            DecodeTime(arg->GetDataAsTTime(), h, n, s, ms);
            part = ExtractPart == dtefHour ? h : ExtractPart == dtefMinute ? n : s;
        }
        Result.SetDataAsUnsignedInt16(part);
        break;
    }
    default:
        throw EMRVException(30130, "Unknown operator: '%s'", GetOperatorName(Operator));
    }
    return &Result;
}

TMRVAdvancedFieldType TMRVExprNodeDateFunction::GetDataType() {
    switch (Operator) {
    case doSYSDATE:
        return aftDateTime;
    case doCURRENT_DATE:
        return aftDate;
    case doCURRENT_TIME:
        return aftTime;
    case doTODATE:
        return Formater->GetDataType();
    case doTOSTRING:
        return aftString;
    case doEXTRACT:
        return aftWord;
    default:
        throw EMRVException(30287, "Unknown operator: '%s'", GetOperatorName(Operator));
    }
}

Integer TMRVExprNodeDateFunction::GetDataSize() {
    // Only text has a size here; the formatter gives the longest string its format can produce,
    // and the other operators report 0.
    return Operator == doTOSTRING ? Formater->GetStringMaxSize() : 0;
}

// ---- TMRVExprNodeSystem ----

TMRVExprNodeSystem::TMRVExprNodeSystem(TMRVDataOperator op, const AnsiString &databaseName,
                                       const AnsiString &tableName, const AnsiString &fieldName,
                                       bool inMemory)
    : TMRVExprNode(op, true, false), TableName(tableName), FieldName(fieldName), InMemory(inMemory) {
    // ROWNUM needs no table, so the rest of the constructor applies to LASTAUTOINC alone.
    if (op != doLASTAUTOINC)
        return;
    // With no database name and a table that is not in memory, nothing is opened yet. GetDataValue
    // and GetDataType call OpenDeferredTable later, so a wrong table or field name shows up there
    // and not at construction.
    if (databaseName.empty() && !inMemory) {
        Deferred = true;
        return;
    }
    TMRVComponentServices *services = GetMRVComponentServices();
    if (!services)
        throw Exception("LASTAUTOINC cannot open table '" + tableName + "': no component layer");
    Table = services->OpenAutoincTable(databaseName, tableName, inMemory);
    // FindField also fills in FieldType, which later types the result, so it has to succeed before
    // the node can be evaluated.
    if (!Table || !Table->FindField(fieldName, FieldType))
        throw EMRVException(30337, "Field '%s' not found", fieldName);
}

// Opens the table anew on each call and hands it to the caller, who owns it. The lasting effect on
// the node is FieldType, set through FindField.
std::unique_ptr<TMRVAutoincTable> TMRVExprNodeSystem::OpenDeferredTable() {
    TMRVComponentServices *services = GetMRVComponentServices();
    if (!services)
        throw Exception("LASTAUTOINC cannot open table '" + TableName + "': no component layer");
    std::unique_ptr<TMRVAutoincTable> table = services->OpenAutoincTable("", TableName, false);
    if (!table || !table->FindField(FieldName, FieldType))
        throw EMRVException(30337, "Field '%s' not found", FieldName);
    return table;
}

TMRVVariant *TMRVExprNodeSystem::GetDataValue() {
    switch (Operator) {
    case doLASTAUTOINC: {
        // A deferred table is opened for this one evaluation and released when the case block
        // ends. It must be opened before Result is cleared below, because opening it is what sets
        // FieldType.
        std::unique_ptr<TMRVAutoincTable> deferred = Deferred ? OpenDeferredTable() : nullptr;
        Int64 value = (Deferred ? deferred : Table)->LastAutoincValue(FieldName);
        Result.Clear(AdvancedFieldTypeToBaseFieldType(FieldType));
        Result.SetDataAsSignedInt64(value);
        break;
    }
    case doROWNUM:
        // Tested before the increment, because overflowing a signed integer is undefined behaviour
        // in C++.
        if (RowCounter == INT32_MAX)
            throw EIntOverflow("Integer overflow");
        // The counter advances on each call, not on each row, so a caller must evaluate this node
        // once per row and share the result if it is needed twice.
        ++RowCounter;
        if (Result.GetDataType() != bftSignedInt32)
            Result.Clear(bftSignedInt32);
        Result.SetDataAsSignedInt32(RowCounter);
        break;
    default:
        throw EMRVException(30338, "Unknown operator: '%s'", GetOperatorName(Operator));
    }
    return &Result;
}

TMRVAdvancedFieldType TMRVExprNodeSystem::GetDataType() {
    switch (Operator) {
    case doLASTAUTOINC:
        // The type is unknown until the table has been opened once. The returned table is dropped
        // at once, but FieldType stays, so later calls do not open it again for this purpose.
        if (Deferred && FieldType == aftUnknown)
            OpenDeferredTable();
        return FieldType;
    case doROWNUM:
        return aftInteger;
    default:
        return aftUnknown;
    }
}

// ---- TMRVExprNodeCast ----

TMRVExprNodeCast::TMRVExprNodeCast(TMRVExprNodePtr operand, TMRVExprNodePtr sizeNode,
                                   TMRVAdvancedFieldType target)
    : TMRVExprNode(doCAST, true, false), TargetType(target) {
    Children.push_back(std::move(operand));
    if (sizeNode) {
        // The raw pointer is taken before the move empties sizeNode. Children owns both nodes, the
        // operand at index 0, and SizeNode merely points into it.
        SizeNode = sizeNode.get();
        Children.push_back(std::move(sizeNode));
    }
}

TMRVVariant *TMRVExprNodeCast::GetDataValue() {
    // The conversion and the cutting below work on this node's Result, so the operand's own
    // variant is not the one being changed.
    Result.Assign(*Children[0]->GetDataValue(), true);
    // Set by TMRVExprNodeCase::CastToType on the casts it inserts. These convert with
    // CastToColumnKind and return before the length limit is applied.
    if (ToColumnKind) {
        CastToColumnKind(Result, AdvancedFieldTypeToBaseFieldType(TargetType));
        return &Result;
    }
    Result.Cast(AdvancedFieldTypeToBaseFieldType(TargetType));
    if (IsStringFieldType(TargetType) && !Result.GetIsNull()) {
        // Without a size the text is limited to 4096. CAST of 'abcdef' with size 3 gives 'abc'; a
        // size of 0 gives an empty string, not a null.
        Integer limit = SizeNode ? SizeNode->GetDataValue()->GetDataAsSignedInt32() : 4096;
        // A negative limit converted to size_t would become a huge number, so substr would cut
        // nothing and resize would fail.
        if (limit < 0)
            limit = 0;
        // The type is remembered because Clear drops the value: the shortened copy is made first,
        // then Result is cleared to the same type and refilled.
        TMRVBaseFieldType t = Result.GetDataType();
        if (Result.IsWideStringDataType()) {
            WideString s = Result.GetDataAsWideString();
            if (static_cast<Integer>(s.size()) > limit) {
                s.resize(static_cast<std::size_t>(limit));
                Result.Clear(t);
                Result.SetDataAsWideString(s);
            }
        } else if (Result.StrLen() > limit) {
            AnsiString s = Result.GetDataAsString().substr(0, static_cast<std::size_t>(limit));
            Result.Clear(t);
            Result.SetDataAsString(s);
        }
    }
    return &Result;
}

// An explicit size wins and is found by evaluating the size expression. Otherwise the size follows
// the operand: text and binary kinds keep their own, memos get the same 4096 that GetDataValue
// uses as its limit, and other kinds get the width of their text form. A negative width means
// there is none, and the cast is refused.
Integer TMRVExprNodeCast::GetDataSize() {
    if (SizeNode)
        return SizeNode->GetDataValue()->GetDataAsSignedInt32();
    if (!IsStringFieldType(TargetType))
        return 0;
    TMRVAdvancedFieldType t = Children[0]->GetDataType();
    switch (t) {
    case aftChar:
    case aftString:
    case aftWideChar:
    case aftWideString:
    case aftBytes:
    case aftVarBytes:
    case aftBlob:
    case aftGraphic:
        return Children[0]->GetDataSize();
    case aftMemo:
    case aftFormattedMemo:
    case aftWideMemo:
        return 4096;
    default:
        if (const Integer width = TextWidthOfKind(t); width >= 0)
            return width;
        throw EMRVException(30466, "Unsupported data type '%s'", AftToStr(t));
    }
}

// ---- TMRVExprNodeCase ----

TMRVExprNodeCase::TMRVExprNodeCase(TMRVExprNodePtr input) : TMRVExprNode(doUNDEFINED, true, false) {
    // An input node makes this the simple form, where the input is compared with each WHEN value;
    // without one the WHEN expressions are conditions.
    if (input) {
        InputNode = input.get();
        Children.push_back(std::move(input));
    }
}

TMRVExprNodeCase::TMRVExprNodeCase(std::vector<TMRVExprNodePtr> coalesceItems)
    : TMRVExprNode(doUNDEFINED, true, false), IsCoalesce(true) {
    for (auto &item : coalesceItems) {
        // CoalesceItems, like WhenList, ResultList and ElseNode, holds plain pointers to nodes
        // owned by Children. Whoever replaces a child must update the matching pointer too, as
        // CastToType does.
        CoalesceItems.push_back(item.get());
        Children.push_back(std::move(item));
    }
}

// WHEN and result expressions are paired by position, so add one result for each WHEN, in the same
// order. GetDataValue stops at the end of the shorter list.
void TMRVExprNodeCase::AddWhenExpression(TMRVExprNodePtr node) {
    WhenList.push_back(node.get());
    Children.push_back(std::move(node));
}

void TMRVExprNodeCase::AddResultExpression(TMRVExprNodePtr node) {
    ResultList.push_back(node.get());
    Children.push_back(std::move(node));
}

void TMRVExprNodeCase::SetElseResultExpression(TMRVExprNodePtr node) {
    ElseNode = node.get();
    Children.push_back(std::move(node));
}

TMRVVariant *TMRVExprNodeCase::GetDataValue() {
    // This null of unknown type is the answer when no WHEN matches and there is no ELSE, or when
    // COALESCE has no items.
    Result.Clear(bftUnknown);
    if (IsCoalesce) {
        for (TMRVExprNode *item : CoalesceItems) {
            // Items after the first non-null one are not evaluated. If all are null, the last null
            // assigned is returned.
            Result.Assign(*item->GetDataValue(), true);
            if (!Result.GetIsNull())
                break;
        }
        return &Result;
    }
    // Evaluated once for all comparisons; the WHEN expressions are then tried in order, and just
    // the chosen result expression is evaluated.
    TMRVVariant *input = InputNode ? InputNode->GetDataValue() : nullptr;
    for (std::size_t i = 0; i < WhenList.size() && i < ResultList.size(); ++i) {
        TMRVVariant *when = WhenList[i]->GetDataValue();
        bool hit;
        if (input)
            hit = input->Compare(*when, false, true, false) == cmprEqual;
        else
            hit = !when->GetIsNull() && when->GetDataAsBoolean() != 0; // unknown is not true
        if (hit) {
            Result.Assign(*ResultList[i]->GetDataValue(), true);
            return &Result;
        }
    }
    if (ElseNode)
        Result.Assign(*ElseNode->GetDataValue(), true);
    return &Result;
}

TMRVAdvancedFieldType TMRVExprNodeCase::GetDataType() {
    const TMRVExprNodeArray &list = IsCoalesce ? CoalesceItems : ResultList;
    if (list.empty())
        return aftUnknown;
    // A kind that holds every result's values (INTEGER and FLOAT give FLOAT), or none: a NULL written
    // as a result has no kind of its own.
    TMRVAdvancedFieldType kind = aftUnknown;
    // Folds one result's type into kind, which is both an input and the output of
    // GetColumnKindHoldingBoth. It starts as aftUnknown, so the first typed result sets it and
    // later ones may widen it.
    const auto combine = [&kind](TMRVExprNode *node) {
        const auto *constant = dynamic_cast<const TMRVExprNodeConst *>(node);
        if (constant && constant->Result.GetIsNull())
            return;
        const TMRVAdvancedFieldType next = node->GetDataType();
        Integer size = 0;
        if (!GetColumnKindHoldingBoth(kind, 0, next, 0, kind, size))
            throw EMRVException(30552, "CASE cannot show values of types %s and %s alike", AftToStr(kind),
                                AftToStr(next));
    };
    for (TMRVExprNode *node : list)
        combine(node);
    if (!IsCoalesce && ElseNode)
        combine(ElseNode);
    if (kind == aftUnknown)
        kind = list[0]->GetDataType(); // every result a NULL
    return kind;
}

// Wraps the node behind slot in a cast to the common type. slot refers to the entry in the list or
// to ElseNode, so the assignment below redirects that pointer as well as the owner in Children. A
// node that has the type already, or was wrapped before, is left alone, so repeated calls do not
// stack casts.
void TMRVExprNodeCase::CastToType(TMRVExprNode *&slot, TMRVAdvancedFieldType type) {
    auto *cast = dynamic_cast<TMRVExprNodeCast *>(slot);
    if (slot->GetDataType() == type || (cast && cast->ToColumnKind))
        return;
    for (auto &child : Children)
        if (child.get() == slot) {
            // Ownership moves out of Children into the cast, and the cast then takes the emptied
            // place, which keeps the order of the children.
            TMRVExprNodePtr old = std::move(child);
            auto shown = std::make_unique<TMRVExprNodeCast>(std::move(old), nullptr, type);
            shown->ToColumnKind = true;
            child = std::move(shown);
            slot = child.get();
            return;
        }
}

// Besides measuring, this changes the tree: each result not of the common type is wrapped in a
// cast. Until it has been called, GetDataValue returns results in their own types. The size is the
// largest one after casting, so results of sizes 3 and 10 give 10.
Integer TMRVExprNodeCase::GetDataSize() {
    TMRVAdvancedFieldType type = GetDataType();
    Integer size = 0;
    // Must be a reference, since CastToType writes new pointers into the list.
    TMRVExprNodeArray &list = IsCoalesce ? CoalesceItems : ResultList;
    for (TMRVExprNode *&node : list) {
        CastToType(node, type);
        size = std::max(size, node->GetDataSize());
    }
    if (!IsCoalesce && ElseNode) {
        CastToType(ElseNode, type);
        size = std::max(size, ElseNode->GetDataSize());
    }
    return size;
}

// ---- TMRVExprNodeAggregated ----

TMRVExprNodeAggregated::TMRVExprNodeAggregated(TMRVDataOperator op) : TMRVExprNode(op, true, false) {}

TMRVExprNodeAggregated::TMRVExprNodeAggregated(TMRVDataOperator op, TMRVExprNodePtr argument, bool distinct)
    : TMRVExprNode(op, true, false), Distinct(distinct) {
    if (argument)
        Children.push_back(std::move(argument));
}

// Call this before the first row of each group. A null Result or Accumulator is how Accumulate
// recognises the first value, and FSeen must not carry DISTINCT values over from the previous
// group.
void TMRVExprNodeAggregated::Init() {
    Count = 0;
    Result.Clear(bftUnknown);
    if (Operator == doAVG)
        Accumulator.Clear(bftUnknown);
    FSeen.clear();
}

// Tests and records in one step: insert reports false when an equal value is already in the set. A
// copy is stored because the argument node reuses its variant for the next row.
bool TMRVExprNodeAggregated::SeenBefore(const TMRVVariant &value) {
    auto copy = std::make_unique<TMRVVariant>();
    copy->Assign(value, true);
    return !FSeen.insert(std::move(copy)).second;
}

// Called once per row of the group; GetDataValue then reads the outcome.
void TMRVExprNodeAggregated::Accumulate() {
    const TMRVVariant *value = nullptr;
    if (!Children.empty())
        value = Children[0]->GetDataValue();
    // A DISTINCT aggregate takes each value once per group; nulls are passed over by every aggregate.
    if (Distinct && value && !value->GetIsNull() && SeenBefore(*value))
        return;
    switch (Operator) {
    case doSUM:
        if (value->GetIsNull())
            return;
        if (!value->IsNumericDataType())
            throw EMRVException(30132, "Not numeric argument in numeric operator '%s'", "SUM");
        // For example, two INTEGER values of 2000000000 add up to 4000000000, beyond the 32-bit
        // limit of 2147483647 but correct in the 64-bit Result.
        if (Result.GetIsNull()) {
            Result.Assign(*value, true);
            // The sum of integers is typed LARGEINT, so it is summed in 64 bits, not in the
            // argument's own width where it would wrap.
            if (IsIntegerFieldType(Result.GetDataType()))
                Result.Cast(bftSignedInt64);
        } else {
            Result.Add(*value);
        }
        return;
    case doAVG:
        if (value->GetIsNull())
            return;
        if (!value->IsNumericDataType())
            throw EMRVException(30133, "Not numeric argument in numeric operator '%s'", "AVG");
        if (Accumulator.GetIsNull()) {
            Accumulator.Assign(*value, true);
            if (Accumulator.GetDataType() != bftDouble)
                Accumulator.Cast(bftDouble);
        } else {
            Accumulator.Add(*value);
        }
        // Counts the non-null values alone, as the divisor for GetDataValue. The values 1, NULL
        // and 4 leave 5.0 in Accumulator and 2 here, so the average is 2.5.
        ++Count;
        return;
    case doMIN:
        // While Result is null any value is taken, even another null, which changes nothing in
        // effect. After that nulls are skipped, and on a tie the earlier value stays.
        if (Result.GetIsNull())
            Result.Assign(*value, true);
        else if (!value->GetIsNull() && value->Compare(Result, true, true, false) == cmprLower)
            Result.Assign(*value, true);
        return;
    case doMAX:
        if (Result.GetIsNull() ||
            (!value->GetIsNull() && value->Compare(Result, true, true, false) == cmprGreater))
            Result.Assign(*value, true);
        return;
    case doCOUNT:
        if (!value->GetIsNull())
            ++Count;
        return;
    // Counts rows without looking at a value, so it works with no argument and includes nulls.
    case doCOUNTALL:
        if (Count == INT32_MAX)
            throw EIntOverflow("Integer overflow");
        ++Count;
        return;
    default:
        throw EMRVException(30134, "Unknown operator: '%s'", GetOperatorName(Operator));
    }
}

// Sets a finished integer sum directly instead of through Accumulate. A null pointer stands for a
// group without any non-null value, whose sum is null and not 0.
void TMRVExprNodeAggregated::SetIntegerSum(const Int64 *sum) {
    // As Accumulate leaves it: null and untyped, or the sum typed LARGEINT.
    Result.Clear(sum ? bftSignedInt64 : bftUnknown);
    if (sum)
        Result.SetDataAsSignedInt64(*sum);
}

TMRVVariant *TMRVExprNodeAggregated::GetDataValue() {
    switch (Operator) {
    case doAVG:
        // Accumulator is null exactly when no value was counted, so this gives a null average and
        // also keeps Count from being a zero divisor.
        if (Accumulator.GetIsNull()) {
            FValue.Clear(bftDouble);
        } else {
            // The division is done on a copy, so Accumulator keeps the plain sum and the average
            // can be read repeatedly or between rows.
            FValue.Assign(Accumulator, true);
            TMRVVariant divisor(bftDouble);
            divisor.SetDataAsDouble(Count);
            FValue.Division(divisor);
        }
        return &FValue;
    case doCOUNT:
    case doCOUNTALL:
        FValue.Clear(bftSignedInt32);
        FValue.SetDataAsSignedInt32(Count);
        return &FValue;
    // SUM, MIN and MAX keep their answer in Result as they go. It is null if the group had no
    // non-null value, whereas the counts above give 0.
    default:
        return &Result;
    }
}

bool TMRVExprNodeAggregated::CanBeAssigned(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor,
                                           bool) {
    // An aggregate can be attached to a grouping operation and nothing else; the base class then
    // checks the rest.
    if (!op || !op->IsGroupBy())
        return false;
    return TMRVExprNode::CanBeAssigned(op, secondOp, outerCursor, false);
}

TMRVAdvancedFieldType TMRVExprNodeAggregated::GetDataType() {
    switch (Operator) {
    case doSUM: {
        TMRVAdvancedFieldType t = Children[0]->GetDataType();
        // Floating-point and currency arguments keep their type; the others are declared LARGEINT,
        // matching the 64-bit sum built in Accumulate.
        return (t == aftSingle || t == aftDouble || t == aftExtended || t == aftCurrency) ? t : aftLargeint;
    }
    case doAVG:
        return aftDouble;
    case doMIN:
    case doMAX:
        return Children.empty() ? aftUnknown : Children[0]->GetDataType();
    default:
        return aftInteger;
    }
}

Integer TMRVExprNodeAggregated::GetDataSize() {
    // The smallest or largest value is one of the argument's own, so it needs the argument's size.
    if ((Operator == doMIN || Operator == doMAX) && !Children.empty())
        return Children[0]->GetDataSize();
    return TMRVExprNode::GetDataSize();
}
