// Field definitions: what a dataset's record holds (name, type, size, required), read from the
// dataset or written by a program before it creates a table. The dataset makes its default field
// objects from them.
#pragma once

#include <memory>
#include <vector>

#include "Components.h"
#include "Dbcommon.h"
#include "Dbownedlists.h"

class TDataSet;
class TField;
class TFieldDefs;

class TFieldDef : public TPersistent {
public:
    TFieldDef(TFieldDefs *owner, const AnsiString &name, TFieldType dataType, Integer size, bool required,
              Integer fieldNo);

    TFieldDefs *Collection() const { return FOwner; }
    const AnsiString &Name() const { return FName; }
    // A name another definition of the list bears raises "Duplicate field name 'x'".
    void SetName(const AnsiString &name);
    AnsiString DisplayName() const { return FName; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType type);
    // Characters of a string type, bytes of a bytes type, decimals of ftBCD; 0 otherwise.
    Integer Size() const { return FSize; }
    void SetSize(Integer size);
    bool Required() const { return FRequired; }
    void SetRequired(bool value);
    // 1-based position of the definition when it was added.
    Integer FieldNo() const { return FFieldNo; }
    void SetFieldNo(Integer value) { FFieldNo = value; }
    Integer Precision = 0;
    bool InternalCalcField = false;
    Integer Index() const;

    // Makes a field object of the class that serves the type, names, sizes and numbers it, and hands
    // it to DataSet (which owns it). An unsupported type raises "Field 'x' is of an unknown type".
    TField *CreateField(TDataSet *dataSet) const;

    void Assign(const TPersistent *source) override;

private:
    void Changed();

    TFieldDefs *FOwner;
    AnsiString FName;
    TFieldType FDataType;
    Integer FSize;
    bool FRequired;
    Integer FFieldNo;
};

class TFieldDefs : public TPersistent {
public:
    // DataSet may be null (a free-standing list, as a design-time field list).
    explicit TFieldDefs(TDataSet *dataSet = nullptr);
    ~TFieldDefs() override;

    TDataSet *DataSet() const { return FDataSet; }
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    // EListError outside 0..Count-1.
    TFieldDef *Items(Integer index) const;
    TFieldDef *operator[](Integer index) const { return Items(index); }

    // A new definition named "" with FieldNo = Count + 1.
    TFieldDef *AddFieldDef();
    // Appends a definition; a name already in the list (ignoring case) raises
    // "Duplicate field name 'x'".
    TFieldDef *Add(const AnsiString &name, TFieldType dataType, Integer size = 0, bool required = false);
    void Delete(Integer index);
    void Clear();
    Integer IndexOf(const AnsiString &name) const;
    // Null when absent.
    TFieldDef *FindDef(const AnsiString &name) const;
    // "Field 'x' not found" when absent.
    TFieldDef *Find(const AnsiString &name) const;

    // False after a change and when the dataset has to read its definitions again.
    bool Updated() const { return FUpdated; }
    void SetUpdated(bool value) { FUpdated = value; }
    // When out of date, has the dataset read them again (InternalInitFieldDefs); then up to date.
    void Update();

    void Assign(const TPersistent *source) override;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    friend class TFieldDef;
    void Changed();
    void Renamed();

    TDataSet *FDataSet;
    std::vector<std::unique_ptr<TFieldDef>> FItems;
    // Kept in step with FItems (adds, deletes, renames).
    DbOwnedList::TNameIndex FPositions;
    bool FUpdated = false;
};
