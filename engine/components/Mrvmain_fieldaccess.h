// The dataset layer's fields seen through the engine's field-access interface, so that record
// copies and batch moves use the engine's one AssignField rule set.
#pragma once

#include "Fields.h"
#include "Mrvfieldaccess.h"

class TDataSetFieldAccess : public IMRVFieldAccess {
public:
    explicit TDataSetFieldAccess(TField *field) : FField(field) {}

    TFieldType GetDataType() const override { return FField->DataType(); }
    bool GetIsBlob() const override { return FField->IsBlob(); }
    bool GetIsNull() const override { return FField->IsNull(); }
    void Clear() override { FField->Clear(); }
    Int64 GetAsLargeInt() const override { return FField->AsLargeInt(); }
    void SetAsLargeInt(Int64 value) override { FField->SetAsLargeInt(value); }
    // A logical value reads as 1 or 0.
    Integer GetAsInteger() const override {
        if (FField->DataType() == ftBoolean)
            return FField->AsBoolean() ? 1 : 0;
        return FField->AsInteger();
    }
    double GetAsFloat() const override { return FField->AsFloat(); }
    void SetAsFloat(double value) override { FField->SetAsFloat(value); }
    WideString GetAsWideString() const override { return FField->AsWideString(); }
    void SetAsWideString(const WideString &value) override { FField->SetAsWideString(value); }
    AnsiString ReadBlob() const override;
    void WriteBlob(const AnsiString &bytes) override;
    bool SameValue(const IMRVFieldAccess &other) const override;
    void SetValueFrom(const IMRVFieldAccess &source) override;
    void AssignFrom(const IMRVFieldAccess &source) override;
    TField *Field() const { return FField; }

private:
    TField *FField;
};

// AssignField between two dataset fields.
void AssignDataSetField(TField *source, TField *destination);
// Raises EDatabaseError naming Destination when Length characters (bytes) are more than it holds.
void CheckLengthFits(TField *destination, std::size_t length);
// Raises EDatabaseError when Destination is a text field that would keep fewer characters of
// Source's value than it has, blanks at the end aside, or a BYTES or VARBYTES field of fewer bytes
// (the fields cut a longer value silently).
void CheckTextFits(TField *source, TField *destination);
// The length of a text without its blanks at the end, which a text field may cut.
template <class T> std::size_t LengthWithoutTrailingBlanks(const T &text) {
    std::size_t length = text.size();
    while (length > 0 && text[length - 1] == ' ')
        --length;
    return length;
}
