// CREATE [UNIQUE] INDEX, DROP INDEX, START TRANSACTION, COMMIT [FLUSH] and ROLLBACK.

#include "Mrvsqlindexstatements.h"

#include <algorithm>

#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvsqlwriteright.h"
#include "Rtlexcept.h"

namespace {
// Takes the token's text, its line and its column, in that order, so each throw that uses it must
// pass all three.
constexpr const char *UnexpectedToken = "Unexpected token '%s' found at line %d, column %d";
constexpr const char *SeparatorExpected = "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr const char *PasswordExpected =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d";
// Takes only the line and the column, since at the end of the command there is no token text to
// quote.
constexpr const char *UnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";

// Refuses anything left after a complete statement. The code comes from the caller, so the same
// text still tells which statement failed: 30277 for CREATE INDEX, 30279 for DROP INDEX.
void CheckEnded(const TToken &token, Integer code) {
    if (token.TokenType != tktNone)
        throw EMRVException(code, UnexpectedToken, token.Text, token.Line, token.Column);
}

// Overwrites the characters in place and keeps the length, so a wiped password does not become an
// empty string.
void Wipe(AnsiString &secret) {
    std::fill(secret.begin(), secret.end(), '\0');
}

// The quoted text or parameter after PASSWORD. A token of another kind is most likely the password
// written without quotes, so the error does not repeat it.
AnsiString ReadPassword(TMRVSQLCommand &command, Integer code) {
    // A command that ends right after PASSWORD is reported with 30161 whatever the caller's code,
    // which is kept for a token of the wrong kind.
    if (!command.GetNextToken())
        throw EMRVException(30161, UnexpectedEnd, command.CurrentToken.Line, command.CurrentToken.Column);
    const TToken &token = command.CurrentToken;
    // Password is a set with one bit per token type, so a zero result means that this token's type
    // is not in it.
    if ((MRVTokenSets::Password & TokenTypeBit(token.TokenType)) == 0)
        throw EMRVException(code, PasswordExpected, "***", token.Line, token.Column);
    // A parameter with a value gives that value as a string; a quoted text, or a parameter without
    // a value, gives the token's own text.
    return token.TokenType == tktParameter && token.ParamValue ? token.ParamValue->GetDataAsString()
                                                               : token.Text;
}

// Builds the semicolon-separated name list that AddIndex is given. A null flag takes every field,
// otherwise only those whose flag is set: for (a DESC, b NOCASE) the three calls in ExecSQL give
// "a;b", "a" and "b". When no field has the flag the list is empty.
AnsiString JoinNames(const std::vector<Mrvsqlprocessor::TMRVIndexField> &fields,
                     bool Mrvsqlprocessor::TMRVIndexField::*flag) {
    AnsiString result;
    for (const auto &field : fields)
        if (flag == nullptr || field.*flag) {
            if (!result.empty())
                result += ";";
            result += field.ColumnName;
        }
    return result;
}

// The query component's database: the one it has bound, else the connected component of its session
// that bears its database name. A statement run without one is refused, not dereferenced.
TMRVDatabase &OpenDatabaseOf(TDataSet *dataset) {
    // A dataset of another class, or a null one, gives a null owner here and ends in the 30458
    // below.
    auto *owner = dynamic_cast<TMRVDataSet *>(dataset);
    TMRVDatabase *database = owner != nullptr ? owner->Database() : nullptr;
    // The search by name runs only when nothing is bound and a name is set; a session that is not
    // found leaves the pointer null for the check below.
    if (database == nullptr && owner != nullptr && !owner->DatabaseName().empty())
        if (TMRVSession *session = Sessions->FindSession(owner->SessionName()))
            database = session->DoFindDatabase(owner->DatabaseName(), owner->Owner());
    if (database == nullptr || !database->Connected())
        throw EMRVException(30458, "Database is not open");
    return *database;
}

// Opens the statement's table with the table alone (TMRVTableHeldAlone), runs the index operation and
// closes it; both components are freed.
template <class F>
void WithStatementTable(TMRVSQLCommand &command, TDataSet *dataset, const AnsiString &databaseFileName,
                        const AnsiString &tableName, const AnsiString &password, F work) {
    // Declared before the hold on the table, so it is destroyed after it: the hold is given up
    // while the table component still exists, also when the work throws.
    TMRVStatementComponents c;
    command.CreateDbAndTableComponents(dataset, databaseFileName, tableName, password, command.InMemory, c.Table,
                                       c.Database);
    TMRVTableHeldAlone alone(*c.Table);
    work(*c.Table);
}
} // namespace

// --- CREATE INDEX ----------------------------------------------------------------------------------------

TMRVDDLCreateIndex::~TMRVDDLCreateIndex() {
    Wipe(Password);
}

// Entered on UNIQUE or on INDEX. Reads the index name, ON, the table clause and then the column
// list, and fills the fields that ExecSQL uses.
void TMRVDDLCreateIndex::Parse() {
    constexpr const char *IndexKeywordExpected =
        "'INDEX' keyword expected, but '%s' found at line %d, column %d";
    constexpr const char *OnExpected = "'ON' keyword expected, but '%s' found at line %d, column %d";
    if (!GetCurrentToken())
        throw EMRVException(30266, "Blank SQL command");
    if (IsReservedWord(CurrentToken, rwUNIQUE)) {
        Unique = true;
        // Two codes for one message: 30267 when the next token is no keyword at all, 30268 when it
        // is a keyword other than INDEX. ON is checked the same way below, with 30270 and 30271.
        GetNextToken(MRVTokenSets::Keyword, 30267, IndexKeywordExpected);
        if (!IsReservedWord(CurrentToken, rwINDEX))
            throw EMRVException(30268, IndexKeywordExpected, CurrentToken.Text, CurrentToken.Line,
                                CurrentToken.Column);
    }
    GetNextToken(MRVTokenSets::NamesAndKeywords, 30269,
                 "index name expected, but '%s' found at line %d, column %d");
    IndexName = CurrentToken.Text;
    GetNextToken(MRVTokenSets::Keyword, 30270, OnExpected);
    if (!IsReservedWord(CurrentToken, rwON))
        throw EMRVException(30271, OnExpected, CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
    // ParseTableNameToken starts from the current token, so the parser must already stand on the
    // table name; it leaves the token after the clause current, which has to be the opening
    // parenthesis.
    GetNextToken();
    {
        TMRVTableNameClause clause;
        ParseTableNameToken(clause);
        DatabaseFileName = clause.DatabaseFileName;
        TableName = clause.TableName;
        Alias = clause.Alias;
        Password = clause.Password;
        InMemory = clause.InMemory;
    }
    if (CurrentToken.TokenType != tktLeftParenthesis)
        throw EMRVException(30273, "'(' symbol expected, but '%s' found at line %d, column %d",
                            CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
    // Starts on '(' and so reads at least one entry. Each entry leaves ',' or ')' current: a comma
    // starts another round, which must find a name, and ')' ends the list.
    while (CurrentToken.TokenType != tktRightParenthesis) {
        GetNextToken(MRVTokenSets::NamesAndKeywords, 30274,
                     "Field name expected, but '%s' found at line %d, column %d");
        // PASSWORD may stand as an entry of the column list; it is then read as the clause and
        // adds no index column.
        if (IsReservedWord(CurrentToken, rwPASSWORD)) {
            // A password may already have come with the table clause. Its characters are
            // overwritten before the assignment, which could otherwise leave them behind in a
            // released buffer.
            Wipe(Password);
            Password = ReadPassword(*this, 30275);
            GetNextToken(TokenTypeBit(tktRightParenthesis) | TokenTypeBit(tktComma), 30276,
                         SeparatorExpected);
        } else {
            ParseIndexColumn();
        }
    }
    GetNextToken();
    CheckEnded(CurrentToken, 30277);
}

// column { ASC | DESC | CASE | NOCASE }, ended by ')' or ','.
void TMRVDDLCreateIndex::ParseIndexColumn() {
    // The reference stays valid because nothing else is added to the vector before this method
    // returns.
    Mrvsqlprocessor::TMRVIndexField &field = IndexFields.emplace_back();
    field.ColumnName = CurrentToken.Text;
    for (;;) {
        // No token set is asked for here; the branches below sort the token themselves. The end of
        // the command matches none of them and is refused with 30272, so the loop cannot run past
        // it.
        GetNextToken(0, 0, "");
        if (CurrentToken.TokenType == tktRightParenthesis || CurrentToken.TokenType == tktComma)
            return;
        // Options may come in either order and a later one overrides an earlier one: "a DESC
        // NOCASE ASC" ends ascending and case-insensitive.
        if (IsReservedWord(CurrentToken, rwASC) || IsReservedWord(CurrentToken, rwDESC))
            field.Descending = IsReservedWord(CurrentToken, rwDESC);
        else if (IsReservedWord(CurrentToken, rwCASE) || IsReservedWord(CurrentToken, rwNOCASE))
            field.CaseInsensitive = IsReservedWord(CurrentToken, rwNOCASE);
        else
            throw EMRVException(30272, SeparatorExpected, CurrentToken.Text, CurrentToken.Line,
                                CurrentToken.Column);
    }
}

void TMRVDDLCreateIndex::ExecSQL(TDataSet *dataset, bool, bool, bool &, TMRVExprAO *, TMRVExprCursor *) {
    using Field = Mrvsqlprocessor::TMRVIndexField;
    const AnsiString fields = JoinNames(IndexFields, nullptr);
    const AnsiString descending = JoinNames(IndexFields, &Field::Descending);
    const AnsiString caseInsensitive = JoinNames(IndexFields, &Field::CaseInsensitive);
    TIndexOptions options;
    if (Unique)
        options.Include(ixUnique);
    WithStatementTable(*this, dataset, DatabaseFileName, TableName, Password, [&](TMRVTable &table) {
        table.AddIndex(IndexName, fields, options, descending, caseInsensitive);
    });
}

// --- DROP INDEX --------------------------------------------------------------------------------------------

TMRVDDLDropIndex::~TMRVDDLDropIndex() {
    Wipe(Password);
}

// Accepts table.index and database.table.index, each optionally followed by PASSWORD. The table
// part is required, because the index is deleted through its table.
void TMRVDDLDropIndex::Parse() {
    GetCurrentToken();
    if (!GetNextToken())
        throw EMRVException(30278, UnexpectedEnd, CurrentToken.Line, CurrentToken.Column);
    TMRVTableNameClause clause;
    ParseTableNameToken(clause);
    Alias = clause.Alias;
    Password = clause.Password;
    InMemory = clause.InMemory;
    // ParseTableNameToken takes up to two dotted names. A dot still current means there were
    // three: in db.t.idx the clause holds db and t, and idx is read here.
    if (CurrentToken.TokenType == tktDot) {
        if (!GetNextToken())
            throw EMRVException(30281, UnexpectedEnd, CurrentToken.Line, CurrentToken.Column);
        DatabaseFileName = clause.DatabaseFileName;
        TableName = clause.TableName;
        IndexName = NameOfToken(CurrentToken);
        GetNextToken();
    } else {
        // With two names the clause has read them one place off: t.idx arrives as database t and
        // table idx, so they are moved to table and index. A lone name leaves the table empty and
        // is refused below.
        IndexName = clause.TableName;
        TableName = clause.DatabaseFileName;
    }
    if (TableName.empty())
        throw EMRVException(30498, "Table name expected, but '%s' found at line %d, column %d", IndexName,
                            CurrentToken.Line, CurrentToken.Column);
    if (IsReservedWord(CurrentToken, rwPASSWORD)) {
        Wipe(Password);
        Password = ReadPassword(*this, 30282);
        GetNextToken();
    }
    CheckEnded(CurrentToken, 30279);
}

void TMRVDDLDropIndex::ExecSQL(TDataSet *dataset, bool, bool, bool &, TMRVExprAO *, TMRVExprCursor *) {
    WithStatementTable(*this, dataset, DatabaseFileName, TableName, Password,
                       [&](TMRVTable &table) { table.DeleteIndex(IndexName); });
}

// --- transactions ------------------------------------------------------------------------------------------

void TMRVSQLStartTransaction::Parse() {
    if (!GetCurrentToken())
        throw EMRVException(30457, "Blank SQL command");
    if (!GetNextToken())
        throw EMRVException(30459, UnexpectedEnd, CurrentToken.Line, CurrentToken.Column);
    if (!IsReservedWord(CurrentToken, rwTRANSACTION))
        throw EMRVException(30460, "Token '%s' expected, but '%s' found at line %d, column %d", "TRANSACTION",
                            CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
    // The result is not checked because the end of the command is what should come next;
    // CheckEnded refuses anything else.
    GetNextToken();
    CheckEnded(CurrentToken, 30280);
}

void TMRVSQLStartTransaction::ExecSQL(TDataSet *dataset, bool, bool, bool &, TMRVExprAO *, TMRVExprCursor *) {
    OpenDatabaseOf(dataset).StartTransaction();
}

void TMRVSQLCommit::Parse() {
    if (!GetCurrentToken())
        throw EMRVException(30461, "Blank SQL command");
    // Reads to the end of the command and reacts only to FLUSH, wherever it stands. Other words
    // are passed over, whereas ROLLBACK refuses them.
    while (GetNextToken())
        if (IsReservedWord(CurrentToken, rwFLUSH))
            Flush = true;
}

void TMRVSQLCommit::ExecSQL(TDataSet *dataset, bool, bool, bool &, TMRVExprAO *, TMRVExprCursor *) {
    OpenDatabaseOf(dataset).Commit(Flush);
}

void TMRVSQLRollback::Parse() {
    if (!GetCurrentToken())
        throw EMRVException(30463, "Blank SQL command");
    GetNextToken();
    CheckEnded(CurrentToken, 30462);
}

void TMRVSQLRollback::ExecSQL(TDataSet *dataset, bool, bool, bool &, TMRVExprAO *, TMRVExprCursor *) {
    OpenDatabaseOf(dataset).Rollback();
}
