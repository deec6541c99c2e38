// Shared fixture of the component tests.

#include "Componentstestutil.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <unistd.h>

#include "Classes.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"

namespace {
// Numbers the folders within one process, while the process id in the name keeps test programs
// running side by side apart: process 4321 gets mrv_components_4321_0, then mrv_components_4321_1.
std::atomic<int> DirCounter{0};
}

TTempDir::TTempDir() {
    FPath = std::filesystem::temp_directory_path() /
            ("mrv_components_" + std::to_string(::getpid()) + "_" + std::to_string(DirCounter++));
    // Process ids come round again, so a run that was killed may have left a folder of this name
    // with old database files in it.
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
}

TTempDir::~TTempDir() {
    // The overload with an error code doesn't throw on a failed removal, which a destructor must
    // not do; the folder then simply stays behind.
    std::error_code error;
    std::filesystem::remove_all(FPath, error);
}

void ComponentsTest::SetUp() {
    // Runs before the first component is made. Db is given a database file here but no Open call,
    // so tests open it themselves.
    MRVComponentsStartup();
    Db = MakeDatabase("orders_db", Dir.Path("orders.mrv"));
}

void ComponentsTest::TearDown() {
    // The database component goes first, then the session's connections; Dir is a member and
    // outlives both, so its folder is removed last.
    Db.reset();
    if (Session != nullptr)
        Session->DropConnections();
}

// An existing file is kept as it is, so a second call with the same path only adds another
// component on it. Without create, a missing file is not made here.
std::unique_ptr<TMRVDatabase> ComponentsTest::MakeDatabase(const AnsiString &name, const AnsiString &file,
                                                           bool create) {
    auto db = std::make_unique<TMRVDatabase>();
    db->SetDatabaseName(name);
    db->SetDatabaseFileName(file);
    if (create && !db->Exists())
        db->CreateDatabase();
    return db;
}

// Only describes the table: the caller follows with CreateTable for a new one or with Open for one
// already in the file.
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

// Needs an open table; szamla is left unset.
void ComponentsTest::AppendOrder(TMRVTable &table, const AnsiString &nev, const AnsiString &nyomtatva,
                                 Integer sorszam) {
    table.Append();
    table.FieldByName("nev")->SetAsString(nev);
    table.FieldByName("nyomtatva")->SetAsString(nyomtatva);
    table.FieldByName("sorszam")->SetAsInteger(sorszam);
    table.Post();
}

Integer ComponentsTest::OrdersIn(const std::string &file) {
    // A name of its own keeps this component apart from Db, and create = false keeps a wrong path
    // from turning into a new, empty database.
    auto db = MakeDatabase("count_db", file, false);
    db->Open();
    auto table = MakeOrders("count_db");
    table->Open();
    const Integer count = table->RecordCount();
    table->Close();
    db->Close();
    return count;
}

std::unique_ptr<TMRVDatabase> OpenDatabase(const AnsiString &name, const AnsiString &file, bool multiUser) {
    auto db = std::make_unique<TMRVDatabase>();
    db->SetDatabaseName(name);
    db->SetDatabaseFileName(file);
    // The mode is set before Open, which is when the file is taken in that mode.
    db->MultiUser = multiUser;
    db->Open();
    return db;
}

// The database must already be open under this name. Rows are posted one by one, and rows = 0
// leaves an empty table with both indexes.
void MakeItems(const AnsiString &databaseName, Integer rows, const std::function<AnsiString(Integer)> &nameOf,
               const std::function<AnsiString(Integer)> &memoOf) {
    TMRVTable items;
    items.SetDatabaseName(databaseName);
    items.SetTableName("items");
    items.AdvFieldDefs.Add("id", aftInteger);
    items.AdvFieldDefs.Add("name", aftString, 30);
    items.AdvFieldDefs.Add("memo", aftMemo);
    items.AdvIndexDefs.Add("pk", "id", TIndexOptions{ixPrimary});
    items.AdvIndexDefs.Add("byName", "name");
    items.CreateTable();
    items.Open();
    for (Integer id = 0; id < rows; ++id) {
        items.Append();
        items.FieldByName("id")->SetAsInteger(id);
        items.FieldByName("name")->SetAsString(nameOf(id));
        items.FieldByName("memo")->SetAsString(memoOf(id));
        items.Post();
    }
    items.Close();
}

void ExpectEveryItem(TMRVTable &items, Integer rows, const std::function<AnsiString(Integer)> &nameOf,
                     const std::function<AnsiString(Integer)> &memoOf) {
    // The set catches both kinds of fault: with rows = 3, a walk over 0, 1, 1 fails at the second
    // 1 and again at the end, where the set holds 2 ids instead of 3.
    std::set<Integer> seen;
    for (items.First(); !items.Eof(); items.Next()) {
        const Integer id = items.FieldByName("id")->AsInteger();
        EXPECT_TRUE(seen.insert(id).second) << id;
        EXPECT_EQ(items.FieldByName("name")->AsString(), nameOf(id));
        EXPECT_EQ(items.FieldByName("memo")->AsString(), memoOf(id)) << id;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(rows)) << items.TableName() << ' ' << items.IndexName();
}

void MakeOtherTable(const AnsiString &file) {
    auto db = OpenDatabase("make_db", file, true);
    TMRVTable other;
    other.SetDatabaseName("make_db");
    other.SetTableName("other");
    other.AdvFieldDefs.Add("n", aftInteger);
    other.CreateTable();
    db->Close();
}

// The table must be empty at the start, because its final record count is compared with this
// call's inserts alone. The clock is read only between inserts, so the last one may end a little
// after the given time, and a time of zero adds nothing.
Integer InsertIntoOtherFor(const AnsiString &file, std::chrono::milliseconds time) {
    auto db = OpenDatabase("insert_db", file, true);
    TMRVTable other;
    other.SetDatabaseName("insert_db");
    other.SetTableName("other");
    Integer inserted = 0;
    // A steady clock, so a change of the system time can't stretch or shorten the run.
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        other.Open();
        other.Append();
        other.FieldByName("n")->SetAsInteger(inserted);
        other.Post();
        other.Close();
        ++inserted;
    }
    other.Open();
    EXPECT_EQ(other.RecordCount(), inserted);
    other.Close();
    db->Close();
    return inserted;
}

std::vector<Integer> SortedSorszams(TMRVTable &table) {
    std::vector<Integer> rows;
    for (table.First(); !table.Eof(); table.Next())
        rows.push_back(table.FieldByName("sorszam")->AsInteger());
    // The walk follows the table's current order; sorting makes the result independent of it.
    // Duplicates stay: 7, 3, 7 gives 3, 7, 7.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A test looking for leftovers of a copy should pass a database with a handle, as the fallback
// list leaves hidden tables out.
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
    // A fixed order lets callers compare the whole vector, as with "archive", "orders".
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadAll(const std::string &file) {
    // Binary mode keeps every byte as stored. A file that can't be opened gives an empty string,
    // not an error.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string &file, const std::string &bytes) {
    // Truncation drops the old content, so writing fewer bytes really shortens the file; the
    // stream is flushed and closed on return.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}
