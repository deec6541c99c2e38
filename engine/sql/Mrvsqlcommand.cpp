// The SQL command base: token cursor, table-name clause, alias, column and field lists, and the
// per-statement database and table components.

#include "Mrvsqlcommand.h"

#include <cstring>

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvtypesroutines.h"
#include "Rtlexcept.h"

namespace {
// The component refuses a database name only when another component of the session bears it;
// a fresh GUID ends that at once, so the bound only stops a broken GUID source.
constexpr int MaxDatabaseNameTries = 100;

// Bytes from 128 up count as letters, so a name in a multi-byte encoding such as UTF-8 passes byte
// by byte without being decoded.
bool IsIdentifierStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c >= 128;
}

// Empty text is refused, and so is a leading digit or '$', which may only follow the first
// character: "a$1" passes, while "1a", "a b" and "a.b" do not.
bool IsPlainIdentifier(const AnsiString &text) {
    if (text.empty() || !IsIdentifierStart(static_cast<unsigned char>(text[0])))
        return false;
    for (unsigned char c : text)
        if (!(IsIdentifierStart(c) || std::isdigit(c) || c == '$'))
            return false;
    return true;
}

// A relative name without ".." stays inside the working directory.
bool StaysInWorkingDirectory(const AnsiString &fileName) {
    // An empty name means that no database file was given; CreateDbAndTableComponents then uses
    // the query's own database.
    if (fileName.empty())
        return true;
    // Both slash kinds are tested whatever the platform, and a colon in second place also catches
    // drive-relative names such as "C:x".
    if (fileName[0] == '/' || fileName[0] == '\\' || (fileName.size() > 1 && fileName[1] == ':'))
        return false;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the final path component is compared
    // too. "a/../b" gives "a" and then "..", which refuses it; "a..b" is a single component and
    // passes.
    for (std::size_t i = 0; i <= fileName.size(); ++i)
        if (i == fileName.size() || fileName[i] == '/' || fileName[i] == '\\') {
            if (fileName.compare(start, i - start, "..") == 0)
                return false;
            start = i + 1;
        }
    return true;
}
} // namespace

TMRVTableNameClause::~TMRVTableNameClause() {
    if (!Password.empty())
        std::memset(Password.data(), 0, Password.size());
}

// --- token cursor ---------------------------------------------------------------------------------

bool TMRVSQLCommand::GetCurrentToken() {
    // Copies the lexer's token again without moving on. That is needed after something else, such
    // as an expression parser, has advanced the shared lexer and left CurrentToken behind.
    if (Lexer.GetCurrentToken(CurrentToken))
        return true;
    CurrentToken.TokenType = tktNone;
    CurrentToken.Text.clear();
    return false;
}

void TMRVSQLCommand::CheckCommandEnded(Integer code) {
    if (GetCurrentToken())
        throw EMRVException(code, "End of SQL command expected, but '%s' found at line %d, column %d",
                            CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
}

bool TMRVSQLCommand::GetNextToken() {
    if (Lexer.GetNextToken(CurrentToken))
        return true;
    CurrentToken.TokenType = tktNone; // line, column and reserved word stay those of the last token
    CurrentToken.Text.clear();
    CurrentToken.ParamValue.reset();
    return false;
}

void TMRVSQLCommand::GetNextToken(TTokenTypes expected, Integer code, const char *text) {
    // At the end of the command the position reported is that of the last token read, because the
    // plain GetNextToken leaves line and column alone.
    if (!GetNextToken())
        throw EMRVException(30161, "Unexpected end of SQL command found at line %d, column %d",
                            CurrentToken.Line, CurrentToken.Column);
    // An expected set of 0 switches the type test off, so only the end of the command raises an
    // error.
    if (expected != 0 && (expected & TokenTypeBit(CurrentToken.TokenType)) == 0)
        throw EMRVException(code, text, CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
}

AnsiString TMRVSQLCommand::NameOfToken(const TToken &token) const {
    if (token.TokenType != tktParameter)
        return token.Text;
    // A missing or NULL parameter value becomes empty text, which is no plain identifier and so
    // raises the error below. A number such as 2 fails as well, which is why NameOrNumberOfToken
    // of the cursor command handles numeric parameters before it calls this.
    AnsiString value = token.ParamValue && !token.ParamValue->GetIsNull()
                           ? token.ParamValue->GetDataAsString()
                           : AnsiString();
    if (!IsPlainIdentifier(value))
        throw EMRVException(MRVErrorParameterNotIdentifier,
                            "Name expected, but parameter value '%s' found at line %d, column %d", value,
                            token.Line, token.Column);
    return value;
}

// --- shared grammar -----------------------------------------------------------------------------------

void TMRVSQLCommand::ParseTableNameToken(TMRVTableNameClause &clause, Integer passwordCode) {
    // The clause may have been used before, so what the optional parts set is reset here;
    // TableName and Alias are always assigned further down.
    clause.DatabaseFileName.clear();
    clause.Password.clear();
    clause.InMemory = false;
    if ((MRVTokenSets::TableNames & TokenTypeBit(CurrentToken.TokenType)) == 0 ||
        CurrentToken.TokenType == tktNone)
        throw EMRVException(30230, "Table name expected, but '%s' found at line %d, column %d",
                            CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
    if (IsReservedWord(CurrentToken, rwMEMORY)) {
        clause.InMemory = true;
        GetNextToken(MRVTokenSets::TableNames, 30231,
                     "Table name expected, but '%s' found at line %d, column %d");
    }
    clause.TableName = NameOfToken(CurrentToken);
    // Only a following dot shows that the name just read was a database file. For "db.t",
    // TableName is first "db", then moves to DatabaseFileName, and "t" takes its place.
    if (GetNextToken() && CurrentToken.TokenType == tktDot) {
        clause.DatabaseFileName = clause.TableName;
        GetNextToken(0, 0, "");
        clause.TableName = NameOfToken(CurrentToken);
        GetNextToken();
    }
    if (!CheckPseudonym(clause.Alias))
        clause.Alias.clear();
    if (IsReservedWord(CurrentToken, rwPASSWORD)) {
        GetNextToken(
            MRVTokenSets::Password, passwordCode,
            "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
        // A parameter's value is taken as it is, without the identifier check of NameOfToken,
        // since a password names nothing.
        clause.Password = CurrentToken.TokenType == tktParameter && CurrentToken.ParamValue
                              ? CurrentToken.ParamValue->GetDataAsString()
                              : CurrentToken.Text;
        GetNextToken();
    }
}

// On success the cursor stands on the token after the alias. On false neither the cursor nor alias
// has changed, so the caller must clear an old alias itself.
bool TMRVSQLCommand::CheckPseudonym(AnsiString &alias) {
    if (IsReservedWord(CurrentToken, rwAS)) {
        GetNextToken(MRVTokenSets::NamesAndParameters, 30177,
                     "Field pseudonym expected, but '%s' found at line %d, column %d");
        alias = NameOfToken(CurrentToken);
        GetNextToken();
        return true;
    }
    // Without AS a quoted string is not taken as an alias, and a reserved word is left for the
    // caller, which lets ParseTableNameToken go on to look for PASSWORD.
    if (CurrentToken.TokenType == tktString || CurrentToken.TokenType == tktBracketedString ||
        CurrentToken.TokenType == tktParameter) {
        alias = NameOfToken(CurrentToken);
        GetNextToken();
        return true;
    }
    return false;
}

// Expects the cursor on the first name and leaves it on the first token after the list: from "a"
// in "(a, b)" it appends a and b and stops at ")". Names already in the vector stay, and
// duplicates are kept.
void TMRVSQLCommand::ParseColumnList(std::vector<AnsiString> &names) {
    if ((MRVTokenSets::Names & TokenTypeBit(CurrentToken.TokenType)) == 0)
        throw EMRVException(10408, "Field name expected, but expression '%s...' found at line %d, column %d",
                            CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
    for (;;) {
        names.push_back(CurrentToken.Text);
        // This move is unchecked because the command may end after a name; the token type is then
        // tktNone and the list is complete. After a comma, another name is required.
        GetNextToken();
        if (CurrentToken.TokenType != tktComma)
            return;
        GetNextToken(MRVTokenSets::Names, 10406, "Unexpected token '%s' found at line %d, column %d");
    }
}

void TMRVSQLCommand::ParseFieldList(TMRVFields &fields) {
    for (;;) {
        // Parsing the expression moves past its start, so the first token is kept for the error:
        // "a + 1" is reported as 'a...' at the position of a.
        const TToken first = CurrentToken;
        TMRVExpression expression;
        expression.ParseForValueExpression(DataSet, &Lexer);
        // The expression parser advanced the shared lexer but not CurrentToken, so the test for a
        // comma below needs this refresh.
        GetCurrentToken();
        if (!expression.IsField())
            throw EMRVException(10409,
                                "Field name expected, but expression '%s...' found at line %d, column %d",
                                first.Text, first.Line, first.Column);
        TMRVSelectListItem item;
        expression.GetFieldInfo(item.TableName, item.FieldName);
        fields.Append(item);
        if (CurrentToken.TokenType != tktComma)
            return;
        GetNextToken(MRVTokenSets::NamesAndKeywords, 10410,
                     "Unexpected token '%s' found at line %d, column %d");
    }
}

// --- components -----------------------------------------------------------------------------------------

void TMRVSQLCommand::CreateDbAndTableComponents(TDataSet *dataset, const AnsiString &databaseFileName,
                                                const AnsiString &tableName, const AnsiString &password,
                                                bool inMemory, std::unique_ptr<TMRVTable> &table,
                                                std::unique_ptr<TMRVDatabase> &database,
                                                const char *databaseNamePrefix) {
    auto *query = dynamic_cast<TMRVDataSet *>(dataset);
    if (!query)
        throw EInvalidCast(RtlTexts::SInvalidCast);
    // Checked before any component is made, so a refused file name leaves both output pointers
    // untouched.
    if (!AllowAnyDatabaseFile && !StaysInWorkingDirectory(databaseFileName))
        throw EMRVException(MRVErrorDatabaseFileOutsideWorkDir,
                            "Database file '%s' is outside the working directory", databaseFileName);
    database = std::make_unique<TMRVDatabase>();
    // The new component follows the multi-user and temporary-file settings of the query's open
    // database; without one it keeps its defaults.
    if (TMRVDatabase *open = query->Database()) {
        database->MultiUser = open->MultiUser;
        database->DisableTempFiles = open->DisableTempFiles;
    }
    database->SetDatabaseFileName(databaseFileName);
    database->SetSessionName(query->SessionName());
    for (int tries = 1;; ++tries) {
        try {
            database->SetDatabaseName(GetTemporaryName(databaseNamePrefix));
            break;
        } catch (const Exception &) {
            // Each try takes a fresh temporary name. Any Exception counts as a refusal, and the
            // hundredth one is passed on to the caller.
            if (tries >= MaxDatabaseNameTries)
                throw;
        }
    }
    database->SetPassword(password);
    database->SilentMode = true;
    table = std::make_unique<TMRVTable>();
    table->SetSessionName(query->SessionName());
    // Without a file name the table is bound to the query's database, and the new database
    // component is still handed back but not used by the table.
    table->SetDatabaseName(databaseFileName.empty() ? query->DatabaseName() : database->DatabaseName());
    table->SetTableName(tableName);
    if (inMemory || query->InMemory())
        table->SetInMemory(true);
}

void TMRVSQLCommand::FreeDbAndTableComponents(std::unique_ptr<TMRVTable> &table,
                                              std::unique_ptr<TMRVDatabase> &database) {
    // The table may refer to the database component by name, so it goes first.
    // TMRVStatementComponents calls this explicitly because its members would otherwise be
    // destroyed in reverse order, database first. Empty pointers are allowed, as after a creation
    // that failed halfway.
    table.reset();
    database.reset();
}
