// Shared fixture of the executor tests.

#include "Sqltestutil.h"

#include <algorithm>
#include <atomic>
#include <unistd.h>

#include "Mrvexcept.h"
#include "Mrvlexer.h"

namespace {
// Numbers the folders made within one process; the process id in the folder name keeps processes
// running side by side apart.
std::atomic<int> DirCounter{0};
}

TCell N() {
    return std::nullopt;
}

// Numbers({1, 2}) gives {{"1"}, {"2"}}, the shape Read returns for a one-column table.
TRows Numbers(std::initializer_list<int> values) {
    TRows rows;
    for (int v : values)
        rows.push_back({AnsiString(std::to_string(v))});
    return rows;
}

// Only Exception and its descendants are caught; anything else thrown passes through to the
// caller.
AnsiString ErrorTextOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const Exception &e) {
        return e.Message();
    }
    return {};
}

void SqlTest::SetUp() {
    MRVComponentsStartup();
    Dir = std::filesystem::temp_directory_path() /
          ("mrv_sql_" + std::to_string(::getpid()) + "_" + std::to_string(DirCounter++));
    // A process id can come round again, so a folder left by an earlier run is cleared first.
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    Db = std::make_unique<TMRVDatabase>();
    // CreateTable and TableAO reach the database through this name, so the three must agree.
    Db->SetDatabaseName("sqldb");
    Db->SetDatabaseFileName((Dir / "sql.mrv").string());
    Db->CreateDatabase();
    Db->Open();
}

void SqlTest::TearDown() {
    // The folder is deleted last, once the database object and the session's connections are gone.
    Db.reset();
    if (Session != nullptr)
        Session->DropConnections();
    // With an error code remove_all reports a failed deletion here instead of throwing, so it does
    // not fail the test.
    std::error_code error;
    std::filesystem::remove_all(Dir, error);
}

void SqlTest::CreateTable(const AnsiString &name, const std::vector<TColumn> &columns, const TRows &rows,
                          bool inMemory) {
    TMRVTable table;
    if (inMemory)
        table.SetInMemory(true);
    else
        table.SetDatabaseName("sqldb");
    table.SetTableName(name);
    for (const TColumn &column : columns)
        table.FieldDefs().Add(column.Name, column.Type, column.Size);
    table.CreateTable();
    table.Open();
    for (const TRow &row : rows) {
        table.Append();
        // A null cell, or one missing at the end of a short row, is never assigned; a row must not
        // have more cells than the table has columns.
        for (std::size_t i = 0; i < row.size(); ++i)
            if (row[i])
                table.Fields().Fields(static_cast<Integer>(i))->SetAsString(*row[i]);
        table.Post();
    }
    table.Close();
}

std::unique_ptr<TMRVAO> SqlTest::TableAO(const AnsiString &name, const AnsiString &alias, bool inMemory) {
    auto table = std::make_unique<TMRVTable>();
    if (inMemory)
        table->SetInMemory(true);
    else
        table->SetDatabaseName("sqldb");
    table->SetTableName(name);
    return std::make_unique<TMRVAOTable>(name, alias, inMemory ? nullptr : Db.get(), std::move(table));
}

std::shared_ptr<TMRVExpression> SqlTest::Expr(const AnsiString &text) {
    // The fixture keeps each lexer past this call, and the unique_ptr keeps its address fixed when
    // the vector grows.
    Lexers.push_back(std::make_unique<TMRVLexer>(text));
    TMRVLexer &lexer = *Lexers.back();
    lexer.GetNextCommand();
    auto expression = std::make_shared<TMRVExpression>();
    expression->ParseForValueExpression(nullptr, &lexer);
    return expression;
}

// Takes the same steps as Expr, but parses a boolean expression and hands it over as sole owner.
std::unique_ptr<TMRVExpression> SqlTest::Condition(const AnsiString &text) {
    Lexers.push_back(std::make_unique<TMRVLexer>(text));
    TMRVLexer &lexer = *Lexers.back();
    lexer.GetNextCommand();
    auto expression = std::make_unique<TMRVExpression>();
    expression->ParseForBooleanExpression(nullptr, &lexer);
    return expression;
}

TMRVSelectListItem SqlTest::Field(const AnsiString &name, const AnsiString &alias, const AnsiString &table) {
    TMRVSelectListItem item;
    item.FieldName = name;
    item.Pseudonym = alias;
    item.TableName = table;
    item.AllFields = name == "*";
    return item;
}

TMRVSelectListItem SqlTest::Computed(const AnsiString &text, const AnsiString &alias) {
    TMRVSelectListItem item;
    item.IsExpression = true;
    item.Expression = Expr(text);
    item.Pseudonym = alias;
    return item;
}

TMRVFields SqlTest::FieldList(const std::vector<AnsiString> &names) {
    TMRVFields fields;
    for (const AnsiString &name : names) {
        // Splits at the first dot: "t.a" becomes field "a" of table "t", and "t.*" all fields of
        // "t".
        auto dot = name.find('.');
        fields.Append(dot == AnsiString::npos ? Field(name)
                                              : Field(name.substr(dot + 1), {}, name.substr(0, dot)));
    }
    return fields;
}

TRows SqlTest::Read(TDataSet &table) {
    TRows rows;
    for (table.First(); !table.Eof(); table.Next()) {
        TRow row;
        for (Integer i = 0; i < table.FieldCount(); ++i) {
            TField *field = table.Fields().Fields(i);
            // The null test comes first so that a null stays distinct from an empty string.
            row.push_back(field->IsNull() ? N() : TCell(field->AsString()));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

TRows SqlTest::Run(TMRVAO &root) {
    root.Execute(true, nullptr, nullptr);
    return Read(*root.ResultTable);
}

std::vector<AnsiString> SqlTest::ColumnNames(TMRVTable &table) {
    std::vector<AnsiString> names;
    for (Integer i = 0; i < table.FieldCount(); ++i)
        names.push_back(table.Fields().Fields(i)->FieldName());
    return names;
}

// Cells compare as text, not as numbers, and a null sorts before any text, so expected rows must
// pass through here too. The caller's rows keep their order, as the parameter is a copy.
TRows SqlTest::Sorted(TRows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}
