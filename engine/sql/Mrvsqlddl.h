// The table definition statements: CREATE, DROP, TRUNCATE, ALTER and RENAME TABLE, over a shared base
// that parses the table-name clause and the parenthesised list of column, key and index definitions
// and turns them into a table component's advanced field and index definitions.
#pragma once

#include <memory>
#include <vector>

#include "Mrvcompression.h"
#include "Mrvmain.h"
#include "Mrvsqlcommand.h"

namespace Mrvsqlprocessor {
// One column of a key or index.
struct TMRVIndexField {
    AnsiString ColumnName;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// One key or index; Name is empty when none was written.
struct TMRVIndex {
    AnsiString Name;
    bool Unique = false;
    bool Primary = false;
    std::vector<TMRVIndexField> Fields;
};
} // namespace Mrvsqlprocessor

// One column definition. Every attribute has a "given" flag: only given attributes reach the table,
// so that ALTER TABLE MODIFY changes just what it names.
class TSQLFieldDef {
public:
    TSQLFieldDef();

    AnsiString Name;
    bool IfNotExists = false;
    bool TypeGiven = false;
    TMRVAdvancedFieldType FieldType = aftUnknown;
    bool SizeGiven = false;
    Integer Size = 0;
    bool RequiredGiven = false;
    bool Required = false;
    bool IncrementGiven = false;
    Int64 Increment = 0;
    bool InitialGiven = false;
    Int64 InitialValue = 0;
    bool MinimumGiven = false;
    Int64 Minimum = 0;
    bool MaximumGiven = false;
    Int64 Maximum = 0;
    bool CycleGiven = false;
    bool Cycled = false;
    bool BlockSizeGiven = false;
    Integer BLOBBlockSize = 0;
    bool AlgorithmGiven = false;
    TMRVCompressionAlgorithm CompressionAlgorithm = acaNone;
    bool ModeGiven = false;
    Byte CompressionMode = 0;
    bool DefaultGiven = false;
    std::unique_ptr<TMRVVariant> DefaultValue;
    bool MinValueGiven = false;
    std::unique_ptr<TMRVVariant> MinValue;
    bool MaxValueGiven = false;
    std::unique_ptr<TMRVVariant> MaxValue;
};

class TSQLFieldDefs {
public:
    TSQLFieldDef &AddCreated();
    Integer GetCount() const { return static_cast<Integer>(FItems.size()); }
    TSQLFieldDef &GetDef(Integer index) const { return *FItems.at(static_cast<std::size_t>(index)); }

private:
    std::vector<std::unique_ptr<TSQLFieldDef>> FItems;
};

// The base of the table statements.
class TMRVDDLTableManipulation : public TMRVSQLCommand {
public:
    ~TMRVDDLTableManipulation() override;

    // The end check of CREATE, DROP and TRUNCATE: no token may follow the current one.
    void Parse() override;

    void ParseTableNameToken();
    void ParseTableElementList();
    // The table component (and, for a table in another database file, its database component named
    // ExternalDb{GUID}); with fill, the column definitions become its advanced field definitions.
    void CreateInternalMRVTable(TDataSet *dataset, std::unique_ptr<TMRVTable> &table, bool fill,
                                std::unique_ptr<TMRVDatabase> &database);
    // Only the given attributes are copied.
    static void FillAdvFieldDef(TMRVAdvFieldDef &def, const TSQLFieldDef &column);
    // The parsed keys and indexes become advanced and restructure index definitions.
    void AddIndexes(TMRVTable &table);

    AnsiString Password;
    AnsiString DatabaseFileName;
    AnsiString TableName;
    AnsiString Alias;
    TSQLFieldDefs ColumnDefs;
    std::vector<Mrvsqlprocessor::TMRVIndex> IndexDefs;

protected:
    TMRVDDLTableManipulation(TMRVLexer &lexer, TDataSet *dataset) : TMRVSQLCommand(lexer, dataset) {}
    // 30246 when a token is current.
    void CheckNoTokenLeft();
    // Moves on to the reserved word, else raises the code with "Token '<word>' expected".
    void ExpectNextWord(std::uint16_t word, const char *wordText, Integer code);
    // Runs the work and replaces any exception by the statement's own error around its message.
    template <class F> static void Marked(Integer code, const char *text, F work);

private:
    void FillColumnType(TSQLFieldDef &column);
    void ParseAutoincOptions(TSQLFieldDef &column);
    void ParseColumnOption(TSQLFieldDef &column);
    void ParseColumnRequared(TSQLFieldDef &column);
    bool ParseDefaultValue(TSQLFieldDef &column);
    bool ParseMinValue(TSQLFieldDef &column);
    bool ParseMaxValue(TSQLFieldDef &column);
    bool ParseValueBound(std::uint16_t word, std::uint16_t noWord, std::unique_ptr<TMRVVariant> &bound,
                         bool &given);
    bool ParseFieldPrimaryKey(const TSQLFieldDef &column);
    bool ParseFieldUnique(const TSQLFieldDef &column);
    void ParsePrimaryKey();
    void ParseIndex();
    void ParseIndexFields(Mrvsqlprocessor::TMRVIndex &index);
    void ParseIndexField(Mrvsqlprocessor::TMRVIndex &index);
    Int64 ParseInteger();
};

class TMRVDDLCreateTable : public TMRVDDLTableManipulation {
public:
    TMRVDDLCreateTable(TMRVLexer &lexer, TDataSet *dataset) : TMRVDDLTableManipulation(lexer, dataset) {}
    void Parse() override;
    void ExecSQL(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly, TMRVExprAO *parentAO,
                 TMRVExprCursor *parentCursor) override;
    void CreateTable(TDataSet *dataset);

    bool IfNotExists = false;
};

class TMRVDDLDropTable : public TMRVDDLTableManipulation {
public:
    TMRVDDLDropTable(TMRVLexer &lexer, TDataSet *dataset) : TMRVDDLTableManipulation(lexer, dataset) {}
    void Parse() override;
    void ExecSQL(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly, TMRVExprAO *parentAO,
                 TMRVExprCursor *parentCursor) override;
    void DropTable(TDataSet *dataset);

    bool IfExists = false;
};

class TMRVDDLTruncateTable : public TMRVDDLTableManipulation {
public:
    TMRVDDLTruncateTable(TMRVLexer &lexer, TDataSet *dataset) : TMRVDDLTableManipulation(lexer, dataset) {}
    void Parse() override;
    void ExecSQL(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly, TMRVExprAO *parentAO,
                 TMRVExprCursor *parentCursor) override;
    void TruncateTable(TDataSet *dataset);
};

enum TAlterType { atAdd, atDrop, atModify, atRenameColumn, atRenameTable };

class TMRVDDLAlterTable : public TMRVDDLTableManipulation {
public:
    TMRVDDLAlterTable(TMRVLexer &lexer, TDataSet *dataset) : TMRVDDLTableManipulation(lexer, dataset) {}
    void Parse() override;
    void ExecSQL(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly, TMRVExprAO *parentAO,
                 TMRVExprCursor *parentCursor) override;
    void AddColumn(TMRVTable &table);
    void DropColumn(TMRVTable &table);
    void Modify(TMRVTable &table);
    void RenameColumn(TMRVTable &table);

    TAlterType AlterType = atAdd;
    std::vector<AnsiString> DropColumns;
    std::vector<AnsiString> OldColumnNames;
    std::vector<AnsiString> NewColumnNames;
    AnsiString NewTableName;

private:
    void ParseAlterTypeToken();
    void ParseDropColumns();
};

// RENAME [TABLE] t TO u; created with the lexer on the old table name.
class TMRVDDLRenameTable : public TMRVDDLAlterTable {
public:
    TMRVDDLRenameTable(TMRVLexer &lexer, TDataSet *dataset) : TMRVDDLAlterTable(lexer, dataset) {}
    void Parse() override;
};
