// Table metadata definitions: fields (types, sizes, record-buffer offsets, default values, BLOB and
// autoincrement settings), indexes with their key columns, constraints, and the owning lists that
// lay out a record and choose an index that delivers a requested order.
#pragma once

#include <memory>
#include <vector>

#include "Mrvtypes.h"
#include "Mrvvariant.h"
#include "Rtltypes.h"

class TMRVExpression;

// ---------------------------------------------------------------------------------------------
// Definitions

class TMRVMetaObjectDef {
public:
    virtual ~TMRVMetaObjectDef() = default;
    virtual void Assign(const TMRVMetaObjectDef &source);

    AnsiString Name; // at most 255 characters in the stream form
    Integer ObjectID = -1;
};

class TMRVFieldDef : public TMRVMetaObjectDef {
public:
    TMRVFieldDef();
    ~TMRVFieldDef() override;

    void SetFieldDefDataType(TMRVAdvancedFieldType type, Cardinal size);
    void SetFieldDefDataType(TMRVBaseFieldType type, Cardinal size);
    void RecalcInternalSizes();
    void CreateDefaultValueExprIfNeeded();
    void Assign(const TMRVMetaObjectDef &source) override;

    TMRVBaseFieldType BaseFieldType = bftUnknown;
    TMRVAdvancedFieldType AdvancedFieldType = aftUnknown;
    Cardinal FieldSize = 0;
    Integer DiskSize = 0;
    Integer MemorySize = 0;
    Integer DiskOffset = 0;
    Integer MemoryOffset = 0;
    Integer TableFieldNo = 0;
    std::unique_ptr<TMRVVariant> DefaultValue;
    std::unique_ptr<TMRVExpression> DefaultValueExpr; // only for a default computed per record
    Byte BLOBCompressionAlgorithm = 0;
    Byte BLOBCompressionMode = 0;
    Cardinal BLOBBlockSize = 102400;
    Int64 AutoincIncrement = 1;
    Int64 AutoincInitialValue = 0;
    Int64 AutoincMinValue = 0;
    Int64 AutoincMaxValue = INT64_MAX;
    bool AutoincCycled = false;
};

class TMRVIndexColumn {
public:
    AnsiString FieldName;
    bool Descending = false;
    bool CaseInsensitive = false;
    Integer MaxIndexedSize = 0;
};

enum TMRVIndexType : Byte { itBTree = 0, itAnotherOne = 1 };

class TMRVIndexDef : public TMRVMetaObjectDef {
public:
    TMRVIndexDef() { ObjectID = 0; }

    TMRVIndexColumn *GetIndexColumn(Integer i) const { return Columns.at(static_cast<std::size_t>(i)).get(); }
    Integer GetColumnCount() const { return static_cast<Integer>(Columns.size()); }
    void SetColumnCount(Integer count);
    void Assign(const TMRVMetaObjectDef &source) override;
    // Columns of a temporary index from three lists of equal length: "DESC" and "NO_CASE" exactly.
    void AssignByNames(const std::vector<AnsiString> &fieldNames, const std::vector<AnsiString> &orders,
                       const std::vector<AnsiString> &cases);

    TMRVIndexType IndexType = itBTree;
    std::vector<std::unique_ptr<TMRVIndexColumn>> Columns;
    bool Unique = false;
    bool Primary = false;
    Integer RootPageNo = -1;
    bool Temporary = false;
    Integer SessionID = -1;
    Integer TableState = 0;
};

enum TMRVConstraintType : Byte { ctPK = 0, ctFK = 1, ctUnique = 2, ctNotNull = 3, ctCheck = 4 };

struct TMRVConstraintColumnRef {
    AnsiString FieldName;
    Integer FieldObjectID = 0;
};

class TMRVConstraintDef : public TMRVMetaObjectDef {
public:
    explicit TMRVConstraintDef(TMRVConstraintType type) : ConstraintType(type) { ObjectID = 0; }
    void Assign(const TMRVMetaObjectDef &source) override;

    TMRVConstraintType ConstraintType;
    // The name references of the concrete constraints.
    AnsiString ReservedName;
    Integer ReservedObjectID = 0;
    AnsiString TableName;
    Integer TableObjectID = 0;
    AnsiString TargetName; // the constrained field, or the index that enforces the key
    Integer TargetObjectID = 0;

protected:
    void AssignNames(const TMRVConstraintDef &source);
};

class TMRVConstraintDefNotNull : public TMRVConstraintDef {
public:
    TMRVConstraintDefNotNull() : TMRVConstraintDef(ctNotNull) {}
    void Assign(const TMRVMetaObjectDef &source) override;
    void SetNames(const AnsiString &targetName, const AnsiString &tableName);
};

class TMRVConstraintDefCheck : public TMRVConstraintDef {
public:
    TMRVConstraintDefCheck();
    void Assign(const TMRVMetaObjectDef &source) override;
    void SetNames(const AnsiString &targetName, const AnsiString &tableName);

    std::unique_ptr<TMRVVariant> MinValue; // null = no bound
    std::unique_ptr<TMRVVariant> MaxValue;
};

class TMRVConstraintDefUnique : public TMRVConstraintDef {
public:
    TMRVConstraintDefUnique() : TMRVConstraintDef(ctUnique) { ObjectID = -1; }
    void Assign(const TMRVMetaObjectDef &source) override;

    std::vector<TMRVConstraintColumnRef> ColumnRefs;

protected:
    explicit TMRVConstraintDefUnique(TMRVConstraintType type) : TMRVConstraintDef(type) { ObjectID = -1; }
};

class TMRVConstraintDefPrimary : public TMRVConstraintDefUnique {
public:
    TMRVConstraintDefPrimary() : TMRVConstraintDefUnique(ctPK) {}
};

// ---------------------------------------------------------------------------------------------
// Lists

class TMRVMetaObjectDefs {
public:
    virtual ~TMRVMetaObjectDefs() = default;

    virtual Integer GetCount() const { return static_cast<Integer>(Items.size()); }
    virtual Integer Add(std::unique_ptr<TMRVMetaObjectDef> def);
    virtual TMRVMetaObjectDef *InternalAddCreated();
    virtual void Assign(const TMRVMetaObjectDefs &source);
    virtual void Delete(Integer index);
    virtual void Insert(Integer index, std::unique_ptr<TMRVMetaObjectDef> def);
    virtual void Move(Integer from, Integer to);
    virtual void Clear();
    virtual const char *ClassName() const { return "TMRVMetaObjectDefs"; }

    // Called for every field of every record: the bounds check stays inline.
    TMRVMetaObjectDef *GetDef(Integer index) const {
        if (index < 0 || index >= GetCount())
            ThrowIndexError(index);
        return Items[static_cast<std::size_t>(index)].get();
    }
    void SetDef(Integer index, std::unique_ptr<TMRVMetaObjectDef> def);
    Integer GetDefNumberByName(const AnsiString &name) const;
    TMRVMetaObjectDef *GetDefByName(const AnsiString &name) const;
    Integer GetDefNumberByObjectId(Integer id) const;
    TMRVMetaObjectDef *GetDefByObjectId(Integer id) const;

    std::vector<std::unique_ptr<TMRVMetaObjectDef>> Items; // in insertion order
    Integer LoadCount = 0;

protected:
    void CheckIndex(Integer index) const {
        if (index < 0 || index >= GetCount())
            ThrowIndexError(index);
    }
    [[noreturn]] static void ThrowIndexError(Integer index);
};

// The largest record buffer, so that offsets and sizes stay within 32 bits with room to spare.
constexpr Int64 MRVMaxRecordSize = 0x3FFFFFFF;
// The largest block of a compressed BLOB (a block is compressed in one buffer).
constexpr Int64 MRVMaxBLOBBlockSize = 16 * 1024 * 1024;
// The longest name of a table or an index that the catalogue and the metadata keep.
constexpr std::size_t MRVMaxObjectNameLength = 255;

// Refuses (with code) a table, index or field name longer than MRVMaxObjectNameLength: a stored name
// cut short would not be found again by its full name.
void MRVCheckObjectName(const char *kind, const AnsiString &name, Integer code);

// Whether an integer kind's record field holds the value (a 64-bit integer holds every one).
bool MRVFitsStoredWidth(TMRVBaseFieldType type, Int64 value);
// Refuses (30544) an integer Value that a field of the integer type cannot hold: a default or a bound
// (Kind "Default", "Minimum", "Maximum") would otherwise be cast to its low bits.
void MRVCheckValueFitsField(const char *kind, const AnsiString &fieldName, TMRVBaseFieldType type,
                            const TMRVVariant &value);

class TMRVFieldDefs;
// Refuses settings that cannot be stored: a field name longer than MRVMaxObjectNameLength (30541), a
// BLOB compression algorithm that does not exist (30507), a mode above 9
// (30508), a block size outside 1 to MRVMaxBLOBBlockSize (30509), a record larger than
// MRVMaxRecordSize (30518).
void MRVCheckFieldSettings(const TMRVFieldDefs &defs);

class TMRVFieldDefs : public TMRVMetaObjectDefs {
public:
    TMRVMetaObjectDef *InternalAddCreated() override;
    const char *ClassName() const override { return "TMRVFieldDefs"; }
    // Final so that the per-record field loops call it directly.
    Integer GetCount() const final { return static_cast<Integer>(Items.size()); }

    TMRVFieldDef *AddCreated() { return static_cast<TMRVFieldDef *>(InternalAddCreated()); }
    // The same check as GetDef, made here so that the count is read without a virtual call.
    TMRVFieldDef *GetFieldDef(Integer index) const {
        if (index < 0 || index >= GetCount())
            ThrowIndexError(index);
        return static_cast<TMRVFieldDef *>(Items[static_cast<std::size_t>(index)].get());
    }
    TMRVFieldDef *GetFieldDefByName(const AnsiString &name) const {
        return static_cast<TMRVFieldDef *>(GetDefByName(name));
    }
    void RecalcFieldOffsets();
    Integer GetMemoryRecordBufferSize() const;
    Integer GetDiskRecordBufferSize() const;
};

class TMRVIndexDefs : public TMRVMetaObjectDefs {
public:
    TMRVMetaObjectDef *InternalAddCreated() override;
    const char *ClassName() const override { return "TMRVIndexDefs"; }

    TMRVIndexDef *AddCreated() { return static_cast<TMRVIndexDef *>(InternalAddCreated()); }
    TMRVIndexDef *GetIndexDef(Integer index) const { return static_cast<TMRVIndexDef *>(GetDef(index)); }
    void SetIndexDef(Integer index, std::unique_ptr<TMRVIndexDef> def) { SetDef(index, std::move(def)); }
    TMRVIndexDef *GetIndexDefByName(const AnsiString &name) const {
        return static_cast<TMRVIndexDef *>(GetDefByName(name));
    }
    // The ObjectID of the first index that delivers the requested order, or -1. The lists are
    // pointers because a missing list is an error of its own (10389, 10390, 10391).
    Integer FindIndex(const std::vector<AnsiString> *fieldNames, const std::vector<AnsiString> *orders,
                      const std::vector<AnsiString> *cases, Integer sessionID,
                      const TMRVFieldDefs *fieldDefs) const;
    bool IsIndexExists(const std::vector<AnsiString> *fieldNames, const std::vector<AnsiString> *orders,
                       const std::vector<AnsiString> *cases, Integer sessionID,
                       const TMRVFieldDefs *fieldDefs) const {
        return FindIndex(fieldNames, orders, cases, sessionID, fieldDefs) != -1;
    }
};

class TMRVConstraintDefs : public TMRVMetaObjectDefs {
public:
    void Assign(const TMRVMetaObjectDefs &source) override;
    const char *ClassName() const override { return "TMRVConstraintDefs"; }

    TMRVConstraintDef *GetConstraintDef(Integer index) const {
        return static_cast<TMRVConstraintDef *>(GetDef(index));
    }
    TMRVConstraintDefNotNull *AddNotNull();
    TMRVConstraintDefCheck *AddCheck();
    TMRVConstraintDefPrimary *AddPK();
    TMRVConstraintDefUnique *AddUnique();
};
