// TParam and TParams: parameter values with their data types, lookups by name, and the parser that
// turns ":name" references of SQL text into '?' placeholders.
#include "Params.h"

#include "Collation.h"
#include "Dbownedlists.h"
#include "Fields.h"

namespace {

// Chooses a parameter type for a value set without one. Masking drops the flag bits, so the base
// type alone decides. Types not listed, null and empty among them, give ftUnknown, which leaves
// the choice open for a later value.
TFieldType FieldTypeOfVariant(const Variant &value) {
    switch (VarType(value) & varTypeMask) {
    case varSmallint:
    case varShortInt:
    case varByte:
        return ftSmallint;
    case varWord:
        return ftWord;
    case varInteger:
        return ftInteger;
    case varLongWord: // from 2^31 up an INTEGER would read the value as a negative one
    case varInt64:
    case varUInt64:
        return ftLargeint;
    case varSingle:
    case varDouble:
        return ftFloat;
    case varCurrency:
        return ftCurrency;
    case varDate:
        return ftDateTime;
    case varBoolean:
        return ftBoolean;
    case varString:
        return ftString;
    case varOleStr:
        return ftWideString;
    default:
        return ftUnknown;
    }
}

// Characters that may continue a parameter name: letters, digits, '_', and every byte of the
// code page's upper half (its letters).
bool IsNameChar(char c) {
    // Plain char may be signed, and then a byte such as 0xE9 would be negative and fail the 0x80
    // test; the cast prevents that.
    auto b = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '#' || c == '@' || b >= 0x80;
}

} // namespace

TParam::TParam(TParams *owner, const AnsiString &name, TFieldType dataType, TParamType paramType)
    : Name(name), ParamType(paramType), FOwner(owner), FDataType(dataType) {}

void TParam::SetDataType(TFieldType type) {
    FDataType = type;
}

// An existing data type is kept even when the value is of another kind; only ftUnknown is
// replaced. An integer put into an untyped parameter makes it ftInteger, and a string set through
// here afterwards leaves it ftInteger.
void TParam::SetValue(const Variant &value) {
    FValue = value;
    if (FDataType == ftUnknown)
        FDataType = FieldTypeOfVariant(value);
    Bound = true;
}

// This and the getters below turn null into an empty string, zero or false instead of converting
// it. Callers that must tell null from a real zero have to ask IsNull first.
AnsiString TParam::AsString() const {
    return IsNull() ? AnsiString() : FValue.AsString();
}
Integer TParam::AsInteger() const {
    return IsNull() ? 0 : FValue.AsInteger();
}
Int64 TParam::AsLargeInt() const {
    return IsNull() ? 0 : FValue.AsInt64();
}
double TParam::AsFloat() const {
    return IsNull() ? 0.0 : FValue.AsDouble();
}
Currency TParam::AsCurrency() const {
    return IsNull() ? Currency{} : FValue.AsCurrency();
}
bool TParam::AsBoolean() const {
    return IsNull() ? false : FValue.AsBoolean();
}
TDateTime TParam::AsDateTime() const {
    return IsNull() ? 0.0 : FValue.AsDateTime();
}

// The typed setters fix FDataType before calling SetValue, so the type is not derived from the
// variant, and a parameter that had another type changes to the new one.
void TParam::SetAsString(const AnsiString &value) {
    FDataType = ftString;
    SetValue(Variant(value));
}

void TParam::SetAsInteger(Integer value) {
    FDataType = ftInteger;
    SetValue(Variant(value));
}

void TParam::SetAsLargeInt(Int64 value) {
    FDataType = ftLargeint;
    SetValue(Variant(value));
}

void TParam::SetAsFloat(double value) {
    FDataType = ftFloat;
    SetValue(Variant(value));
}

void TParam::SetAsCurrency(Currency value) {
    FDataType = ftCurrency;
    SetValue(Variant(value));
}

void TParam::SetAsBoolean(bool value) {
    FDataType = ftBoolean;
    SetValue(Variant(value));
}

void TParam::SetAsDateTime(TDateTime value) {
    FDataType = ftDateTime;
    SetValue(Variant::FromDate(value));
}

void TParam::SetAsDate(TDateTime value) {
    // Date, time and date-time values are all stored through Variant::FromDate, so only FDataType
    // tells them apart.
    FDataType = ftDate;
    SetValue(Variant::FromDate(value));
}

void TParam::SetAsTime(TDateTime value) {
    FDataType = ftTime;
    SetValue(Variant::FromDate(value));
}

void TParam::SetAsMemo(const AnsiString &value) {
    // Memo and blob contents travel as ordinary strings. Set beforehand, the type keeps SetValue
    // from treating them as ftString.
    FDataType = ftMemo;
    SetValue(Variant(value));
}

void TParam::SetAsBlob(const AnsiString &value) {
    FDataType = ftBlob;
    SetValue(Variant(value));
}

// Drops the value only: the data type and Bound stay as they were, so a cleared parameter can
// still be a bound, typed null.
void TParam::Clear() {
    FValue = Variant::Null();
}

// Takes over name, direction, type, value and Bound, but not the owner. The value is copied
// directly, not through SetValue, so an unbound source gives an unbound target.
void TParam::Assign(const TPersistent *source) {
    const auto *param = dynamic_cast<const TParam *>(source);
    if (param == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    if (param == this)
        return;
    Name = param->Name;
    ParamType = param->ParamType;
    FDataType = param->FDataType;
    FValue = param->FValue;
    Bound = param->Bound;
}

void TParam::AssignField(const TField &field) {
    Name = field.FieldName();
    AssignFieldValue(field, field.Value());
}

// The field's type always replaces the parameter's, even for a null value, so a null is still
// passed with a type. Empty and null variants both end up as Null, and either way the parameter
// counts as bound.
void TParam::AssignFieldValue(const TField &field, const Variant &value) {
    FDataType = field.DataType();
    if (VarIsNull(value) || VarIsEmpty(value))
        Clear();
    else
        FValue = value;
    Bound = true;
}

TParams::~TParams() = default;

TParam *TParams::Items(Integer index) const {
    return DbOwnedList::Item(FItems, index);
}

TParam *TParams::AddParam() {
    FItems.push_back(std::make_unique<TParam>(this));
    return FItems.back().get();
}

// Unlike TIndexDefs::Add, this accepts a name already present, which ParseSQL needs when a
// statement repeats a parameter. The list owns the result, so the pointer is valid until the entry
// is deleted or the list cleared.
TParam *TParams::CreateParam(TFieldType dataType, const AnsiString &name, TParamType paramType) {
    FItems.push_back(std::make_unique<TParam>(this, name, dataType, paramType));
    return FItems.back().get();
}

void TParams::Delete(Integer index) {
    DbOwnedList::Delete(FItems, index);
}

void TParams::Clear() {
    FItems.clear();
}

TParam *TParams::FindParam(const AnsiString &name) const {
    return DbOwnedList::FindByName(FItems, name,
                                   [](const TParam &param) -> const AnsiString & { return param.Name; });
}

TParam *TParams::ParamByName(const AnsiString &name) const {
    TParam *param = FindParam(name);
    if (param == nullptr)
        DatabaseErrorFmt(DbTexts::SParameterNotFound, {name});
    return param;
}

// Matches by name, not position. Source parameters without a counterpart are ignored, and targets
// that no source names keep their values. A match takes over type, direction and Bound as well as
// the value.
void TParams::AssignValues(const TParams &source) {
    for (const auto &param : source.FItems)
        if (TParam *target = FindParam(param->Name))
            target->Assign(param.get());
}

// Order counts: the same parameters in another sequence are not equal. Names are compared with !=,
// not through the lookup that FindParam uses.
bool TParams::IsEqual(const TParams &other) const {
    if (Count() != other.Count())
        return false;
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const TParam &a = *FItems[i];
        const TParam &b = *other.FItems[i];
        // The variant types must agree as well, so an integer 1 and a double 1.0 differ before
        // their values are compared.
        if (a.Name != b.Name || a.DataType() != b.DataType() || a.ParamType != b.ParamType ||
            a.Bound != b.Bound || a.Value().VType() != b.Value().VType())
            return false;
        // Values are compared only when not null; two nulls that passed the checks above count as
        // equal.
        if (!a.IsNull() && !(a.Value() == b.Value()))
            return false;
    }
    return true;
}

// Returns the parameters in the order the names are given, as pointers still owned by this list.
// One unknown name raises an error and no list is returned.
std::vector<TParam *> TParams::GetParamList(const AnsiString &paramNames) const {
    std::vector<TParam *> list;
    for (const AnsiString &name : SplitFieldNames(paramNames))
        list.push_back(ParamByName(name));
    return list;
}

void TParams::Assign(const TPersistent *source) {
    const auto *params = dynamic_cast<const TParams *>(source);
    if (params == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    // Assigning a list to itself must stop here, since Clear would empty the source before the
    // copy.
    if (params == this)
        return;
    Clear();
    for (const auto &param : params->FItems)
        AddParam()->Assign(param.get());
}

// Scans the text once, copying everything except parameter references. "a = :x and b = ':y'"
// becomes "a = ? and b = ':y'", because a colon inside quotes is plain text.
AnsiString TParams::ParseSQL(const AnsiString &sql, bool doCreate) {
    AnsiString result;
    result.reserve(sql.size());
    char quote = '\0'; // the quote that opened the literal we are in
    std::size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (quote != '\0') {
            result += c;
            // Only the quote character that opened the literal closes it, so a double quote inside
            // a single-quoted text changes nothing.
            if (c == quote)
                quote = '\0'; // a doubled quote closes and reopens: same result
            ++i;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            result += c;
            ++i;
            continue;
        }
        if (c != ':') {
            result += c;
            ++i;
            continue;
        }
        // A colon outside a literal.
        if (i + 1 < sql.size() && sql[i + 1] == ':') {
            result += ':';
            // Skips both colons so that the second cannot start a name: "a::b" comes out as "a:b"
            // and creates no parameter.
            i += 2;
            continue;
        }
        AnsiString name;
        std::size_t next = i + 1;
        if (next < sql.size() && sql[next] == '"') {
            std::size_t close = sql.find('"', next + 1);
            if (close == AnsiString::npos) {
                result += c; // an unclosed quoted name is no parameter
                ++i;
                continue;
            }
            // Takes the text between the quotes, which may hold characters IsNameChar rejects. For
            // :"a b" at position 0, next is 1 and close is 5, so three characters from position 2
            // give "a b", and scanning resumes at 6.
            name = sql.substr(next + 1, close - next - 1);
            next = close + 1;
        } else {
            while (next < sql.size() && IsNameChar(sql[next]))
                ++next;
            name = sql.substr(i + 1, next - i - 1);
        }
        // A colon with no name after it is copied as it stands. For :"" only the colon is consumed
        // here, and the quotes then pass through as an empty literal.
        if (name.empty()) {
            result += c;
            ++i;
            continue;
        }
        // Every occurrence adds its own parameter: ":a + :a" gives "? + ?" and two entries named
        // "a", so the new entries follow the order of the placeholders. The list is not cleared
        // first; they go after those already there.
        if (doCreate)
            CreateParam(ftUnknown, name, ptInput);
        result += '?';
        i = next;
    }
    return result;
}
