// Field objects: TField (name, type, size, kind, value access in every form, validation and change
// events), the typed field classes for each field type, and TFields, the dataset's owning list.
// A field reads and writes its value through its dataset's GetFieldData/SetFieldData in the native
// buffer form of its type (see DataSize of each class).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Components.h"
#include "Dbcommon.h"
#include "Dbownedlists.h"
#include "Variants.h"

class TDataSet;
class TField;
class TStream;

using TFieldNotifyEvent = std::function<void(TField *sender)>;
using TFieldGetTextEvent = std::function<void(TField *sender, AnsiString &text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField *sender, const AnsiString &text)>;

class TField : public TComponent {
public:
    explicit TField(TComponent *owner = nullptr);
    ~TField() override;

    TDataSet *DataSet() const { return FDataSet; }
    const AnsiString &FieldName() const { return FFieldName; }
    // Renaming a field of a dataset checks that no other field there bears the name.
    void SetFieldName(const AnsiString &name);
    const AnsiString &DisplayLabel() const { return FDisplayLabel; }
    void SetDisplayLabel(const AnsiString &label) { FDisplayLabel = label; }
    // DisplayLabel when set, else FieldName.
    AnsiString DisplayName() const;
    TFieldType DataType() const { return FDataType; }
    // Bytes of the native value buffer that GetData/SetData exchange with the dataset.
    virtual Integer DataSize() const { return 0; }
    Integer Size() const { return FSize; }
    void SetSize(Integer size);
    // Position of the calculated or lookup field's slot inside the calculated-field area.
    Integer Offset() const { return FOffset; }
    // 1-based number of the field definition it is bound to; -1 for calculated and lookup fields,
    // 0 while unbound.
    Integer FieldNo() const { return FFieldNo; }
    // Position in the dataset's Fields; -1 outside a dataset.
    Integer Index() const;
    TFieldKind FieldKind() const { return FFieldKind; }
    void SetFieldKind(TFieldKind kind);
    bool Calculated() const { return FFieldKind == fkCalculated; }
    bool Lookup() const { return FFieldKind == fkLookup; }

    bool Required() const { return FRequired; }
    void SetRequired(bool value) { FRequired = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    Integer DisplayWidth() const;
    void SetDisplayWidth(Integer value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);

    // Lookup fields: the value of LookupResultField in the record of LookupDataSet whose
    // LookupKeyFields equal this dataset's KeyFields.
    AnsiString KeyFields;
    TDataSet *LookupDataSet = nullptr;
    AnsiString LookupKeyFields;
    AnsiString LookupResultField;

    virtual bool IsBlob() const { return false; }
    // True when the current record gives no value (also without a current record).
    virtual bool IsNull() const;
    bool CanModify() const;
    bool IsIndexField() const;

    AnsiString AsString() const { return GetAsString(); }
    void SetAsString(const AnsiString &value) { SetAsStringValue(value); }
    Integer AsInteger() const { return GetAsInteger(); }
    void SetAsInteger(Integer value) { SetAsIntegerValue(value); }
    Int64 AsLargeInt() const { return GetAsLargeInt(); }
    void SetAsLargeInt(Int64 value) { SetAsLargeIntValue(value); }
    double AsFloat() const { return GetAsFloat(); }
    void SetAsFloat(double value) { SetAsFloatValue(value); }
    Currency AsCurrency() const { return GetAsCurrency(); }
    void SetAsCurrency(Currency value) { SetAsCurrencyValue(value); }
    bool AsBoolean() const { return GetAsBoolean(); }
    void SetAsBoolean(bool value) { SetAsBooleanValue(value); }
    TDateTime AsDateTime() const { return GetAsDateTime(); }
    void SetAsDateTime(TDateTime value) { SetAsDateTimeValue(value); }
    WideString AsWideString() const { return GetAsWideString(); }
    void SetAsWideString(const WideString &value) { SetAsWideStringValue(value); }
    // Null when the field has no value.
    Variant AsVariant() const { return GetAsVariant(); }
    // Null or empty clears the field.
    void SetAsVariant(const Variant &value);
    Variant Value() const { return GetAsVariant(); }
    void SetValue(const Variant &value) { SetAsVariant(value); }
    // The value at the start of the current edit (the dataset's old-value state).
    Variant OldValue() const;
    // Edit text and display text (OnGetText may supply them).
    AnsiString Text() const;
    void SetText(const AnsiString &value);
    AnsiString DisplayText() const;

    // Makes the field null.
    void Clear() { SetData(nullptr); }
    // Reads the value into Buffer (DataSize bytes native, or the field's non-native form); false when
    // there is no value. A null Buffer only asks whether there is a value.
    bool GetData(void *buffer, bool nativeFormat = true) const;
    // Writes the value from Buffer; a null Buffer makes the field null.
    void SetData(const void *buffer, bool nativeFormat = true);
    // Runs OnValidate before a value is stored; Buffer holds the new native value or is null.
    virtual void Validate(const void *buffer);
    // Field to field: null clears, a value is copied through Value.
    void Assign(const TPersistent *source) override;

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

protected:
    TField(TComponent *owner, TFieldType dataType, Integer size);
    void SetDataType(TFieldType type) { FDataType = type; }

    // The dataset calls it after a value was stored (runs OnChange).
    virtual void Change();
    virtual void GetText(AnsiString &text, bool displayText) const;
    virtual Integer DefaultDisplayWidth() const { return 10; }
    // Raises when Size is not valid for the type.
    virtual void CheckTypeSize(Integer size) const;

    virtual AnsiString GetAsString() const;
    virtual void SetAsStringValue(const AnsiString &value);
    virtual Integer GetAsInteger() const;
    virtual void SetAsIntegerValue(Integer value);
    virtual Int64 GetAsLargeInt() const;
    virtual void SetAsLargeIntValue(Int64 value);
    virtual double GetAsFloat() const;
    virtual void SetAsFloatValue(double value);
    virtual Currency GetAsCurrency() const;
    virtual void SetAsCurrencyValue(Currency value);
    virtual bool GetAsBoolean() const;
    virtual void SetAsBooleanValue(bool value);
    virtual TDateTime GetAsDateTime() const;
    virtual void SetAsDateTimeValue(TDateTime value);
    virtual WideString GetAsWideString() const;
    virtual void SetAsWideStringValue(const WideString &value);
    virtual Variant GetAsVariant() const;
    // Stores a non-null variant.
    virtual void SetVarValue(const Variant &value);

    // EDatabaseError "Cannot access field 'x' as type T".
    [[noreturn]] void AccessError(const char *typeName) const;
    [[noreturn]] void RangeError(const AnsiString &value, const AnsiString &min, const AnsiString &max) const;
    void PropertyChanged(bool layoutAffected);

private:
    friend class TDataSet;
    friend class TFields;
    friend std::unique_ptr<TField> CreateFieldOfType(TFieldType type, TComponent *owner);

    TDataSet *FDataSet = nullptr;
    AnsiString FFieldName;
    AnsiString FDisplayLabel;
    TFieldType FDataType = ftUnknown;
    TFieldKind FFieldKind = fkData;
    Integer FSize = 0;
    Integer FOffset = 0;
    Integer FFieldNo = 0;
    Integer FDisplayWidth = 0; // 0: the type's default
    TAlignment FAlignment = taLeftJustify;
    bool FRequired = false;
    bool FReadOnly = false;
    bool FVisible = true;
};

// 8-bit text: a zero-terminated buffer of Size + 1 bytes. A longer text is cut to Size bytes
// without a message. ftFixedChar keeps the same form.
class TStringField : public TField {
public:
    explicit TStringField(TComponent *owner = nullptr);
    Integer DataSize() const override { return Size() + 1; }
    bool FixedChar() const { return DataType() == ftFixedChar; }
    void SetFixedChar(bool value);
    // The stored text; false when null.
    bool GetValue(AnsiString &value) const;

protected:
    TStringField(TComponent *owner, TFieldType dataType, Integer size);
    void CheckTypeSize(Integer size) const override;
    Integer DefaultDisplayWidth() const override { return Size(); }
    AnsiString GetAsString() const override;
    void SetAsStringValue(const AnsiString &value) override;
    Integer GetAsInteger() const override;
    void SetAsIntegerValue(Integer value) override;
    Int64 GetAsLargeInt() const override;
    void SetAsLargeIntValue(Int64 value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double value) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool value) override;
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant &value) override;
};

// A GUID text in braces: 38 characters.
class TGuidField : public TStringField {
public:
    explicit TGuidField(TComponent *owner = nullptr);

protected:
    void CheckTypeSize(Integer size) const override;
};

// UTF-16 text. Native form: zero-terminated UTF-16 of at most Size characters plus the zero,
// (Size + 1) * 2 bytes; the field's own form is a WideString (DataConvert turns one into the other).
class TWideStringField : public TStringField {
public:
    explicit TWideStringField(TComponent *owner = nullptr);
    Integer DataSize() const override { return (Size() + 1) * 2; }
    bool GetValue(WideString &value) const;

protected:
    AnsiString GetAsString() const override;
    void SetAsStringValue(const AnsiString &value) override;
    WideString GetAsWideString() const override;
    void SetAsWideStringValue(const WideString &value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant &value) override;
};

// Right-aligned numbers.
class TNumericField : public TField {
protected:
    TNumericField(TComponent *owner, TFieldType dataType);
};

// Integers of 16 and 32 bits (ftSmallint, ftWord: 2 bytes; ftInteger, ftAutoInc: 4 bytes), with a
// range check against MinValue..MaxValue when either is not 0.
class TIntegerField : public TNumericField {
public:
    explicit TIntegerField(TComponent *owner = nullptr);
    Integer DataSize() const override;
    Integer MinValue = 0;
    Integer MaxValue = 0;
    bool GetValue(Integer &value) const;

protected:
    TIntegerField(TComponent *owner, TFieldType dataType);
    void GetText(AnsiString &text, bool displayText) const override;
    AnsiString GetAsString() const override;
    void SetAsStringValue(const AnsiString &value) override;
    Integer GetAsInteger() const override;
    void SetAsIntegerValue(Integer value) override;
    Int64 GetAsLargeInt() const override;
    void SetAsLargeIntValue(Int64 value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant &value) override;

private:
    void CheckRange(Int64 value) const;
};

class TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent *owner = nullptr);
};

class TWordField : public TIntegerField {
public:
    explicit TWordField(TComponent *owner = nullptr);
};

class TAutoIncField : public TIntegerField {
public:
    explicit TAutoIncField(TComponent *owner = nullptr);
};

// 64-bit integers (8 bytes).
class TLargeintField : public TNumericField {
public:
    explicit TLargeintField(TComponent *owner = nullptr);
    Integer DataSize() const override { return 8; }
    Int64 MinValue = 0;
    Int64 MaxValue = 0;
    bool GetValue(Int64 &value) const;

protected:
    void GetText(AnsiString &text, bool displayText) const override;
    AnsiString GetAsString() const override;
    void SetAsStringValue(const AnsiString &value) override;
    Integer GetAsInteger() const override;
    void SetAsIntegerValue(Integer value) override;
    Int64 GetAsLargeInt() const override;
    void SetAsLargeIntValue(Int64 value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant &value) override;

private:
    void CheckRange(Int64 value) const;
};

// Double precision (8 bytes). TCurrencyField and TBCDField keep the same native double.
class TFloatField : public TNumericField {
public:
    explicit TFloatField(TComponent *owner = nullptr);
    Integer DataSize() const override { return 8; }
    bool ShowAsCurrency = false; // display as money
    Integer Precision = 15;
    double MinValue = 0;
    double MaxValue = 0;

protected:
    TFloatField(TComponent *owner, TFieldType dataType);
    void GetText(AnsiString &text, bool displayText) const override;
    AnsiString GetAsString() const override;
    void SetAsStringValue(const AnsiString &value) override;
    Integer GetAsInteger() const override;
    void SetAsIntegerValue(Integer value) override;
    Int64 GetAsLargeInt() const override;
    void SetAsLargeIntValue(Int64 value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double value) override;
    Currency GetAsCurrency() const override;
    void SetAsCurrencyValue(Currency value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant &value) override;
};

class TCurrencyField : public TFloatField {
public:
    explicit TCurrencyField(TComponent *owner = nullptr);

protected:
    Variant GetAsVariant() const override;
};

// Decimal numbers; Size is the number of decimals. Kept as a double natively.
class TBCDField : public TFloatField {
public:
    explicit TBCDField(TComponent *owner = nullptr);

protected:
    void CheckTypeSize(Integer size) const override;
};

// Logical values: native 16-bit, 0 false and any other value true (-1 written for true). Texts
// follow DisplayValues "True;False".
class TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent *owner = nullptr);
    Integer DataSize() const override { return 2; }
    const AnsiString &DisplayValues() const { return FDisplayValues; }
    void SetDisplayValues(const AnsiString &value);

protected:
    void GetText(AnsiString &text, bool displayText) const override;
    AnsiString GetAsString() const override;
    void SetAsStringValue(const AnsiString &value) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool value) override;
    Integer GetAsInteger() const override;
    void SetAsIntegerValue(Integer value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant &value) override;

private:
    AnsiString FDisplayValues;
    AnsiString FTrueText, FFalseText;
};

// Date and time values. Native forms: ftDate int32 day number (1 January of year 1 is day 1),
// ftTime int32 milliseconds since midnight, ftDateTime double day number x 86,400,000 + ms.
// The field's own form is a TDateTime.
class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent *owner = nullptr);
    Integer DataSize() const override { return 8; }

protected:
    TDateTimeField(TComponent *owner, TFieldType dataType);
    void GetText(AnsiString &text, bool displayText) const override;
    AnsiString GetAsString() const override;
    void SetAsStringValue(const AnsiString &value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double value) override;
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant &value) override;
};

class TDateField : public TDateTimeField {
public:
    explicit TDateField(TComponent *owner = nullptr);
    Integer DataSize() const override { return 4; }
};

class TTimeField : public TDateTimeField {
public:
    explicit TTimeField(TComponent *owner = nullptr);
    Integer DataSize() const override { return 4; }
};

// Fixed-length bytes (ftBytes: Size bytes) and variable-length bytes (ftVarBytes: a 16-bit length
// then up to Size bytes). The variant form is a byte array.
class TBytesField : public TField {
public:
    explicit TBytesField(TComponent *owner = nullptr);
    Integer DataSize() const override { return Size(); }

protected:
    TBytesField(TComponent *owner, TFieldType dataType, Integer size);
    void CheckTypeSize(Integer size) const override;
    AnsiString GetAsString() const override;
    void SetAsStringValue(const AnsiString &value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant &value) override;
    virtual std::vector<Byte> GetBytes() const;
    virtual void SetBytes(const std::vector<Byte> &bytes);
};

class TVarBytesField : public TBytesField {
public:
    explicit TVarBytesField(TComponent *owner = nullptr);
    Integer DataSize() const override { return Size() + 2; }

protected:
    std::vector<Byte> GetBytes() const override;
    void SetBytes(const std::vector<Byte> &bytes) override;
};

// BLOB values, read and written only through the dataset's BLOB streams.
class TBlobField : public TField {
public:
    explicit TBlobField(TComponent *owner = nullptr);
    bool IsBlob() const override { return true; }
    bool IsNull() const override;
    // Set when the value was changed through a stream.
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    Integer BlobSize() const;
    void LoadFromStream(TStream &stream);
    void SaveToStream(TStream &stream) const;
    std::vector<Byte> GetBytes() const;
    void SetBytes(const Byte *data, std::size_t count);
    void Assign(const TPersistent *source) override;
    // Set for a column whose bytes are UTF-16 text (a wide memo): its wide text is its bytes, and its
    // 8-bit text and variant are its characters (through the code page; a character it lacks is '?').
    // Every other BLOB field's wide text is its bytes read through the code page, character by
    // character, and its 8-bit text its bytes. GetBytes, SetBytes and the streams are always bytes.
    bool HoldsWideText() const { return FHoldsWideText; }
    void SetHoldsWideText(bool value) { FHoldsWideText = value; }

protected:
    TBlobField(TComponent *owner, TFieldType dataType);
    void CheckTypeSize(Integer size) const override;
    void GetText(AnsiString &text, bool displayText) const override;
    AnsiString GetAsString() const override;
    void SetAsStringValue(const AnsiString &value) override;
    WideString GetAsWideString() const override;
    void SetAsWideStringValue(const WideString &value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant &value) override;

private:
    bool FModified = false;
    bool FHoldsWideText = false;
};

class TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent *owner = nullptr);

protected:
    void GetText(AnsiString &text, bool displayText) const override;
};

class TGraphicField : public TBlobField {
public:
    explicit TGraphicField(TComponent *owner = nullptr);
};

// A new field object of the class that serves Type (ftMemo and ftFmtMemo give TMemoField, the other
// BLOB kinds TBlobField); null for a type no field class serves (ftCursor, ftADT, ...).
std::unique_ptr<TField> CreateFieldOfType(TFieldType type, TComponent *owner = nullptr);

// The fields of a dataset, in order; the list owns them.
class TFields {
public:
    explicit TFields(TDataSet *dataSet) : FDataSet(dataSet) {}
    ~TFields();
    TFields(const TFields &) = delete;
    TFields &operator=(const TFields &) = delete;

    Integer Count() const { return static_cast<Integer>(FList.size()); }
    // EDatabaseError "Field index out of range" outside 0..Count-1.
    TField *Fields(Integer index) const;
    TField *operator[](Integer index) const { return Fields(index); }
    // By name, ignoring case (the collation's case-insensitive comparison); null when absent.
    TField *FindField(const AnsiString &name) const;
    // EDatabaseError "Field 'x' not found" when absent.
    TField *FieldByName(const AnsiString &name) const;
    TField *FieldByNumber(Integer fieldNo) const;
    Integer IndexOf(const TField *field) const;
    // Takes Field into the dataset. A name another field bears raises "Duplicate field name 'x'".
    TField *Add(std::unique_ptr<TField> field);
    // Hands Field back to the caller; null when it is not in the list.
    std::unique_ptr<TField> Remove(TField *field);
    void Clear();

    auto begin() const { return FList.begin(); }
    auto end() const { return FList.end(); }

private:
    friend class TField;
    // The positions by name again, after a field of the list changed its name or left it.
    void Reindex();

    TDataSet *FDataSet;
    std::vector<std::unique_ptr<TField>> FList;
    // Kept in step with FList (adds, removals, renames).
    DbOwnedList::TNameIndex FPositions;
};
