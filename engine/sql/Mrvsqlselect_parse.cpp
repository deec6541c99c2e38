// Parsing of one SELECT block: recursive descent over the shared lexer, one method per
// clause, each starting at the current token and leaving the first token after its clause current.

#include <cstring>

#include "Ansistrings.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvsqlselect.h"
#include "Numtext.h"

namespace {
// The arguments follow the placeholders' order: the token found, then its line and column. Only
// TokenExpected takes one more, the expected word, and takes it first.
const char *const TokenExpected = "Token '%s' expected, but '%s' found at line %d, column %d";
const char *const TableNameExpected = "Table name expected, but '%s' found at line %d, column %d";
const char *const UnexpectedToken = "Unexpected token '%s' found at line %d, column %d";
const char *const IntegerExpected = "Integer expected, but '%s' found at line %d, column %d";

// The token types TOP takes as a value: an integer written out, or a parameter read while parsing.
constexpr TTokenTypes TopValue = TokenTypeBit(tktInt) | TokenTypeBit(tktParameter);

// Tells ParseJoin whether to go round again after a finished join. OUTER counts here, but no join
// starts with it unless a join keyword was taken before it in the same call.
bool IsJoinWord(const TToken &token) {
    for (auto word : {rwCROSS, rwNATURAL, rwINNER, rwLEFT, rwRIGHT, rwFULL, rwOUTER, rwJOIN})
        if (IsReservedWord(token, word))
            return true;
    return false;
}
} // namespace

TMRVSQLSelect::~TMRVSQLSelect() {
    RootAO.reset(); // the tree reads tables through the references' database components
}

// False also when the block has no dataset or one of another class, since the cast then gives
// null. Tables, select list items and WHERE take their in-memory setting from it.
bool TMRVSQLSelect::OwnerInMemory() const {
    auto *owner = dynamic_cast<TMRVDataSet *>(DataSet);
    return owner && owner->InMemory();
}

// Asks TreeDataSet, not the DataSet that OwnerInMemory asks. An empty name means that there is no
// such dataset to take a default from.
AnsiString TMRVSQLSelect::GetDefaultDatabaseName() const {
    auto *tree = dynamic_cast<TMRVDataSet *>(TreeDataSet);
    return tree ? tree->DatabaseName() : AnsiString();
}

bool TMRVSQLSelect::GetDisableTempFiles() const {
    auto *tree = dynamic_cast<TMRVDataSet *>(TreeDataSet);
    return tree && tree->Database() && tree->Database()->DisableTempFiles;
}

// The clauses are read in the one order the grammar allows; a method whose optional clause is
// absent returns false and leaves the token for the next. The select list has to come before FROM,
// WHERE and HAVING, because ParseCondition replaces its aliases inside their conditions.
void TMRVSQLSelect::Parse() {
    if (!GetCurrentToken())
        throw EMRVException(30155, "Blank SQL command");
    TMRVNestingGuard nesting(0, CurrentToken.Line, CurrentToken.Column);
    // ParseJoin charges its joins to this guard through FNesting. The guard lives on the stack
    // here, so the pointer serves only while Parse runs.
    FNesting = &nesting;
    ParseSelectToken();
    ParseSetQuantifier();
    ParseTopOperator();
    ParseSelectList();
    ParseInto();
    ParseFromClause();
    ParseWhereClause();
    ParseGroupByClause();
    ParseHavingClause();
    ParseOrderByClause();
    FNesting = nullptr;
}

bool TMRVSQLSelect::ParseSelectToken() {
    if (!IsReservedWord(CurrentToken, rwSELECT))
        throw EMRVException(30156, "SQL token expected, but '%s' found at line %d, column %d",
                            CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
    GetNextToken();
    return true;
}

// The result says whether a word was taken, not whether rows are made distinct: ALL returns true
// with Distinct left false.
bool TMRVSQLSelect::ParseSetQuantifier() {
    Distinct = false;
    if (IsReservedWord(CurrentToken, rwALL)) {
        GetNextToken();
        return true;
    }
    if (IsReservedWord(CurrentToken, rwDISTINCT)) {
        Distinct = true;
        GetNextToken();
        return true;
    }
    return false;
}

// Reads TOP count or TOP count, first: TOP 10, 5 gives TopRowCount 10 and TopFirstRow 5. A value
// of -1 marks what was not written, so TOP 10 alone leaves TopFirstRow at -1.
bool TMRVSQLSelect::ParseTopOperator() {
    TopRowCount = -1;
    TopFirstRow = -1;
    if (!IsReservedWord(CurrentToken, rwTOP))
        return false;
    // Each value passes its own error code, so a failure tells the count from the first row.
    auto readValue = [this](Integer code) {
        if (CurrentToken.TokenType == tktNone || (TopValue & TokenTypeBit(CurrentToken.TokenType)) == 0)
            throw EMRVException(code, IntegerExpected, CurrentToken.Text, CurrentToken.Line,
                                CurrentToken.Column);
        Integer value = 0;
        if (CurrentToken.TokenType == tktParameter) {
            // A parameter with no value, or a null one, counts as 0 instead of stopping the parse.
            if (CurrentToken.ParamValue && !CurrentToken.ParamValue->GetIsNull())
                value = CurrentToken.ParamValue->GetDataAsSignedInt32();
        } else if (!TryStrToInt(CurrentToken.Text, value)) {
            throw EMRVException(code, IntegerExpected, CurrentToken.Text, CurrentToken.Line,
                                CurrentToken.Column);
        }
        GetNextToken();
        return value;
    };
    GetNextToken();
    TopRowCount = readValue(30158);
    if (CurrentToken.TokenType == tktComma) {
        GetNextToken();
        TopFirstRow = readValue(30159);
    }
    return true;
}

// --- select list --------------------------------------------------------------------------------------

bool TMRVSQLSelect::ParseSelectList() {
    // A quoted or bracketed * is a name, so it goes on as an item. The bare * must be the whole
    // list: in SELECT *, a the comma stays current and ParseFromClause refuses it. An item such as
    // t.* is no bare * and gets AllFields in ParseSelectSubList.
    if (CurrentToken.Text == "*" && CurrentToken.TokenType != tktQuotedString &&
        CurrentToken.TokenType != tktBracketedString) {
        GetNextToken();
        SelectAll = true;
        return true;
    }
    SelectAll = false;
    ParseSelectSubList();
    while (CurrentToken.TokenType == tktComma) {
        GetNextToken();
        ParseSelectSubList();
    }
    NameRepeatedFields();
    return true;
}

// The repeats are named once the whole list is known, so that the name a repeat takes is one that no
// item shows, the items after it among them (SELECT v, v, v_1 names the second v v_2).
void TMRVSQLSelect::NameRepeatedFields() {
    for (TMRVSelectListItem &item : SelectList) {
        // A repeat with an alias of its own keeps it; AddToSelectList has already recorded that
        // alias as taken.
        if (!item.Duplicated || !item.Pseudonym.empty())
            continue;
        AnsiString tableName, fieldName;
        item.Expression->GetFieldInfo(tableName, fieldName);
        item.Pseudonym = GetFieldNameForDuplicatedField(tableName, fieldName);
        // Recorded at once, so that the next repeat in this loop sees it: SELECT v, v, v shows v,
        // v_1 and v_2.
        FTakenNames.insert(UpperCase(item.Pseudonym));
    }
}

bool TMRVSQLSelect::ParseSelectSubList() {
    // Parsing the expression moves the current token on, so the item's first token is kept to say
    // in the error where the item began.
    const TToken start = CurrentToken;
    auto expression = std::make_shared<TMRVExpression>();
    expression->InMemory = OwnerInMemory();
    expression->ParseForValueExpression(DataSet, &Lexer);
    if (expression->IsEmpty())
        throw EMRVException(30160, "Expression expected, but '%s' found at line %d, column %d", start.Text,
                            start.Line, start.Column);
    // The expression was read through the shared lexer, past CurrentToken; it is fetched again
    // before the alias is looked for. The same is done after each condition and derived table.
    GetCurrentToken();
    TMRVSelectListItem item;
    AnsiString alias;
    // After AS a name is required. Without AS a name token is taken as the alias, and anything
    // else, such as a comma or FROM, means there is none.
    if (IsReservedWord(CurrentToken, rwAS)) {
        GetNextToken(MRVTokenSets::Names, 30162,
                     "Field pseudonym expected, but '%s' found at line %d, column %d");
        alias = CurrentToken.Text;
        GetNextToken();
    } else if ((MRVTokenSets::Names & TokenTypeBit(CurrentToken.TokenType)) != 0) {
        alias = CurrentToken.Text;
        GetNextToken();
    }
    item.IsExpression = !expression->IsField();
    if (!item.IsExpression) {
        AnsiString tableName, fieldName;
        expression->GetFieldInfo(tableName, fieldName);
        // A repeated plain field stays an expression and waits for NameRepeatedFields to name it.
        // Items like t.* are exempt and may be repeated.
        if (fieldName != "*" && DuplicatedFieldExists(tableName, fieldName)) {
            item.IsExpression = true;
            item.Duplicated = true;
        } else {
            item.TableName = tableName;
            item.FieldName = fieldName;
            item.AllFields = fieldName == "*";
        }
    }
    // A plain field is held by its names alone and its expression is dropped. A repeat must keep
    // it, as NameRepeatedFields reads the field back from it.
    if (item.IsExpression)
        item.Expression = std::move(expression);
    item.Pseudonym = alias;
    AddToSelectList(std::move(item));
    return true;
}

// Upper case makes the key ignore case as SameText does. The zero character keeps table AB with
// field C apart from table A with field BC, which would otherwise give one key.
AnsiString TMRVSQLSelect::TableFieldKey(const AnsiString &tableName, const AnsiString &fieldName) {
    AnsiString key = UpperCase(tableName);
    key += '\0';
    key += UpperCase(fieldName);
    return key;
}

void TMRVSQLSelect::AddToSelectList(TMRVSelectListItem item) {
    const AnsiString &shown = item.Pseudonym.empty() ? item.FieldName : item.Pseudonym;
    // Must come before the move below, since shown refers into item. A computed item or a repeat
    // without an alias shows nothing yet and records nothing.
    if (!shown.empty())
        FTakenNames.insert(UpperCase(shown));
    SelectList.push_back(std::move(item));
}

// A qualified and an unqualified reference of one name count as a repeat too (t.a, a): both would bind
// to one link, which a plain item cannot show twice; as a computed item the repeat binds on its own.
bool TMRVSQLSelect::DuplicatedFieldExists(const AnsiString &tableName, const AnsiString &fieldName) const {
    // Earlier repeats are skipped as expressions, but the plain item they repeat is still in the
    // list, so a third a is found too. t.a and u.a are no repeats of each other.
    for (const TMRVSelectListItem &item : SelectList)
        if (!item.IsExpression && SameText(item.FieldName, fieldName) &&
            (SameText(item.TableName, tableName) || item.TableName.empty() || tableName.empty()))
            return true;
    return false;
}

// A name is taken when an item shows it (as its alias, or as its field's name whatever the qualifier),
// or a repeat before was given it: so the third and later repeats of a field are numbered on (a_2, a_3,
// ...), and a repeat never takes the name of another column of the list.
bool TMRVSQLSelect::NameTaken(const AnsiString &name) const {
    return FTakenNames.count(UpperCase(name)) != 0;
}

// A repeat shows its field's own name while no item shows it (SELECT k AS c, k shows c and k). A name
// once taken stays taken, so the numbers below the last one given to this field are still taken: the
// search goes on from there.
AnsiString TMRVSQLSelect::GetFieldNameForDuplicatedField(const AnsiString &tableName,
                                                         const AnsiString &fieldName) {
    if (!NameTaken(fieldName))
        return fieldName;
    // A new key starts at 0, so the first number tried is 1. The count is per table and field, but
    // names are shared by the whole list: in SELECT t.a, u.a, t.a, u.a the third item becomes a_1,
    // and the fourth finds a_1 taken and becomes a_2.
    Integer &n = FLastRepeatNumbers[TableFieldKey(tableName, fieldName)];
    for (;;) {
        const AnsiString candidate = NumberedName(fieldName, ++n);
        if (!NameTaken(candidate))
            return candidate;
    }
}

// --- INTO -------------------------------------------------------------------------------------------------

bool TMRVSQLSelect::ParseInto() {
    // Cleared first, so that a block without INTO leaves both names empty and both flags false.
    IntoTableName.clear();
    IntoDatabaseName.clear();
    InMemory = false;
    Immediate = false;
    if (!IsReservedWord(CurrentToken, rwINTO))
        return false;
    GetNextToken(MRVTokenSets::TableNames, 30165, TableNameExpected);
    // The token set asked for lets reserved words through, so MEMORY and then IMMEDIATE must be
    // tested before the token is taken as the table's name.
    if (IsReservedWord(CurrentToken, rwMEMORY)) {
        InMemory = true;
        GetNextToken(MRVTokenSets::TableNames, 30165, TableNameExpected);
        if (IsReservedWord(CurrentToken, rwIMMEDIATE)) {
            Immediate = true;
            GetNextToken(MRVTokenSets::TableNames, 30165, TableNameExpected);
        }
    }
    IntoTableName = NameOfToken(CurrentToken);
    GetNextToken();
    // Only the dot shows that the name just read was the database's: INTO d.t first puts d in
    // IntoTableName, then moves it and reads t.
    if (CurrentToken.TokenType == tktDot) {
        IntoDatabaseName = IntoTableName;
        GetNextToken(MRVTokenSets::NamesAndParameters, 30166, TableNameExpected);
        IntoTableName = NameOfToken(CurrentToken);
        GetNextToken();
    }
    return true;
}

// --- FROM
// ---------------------------------------------------------------------------------------------------

bool TMRVSQLSelect::ParseFromClause() {
    if (!IsReservedWord(CurrentToken, rwFROM))
        throw EMRVException(30184, TokenExpected, AnsiString("FROM"), CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
    GetNextToken(MRVTokenSets::TableNamesOrParenthesis, 30180, TableNameExpected);
    // The result needs no test here: the token was already checked to be a table name or a
    // parenthesis.
    ParseTableReference(nullptr);
    while (CurrentToken.TokenType == tktComma) {
        GetNextToken(MRVTokenSets::TableNamesOrParenthesis, 30181, TableNameExpected);
        ParseTableReference(nullptr);
    }
    return true;
}

// Reads one table, derived table or parenthesized reference with the joins that follow it. With
// null given it appends a new reference to FromList; otherwise it fills the one given, which is
// how ParseJoin gets a right side that never enters FromList. Null comes back when the token can
// start no reference.
TMRVTableReference *TMRVSQLSelect::ParseTableReference(TMRVTableReference *given) {
    TMRVTableReference *reference = nullptr;
    if (CurrentToken.TokenType != tktNone &&
        (MRVTokenSets::TableNames & TokenTypeBit(CurrentToken.TokenType))) {
        if (IsReservedWord(CurrentToken, rwSELECT)) {
            reference = ParseFromSubquery(given);
        } else {
            // A parameter may stand for a name only as a plain identifier, never for a database file.
            TMRVTableNameClause clause;
            ParseTableNameToken(clause, 30178);
            reference = given;
            if (!reference) {
                FromList.push_back(std::make_unique<TMRVTableReference>());
                reference = FromList.back().get();
            }
            reference->TableType = attTable;
            reference->DatabaseName = clause.DatabaseFileName;
            reference->TableName = clause.TableName;
            reference->Alias = clause.Alias;
            reference->Password = clause.Password;
            reference->InMemory = clause.InMemory || OwnerInMemory();
        }
    } else if (CurrentToken.TokenType == tktLeftParenthesis) {
        // Parentheses recurse into this method, so each level is counted against the nesting limit
        // while it is open.
        TMRVNestingGuard nesting(MRVNestingExpressionUnits, CurrentToken.Line, CurrentToken.Column);
        GetNextToken();
        if (!ParseTableReference(given))
            throw EMRVException(30179, "Field name expected, but '%s' found at line %d, column %d",
                                CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
        // With null given the inner call appended its reference, and the right sides of its joins
        // are kept out of FromList, so the last entry is the one just read.
        reference = given ? given : FromList.back().get();
        if (CurrentToken.TokenType == tktRightParenthesis)
            GetNextToken();
        AnsiString alias;
        CheckPseudonym(alias);
        reference->Alias = alias;
    } else {
        return nullptr;
    }
    ParseJoin(*reference);
    return reference;
}

TMRVTableReference *TMRVSQLSelect::ParseFromSubquery(TMRVTableReference *given) {
    TMRVTableReference *reference = given;
    if (!reference) {
        FromList.push_back(std::make_unique<TMRVTableReference>());
        reference = FromList.back().get();
    }
    // The subquery is read from the same lexer, so it goes on where this block stopped.
    reference->MakeSubQuery(Lexer, DataSet);
    GetCurrentToken();
    return reference;
}

// Turns the reference into a join in place, once per JOIN, so the pointer its owner holds stays
// good: a JOIN b ON x JOIN c ON y joins a with b, then that result with c. It returns false, with
// the token untouched, when no join follows.
bool TMRVSQLSelect::ParseJoin(TMRVTableReference &reference) {
    if (CurrentToken.TokenType != tktReservedWord)
        return false;
    bool keywordTaken = false; // a join keyword other than JOIN since the call began
    bool joined = false;
    do {
        bool natural = false;
        TMRVJoinType joinType = ajtInner;
        if (IsReservedWord(CurrentToken, rwCROSS)) {
            joinType = ajtCross;
            keywordTaken = true;
            GetNextToken(MRVTokenSets::Keyword, 30168, UnexpectedToken);
        } else {
            if (IsReservedWord(CurrentToken, rwNATURAL)) {
                natural = true;
                keywordTaken = true;
                GetNextToken(MRVTokenSets::Keyword, 30169, UnexpectedToken);
            }
            bool inner = false;
            // Code is the error raised when the token after the join word is no keyword.
            struct TKind {
                std::uint16_t Word;
                TMRVJoinType Type;
                Integer Code;
            };
            for (const TKind &kind :
                 {TKind{rwINNER, ajtInner, 30170}, TKind{rwLEFT, ajtLeftOuter, 30171},
                  TKind{rwRIGHT, ajtRightOuter, 30172}, TKind{rwFULL, ajtFullOuter, 30173}})
                if (IsReservedWord(CurrentToken, kind.Word)) {
                    joinType = kind.Type;
                    inner = kind.Word == rwINNER;
                    keywordTaken = true;
                    GetNextToken(MRVTokenSets::Keyword, kind.Code, UnexpectedToken);
                    break;
                }
            // INNER leaves OUTER unread, so INNER OUTER JOIN ends in the JOIN expected error
            // below.
            if (!inner && keywordTaken && IsReservedWord(CurrentToken, rwOUTER))
                GetNextToken(MRVTokenSets::Keyword, 30174, UnexpectedToken);
        }
        if (!IsReservedWord(CurrentToken, rwJOIN)) {
            // Once a join keyword is taken, JOIN has to follow. With none taken, the word belongs
            // to a later clause, such as WHERE, and is left to it.
            if (keywordTaken)
                throw EMRVException(30175, TokenExpected, AnsiString("JOIN"), CurrentToken.Text,
                                    CurrentToken.Line, CurrentToken.Column);
            return joined;
        }
        // The loop does not recurse, yet each JOIN puts the tree one level deeper for the methods
        // that walk it, so it is charged to Parse's guard.
        FNesting->Take(MRVNestingSetMemberUnits, CurrentToken.Line, CurrentToken.Column);
        GetNextToken();
        auto right = std::make_unique<TMRVTableReference>();
        // The right side takes the joins after it before its own condition is read: a JOIN b JOIN
        // c ON x ON y joins b with c on x first, then a with that on y.
        if (!ParseTableReference(right.get()))
            throw EMRVException(30176, TableNameExpected, CurrentToken.Text, CurrentToken.Line,
                                CurrentToken.Column);
        std::unique_ptr<TMRVExpression> on;
        std::unique_ptr<TMRVColumnNames> usingColumns;
        // Either form may be absent, as after CROSS or NATURAL; MakeJoin then gets two null
        // pointers.
        if (!ParseJoinCondition(on))
            ParseNamedColumnsJoin(usingColumns);
        reference.MakeJoin(std::move(right), joinType, natural, std::move(usingColumns), std::move(on));
        joined = true;
    } while (IsJoinWord(CurrentToken));
    return joined;
}

// Expects the clause's keyword (ON, WHERE or HAVING) to be current and steps over it. Only WHERE
// asks for the owner's in-memory setting.
std::unique_ptr<TMRVExpression> TMRVSQLSelect::ParseCondition(bool inMemoryDefault) {
    GetNextToken();
    auto condition = std::make_unique<TMRVExpression>();
    if (inMemoryDefault)
        condition->InMemory = OwnerInMemory();
    condition->ParseForBooleanExpression(DataSet, &Lexer);
    // With a bare * the select list is empty and there is no alias to replace.
    if (!SelectAll)
        condition->ReplacePseudonyms(SelectList);
    GetCurrentToken();
    return condition;
}

bool TMRVSQLSelect::ParseJoinCondition(std::unique_ptr<TMRVExpression> &condition) {
    if (!IsReservedWord(CurrentToken, rwON))
        return false;
    condition = ParseCondition(false);
    return true;
}

bool TMRVSQLSelect::ParseNamedColumnsJoin(std::unique_ptr<TMRVColumnNames> &columns) {
    if (!IsReservedWord(CurrentToken, rwUSING))
        return false;
    GetNextToken();
    columns = ParseParenthesizedColumnList(*this, 30167);
    return true;
}

// --- WHERE, GROUP BY, HAVING ------------------------------------------------------------------------------

bool TMRVSQLSelect::ParseWhereClause() {
    if (!IsReservedWord(CurrentToken, rwWHERE))
        return false;
    Where = ParseCondition(true);
    return true;
}

bool TMRVSQLSelect::ParseGroupByClause() {
    if (!IsReservedWord(CurrentToken, rwGROUP))
        return false;
    GetNextToken();
    if (!IsReservedWord(CurrentToken, rwBY))
        throw EMRVException(30185, TokenExpected, AnsiString("BY"), CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
    GetNextToken();
    ParseFieldList(GroupBy);
    return true;
}

// Does not depend on GROUP BY: Parse calls it either way, so HAVING alone is accepted here.
bool TMRVSQLSelect::ParseHavingClause() {
    if (!IsReservedWord(CurrentToken, rwHAVING))
        return false;
    Having = ParseCondition(false);
    return true;
}
