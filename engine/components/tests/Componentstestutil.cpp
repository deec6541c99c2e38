// Shared fixture of the component tests.

#include "Componentstestutil.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "Classes.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"

namespace {
std::atomic<int> DirCounter{0};
}

TTempDir::TTempDir() {
    FPath = std::filesystem::temp_directory_path() /
            ("mrv_components_" + std::to_string(::getpid()) + "_" + std::to_string(DirCounter++));
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
}

TTempDir::~TTempDir() {
    std::error_code error;
    std::filesystem::remove_all(FPath, error);
}

void ComponentsTest::SetUp() {
    MRVComponentsStartup();
    Db = MakeDatabase("orders_db", Dir.Path("orders.mrv"));
}

void ComponentsTest::TearDown() {
    Db.reset();
    if (Session != nullptr)
        Session->DropConnections();
}

std::unique_ptr<TMRVDatabase> ComponentsTest::MakeDatabase(const AnsiString &name, const AnsiString &file,
                                                           bool create) {
    auto db = std::make_unique<TMRVDatabase>();
    db->SetDatabaseName(name);
    db->SetDatabaseFileName(file);
    if (create && !db->Exists())
        db->CreateDatabase();
    return db;
}

std::unique_ptr<TMRVTable> ComponentsTest::MakeOrders(const AnsiString &databaseName,
                                                      const AnsiString &tableName) {
    auto table = std::make_unique<TMRVTable>();
    table->SetDatabaseName(databaseName);
    table->SetTableName(tableName);
    table->FieldDefs().Add("nev", ftString, 30);
    table->FieldDefs().Add("szamla", ftString, 24);
    table->FieldDefs().Add("nyomtatva", ftString, 1);
    table->FieldDefs().Add("sorszam", ftInteger);
    return table;
}

void ComponentsTest::AppendOrder(TMRVTable &table, const AnsiString &nev, const AnsiString &nyomtatva,
                                 Integer sorszam) {
    table.Append();
    table.FieldByName("nev")->SetAsString(nev);
    table.FieldByName("nyomtatva")->SetAsString(nyomtatva);
    table.FieldByName("sorszam")->SetAsInteger(sorszam);
    table.Post();
}

std::unique_ptr<TMRVDatabase> OpenDatabase(const AnsiString &name, const AnsiString &file, bool multiUser) {
    auto db = std::make_unique<TMRVDatabase>();
    db->SetDatabaseName(name);
    db->SetDatabaseFileName(file);
    db->MultiUser = multiUser;
    db->Open();
    return db;
}

std::vector<Integer> SortedSorszams(TMRVTable &table) {
    std::vector<Integer> rows;
    for (table.First(); !table.Eof(); table.Next())
        rows.push_back(table.FieldByName("sorszam")->AsInteger());
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<AnsiString> TableNames(TMRVDatabase &database) {
    TStringList list;
    // The engine's own list: the tables a restructure builds are hidden from the component's.
    if (database.Handle() != nullptr)
        database.Handle()->GetTablesList(list);
    else
        database.GetTablesList(list);
    std::vector<AnsiString> names;
    for (Integer i = 0; i < list.Count(); ++i)
        names.push_back(list.Strings(i));
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadAll(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string &file, const std::string &bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}
