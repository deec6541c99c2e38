// Fixture of the definition-statement tests: statements built over a lexer of their text and placed
// where the script processor leaves them, run against the fixture database through an owner table.
#pragma once

#include "Sqltestutil.h"

#include "Mrvsqlddl.h"
#include "Mrvsqlindexstatements.h"

class DdlTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        Owner.SetDatabaseName("sqldb");
    }

    // The statement of the text, created (and so parsed) with the lexer where the processor leaves
    // it: on the second word after CREATE, DROP and ALTER, after RENAME [TABLE], else on the first.
    std::unique_ptr<TMRVSQLCommand> Statement(const AnsiString &text) {
        Lexers.push_back(std::make_unique<TMRVLexer>(text, &Params));
        TMRVLexer &lexer = *Lexers.back();
        lexer.GetNextCommand();
        TToken first, second;
        lexer.GetCurrentToken(first);
        auto is = [](const TToken &t, std::uint16_t word) { return IsReservedWord(t, word); };
        if (is(first, rwCREATE) || is(first, rwDROP) || is(first, rwALTER) || is(first, rwRENAME))
            lexer.GetNextToken(second);
        if (is(first, rwRENAME) && is(second, rwTABLE))
            lexer.GetNextToken(second);
        if (is(first, rwCREATE) && is(second, rwTABLE))
            return TMRVSQLCommand::Create<TMRVDDLCreateTable>(lexer, &Owner);
        if (is(first, rwCREATE))
            return TMRVSQLCommand::Create<TMRVDDLCreateIndex>(lexer, &Owner);
        if (is(first, rwDROP) && is(second, rwINDEX))
            return TMRVSQLCommand::Create<TMRVDDLDropIndex>(lexer, &Owner);
        if (is(first, rwDROP))
            return TMRVSQLCommand::Create<TMRVDDLDropTable>(lexer, &Owner);
        if (is(first, rwALTER))
            return TMRVSQLCommand::Create<TMRVDDLAlterTable>(lexer, &Owner);
        if (is(first, rwRENAME))
            return TMRVSQLCommand::Create<TMRVDDLRenameTable>(lexer, &Owner);
        if (is(first, rwTRUNCATE))
            return TMRVSQLCommand::Create<TMRVDDLTruncateTable>(lexer, &Owner);
        if (is(first, rwSTART))
            return TMRVSQLCommand::Create<TMRVSQLStartTransaction>(lexer, &Owner);
        if (is(first, rwCOMMIT))
            return TMRVSQLCommand::Create<TMRVSQLCommit>(lexer, &Owner);
        return TMRVSQLCommand::Create<TMRVSQLRollback>(lexer, &Owner);
    }
    template <class T> std::unique_ptr<T> Parsed(const AnsiString &text) {
        std::unique_ptr<TMRVSQLCommand> command = Statement(text);
        T *typed = dynamic_cast<T *>(command.get());
        EXPECT_NE(typed, nullptr) << text;
        command.release();
        return std::unique_ptr<T>(typed);
    }
    void Exec(const AnsiString &text) {
        std::unique_ptr<TMRVSQLCommand> command = Statement(text);
        bool readOnly = false;
        command->ExecSQL(&Owner, true, false, readOnly, nullptr, nullptr);
        EXPECT_EQ(command->RowsAffected, 0);
    }
    AnsiString ErrorOf(const AnsiString &text) {
        return ErrorTextOf([&] { Exec(text); });
    }
    // The rows of a table of the fixture database, every field as text.
    TRows Rows(const AnsiString &name) {
        TMRVTable table;
        table.SetDatabaseName("sqldb");
        table.SetTableName(name);
        table.Open();
        return Read(table);
    }
    bool TableExists(const AnsiString &name) { return Db->TableExists(name); }
    // A table of the fixture database, opened, with its definitions read.
    std::unique_ptr<TMRVTable> Opened(const AnsiString &name) {
        auto table = std::make_unique<TMRVTable>();
        table->SetDatabaseName("sqldb");
        table->SetTableName(name);
        table->Open();
        table->UpdateIndexDefs();
        return table;
    }

    TMRVTable Owner;
    TMRVSQLParams Params;
};
