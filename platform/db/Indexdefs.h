// Index definitions: name, key fields (';'-separated), descending and case-insensitive columns and the
// whole-index options. A dataset describes its indexes with them; a program adds one to create it.
#pragma once

#include <memory>
#include <vector>

#include "Components.h"
#include "Dbcommon.h"

class TDataSet;
class TIndexDefs;

enum TIndexOption : Byte {
    ixPrimary,
    ixUnique,
    ixDescending,
    ixCaseInsensitive,
    ixExpression,
    ixNonMaintained
};
using TIndexOptions = TEnumSet<TIndexOption>;

class TIndexDef : public TPersistent {
public:
    TIndexDef(TIndexDefs *owner, const AnsiString &name, const AnsiString &fields, TIndexOptions options);

    TIndexDefs *Collection() const { return FOwner; }
    AnsiString Name;
    AnsiString Fields;        // key fields separated by ';'
    AnsiString DescFields;    // the columns sorted descending
    AnsiString CaseInsFields; // the columns compared ignoring case
    AnsiString Expression;    // for ixExpression indexes
    AnsiString Source;
    TIndexOptions Options;
    Integer GroupingLevel = 0;

    // Expression for an expression index, else Fields.
    AnsiString FieldExpression() const;
    Integer Index() const;
    void Assign(const TPersistent *source) override;

private:
    TIndexDefs *FOwner;
};

class TIndexDefs : public TPersistent {
public:
    explicit TIndexDefs(TDataSet *dataSet = nullptr);
    ~TIndexDefs() override;

    TDataSet *DataSet() const { return FDataSet; }
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    TIndexDef *Items(Integer index) const;
    TIndexDef *operator[](Integer index) const { return Items(index); }

    TIndexDef *AddIndexDef();
    // A name already in the list (ignoring case) raises "Duplicate index name 'x'".
    TIndexDef *Add(const AnsiString &name, const AnsiString &fields, TIndexOptions options);
    void Delete(Integer index);
    void Clear();
    Integer IndexOf(const AnsiString &name) const;
    // Null when absent.
    TIndexDef *FindIndex(const AnsiString &name) const;
    // "Index 'x' not found" when absent.
    TIndexDef *Find(const AnsiString &name) const;
    // The index whose key fields are Fields, or whose key fields begin with them; an exact match wins.
    // With CaseInsensitive only case-insensitive indexes count. Null when none serves.
    TIndexDef *GetIndexForFields(const AnsiString &fields, bool caseInsensitive) const;
    // As GetIndexForFields (case-sensitive first, then any); raises "No index for fields 'x'".
    TIndexDef *FindIndexForFields(const AnsiString &fields) const;

    bool Updated() const { return FUpdated; }
    void SetUpdated(bool value) { FUpdated = value; }
    // When out of date, has the dataset refresh them (UpdateIndexDefs).
    void Update();

    void Assign(const TPersistent *source) override;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    TDataSet *FDataSet;
    std::vector<std::unique_ptr<TIndexDef>> FItems;
    bool FUpdated = false;
};
