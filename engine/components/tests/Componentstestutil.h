// Shared fixture of the component tests: a temporary folder, a database component on a file in it,
// and table components with the document windows' kind of field list.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Errorcodeof.h"
#include "Mrvmain.h"

// A fresh temporary folder, removed afterwards.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    std::string Path(const std::string &name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

// A database component named Name on File, opened single- or multi-user.
std::unique_ptr<TMRVDatabase> OpenDatabase(const AnsiString &name, const AnsiString &file, bool multiUser);
// A table "items" on an open database: id integer (primary index "pk"), name text 30 (index "byName")
// and memo, with the rows id = 0 .. rows - 1, named and filled by nameOf and memoOf.
void MakeItems(const AnsiString &databaseName, Integer rows, const std::function<AnsiString(Integer)> &nameOf,
               const std::function<AnsiString(Integer)> &memoOf);
// Walks an open items table in its current order: every id from 0 to rows - 1 once, with the name and
// memo that nameOf and memoOf give it.
void ExpectEveryItem(TMRVTable &items, Integer rows, const std::function<AnsiString(Integer)> &nameOf,
                     const std::function<AnsiString(Integer)> &memoOf);
// Another process's work beside a child of a kill test: a table "other" (n integer) made in the file,
// and rows added to it one at a time (each in an open and close of its own) on a multi-user connection
// for the given time; answers how many were added, and expects the table to hold them all.
void MakeOtherTable(const AnsiString &file);
Integer InsertIntoOtherFor(const AnsiString &file, std::chrono::milliseconds time);
// The sorszam values of the table's rows, sorted.
std::vector<Integer> SortedSorszams(TMRVTable &table);
// The database's table names, sorted.
std::vector<AnsiString> TableNames(TMRVDatabase &database);
// A file's bytes, and writing them back: the damage and repair tests change a file by hand.
std::string ReadAll(const std::string &file);
void WriteAll(const std::string &file, const std::string &bytes);

class ComponentsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A database component named Name on File (created when Create is set).
    std::unique_ptr<TMRVDatabase> MakeDatabase(const AnsiString &name, const AnsiString &file,
                                               bool create = true);
    // A table "orders" of the document kind: nev (30), szamla (24), nyomtatva (1) text, sorszam integer.
    std::unique_ptr<TMRVTable> MakeOrders(const AnsiString &databaseName,
                                          const AnsiString &tableName = "orders");
    // Appends one order and posts it.
    static void AppendOrder(TMRVTable &table, const AnsiString &nev, const AnsiString &nyomtatva,
                            Integer sorszam);
    // The rows of "orders" in the database file, read through components of its own.
    Integer OrdersIn(const std::string &file);

    TTempDir Dir;
    std::unique_ptr<TMRVDatabase> Db;
};
