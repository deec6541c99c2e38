// Fixture of the query tests: tables t(a, b) and u(k, c) and SQL text run through a query expression.
#pragma once

#include "Mrvsqlselect.h"
#include "Sqltestutil.h"

class SelectTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        CreateTable("t", {{"a", ftInteger}, {"b", ftString, 5}},
                    {{"3", "x"}, {"1", "z"}, {"2", "y"}, {"4", "x"}, {N(), "w"}});
        CreateTable("u", {{"k", ftInteger}, {"c", ftString, 5}},
                    {{"2", "two"}, {"3", "three"}, {"5", "five"}});
        Owner.SetDatabaseName("sqldb");
    }

    std::unique_ptr<TMRVSQLUnion> Parse(const AnsiString &text) {
        Lexers.push_back(std::make_unique<TMRVLexer>(text, &Params));
        Lexers.back()->GetNextCommand();
        return TMRVSQLCommand::Create<TMRVSQLUnion>(*Lexers.back(), &Owner);
    }
    TMRVSQLSelect &Leaf(TMRVSQLUnion &query) { return *query.Root->Select; }

    // Runs the text and reads the result rows.
    TRows Rows(const AnsiString &text, bool requestLive = true) {
        Query = Parse(text);
        bool readOnly = false;
        Query->ExecSQL(&Owner, true, requestLive, readOnly, nullptr, nullptr);
        return Read(*Query->GetResultTable());
    }
    std::vector<AnsiString> Columns() { return ColumnNames(*Query->GetResultTable()); }
    AnsiString Error(const AnsiString &text) {
        return ErrorTextOf([&] { Rows(text); });
    }

    TMRVTable Owner;
    TMRVSQLParams Params;
    std::unique_ptr<TMRVSQLUnion> Query;
};
