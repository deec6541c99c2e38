// The comparisons a filter makes on every record, done on the record's bytes: a field with a value
// in the common cases, and TMRVRecordTest, a condition made once into steps that test a record's
// field bytes directly.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "Collation.h"
#include "Mrvconverts.h"
#include "Mrvexcept.h"
#include "Mrvexpressions.h"

namespace {

// Compiles a filter into a flat list of steps and runs them on the bytes of the current record.
// TMRVRecordTest::Make has Add turn each node into a step and gives up with a null pointer if one
// node does not qualify. For each record, Holds passes the buffer to Truth, which combines the
// results that Compare and MRVComparisonHolds give for the single comparisons. Constants are read
// once while the test is made, so a changed constant needs a new test. MRVCompareFieldBytes makes
// the same kinds of comparison for one field and one value, without steps.
bool GInPlaceComparisons = true;

TMRVCompareResult FromOrder(int order) {
    return order < 0 ? cmprLower : (order > 0 ? cmprGreater : cmprEqual);
}

// The range of values of an integer type; false for another type.
bool IntegerRange(TMRVBaseFieldType type, Int64 &low, Int64 &high) {
    // Every range listed fits in Int64, which is what lets integers of different types be compared
    // after widening.
    switch (type) {
    case bftSignedInt8:
        low = -128, high = 127;
        return true;
    case bftSignedInt16:
        low = -32768, high = 32767;
        return true;
    case bftSignedInt32:
        low = INT32_MIN, high = INT32_MAX;
        return true;
    case bftSignedInt64:
        low = INT64_MIN, high = INT64_MAX;
        return true;
    case bftUnsignedInt8:
        low = 0, high = 255;
        return true;
    case bftUnsignedInt16:
        low = 0, high = 65535;
        return true;
    case bftUnsignedInt32:
        low = 0, high = UINT32_MAX;
        return true;
    default:
        return false;
    }
}

// An integer of a type IntegerRange knows, widened.
Int64 LoadInteger(const void *p, TMRVBaseFieldType type) {
    return static_cast<Int64>(MRVLoadIntegerBits(p, type));
}

// Whether the type two integer types compare in holds every value of both: comparing their widened
// values then orders them as comparing them in that type does.
bool WidensExactly(TMRVBaseFieldType a, TMRVBaseFieldType b) {
    Int64 lowA, highA, lowB, highB, low, high;
    if (!IntegerRange(a, lowA, highA) || !IntegerRange(b, lowB, highB) ||
        !IntegerRange(GetComparisonDataType(a, b), low, high))
        return false;
    // Were signed and unsigned 32-bit values compared in the signed type, the unsigned high of
    // 4294967295 would exceed 2147483647 and the pair would be refused, because widened values
    // could then order differently.
    return low <= std::min(lowA, lowB) && std::max(highA, highB) <= high;
}

// WidensExactly for every pair of types, worked out once.
bool IntegersCompareWidened(TMRVBaseFieldType a, TMRVBaseFieldType b) {
    constexpr std::size_t Types = bftBFile + 1;
    // Built on the first call and only read afterwards. The table's size relies on bftBFile being
    // the highest type it has to cover.
    static const auto widened = [] {
        std::array<std::array<bool, Types>, Types> table{};
        for (std::size_t x = 0; x < Types; ++x)
            for (std::size_t y = 0; y < Types; ++y)
                table[x][y] =
                    WidensExactly(static_cast<TMRVBaseFieldType>(x), static_cast<TMRVBaseFieldType>(y));
        return table;
    }();
    // The bounds are tested before the table is indexed, so a type beyond it simply answers false.
    return a < Types && b < Types && widened[a][b];
}

} // namespace

void MRVSetInPlaceComparisons(bool on) {
    GInPlaceComparisons = on;
}

bool MRVInPlaceComparisons() {
    return GInPlaceComparisons;
}

bool MRVComparisonHolds(TMRVDataOperator op, TMRVCompareResult r, bool keepNulls) {
    switch (op) {
    case doEQ:
        return r == cmprEqual;
    case doNE:
        // With keepNulls a null result is neither lower nor greater, so null <> 5 does not hold.
        // Without it any result but equal counts, and the comparison holds.
        return keepNulls ? (r == cmprLower || r == cmprGreater) : r != cmprEqual;
    case doGT:
        return r == cmprGreater;
    case doLT:
        return r == cmprLower;
    case doGE:
        return r == cmprEqual || r == cmprGreater;
    case doLE:
        return r == cmprEqual || r == cmprLower;
    default:
        throw EMRVException(30117, "Unknown operator: '%s'", GetOperatorName(op));
    }
}

// The text is compared as CompareSameType compares texts: up to each terminator.
bool MRVCompareFieldBytes(const Byte *data, Integer size, TMRVBaseFieldType type, const TMRVVariant &value,
                          bool caseInsensitive, TMRVCompareResult &r) {
    // Both sides must have a value, since nulls are not looked at here. When the answer is false
    // the types have no direct comparison and r is left unset.
    const TMRVBaseFieldType valueType = value.GetDataType();
    const void *valueData = value.GetData();
    if ((type == bftChar || type == bftVarchar) && valueType == type) {
        const char *text = static_cast<const char *>(valueData);
        // The last byte of the field is kept for the terminator, so a field of 11 bytes offers at
        // most 10 characters. The size must be at least 1.
        r = FromOrder(CollateCompare(
            std::string_view(reinterpret_cast<const char *>(data), static_cast<std::size_t>(size - 1)),
            std::string_view(text, std::strlen(text)), caseInsensitive));
        return true;
    }
    // Dates and times are stored as Integers that sort in time order. A date against a time does
    // not match here and ends in the false answer below.
    if (type == valueType && (type == bftDate || type == bftTime)) {
        const Integer x = MRVLoad<Integer>(data), y = MRVLoad<Integer>(valueData);
        r = x < y ? cmprLower : (y < x ? cmprGreater : cmprEqual);
        return true;
    }
    if (!IntegersCompareWidened(type, valueType))
        return false;
    const Int64 x = LoadInteger(data, type), y = LoadInteger(valueData, valueType);
    r = x < y ? cmprLower : (y < x ? cmprGreater : cmprEqual);
    return true;
}

// ---- TMRVRecordTest ----

std::unique_ptr<TMRVRecordTest> TMRVRecordTest::Make(TMRVExpression &expression) {
    if (!MRVInPlaceComparisons() || !expression.Root)
        return nullptr;
    auto test = std::unique_ptr<TMRVRecordTest>(new TMRVRecordTest(expression));
    // All or nothing: a test that left out one node could answer differently from the expression.
    // A field is also required, because Holds takes the record buffer from it.
    if (!test->Add(expression.Root.get()) || !test->FField)
        return nullptr;
    return test;
}

bool TMRVRecordTest::Add(TMRVExprNode *node) {
    // The slot is taken before the children are added, so a parent stands directly before its
    // subtree. (A = 1 AND B = 2) OR C = 3 becomes OR 0, AND 1, A 2, B 3, C 4, with Next values 5,
    // 4, 3, 4, 5.
    const std::size_t at = FSteps.size();
    FSteps.emplace_back();
    if (auto *boolean = ExactNode<TMRVExprNodeBoolean>(node)) {
        const TMRVDataOperator op = boolean->Operator;
        // NOT must have exactly one operand, as Truth reads only the step right after it.
        if ((op != doAND && op != doOR && op != doNOT) || (op == doNOT && boolean->ChildCount() != 1))
            return false;
        for (auto &child : boolean->Children)
            if (!Add(child.get()))
                return false;
        // Addressed by index, because adding the children may have moved the steps in memory and a
        // reference taken earlier would dangle.
        FSteps[at].Operator = op;
        FSteps[at].Next = FSteps.size();
        return true;
    }
    auto *comparison = ExactNode<TMRVExprNodeComparison>(node);
    if (!comparison || comparison->Quantifier != qUNDEFINED || comparison->Partial)
        return false;
    // Only a field on the left and a constant on the right qualify: A > 5 can become a step, 5 < A
    // cannot.
    auto *field = ExactNode<TMRVExprNodeField>(comparison->Child(0));
    auto *constant = ExactNode<TMRVExprNodeConst>(comparison->Child(1));
    // Every field must read from the same record buffer, since Holds hands one buffer to all
    // steps. An outer reference belongs to another row.
    if (!field || !constant || !field->Cursor || field->IsOuterReference || !field->RecordBuffer ||
        (FField && field->RecordBuffer != FField->RecordBuffer))
        return false;
    TStep &step = FSteps[at];
    const TMRVVariant &value = constant->Result;
    const TMRVBaseFieldType type = field->BaseType, valueType = value.GetDataType();
    if (type == bftChar || type == bftVarchar)
        step.Kind = skText;
    else if (type == bftDate || type == bftTime)
        step.Kind = skDate;
    else if (IntegersCompareWidened(type, type))
        step.Kind = skInteger;
    else
        return false;
    // A null constant has no bytes to load, and its type no longer matters, because Compare
    // settles nulls before it looks at values.
    step.ValueNull = value.GetIsNull();
    if (!step.ValueNull) {
        // The cases MRVCompareFieldBytes answers: the constant as it compares, taken once.
        if (step.Kind == skText && valueType == type)
            step.Text = static_cast<const char *>(value.GetData());
        else if (step.Kind == skDate && valueType == type)
            step.Number = MRVLoad<Integer>(value.GetData());
        else if (step.Kind == skInteger && IntegersCompareWidened(type, valueType))
            step.Number = LoadInteger(value.GetData(), valueType);
        else
            return false;
    }
    step.Operator = comparison->Operator;
    // Relies on the comparison operators lying together in the enumeration from doEQ to doLE.
    if (step.Operator < doEQ || step.Operator > doLE)
        return false;
    step.KeepNulls = comparison->KeepNulls;
    step.CaseInsensitive = comparison->CaseInsensitive;
    step.Type = type;
    step.FieldNo = field->FieldNo;
    step.Offset = field->Offset;
    step.MemorySize = field->MemorySize;
    step.Next = at + 1;
    FField = field;
    return true;
}

bool TMRVRecordTest::Holds() const {
    // The buffer is fetched anew for every record, because the field may point to another one by
    // now. Without a buffer the expression evaluates itself in the usual way.
    const Byte *buffer = FField->RecordBuffer;
    return buffer ? Truth(0, buffer) == trTrue : FExpression.GetResult();
}

TMRVTruth TMRVRecordTest::Truth(std::size_t at, const Byte *buffer) const {
    const TStep &step = FSteps[at];
    switch (step.Operator) {
    case doNOT: {
        const TMRVTruth truth = Truth(at + 1, buffer);
        return truth == trUnknown ? trUnknown : (truth == trTrue ? trFalse : trTrue);
    }
    case doAND:
    case doOR: {
        // One false operand settles an AND and one true operand settles an OR, so the operands
        // after it are not evaluated.
        const TMRVTruth decides = step.Operator == doAND ? trFalse : trTrue;
        bool unknown = false;
        // Next jumps over a whole subtree to the following operand. In the example at Add, the OR
        // at 0 visits step 1, then step 4, and stops at 5.
        for (std::size_t child = at + 1; child < step.Next; child = FSteps[child].Next) {
            const TMRVTruth truth = Truth(child, buffer);
            if (truth == decides)
                return decides;
            unknown = unknown || truth == trUnknown;
        }
        return unknown ? trUnknown : (step.Operator == doAND ? trTrue : trFalse);
    }
    default:
        return MRVComparisonHolds(step.Operator, Compare(step, buffer), step.KeepNulls) ? trTrue : trFalse;
    }
}

TMRVCompareResult TMRVRecordTest::Compare(const TStep &step, const Byte *buffer) {
    // The record begins with one null bit per field, where a set bit means null. Field 10 is bit 2
    // of byte 1.
    const bool isNull = (buffer[step.FieldNo >> 3] >> (step.FieldNo & 7)) & 1;
    TMRVCompareResult r;
    if (isNull || step.ValueNull) {
        r = isNull && step.ValueNull ? cmprBothNull : (isNull ? cmprLeftNull : cmprRightNull);
        // Without KeepNulls a null sorts below every value and two nulls are equal, so null < 5
        // holds.
        if (!step.KeepNulls)
            r = r == cmprLeftNull ? cmprLower : (r == cmprRightNull ? cmprGreater : cmprEqual);
        return r;
    }
    const Byte *data = buffer + step.Offset;
    switch (step.Kind) {
    case skText: {
        // A text without its terminator within the field is read as the field's bytes, as its node
        // mends it.
        const char *text = reinterpret_cast<const char *>(data);
        return FromOrder(
            CollateCompare(std::string_view(text, strnlen(text, static_cast<std::size_t>(step.MemorySize))),
                           step.Text, step.CaseInsensitive));
    }
    case skDate: {
        const Int64 x = MRVLoad<Integer>(data);
        return x < step.Number ? cmprLower : (step.Number < x ? cmprGreater : cmprEqual);
    }
    default: {
        // The constant was widened to the same 64 bits when the step was made, so the field's own
        // type is all that is needed here.
        const Int64 x = LoadInteger(data, step.Type);
        return x < step.Number ? cmprLower : (step.Number < x ? cmprGreater : cmprEqual);
    }
    }
}
