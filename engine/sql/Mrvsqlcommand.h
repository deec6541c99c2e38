// TMRVSQLCommand: the base of every parsed SQL statement. It keeps the shared lexer and its own copy
// of the current token, a token cursor with exact "expected ... found at" errors, the grammar pieces
// several statements share (table-name clause, alias, column and field lists) and the database and
// table components through which a statement reaches one table.
#pragma once

#include <memory>
#include <vector>

#include "Mrvlexer.h"
#include "Mrvrelationalalgebra.h"

class TDataSet;
class TMRVCursor;
class TMRVDatabase;
class TMRVTable;

// Sets of token types the checking GetNextToken accepts.
namespace MRVTokenSets {
constexpr TTokenTypes Names =
    TokenTypeBit(tktString) | TokenTypeBit(tktQuotedString) | TokenTypeBit(tktBracketedString);
constexpr TTokenTypes NamesAndKeywords = Names | TokenTypeBit(tktReservedWord);
constexpr TTokenTypes NamesAndParameters = Names | TokenTypeBit(tktParameter);
constexpr TTokenTypes TableNames = NamesAndKeywords | TokenTypeBit(tktParameter);
constexpr TTokenTypes TableNamesOrParenthesis = TableNames | TokenTypeBit(tktLeftParenthesis);
constexpr TTokenTypes Password = TokenTypeBit(tktQuotedString) | TokenTypeBit(tktParameter);
constexpr TTokenTypes Keyword = TokenTypeBit(tktReservedWord);
} // namespace MRVTokenSets

// What the table-name clause gives.
struct TMRVTableNameClause {
    AnsiString DatabaseFileName; // the name before the dot: a database file, not an alias
    AnsiString TableName;
    AnsiString Alias;
    AnsiString Password;
    bool InMemory = false;
    ~TMRVTableNameClause(); // the password is overwritten, not merely released
};

class TMRVSQLCommand {
public:
    virtual ~TMRVSQLCommand() = default;
    TMRVSQLCommand(const TMRVSQLCommand &) = delete;
    TMRVSQLCommand &operator=(const TMRVSQLCommand &) = delete;

    // Makes a command of a concrete kind and parses it; a parse error frees it and passes on.
    template <class T, class... TArgs> static std::unique_ptr<T> Create(TArgs &&...args) {
        std::unique_ptr<T> command(new T(std::forward<TArgs>(args)...));
        command->Parse();
        return command;
    }

    virtual void Parse() = 0;
    // Runs the statement. TopLevel: the root operator is the root of the executed tree; ReadOnly is
    // written back; the parent operator and cursor are set when a subquery of an expression runs.
    virtual void ExecSQL(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly,
                         TMRVExprAO *parentAO, TMRVExprCursor *parentCursor) = 0;
    virtual TMRVCursor *GetResultCursor() { return nullptr; }
    virtual TDataSet *GetResultDataset() { return nullptr; }

    // --- token cursor -------------------------------------------------------------------------------
    bool GetCurrentToken();
    bool GetNextToken();
    // Moves on and checks: 30161 past the end; the given code and text (formatted with the token's
    // text, line and column) when the token's type is not among the expected ones.
    void GetNextToken(TTokenTypes expected, Integer code, const char *text);
    // The token's text, or a parameter's value as text. A parameter that stands for a name must hold
    // a plain identifier (30163), so that a value can never change what a statement names.
    AnsiString NameOfToken(const TToken &token) const;
    // Raises the code with "End of SQL command expected, but '%s' found …" when a token is left in the
    // command, so that a mistyped tail is never silently dropped.
    void CheckCommandEnded(Integer code);

    // --- shared grammar -----------------------------------------------------------------------------
    // passwordCode: the error raised when PASSWORD is not followed by a quoted text or parameter.
    void ParseTableNameToken(TMRVTableNameClause &clause, Integer passwordCode = 30238);
    bool CheckPseudonym(AnsiString &alias);
    void ParseColumnList(std::vector<AnsiString> &names);
    void ParseFieldList(TMRVFields &fields);

    // --- components -----------------------------------------------------------------------------------
    // A database component named TEMP_DB{GUID} and a table component for one table of the statement.
    // A database file name must stay inside the working directory unless AllowAnyDatabaseFile is set.
    void CreateDbAndTableComponents(TDataSet *dataset, const AnsiString &databaseFileName,
                                    const AnsiString &tableName, const AnsiString &password, bool inMemory,
                                    std::unique_ptr<TMRVTable> &table,
                                    std::unique_ptr<TMRVDatabase> &database,
                                    const char *databaseNamePrefix = "TEMP_DB");
    static void FreeDbAndTableComponents(std::unique_ptr<TMRVTable> &table,
                                         std::unique_ptr<TMRVDatabase> &database);

    TMRVLexer &Lexer;
    TToken CurrentToken;
    TDataSet *DataSet;
    Integer RowsAffected = 0;
    bool InMemory = false;
    bool AllowAnyDatabaseFile = false;
    // Where a query's small result table is kept for the next run of the same statement (not owned);
    // nullptr when the statement is not run again.
    TMRVResultTablePool *ResultTablePool = nullptr;

protected:
    TMRVSQLCommand(TMRVLexer &lexer, TDataSet *dataset) : Lexer(lexer), DataSet(dataset) {}
};

// A statement's pair of components (CreateDbAndTableComponents), freed on every way out: the table
// before its database.
struct TMRVStatementComponents {
    std::unique_ptr<TMRVTable> Table;
    std::unique_ptr<TMRVDatabase> Database;
    TMRVStatementComponents() = default;
    TMRVStatementComponents(const TMRVStatementComponents &) = delete;
    TMRVStatementComponents &operator=(const TMRVStatementComponents &) = delete;
    ~TMRVStatementComponents() { TMRVSQLCommand::FreeDbAndTableComponents(Table, Database); }
};
