// Statement parameters: TParam (name, data type, value, bound flag) and TParams, with the parser that
// finds ":name" references in SQL text outside quoted literals and replaces them by '?'.
#pragma once

#include <memory>
#include <vector>

#include "Components.h"
#include "Dbcommon.h"
#include "Variants.h"

class TField;
class TParams;

class TParam : public TPersistent {
public:
    explicit TParam(TParams *owner = nullptr, const AnsiString &name = AnsiString(),
                    TFieldType dataType = ftUnknown, TParamType paramType = ptUnknown);

    TParams *Collection() const { return FOwner; }
    AnsiString Name;
    TParamType ParamType;
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType type);
    // Set once a value was assigned (and by the caller when a value is to be kept as it is).
    bool Bound = false;
    bool IsNull() const { return VarIsNull(FValue) || VarIsEmpty(FValue); }

    const Variant &Value() const { return FValue; }
    // Stores Value; an unknown data type is taken from the variant's kind. Sets Bound.
    void SetValue(const Variant &value);
    AnsiString AsString() const;
    void SetAsString(const AnsiString &value);
    Integer AsInteger() const;
    void SetAsInteger(Integer value);
    Int64 AsLargeInt() const;
    void SetAsLargeInt(Int64 value);
    double AsFloat() const;
    void SetAsFloat(double value);
    Currency AsCurrency() const;
    void SetAsCurrency(Currency value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime value);
    void SetAsDate(TDateTime value);
    void SetAsTime(TDateTime value);
    void SetAsMemo(const AnsiString &value);
    void SetAsBlob(const AnsiString &value);

    // Null value, data type kept.
    void Clear();
    // Name, types, value and bound flag of another parameter.
    void Assign(const TPersistent *source) override;
    // Data type and value of a field (null when the field has no value).
    void AssignField(const TField &field);
    void AssignFieldValue(const TField &field, const Variant &value);

private:
    TParams *FOwner;
    TFieldType FDataType;
    Variant FValue;
};

class TParams : public TPersistent {
public:
    TParams() = default;
    ~TParams() override;

    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    // EListError outside 0..Count-1.
    TParam *Items(Integer index) const;
    TParam *operator[](Integer index) const { return Items(index); }

    TParam *AddParam();
    TParam *CreateParam(TFieldType dataType, const AnsiString &name, TParamType paramType);
    void Delete(Integer index);
    void Clear();
    // By name, ignoring case; null when absent.
    TParam *FindParam(const AnsiString &name) const;
    // "Parameter 'x' not found" when absent.
    TParam *ParamByName(const AnsiString &name) const;
    // Copies the value of every parameter of Source whose name is in this list.
    void AssignValues(const TParams &source);
    // Same names, types and values in the same order.
    bool IsEqual(const TParams &other) const;
    // Parameters named in a ';'-separated list, in its order ("Parameter 'x' not found" for a
    // missing one).
    std::vector<TParam *> GetParamList(const AnsiString &paramNames) const;
    // Copies the whole list of another TParams.
    void Assign(const TPersistent *source) override;

    // Finds every ":name" (or ':"quoted name"') outside '...' and "..." literals and returns SQL with
    // each replaced by '?'. "::" stands for one literal ':' and a ':' not followed by a name stays.
    // With DoCreate a parameter of unknown type is appended for every reference, in order (a name
    // met again is appended again, as the statement refers to it again).
    AnsiString ParseSQL(const AnsiString &sql, bool doCreate);

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TParam>> FItems;
};
