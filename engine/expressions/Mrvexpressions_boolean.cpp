// Comparison and boolean nodes: the six comparisons (plain or quantified over a subquery) and NOT,
// AND, OR, IN, BETWEEN, LIKE, IS NULL and EXISTS with three-valued logic (null = unknown).
// Every table filter is made of these, so their evaluation allocates nothing once the result exists.
#include <cmath>
#include <cstring>
#include <string_view>

#include "Mrvconverts.h"
#include "Mrvexcept.h"
#include "Mrvexpressions.h"

namespace {

// The 8-bit text of a value without copying when it already is an 8-bit string.
std::string_view TextView(const TMRVVariant &v, AnsiString &scratch) {
    TMRVBaseFieldType t = v.GetDataType();
    // The size bounds the scan, so a text that fills its buffer with no terminator is read no
    // further than the buffer. The view points at v's data and holds only while v keeps its value.
    if ((t == bftChar || t == bftVarchar) && !v.GetIsNull()) {
        const char *p = static_cast<const char *>(v.GetData());
        return std::string_view(p, strnlen(p, static_cast<std::size_t>(v.GetDataSize())));
    }
    // A null or any other type is converted into the caller's scratch string, which must outlive
    // the returned view.
    scratch = v.GetDataAsString();
    return scratch;
}

void SetBoolean(TMRVVariant &v, bool value) {
    v.SetDataAsBoolean(value ? 0xFFFF : 0);
}

} // namespace

namespace {

// A FLOAT or EXTENDED column holds doubles: a literal past LARGEINT or a fractional one beyond 2^53
// (an EXTENDED), or its negation, is compared with it as the double the column holds of it, so the
// row filled from it is found by it. Every comparison shape (=, <, IN, BETWEEN …) takes it so.
void TakeLiteralAsColumnHoldsIt(const TMRVExprNodeField *field, TMRVExprNode *operand) {
    if (!field || (field->BaseType != bftDouble && field->BaseType != bftExtended))
        return;
    auto *negation = dynamic_cast<TMRVExprNodeArithmetic *>(operand);
    // A minus sign is a doSUB node with one child: for -0.1 the step goes down to the constant
    // 0.1, which is converted there, and the negation then works on the double. A subtraction with
    // two operands is left alone.
    if (negation && negation->Operator == doSUB && negation->Children.size() == 1)
        operand = negation->Children[0].get();
    auto *constant = ExactNode<TMRVExprNodeConst>(operand);
    // A literal too large for a double would turn into infinity, so it keeps its type. Once cast,
    // the constant is no longer EXTENDED, so a repeated call finds nothing to do.
    if (constant && constant->Result.GetDataType() == bftExtended && !constant->Result.GetIsNull() &&
        std::isfinite(static_cast<double>(constant->Result.GetDataAsExtended())))
        constant->Result.Cast(bftDouble);
}

} // namespace

// ---- TMRVExprNodeComparison ----

TMRVExprNodeComparison::TMRVExprNodeComparison(TMRVDataOperator op, TMRVExprNodePtr left,
                                               TMRVExprNodePtr right, bool keepNulls, bool caseInsensitive,
                                               bool partial)
    : TMRVExprNodeComparison(op, qUNDEFINED, std::move(left), std::move(right), keepNulls, caseInsensitive,
                             partial) {}

TMRVExprNodeComparison::TMRVExprNodeComparison(TMRVDataOperator op, TMRVQuantifier quantifier,
                                               TMRVExprNodePtr left, TMRVExprNodePtr right, bool keepNulls,
                                               bool caseInsensitive, bool partial)
    : TMRVExprNode(op, caseInsensitive, partial), KeepNulls(keepNulls), Quantifier(quantifier) {
    // The type is fixed here so that GetDataValue only has to write the value. The order of the
    // children matters as well: a quantified comparison looks for its subquery in child 1.
    Result.Clear(bftLogical);
    Children.push_back(std::move(left));
    Children.push_back(std::move(right));
}

// Adapts the constant to the field ahead of evaluation, so that the conversion is not repeated for
// each record. It may run again after every binding; constants already of the field's type are
// skipped.
void TMRVExprNodeComparison::PatchWideStrings() {
    for (int side = 0; side < 2; ++side) {
        auto *field = ExactNode<TMRVExprNodeField>(Children[side].get());
        auto *constant = ExactNode<TMRVExprNodeConst>(Children[1 - side].get());
        bool narrowField = field && (field->BaseType == bftChar || field->BaseType == bftVarchar);
        if (narrowField && constant && constant->Result.IsWideStringDataType())
            constant->Result.Cast(bftVarchar);
        // CHAR and VARCHAR texts compare alike; giving the constant the field's type lets every
        // record compare in place instead of converting the field's text first.
        TMRVBaseFieldType ct = constant ? constant->Result.GetDataType() : bftUnknown;
        // The type was read after the first cast, so a wide constant against a CHAR field goes in
        // two steps: wide to VARCHAR, then VARCHAR to CHAR.
        if (narrowField && (ct == bftChar || ct == bftVarchar) && ct != field->BaseType)
            constant->Result.Cast(field->BaseType);
        TakeLiteralAsColumnHoldsIt(field, Children[1 - side].get());
    }
    TMRVExprNode::PatchWideStrings();
}

TMRVVariant *TMRVExprNodeComparison::GetDataValue() {
    SetBoolean(Result, GetTruth() == trTrue);
    return &Result;
}

// A comparison is true or false, never unknown: a null operand orders as KeepNulls says.
TMRVTruth TMRVExprNodeComparison::GetTruth() {
    if (Quantifier != qUNDEFINED) {
        auto *subquery = dynamic_cast<TMRVExprNodeSubquery *>(Children[1].get());
        if (!subquery)
            throw EMRVException(30117, "Unknown operator: '%s'", GetOperatorName(Operator));
        // The subquery gets the left value and compares it with its own rows. KeepNulls,
        // CaseInsensitive and Partial are not handed to it.
        return subquery->QuantifiedCompare(Operator, Quantifier, Children[0]->GetDataValue()) ? trTrue
                                                                                              : trFalse;
    }
    TMRVCompareResult r;
    if (!MRVInPlaceComparisons() || !CompareFieldInPlace(r)) {
        TMRVVariant *left = Children[0]->GetDataValue();
        TMRVVariant *right = Children[1]->GetDataValue();
        r = left->Compare(*right, KeepNulls, CaseInsensitive, Partial);
    }
    return MRVComparisonHolds(Operator, r, KeepNulls) ? trTrue : trFalse;
}

// A filter's test of a record compares a field of the record with a value: the field's bytes are
// compared where they lie, as its node would hand them over, without making a value of them first.
bool TMRVExprNodeComparison::CompareFieldInPlace(TMRVCompareResult &r) {
    auto *field = ExactNode<TMRVExprNodeField>(Children[0].get());
    if (!field || !field->RecordBuffer)
        return false;
    const TMRVBaseFieldType type = field->BaseType;
    if (type == bftClob || type == bftWideClob || type == bftWideChar || type == bftWideVarchar)
        return false;
    const Byte *buffer = field->RecordBuffer;
    // The record starts with one null bit per field, eight to a byte: for field number 10 it is
    // byte 10 >> 3 = 1, bit 10 & 7 = 2. A set bit means null.
    const bool isNull = (buffer[field->FieldNo >> 3] >> (field->FieldNo & 7)) & 1;
    const Byte *data = buffer + field->Offset;
    Integer size = field->MemorySize;
    if (!isNull && (type == bftChar || type == bftVarchar)) {
        // A text without its terminator within the field is left to the node, which mends it.
        const std::size_t length =
            strnlen(reinterpret_cast<const char *>(data), static_cast<std::size_t>(field->MemorySize));
        if (length >= static_cast<std::size_t>(field->MemorySize))
            return false;
        // The size counts the terminator, so abc in a CHAR field compares with size 4 whatever the
        // field's full width.
        size = static_cast<Integer>(length + 1);
    }
    // The right operand is evaluated after the last return of false, so falling back to the
    // general path does not evaluate it twice.
    const TMRVVariant *right = Children[1]->GetDataValue();
    // The byte comparison is tried only for two non-null operands and a whole-value match, and it
    // may decline by returning false. Otherwise the general buffer comparison sets r.
    if (isNull || right->GetIsNull() || Partial ||
        !MRVCompareFieldBytes(data, size, type, *right, CaseInsensitive, r))
        r = CompareValueBuffersSized(isNull ? nullptr : data, isNull ? 0 : size, right->GetData(),
                                     right->GetDataSize(), isNull ? bftUnknown : type, right->GetDataType(),
                                     isNull, right->GetIsNull(), Partial ? right->StrLen() : -1,
                                     CaseInsensitive);
    // Without KeepNulls a null sorts below every value and equals another null: left null becomes
    // lower, right null greater, both null equal. With KeepNulls the null results go on to
    // MRVComparisonHolds as they are.
    if (!KeepNulls)
        r = r == cmprLeftNull ? cmprLower
                              : (r == cmprRightNull ? cmprGreater : (r == cmprBothNull ? cmprEqual : r));
    return true;
}

namespace {
// A field node that is not an outer reference, or UPPER/LOWER over one (which is reported in func).
TMRVExprNodeField *UsableField(TMRVExprNode *node, TMRVDataOperator &func) {
    func = doUNDEFINED;
    if (auto *f = ExactNode<TMRVExprNodeField>(node))
        return f->IsOuterReference ? nullptr : f;
    // UPPER(NAME) yields the field NAME with func set to doUPPER, while a plain NAME leaves func
    // at doUNDEFINED. With deeper nesting, such as UPPER(LOWER(NAME)), no field is reported.
    if (ExactNode<TMRVExprNodeStringFunction>(node) &&
        (node->Operator == doUPPER || node->Operator == doLOWER) && node->ChildCount() == 1) {
        auto *f = ExactNode<TMRVExprNodeField>(node->Child(0));
        if (f && !f->IsOuterReference) {
            func = node->Operator;
            return f;
        }
    }
    return nullptr;
}

// A field of an outer query counts as a constant, since its value does not come from the record
// being tested.
bool IsUsableConstant(TMRVExprNode *node) {
    if (ExactNode<TMRVExprNodeConst>(node))
        return true;
    auto *f = ExactNode<TMRVExprNodeField>(node);
    return f && f->IsOuterReference;
}
} // namespace

// Splits a comparison into the field and the value it is tested against. Either result may come
// back null on its own, so both have to be checked: A = B with two plain fields gives B and no
// constant.
void TMRVExprNodeComparison::GetFieldAndConstNodes(TMRVExprNodeField *&field, TMRVExprNode *&constant,
                                                   bool *fieldOnLeft) {
    field = nullptr;
    constant = nullptr;
    TMRVDataOperator func = doUNDEFINED;
    for (std::size_t i = 0; i < Children.size(); ++i) {
        TMRVExprNode *c = Children[i].get();
        if (IsUsableConstant(c))
            constant = c;
        TMRVDataOperator f = doUNDEFINED;
        if (TMRVExprNodeField *found = UsableField(c, f)) {
            field = found;
            func = f;
            if (fieldOnLeft)
                *fieldOnLeft = i == 0;
        }
    }
    if (field && constant && func != doUNDEFINED) {
        auto *c = ExactNode<TMRVExprNodeConst>(constant);
        // UPPER(NAME) = 'ABC' holds just when NAME equals ABC with case ignored, so the function
        // can be dropped. For 'Abc' it could not hold, while a comparison ignoring case would
        // match, so the pair is refused. An outer field is refused too, as its case is not known
        // here.
        bool ok = c && (func == doUPPER ? c->IsUpperCase() : c->IsLowerCase());
        if (!ok) {
            field = nullptr;
            constant = nullptr;
            return;
        }
        // This changes the node itself: from here on its own evaluation ignores case as well.
        CaseInsensitive = true;
    }
}

bool TMRVExprNodeComparison::IsJoinCondition(TMRVExprAO *first, TMRVExprAO *second) {
    if (Operator != doEQ || Quantifier != qUNDEFINED)
        return false;
    auto *left = dynamic_cast<TMRVExprNodeField *>(Children[0].get());
    auto *right = dynamic_cast<TMRVExprNodeField *>(Children[1].get());
    if (!left || !right || left->IsOuterReference || right->IsOuterReference)
        return false;
    // The members of one join-field pair are one column (USING (k) makes k one name).
    auto count = [](TMRVExprAO *op, TMRVExprNodeField *f) -> Integer {
        std::vector<Integer> cols;
        if (!op)
            return 0;
        const Integer found = op->FieldExists(f->FieldName, f->TableName, false, cols);
        return found > 1 && op->PairCarrier(cols) >= 0 ? 1 : found;
    };
    Integer l1 = count(first, left), l2 = count(second, left);
    if (l1 + l2 > 1)
        throw EMRVException(10404, "Ambiguous field reference to '%s'", left->FieldName);
    Integer r1 = count(first, right), r2 = count(second, right);
    if (r1 + r2 > 1)
        throw EMRVException(10405, "Ambiguous field reference to '%s'", right->FieldName);
    if (l1 + l2 != 1 || r1 + r2 != 1)
        return false;
    // Each field must come from a different input: A.ID = B.ID gives l1 = 1 and r1 = 0 and joins,
    // A.X = A.Y gives 1 and 1 and does not.
    return (l1 == 1) != (r1 == 1);
}

// ---- TMRVExprNodeBoolean ----

void TMRVExprNodeBoolean::PatchWideStrings() {
    const bool list = (Operator == doIN || Operator == doNOTIN) && !InSubquery;
    if (list || Operator == doBETWEEN || Operator == doNOTBETWEEN) {
        const auto *field = ExactNode<TMRVExprNodeField>(Children[0].get());
        for (std::size_t i = 1; i < Children.size(); ++i)
            TakeLiteralAsColumnHoldsIt(field, Children[i].get());
    }
    TMRVExprNode::PatchWideStrings();
}

void TMRVExprNodeBoolean::Init0() {
    Result.Clear(bftLogical);
}

TMRVExprNodeBoolean::TMRVExprNodeBoolean(TMRVDataOperator op, bool caseInsensitive, bool partial,
                                         const AnsiString &escape)
    : TMRVExprNode(op, caseInsensitive, partial), EscapeText(escape) {
    Init0();
}

TMRVExprNodeBoolean::TMRVExprNodeBoolean(TMRVDataOperator op, std::vector<TMRVExprNodePtr> children)
    : TMRVExprNode(op, std::move(children)) {
    Init0();
}

TMRVVariant *TMRVExprNodeBoolean::GetDataValue() {
    // Null stands for unknown. A case that leaves the switch without SetBoolean therefore reports
    // unknown, whatever the previous record left in Result.
    Result.SetNull();
    switch (Operator) {
    case doNOT:
    case doAND:
    case doOR: {
        const TMRVTruth truth = GetTruth();
        if (truth != trUnknown)
            SetBoolean(Result, truth == trTrue);
        break;
    }
    case doIN:
    case doNOTIN: {
        TMRVVariant *tested = Children[0]->GetDataValue();
        if (tested->GetIsNull()) {
            // Unknown, also against a subquery's rows; but no value is among no rows.
            if (InSubquery && !static_cast<TMRVExprNodeSubquery *>(Children[1].get())->Exists())
                SetBoolean(Result, Operator == doNOTIN);
            break;
        }
        bool found = false;
        if (InSubquery) {
            found = static_cast<TMRVExprNodeSubquery *>(Children[1].get())->IsValueIn(tested);
        } else {
            for (std::size_t i = 1; i < Children.size() && !found; ++i)
                found = tested->Compare(*Children[i]->GetDataValue(), true, true, false) == cmprEqual;
        }
        SetBoolean(Result, Operator == doIN ? found : !found);
        break;
    }
    case doBETWEEN:
    case doNOTBETWEEN: {
        TMRVVariant *v = Children[0]->GetDataValue();
        TMRVVariant *low = Children[1]->GetDataValue();
        TMRVVariant *high = Children[2]->GetDataValue();
        if (v->GetIsNull() || low->GetIsNull() || high->GetIsNull())
            break;
        TMRVCompareResult a = v->Compare(*low, true, true, false);
        TMRVCompareResult b = v->Compare(*high, true, true, false);
        // Both bounds belong to the range: 5 BETWEEN 5 AND 9 gives equal and lower, so it is in.
        // Bounds in the wrong order hold nothing: 5 BETWEEN 9 AND 1 gives lower for the first
        // test.
        bool in = (a == cmprEqual || a == cmprGreater) && (b == cmprEqual || b == cmprLower);
        SetBoolean(Result, Operator == doBETWEEN ? in : !in);
        break;
    }
    case doLIKE:
    case doNOTLIKE: {
        TMRVVariant *v = Children[0]->GetDataValue();
        TMRVVariant *pattern = Children[1]->GetDataValue();
        if (pattern->GetIsNull())
            break;
        // A null text takes the pattern's type and is matched as an empty string; only a null
        // pattern makes LIKE unknown.
        TMRVBaseFieldType vt = v->GetIsNull() ? pattern->GetDataType() : v->GetDataType();
        TMRVBaseFieldType common = GetCommonDataType(vt, pattern->GetDataType(), false);
        if (!IsStringFieldType(common))
            throw EMRVException(30120, "Not string argument in function '%s'", "LIKE");
        bool match;
        bool useEscape = !EscapeText.empty();
        if (IsWideStringFieldType(common)) {
            WideString text = v->GetIsNull() ? WideString() : v->GetDataAsWideString();
            WideString pat = pattern->GetDataAsWideString();
            // Only the first byte of EscapeText is used. Going through unsigned char keeps a byte
            // above 0x7F from being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
            char16_t escape =
                useEscape ? static_cast<char16_t>(static_cast<unsigned char>(EscapeText[0])) : u'\0';
            match = IsWideStrMatchPattern(text, pat, useEscape, escape, CaseInsensitive);
        } else {
            AnsiString s1, s2;
            std::string_view text = v->GetIsNull() ? std::string_view() : TextView(*v, s1);
            std::string_view pat = TextView(*pattern, s2);
            match =
                IsStrMatchPattern(text, pat, useEscape, useEscape ? EscapeText[0] : '\0', CaseInsensitive);
        }
        SetBoolean(Result, Operator == doLIKE ? match : !match);
        break;
    }
    case doEXISTS: {
        auto *subquery = dynamic_cast<TMRVExprNodeSubquery *>(Children[0].get());
        if (!subquery)
            throw EMRVException(30116, "Unknown operator: '%s'", GetOperatorName(Operator));
        SetBoolean(Result, subquery->Exists());
        break;
    }
    case doISNULL:
        SetBoolean(Result, Children[0]->GetDataValue()->GetIsNull());
        break;
    case doISNOTNULL:
        SetBoolean(Result, !Children[0]->GetDataValue()->GetIsNull());
        break;
    default:
        throw EMRVException(30116, "Unknown operator: '%s'", GetOperatorName(Operator));
    }
    return &Result;
}

// NOT, AND and OR in three-valued logic; AND and OR stop at the first operand that decides them.
TMRVTruth TMRVExprNodeBoolean::GetTruth() {
    // GetDataValue calls this for NOT, AND and OR, so those three must be settled here from the
    // children and not through this node's own GetDataValue, which would call back without end.
    switch (Operator) {
    case doNOT: {
        const TMRVTruth truth = Children[0]->GetTruth();
        return truth == trUnknown ? trUnknown : (truth == trTrue ? trFalse : trTrue);
    }
    case doAND:
    case doOR: {
        const TMRVTruth decides = Operator == doAND ? trFalse : trTrue;
        bool unknown = false;
        for (auto &c : Children) {
            const TMRVTruth truth = c->GetTruth();
            if (truth == decides)
                return decides;
            // An unknown operand does not stop the loop, since a later one can still decide: NULL
            // AND FALSE is false, NULL OR TRUE is true.
            unknown = unknown || truth == trUnknown;
        }
        return unknown ? trUnknown : (Operator == doAND ? trTrue : trFalse);
    }
    default:
        return TMRVExprNode::GetTruth();
    }
}

// Only a node with a single operand qualifies, such as IS NULL; LIKE, which has two, gives null
// even when its first operand is a field.
TMRVExprNodeField *TMRVExprNodeBoolean::PlainField() const {
    if (Children.size() != 1)
        return nullptr;
    auto *f = dynamic_cast<TMRVExprNodeField *>(Children[0].get());
    return f && !f->IsOuterReference ? f : nullptr;
}
