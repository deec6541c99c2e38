// Test helpers on the engine's components.
#include "EngineProbe.h"

#include <atomic>

#include "Fields.h"
#include "Mrvmain.h"
#include "Numtext.h"

namespace {

// Gives DBProbe1, DBProbe2 and so on, so that several probes and readers open in one process never
// share a database name.
AnsiString NewAlias() {
    static std::atomic<int> counter{0};
    return "DBProbe" + IntToStr(static_cast<Integer>(++counter));
}

// Opens a table of an existing file with components that know nothing of its fields beforehand.
struct TReader {
    TMRVDatabase Database;
    TMRVTable Table;
    // The table finds its database by the shared alias, so both names are set before anything
    // opens, and the database opens first.
    TReader(const AnsiString &fileName, const AnsiString &tableName) {
        AnsiString alias = NewAlias();
        Database.SetDatabaseName(alias);
        Database.SetDatabaseFileName(fileName);
        Table.SetDatabaseName(alias);
        Table.SetTableName(tableName);
        Database.Open();
        Table.Open();
    }
    // Closed in the reverse order, the table before the database it depends on.
    ~TReader() {
        Table.Close();
        Database.Close();
    }
};

} // namespace

// Creates only what is missing: with an existing file the table is added to it, and an existing
// table keeps its rows. Every field is text, dates and flags included.
TProbeTable::TProbeTable(const AnsiString &fileName, const AnsiString &tableName,
                         const std::vector<std::pair<AnsiString, Integer>> &fields)
    : FDatabase(std::make_unique<TMRVDatabase>()), FTable(std::make_unique<TMRVTable>()) {
    AnsiString alias = NewAlias();
    FDatabase->SetDatabaseName(alias);
    FDatabase->SetDatabaseFileName(fileName);
    if (!FDatabase->Exists())
        FDatabase->CreateDatabase();
    FTable->SetDatabaseName(alias);
    FTable->SetTableName(tableName);
    FTable->StoreDefs = true;
    for (const auto &[name, size] : fields)
        FTable->FieldDefs().Add(name, ftString, size);
    if (!FTable->Exists())
        FTable->CreateTable();
    FDatabase->Open();
    FTable->Open();
}

// The table is closed and freed while its database still exists.
TProbeTable::~TProbeTable() {
    FTable->Close();
    FDatabase->Close();
    FTable.reset();
    FDatabase.reset();
}

TMRVTable *TProbeTable::Table() const {
    return FTable.get();
}

TDataSet *TProbeTable::DataSet() const {
    return FTable.get();
}

// Values go to the fields by position. A shorter list leaves the remaining fields unset; a longer
// one would index past the last field. Post stores the row.
void TProbeTable::AppendRow(const std::vector<AnsiString> &values) {
    FTable->Append();
    for (std::size_t i = 0; i < values.size(); ++i)
        FTable->Fields()[static_cast<Integer>(i)]->SetAsString(values[i]);
    FTable->Post();
}

std::vector<std::pair<AnsiString, Integer>> StoredFields(const AnsiString &fileName,
                                                         const AnsiString &tableName) {
    TReader reader(fileName, tableName);
    std::vector<std::pair<AnsiString, Integer>> fields;
    for (Integer i = 0; i < reader.Table.FieldCount(); ++i)
        fields.push_back({reader.Table.Fields()[i]->FieldName(), reader.Table.Fields()[i]->Size()});
    return fields;
}

std::vector<AnsiString> StoredIndexNames(const AnsiString &fileName, const AnsiString &tableName) {
    TReader reader(fileName, tableName);
    // Loads the index definitions from the table; the fresh component has been told of none.
    reader.Table.IndexDefs().Update();
    std::vector<AnsiString> names;
    for (Integer i = 0; i < reader.Table.IndexDefs().Count(); ++i)
        names.push_back(reader.Table.IndexDefs()[i]->Name);
    return names;
}

Integer StoredRecordCount(const AnsiString &fileName, const AnsiString &tableName) {
    TReader reader(fileName, tableName);
    Integer count = 0;
    // The reader sets no filter, so rows hidden in another component's view are counted too.
    for (reader.Table.First(); !reader.Table.Eof(); reader.Table.Next())
        ++count;
    return count;
}
