// The middle of the three forms of a table's structure: advanced field and index definitions with
// the engine's own types, bounds, autoincrement and BLOB settings and per-column index options, and
// every conversion between them, the dataset layer's definitions and the engine metadata.
#pragma once

#include <memory>
#include <vector>

#include "Fielddefs.h"
#include "Indexdefs.h"
#include "Mrvbase.h"
#include "Mrvtypes.h"
#include "Mrvvariant.h"
#include "Rtltypes.h"

class TMRVDataSet;
class TStringList;

// The component-level copy of the engine's compression algorithm, in the same order.
enum TCompressionAlgorithm : Byte { caNone = 0, caZLIB = 1, caBZIP = 2, caPPM = 3 };

class TMRVAdvFieldDef {
public:
    TMRVAdvFieldDef();
    void Assign(const TMRVAdvFieldDef &source);

    AnsiString Name;
    Integer ObjectId = -1; // the engine field's object number when read from a table
    TMRVAdvancedFieldType FieldType = aftUnknown;
    bool Required = false;
    Integer Size = 0;
    std::unique_ptr<TMRVVariant> DefaultValue; // never null pointers; the values may be null
    std::unique_ptr<TMRVVariant> MinValue;
    std::unique_ptr<TMRVVariant> MaxValue;
    Int64 AutoincIncrement = 1;
    Int64 AutoincInitialValue = 0;
    Int64 AutoincMinValue = 0;
    Int64 AutoincMaxValue = INT64_MAX;
    bool AutoincCycled = false;
    TCompressionAlgorithm BLOBCompressionAlgorithm = caNone;
    Byte BLOBCompressionMode = 0;
    Integer BLOBBlockSize;
};

class TMRVAdvFieldDefs {
public:
    Integer GetCount() const { return static_cast<Integer>(FItems.size()); }
    TMRVAdvFieldDef *GetDef(Integer index) const;
    void SetDef(Integer index, std::unique_ptr<TMRVAdvFieldDef> def);
    TMRVAdvFieldDef *AddFieldDef();
    TMRVAdvFieldDef *Add(const AnsiString &name, TMRVAdvancedFieldType fieldType, Integer size = 0,
                         bool required = false, TCompressionAlgorithm algorithm = caNone, Byte mode = 0);
    // 30349 when no item bears the name.
    void DeleteFieldDef(const AnsiString &name);
    TMRVAdvFieldDef *Find(const AnsiString &name) const;
    void Clear() { FItems.clear(); }
    void Assign(const TMRVAdvFieldDefs &source);

private:
    std::vector<std::unique_ptr<TMRVAdvFieldDef>> FItems;
};

class TMRVAdvIndexDef {
public:
    void Assign(const TMRVAdvIndexDef &source) { *this = source; }

    AnsiString Name;
    AnsiString Fields;        // column names separated by ';' or ','
    AnsiString DescFields;    // the columns sorted descending
    AnsiString CaseInsFields; // the columns compared ignoring case
    TIndexOptions Options;
    AnsiString MaxIndexedSizes; // one number per column, ';'-separated
    bool Temporary = false;
};

class TMRVAdvIndexDefs {
public:
    // DataSet (may be null) is asked to refresh the definitions by Update.
    explicit TMRVAdvIndexDefs(TMRVDataSet *dataSet = nullptr) : FDataSet(dataSet) {}

    Integer GetCount() const { return static_cast<Integer>(FItems.size()); }
    TMRVAdvIndexDef *GetDef(Integer index) const;
    void SetDef(Integer index, std::unique_ptr<TMRVAdvIndexDef> def);
    TMRVAdvIndexDef *AddIndexDef();
    TMRVAdvIndexDef *Add(const AnsiString &name, const AnsiString &fields, TIndexOptions options = {},
                         bool temporary = false, const AnsiString &descFields = {},
                         const AnsiString &caseInsFields = {}, const AnsiString &maxIndexedSizes = {});
    // 20190 when no item bears the name.
    void DeleteIndexDef(const AnsiString &name);
    TMRVAdvIndexDef *Find(const AnsiString &name) const;
    void Clear() { FItems.clear(); }
    // SkipTemporary drops temporary items and items whose name contains "TEMPORARY" in any case.
    void Assign(const TMRVAdvIndexDefs &source, bool skipTemporary = false);
    void Update();

private:
    TMRVDataSet *FDataSet;
    std::vector<std::unique_ptr<TMRVAdvIndexDef>> FItems;
};

// The default maximum indexed size of an index column (characters or bytes).
constexpr Integer DefaultMaxIndexedSize = 20;

TCompressionAlgorithm ConvertMRVCompressionAlgorithmToCompressionAlgorithm(Byte algorithm);
Byte ConvertCompressionAlgorithmToMRVCompressionAlgorithm(TCompressionAlgorithm algorithm);

void ConvertFieldDefsToAdvFieldDefs(const TFieldDefs &fieldDefs, TMRVAdvFieldDefs &advFieldDefs);
void ConvertAdvFieldDefsToFieldDefs(const TMRVAdvFieldDefs &advFieldDefs, TFieldDefs &fieldDefs);
void ConvertFieldDefsToMRVFieldDefs(const TFieldDefs &fieldDefs, TMRVFieldDefs &mrvFieldDefs);
void ConvertAdvFieldDefsToMRVFieldDefs(const TMRVAdvFieldDefs &advFieldDefs, TMRVFieldDefs &mrvFieldDefs,
                                       const TMRVIndexDefs &mrvIndexDefs, TMRVConstraintDefs &constraintDefs,
                                       bool temporary);
// The key constraint of a primary ("C_PK$a$b") or unique ("C_Unique$a") index; nil for another.
TMRVConstraintDef *ComponentsAddConstraintForIndex(const TMRVIndexDef &indexDef,
                                                   TMRVConstraintDefs &constraintDefs);
void ConvertMRVFieldDefsToAdvFieldDefs(const TMRVFieldDefs &cursorFieldDefs,
                                       const TMRVFieldDefs &tableFieldDefs,
                                       const TMRVConstraintDefs &constraintDefs,
                                       TMRVAdvFieldDefs &advFieldDefs);
void ConvertMRVFieldDefsToFieldDefs(const TMRVFieldDefs &mrvFieldDefs,
                                    const TMRVConstraintDefs &constraintDefs, TFieldDefs &fieldDefs);
void ConvertIndexDefsToAdvIndexDefs(const TIndexDefs &indexDefs, TMRVAdvIndexDefs &advIndexDefs);
void ConvertAdvIndexDefsToIndexDefs(const TMRVAdvIndexDefs &advIndexDefs, TIndexDefs &indexDefs);
// Fills (does not clear) the engine definition; FieldDefs are the dataset layer's definitions.
void FillMRVIndexDef(TMRVIndexDef &indexDef, const AnsiString &name, const AnsiString &fields,
                     TIndexOptions options, bool temporary, const AnsiString &descFields,
                     const AnsiString &caseInsFields, const AnsiString &maxIndexedSizes,
                     const TFieldDefs &fieldDefs);
void ConvertAdvIndexDefToMRVIndexDef(const TMRVAdvIndexDef &advIndexDef, TMRVIndexDef &indexDef,
                                     const TFieldDefs &fieldDefs);
void ConvertAdvIndexDefsToMRVIndexDefs(const TMRVAdvIndexDefs &advIndexDefs, TMRVIndexDefs &indexDefs,
                                       const TFieldDefs &fieldDefs);
void ConvertMRVIndexDefToAdvIndexDef(const TMRVIndexDef &indexDef, TMRVAdvIndexDef &advIndexDef);
void ConvertMRVIndexDefsToAdvIndexDefs(const TMRVIndexDefs &indexDefs, TMRVAdvIndexDefs &advIndexDefs);
// Every ',' becomes ';'; the names one after another, blanks trimmed. Strings may be null.
std::vector<AnsiString> GetNamesList(const AnsiString &text);
void GetNamesList(TStringList *strings, const AnsiString &text);
bool FindFieldInFieldDefs(const TFieldDefs &fieldDefs, const AnsiString &name);
