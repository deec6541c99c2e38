// Shared fixture of the executor tests: a database file in a temporary folder, tables filled from
// text rows, expressions parsed from text, and operator trees read back as rows of text.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "Errorcodeof.h"
#include "Mrvmain.h"
#include "Mrvrelationalalgebra.h"

using TCell = std::optional<AnsiString>; // nullopt: a null field
using TRow = std::vector<TCell>;
using TRows = std::vector<TRow>;

struct TColumn {
    AnsiString Name;
    TFieldType Type;
    Integer Size = 0;
};

// The message of what the call raises, empty when it raises nothing.
AnsiString ErrorTextOf(const std::function<void()> &call);

class SqlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the fixture's database again as a multi-user file.
    void ReopenMultiUser() {
        Db->Close();
        Db->MultiUser = true;
        Db->Open();
    }
    // Creates (on disk, or in MEMORY) and fills a table.
    void CreateTable(const AnsiString &name, const std::vector<TColumn> &columns, const TRows &rows,
                     bool inMemory = false);
    // A table operator over the table, as the plan builder makes one.
    std::unique_ptr<TMRVAO> TableAO(const AnsiString &name, const AnsiString &alias = {},
                                    bool inMemory = false);
    // A parsed expression whose field references bind when an operator takes it.
    std::shared_ptr<TMRVExpression> Expr(const AnsiString &text);
    std::unique_ptr<TMRVExpression> Condition(const AnsiString &text);
    // Select-list items: "a", "t.a", "*", "a AS x" style written as field and alias.
    static TMRVSelectListItem Field(const AnsiString &name, const AnsiString &alias = {},
                                    const AnsiString &table = {});
    TMRVSelectListItem Computed(const AnsiString &text, const AnsiString &alias = {});
    static TMRVFields FieldList(const std::vector<AnsiString> &names);

    // Executes the root and reads its result table: the rows in result order, every field as text.
    static TRows Run(TMRVAO &root);
    // The rows of any open dataset from its first record, every field as text.
    static TRows Read(TDataSet &table);
    static std::vector<AnsiString> ColumnNames(TMRVTable &table);
    static TRows Sorted(TRows rows);

    std::filesystem::path Dir;
    std::unique_ptr<TMRVDatabase> Db;
    std::vector<std::unique_ptr<TMRVLexer>> Lexers;
};

TCell N(); // a null cell
// One-column rows of the numbers as text.
TRows Numbers(std::initializer_list<int> values);
