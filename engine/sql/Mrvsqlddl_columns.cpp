// The parenthesised list of column, key and index definitions shared by CREATE TABLE and ALTER TABLE:
// column types and sizes, autoincrement sequences, NOT NULL, defaults, value ranges, BLOB options and
// keys. Every option leaves the token after it current, so a word that no option knows is refused
// rather than stepped over (a mistyped constraint must not silently vanish).

#include "Mrvsqlddl.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "Ansistrings.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvexpressions.h"
#include "Mrvtypesroutines.h"
#include "Numtext.h"

namespace {
// Callers must pass arguments in the order of the placeholders. TokenExpected takes the wanted
// word first, then the text, line and column found; the next three take only text, line and
// column; UnexpectedEnd takes line and column alone.
constexpr const char *TokenExpected = "Token '%s' expected, but '%s' found at line %d, column %d";
constexpr const char *SeparatorExpected = "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr const char *FieldNameExpected = "Field name expected, but '%s' found at line %d, column %d";
constexpr const char *IndexKeywordExpected = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
constexpr const char *UnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";

// The default words kept as text and evaluated by the storage layer when a row is made.
constexpr std::array<std::string_view, 5> DefaultWords = {"NOW", "CURRENT_TIMESTAMP", "CURRENT_TIME",
                                                          "CURRENT_DATE", "SYSDATE"};

bool Is(const TToken &token, TTokenType type) {
    return token.TokenType == type;
}

// The end of the statement is not a separator. A loop that runs until a separator must therefore
// test for tktNone itself, as ParseTableElementList does.
bool IsSeparator(const TToken &token) {
    return Is(token, tktComma) || Is(token, tktRightParenthesis);
}

// The autoincrement type of the width a plain type names; aftUnknown when it names none.
TMRVAdvancedFieldType AutoincOfWidth(TMRVAdvancedFieldType type) {
    switch (type) {
    case aftShortint:
        return aftAutoIncShortint;
    case aftSmallint:
        return aftAutoIncSmallint;
    case aftInteger:
        return aftAutoInc;
    case aftLargeint:
        return aftAutoIncLargeint;
    case aftByte:
        return aftAutoIncByte;
    case aftWord:
        return aftAutoIncWord;
    case aftTolvanor:
        return aftAutoIncTolvanor;
    default:
        // A type that is already an autoincrement type stands for itself. Any other type gives
        // aftUnknown, which ParseAutoincOptions turns into error 30295.
        return IsAutoincFieldType(type) ? type : aftUnknown;
    }
}

// FillColumnType demands a size in parentheses for the types listed here. It reads none for the
// others, so a parenthesis after, say, an aftInteger column reaches ParseColumnOption and is
// refused with 30229.
bool NeedsSize(TMRVAdvancedFieldType type) {
    switch (type) {
    case aftChar:
    case aftString:
    case aftWideChar:
    case aftWideString:
    case aftBytes:
    case aftVarBytes:
        return true;
    default:
        return false;
    }
}

// An expression default keeps its number as a number, decided by the value's own type.
void StoreDefault(TMRVVariant &target, const TMRVVariant &value) {
    // Integer types of any width are widened to a signed 64-bit value, the four fractional types,
    // currency included, become a double, and everything else is stored by its text.
    const TMRVBaseFieldType type = value.GetDataType();
    if (IsIntegerFieldType(type)) {
        TMRVVariant number(bftSignedInt64);
        number.SetDataAsSignedInt64(value.GetDataAsSignedInt64());
        target.Assign(number);
    } else if (type == bftSingle || type == bftDouble || type == bftExtended || type == bftCurrency) {
        TMRVVariant number(bftDouble);
        number.SetDataAsDouble(value.GetDataAsDouble());
        target.Assign(number);
    } else {
        TMRVVariant text(bftVarchar);
        text.SetDataAsString(value.GetDataAsString());
        target.Assign(text);
    }
}

void StoreText(TMRVVariant &target, const AnsiString &value) {
    TMRVVariant text(bftVarchar);
    text.SetDataAsString(value);
    target.Assign(text);
}

// A quoted text as an expression literal: in double quotes, its own double quotes doubled.
AnsiString QuotedLiteral(const AnsiString &text) {
    // Doubling keeps an inner quote from ending the literal early: the three characters a"b become
    // "a""b".
    AnsiString result = "\"";
    for (char c : text) {
        result += c;
        if (c == '"')
            result += '"';
    }
    return result + "\"";
}

// Joins with commas the names of the fields that take accepts, in index order. For A, B DESC, C
// DESC a test on Descending gives "B,C"; when no field passes, the result is empty.
template <class F> AnsiString JoinNames(const Mrvsqlprocessor::TMRVIndex &index, F take) {
    AnsiString result;
    for (const auto &field : index.Fields)
        if (take(field)) {
            if (!result.empty())
                result += ",";
            result += field.ColumnName;
        }
    return result;
}
} // namespace

// The three variants exist from the start, so ParseDefaultValue can store through the pointer
// without a null check. Whether a value was written is told by the Given flags, not by the
// pointers.
TSQLFieldDef::TSQLFieldDef()
    : DefaultValue(std::make_unique<TMRVVariant>()), MinValue(std::make_unique<TMRVVariant>()),
      MaxValue(std::make_unique<TMRVVariant>()) {}

// The returned reference stays valid while more columns are added, because the vector holds
// pointers and growing it moves only those, not the definitions.
TSQLFieldDef &TSQLFieldDefs::AddCreated() {
    FItems.push_back(std::make_unique<TSQLFieldDef>());
    return *FItems.back();
}

TMRVDDLTableManipulation::~TMRVDDLTableManipulation() {
    if (!Password.empty())
        std::fill(Password.begin(), Password.end(), '\0');
}

// --- the statement frame ------------------------------------------------------------------------------

void TMRVDDLTableManipulation::Parse() {
    // Steps past the current token before checking for the end, so it must be entered with the
    // last token that belongs to the statement still current, not the one after it.
    GetNextToken();
    CheckNoTokenLeft();
}

void TMRVDDLTableManipulation::CheckNoTokenLeft() {
    if (!Is(CurrentToken, tktNone))
        throw EMRVException(30246, "Unexpected token '%s' found at line %d, column %d", CurrentToken.Text,
                            CurrentToken.Line, CurrentToken.Column);
}

// On success the expected word itself is left current, so calls can be chained, as for NOT and
// EXISTS; the caller moves past the last word.
void TMRVDDLTableManipulation::ExpectNextWord(std::uint16_t word, const char *wordText, Integer code) {
    GetNextToken();
    if (!IsReservedWord(CurrentToken, word))
        throw EMRVException(code, TokenExpected, wordText, CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
}

void TMRVDDLTableManipulation::ParseTableNameToken() {
    TMRVTableNameClause clause;
    // The qualified call is needed because this class's own ParseTableNameToken hides the base
    // method that fills a clause. The parts are then kept in members, from which
    // CreateInternalMRVTable later makes the components.
    TMRVSQLCommand::ParseTableNameToken(clause);
    DatabaseFileName = clause.DatabaseFileName;
    TableName = clause.TableName;
    Alias = clause.Alias;
    Password = clause.Password;
    InMemory = clause.InMemory;
}

// --- the element list ---------------------------------------------------------------------------------

void TMRVDDLTableManipulation::ParseTableElementList() {
    // Entered with the opening parenthesis current. At the end of the list the closing parenthesis
    // is left current, which fits the base Parse, since that steps past one token before its end
    // check.
    if (!Is(CurrentToken, tktLeftParenthesis))
        throw EMRVException(30226, TokenExpected, "(", CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
    // Each round starts on the token before an element: the opening parenthesis in the first
    // round, a comma in the later ones. For (A ..., B ...) the rounds start on "(", on "," and on
    // ")", and the last one returns.
    for (bool first = true;; first = false) {
        if (Is(CurrentToken, tktNone) || Is(CurrentToken, tktRightParenthesis))
            return;
        if (!first && !Is(CurrentToken, tktComma))
            throw EMRVException(30229, SeparatorExpected, CurrentToken.Text, CurrentToken.Line,
                                CurrentToken.Column);
        // Since a name or keyword must follow here, an empty list and a comma directly before the
        // closing parenthesis are both refused with 30227.
        GetNextToken(MRVTokenSets::NamesAndKeywords, 30227, FieldNameExpected);
        // The key and index words are tested before a column is created, so an element that begins
        // with one of them is read as a definition over named columns and adds nothing to
        // ColumnDefs.
        if (IsReservedWord(CurrentToken, rwPRIMARY)) {
            ParsePrimaryKey();
            continue;
        }
        if (IsReservedWord(CurrentToken, rwUNIQUE) || IsReservedWord(CurrentToken, rwINDEX)) {
            ParseIndex();
            continue;
        }
        TSQLFieldDef &column = ColumnDefs.AddCreated();
        // IF NOT EXISTS stands before the column name, so the name is read anew after it;
        // otherwise the word would be taken for the name.
        if (IsReservedWord(CurrentToken, rwIF)) {
            ExpectNextWord(rwNOT, "NOT", 30488);
            ExpectNextWord(rwEXISTS, "EXISTS", 30489);
            column.IfNotExists = true;
            GetNextToken(MRVTokenSets::NamesAndKeywords, 30227, FieldNameExpected);
        }
        column.Name = CurrentToken.Text;
        GetNextToken(TokenTypeBit(tktString) | TokenTypeBit(tktBracketedString) | MRVTokenSets::Keyword,
                     30228, "Field type expected, but '%s' found at line %d, column %d");
        FillColumnType(column);
        // Options may come in any order. Each ParseColumnOption call either consumes at least one
        // token or raises, so the loop moves on to a separator or to the end of the statement,
        // which is refused here.
        while (!IsSeparator(CurrentToken)) {
            if (Is(CurrentToken, tktNone))
                throw EMRVException(30161, UnexpectedEnd, CurrentToken.Line, CurrentToken.Column);
            ParseColumnOption(column);
        }
    }
}

// Takes one option, starting on its first word. The methods tried last return false without moving
// the token when their word is not current, so they all test the same token and the first that
// takes it stops the chain.
void TMRVDDLTableManipulation::ParseColumnOption(TSQLFieldDef &column) {
    if (IsReservedWord(CurrentToken, rwNOT) || IsReservedWord(CurrentToken, rwNULL)) {
        ParseColumnRequared(column);
    } else if (IsReservedWord(CurrentToken, rwBLOBBLOCKSIZE)) {
        // ParseInteger leaves the number itself current, so the extra GetNextToken is what brings
        // up the token after the option.
        column.BLOBBlockSize = static_cast<Integer>(ParseInteger());
        column.BlockSizeGiven = true;
        GetNextToken();
    } else if (IsReservedWord(CurrentToken, rwBLOBCOMPRESSIONMODE)) {
        column.CompressionMode = static_cast<Byte>(ParseInteger());
        column.ModeGiven = true;
        GetNextToken();
    } else if (IsReservedWord(CurrentToken, rwBLOBCOMPRESSIONALGORITHM)) {
        GetNextToken(0, 0, "");
        column.CompressionAlgorithm = GetCompressionAlgorithm(CurrentToken.Text);
        // acaNone is the result both for the name NONE and for a name that is not known, so the
        // text is compared as well to tell a valid request for no compression from a misspelt
        // name.
        if (column.CompressionAlgorithm == acaNone && AnsiUpperCase(CurrentToken.Text) != "NONE")
            throw EMRVException(MRVErrorUnknownCompressionName,
                                "Unknown compression algorithm '%s' found at line %d, column %d",
                                CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
        column.AlgorithmGiven = true;
        GetNextToken();
    } else if (!(ParseDefaultValue(column) || ParseMinValue(column) || ParseMaxValue(column) ||
                 ParseFieldPrimaryKey(column) || ParseFieldUnique(column))) {
        throw EMRVException(30229, SeparatorExpected, CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
    }
}

void TMRVDDLTableManipulation::FillColumnType(TSQLFieldDef &column) {
    column.FieldType = GetFieldType(CurrentToken.Text);
    column.TypeGiven = true;
    if (column.FieldType == aftUnknown)
        throw EMRVException(30232, "Unknown field type '%s' at line %d, column %d", CurrentToken.Text,
                            CurrentToken.Line, CurrentToken.Column);
    // For these types the size is compulsory: a missing parenthesis, number or closing parenthesis
    // each has its own error code, and SizeGiven is set only after a number was read.
    if (NeedsSize(column.FieldType)) {
        GetNextToken(TokenTypeBit(tktLeftParenthesis), 30233,
                     "'(' symbol expected, but '%s' found at line %d, column %d");
        GetNextToken(TokenTypeBit(tktInt), 30235,
                     "Decimal constant expected, but '%s' found at line %d, column %d");
        column.Size = static_cast<Integer>(std::strtol(CurrentToken.Text.c_str(), nullptr, 10));
        column.SizeGiven = true;
        GetNextToken(TokenTypeBit(tktRightParenthesis), 30236, SeparatorExpected);
    }
    // Steps past the type word, or past the closing parenthesis of its size. An autoincrement type
    // may then open a list of sequence options; without the parenthesis it keeps its type and no
    // option is marked as given.
    GetNextToken();
    if (IsAutoincFieldType(column.FieldType) && Is(CurrentToken, tktLeftParenthesis))
        ParseAutoincOptions(column);
}

// Reads the sequence options between parentheses. Unlike a column option, an option here leaves
// its own last token current, because each round begins by moving on. Commas between options may
// be left out, and the end of the statement inside the list is refused with 30290.
void TMRVDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef &column) {
    auto next = [&] {
        if (!GetNextToken())
            throw EMRVException(30290, UnexpectedEnd, CurrentToken.Line, CurrentToken.Column);
    };
    for (;;) {
        next();
        if (Is(CurrentToken, tktRightParenthesis)) {
            // Moves past the closing parenthesis, so that the caller's option loop does not
            // mistake it for the end of the whole element list.
            GetNextToken();
            return;
        }
        if (Is(CurrentToken, tktComma))
            next();
        // A reference, not a copy: after ParseInteger it shows the number instead of the option
        // word. The branches therefore do not look at it again once they have read a value.
        const TToken &t = CurrentToken;
        if (IsReservedWord(t, rwINCREMENT)) {
            column.Increment = ParseInteger();
            column.IncrementGiven = true;
        } else if (IsReservedWord(t, rwINITIALVALUE) || IsReservedWord(t, rwSTARTVALUE)) {
            column.InitialValue = ParseInteger();
            column.InitialGiven = true;
        } else if (IsReservedWord(t, rwMINVALUE)) {
            column.Minimum = ParseInteger();
            column.MinimumGiven = true;
        } else if (IsReservedWord(t, rwNOMINVALUE)) {
            // NOMINVALUE is stored as a given minimum of 0, and NOMAXVALUE as a given maximum of
            // INT64_MAX. Both thus reach the table through FillAdvFieldDef and replace a limit set
            // there, which an attribute left ungiven would not do.
            column.Minimum = 0;
            column.MinimumGiven = true;
        } else if (IsReservedWord(t, rwMAXVALUE)) {
            column.Maximum = ParseInteger();
            column.MaximumGiven = true;
        } else if (IsReservedWord(t, rwNOMAXVALUE)) {
            column.Maximum = INT64_MAX;
            column.MaximumGiven = true;
        } else if (IsReservedWord(t, rwCYCLED) || IsReservedWord(t, rwNOCYCLED)) {
            column.Cycled = IsReservedWord(t, rwCYCLED);
            column.CycleGiven = true;
        } else if (column.FieldType == aftAutoInc) {
            // Only the general aftAutoInc can be narrowed by a type word: one that names aftByte
            // makes the column aftAutoIncByte. After that a second type word is refused with
            // 30294, as the type is no longer aftAutoInc.
            const TMRVAdvancedFieldType width = AutoincOfWidth(GetFieldType(t.Text));
            if (width == aftUnknown)
                throw EMRVException(30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d",
                                    t.Text, t.Line, t.Column);
            column.FieldType = width;
        } else {
            throw EMRVException(30294, "Unexpected token '%s' found at line %d, column %d", t.Text, t.Line,
                                t.Column);
        }
    }
}

Int64 TMRVDDLTableManipulation::ParseInteger() {
    constexpr const char *IntegerExpected = "Integer expected, but '%s' found at line %d, column %d";
    GetNextToken(TokenTypeBit(tktInt), 30292, IntegerExpected);
    Int64 value = 0;
    // The token class alone does not bound the value. 9223372036854775807 is accepted, while
    // 9223372036854775808 has the form of an integer but does not fit 64 bits and is refused with
    // 30291.
    if (!TryStrToInt64(CurrentToken.Text, value))
        throw EMRVException(30291, IntegerExpected, CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
    return value;
}

// NOT NULL makes the column required and a plain NULL makes it not required. Both count as given,
// so writing NULL is not the same as writing nothing: it clears the requirement on the definition
// it is copied to.
void TMRVDDLTableManipulation::ParseColumnRequared(TSQLFieldDef &column) {
    if (IsReservedWord(CurrentToken, rwNOT)) {
        if (!GetNextToken())
            throw EMRVException(30161, UnexpectedEnd, CurrentToken.Line, CurrentToken.Column);
        if (!Is(CurrentToken, tktReservedWord))
            throw EMRVException(30237, UnexpectedEnd, CurrentToken.Line, CurrentToken.Column);
        if (!IsReservedWord(CurrentToken, rwNULL))
            throw EMRVException(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d",
                                CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
        column.Required = true;
    } else {
        column.Required = false;
    }
    column.RequiredGiven = true;
    GetNextToken();
}

// Tries three forms in turn: one of the default words, a single quoted text, and otherwise an
// expression that is evaluated now, so that its result and not its formula is stored.
bool TMRVDDLTableManipulation::ParseDefaultValue(TSQLFieldDef &column) {
    if (!IsReservedWord(CurrentToken, rwDEFAULT))
        return false;
    GetNextToken(0, 0, "");
    const AnsiString word = AnsiUpperCase(CurrentToken.Text);
    // The comparison ignores case, and a quoted token counts as well. A default of now, quoted or
    // not, is therefore stored as the text NOW. This test has to come before the one for quoted
    // text, which would store it as a literal.
    const bool wordToken =
        Is(CurrentToken, tktReservedWord) || Is(CurrentToken, tktString) || Is(CurrentToken, tktQuotedString);
    for (std::string_view known : DefaultWords)
        if (wordToken && word == known) {
            StoreText(*column.DefaultValue, word);
            column.DefaultGiven = true;
            GetNextToken();
            return true;
        }
    if (Is(CurrentToken, tktQuotedString)) {
        // Stored with its quotes, which keep a text apart from the bare default words. The quoted
        // text is the whole default; whatever follows it is read as the next column option.
        StoreText(*column.DefaultValue, QuotedLiteral(CurrentToken.Text));
        column.DefaultGiven = true;
        GetNextToken();
        return true;
    }
    // A copy, because parsing the expression moves the current token on, and the errors below
    // should point at the place where the default began.
    const TToken start = CurrentToken;
    TMRVExpression expression;
    expression.ParseForValueExpression(DataSet, &Lexer);
    // The expression took its tokens from the shared lexer, so CurrentToken is out of date until
    // it is fetched again. Without this the option loop would go on from the first token of the
    // expression.
    GetCurrentToken();
    if (expression.IsEmpty())
        throw EMRVException(30297, "Error parsing parameter '%s' at line %d, column %d", start.Text,
                            start.Line, start.Column);
    if (column.DefaultGiven)
        throw EMRVException(30299, "default value for column '%s' declared twice", column.Name);
    column.DefaultGiven = true;
    TMRVVariant *value = nullptr;
    // A failure during evaluation is reported as the same error 30297 as an empty expression, with
    // the position of the default in the statement.
    try {
        value = expression.GetValue(true);
    } catch (const Exception &) {
        throw EMRVException(30297, "Error parsing parameter '%s' at line %d, column %d", start.Text,
                            start.Line, start.Column);
    }
    // A null result still leaves DefaultGiven set, so an empty variant is passed on to the table
    // and replaces a default already in the definition.
    if (value == nullptr || value->GetIsNull())
        column.DefaultValue = std::make_unique<TMRVVariant>();
    else
        StoreDefault(*column.DefaultValue, *value);
    return true;
}

// These are limits on the values of the column. The same words inside the parentheses of an
// autoincrement type are read by ParseAutoincOptions and limit the sequence instead.
bool TMRVDDLTableManipulation::ParseMinValue(TSQLFieldDef &column) {
    return ParseValueBound(rwMINVALUE, rwNOMINVALUE, column.MinValue, column.MinValueGiven);
}

bool TMRVDDLTableManipulation::ParseMaxValue(TSQLFieldDef &column) {
    return ParseValueBound(rwMAXVALUE, rwNOMAXVALUE, column.MaxValue, column.MaxValueGiven);
}

// word n sets the bound to the integer n; noWord sets it null (no bound).
bool TMRVDDLTableManipulation::ParseValueBound(std::uint16_t word, std::uint16_t noWord,
                                               std::unique_ptr<TMRVVariant> &bound, bool &given) {
    if (IsReservedWord(CurrentToken, word)) {
        GetNextToken(0, 0, "");
        Int64 value = 0;
        // The conversion is the check here: the next token is taken whatever its type, and text
        // that is not a 64-bit integer is refused with 30292.
        if (!TryStrToInt64(CurrentToken.Text, value))
            throw EMRVException(30292, "Integer expected, but '%s' found at line %d, column %d",
                                CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
        bound = std::make_unique<TMRVVariant>(bftSignedInt64);
        bound->SetDataAsSignedInt64(value);
    } else if (IsReservedWord(CurrentToken, noWord)) {
        bound = std::make_unique<TMRVVariant>();
    } else {
        // Neither word is current: the token, the bound and its flag stay as they were, so
        // ParseColumnOption can try the next kind of option.
        return false;
    }
    given = true;
    GetNextToken();
    return true;
}

// --- keys and indexes -------------------------------------------------------------------------------------

bool TMRVDDLTableManipulation::ParseFieldPrimaryKey(const TSQLFieldDef &column) {
    if (!IsReservedWord(CurrentToken, rwPRIMARY))
        return false;
    // The word KEY is optional. The key goes into IndexDefs without a name, just like one written
    // as a separate element, and AddIndexes names it later: on column ID it becomes C_PK$ID.
    GetNextToken();
    if (IsReservedWord(CurrentToken, rwKEY))
        GetNextToken();
    IndexDefs.push_back({{}, false, true, {{column.Name, false, false}}});
    return true;
}

bool TMRVDDLTableManipulation::ParseFieldUnique(const TSQLFieldDef &column) {
    if (!IsReservedWord(CurrentToken, rwUNIQUE))
        return false;
    // As a column option UNIQUE stands alone and covers just this column, whereas at the start of
    // a list element ParseIndex requires INDEX after it.
    GetNextToken();
    IndexDefs.push_back({{}, true, false, {{column.Name, false, false}}});
    return true;
}

void TMRVDDLTableManipulation::ParsePrimaryKey() {
    Mrvsqlprocessor::TMRVIndex index;
    index.Primary = true;
    // Accepts PRIMARY, an optional KEY, an optional name and the field list. Any token other than
    // an opening parenthesis at the place of the name is taken as the name, and ParseIndexFields
    // then insists on the parenthesis.
    GetNextToken(0, 0, "");
    if (IsReservedWord(CurrentToken, rwKEY))
        GetNextToken(0, 0, "");
    if (!Is(CurrentToken, tktLeftParenthesis)) {
        index.Name = CurrentToken.Text;
        GetNextToken(0, 0, "");
    }
    ParseIndexFields(index);
    IndexDefs.push_back(std::move(index));
}

void TMRVDDLTableManipulation::ParseIndex() {
    Mrvsqlprocessor::TMRVIndex index;
    // Entered on UNIQUE or on INDEX. After UNIQUE the word INDEX must follow, so from here on both
    // forms stand on INDEX and share the code for the optional name and the fields.
    if (IsReservedWord(CurrentToken, rwUNIQUE)) {
        index.Unique = true;
        GetNextToken(MRVTokenSets::Keyword, 30267, IndexKeywordExpected);
        if (!IsReservedWord(CurrentToken, rwINDEX))
            throw EMRVException(30268, IndexKeywordExpected, CurrentToken.Text, CurrentToken.Line,
                                CurrentToken.Column);
    }
    GetNextToken(0, 0, "");
    if (!Is(CurrentToken, tktLeftParenthesis)) {
        // The token type is tested by its bit in the set, and only here, because an opening
        // parenthesis is also allowed at this place and means that the index has no name.
        if ((MRVTokenSets::NamesAndKeywords & TokenTypeBit(CurrentToken.TokenType)) == 0)
            throw EMRVException(30269, "index name expected, but '%s' found at line %d, column %d",
                                CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
        index.Name = CurrentToken.Text;
        GetNextToken(0, 0, "");
    }
    ParseIndexFields(index);
    IndexDefs.push_back(std::move(index));
}

void TMRVDDLTableManipulation::ParseIndexFields(Mrvsqlprocessor::TMRVIndex &index) {
    if (!Is(CurrentToken, tktLeftParenthesis))
        throw EMRVException(30245, TokenExpected, "(", CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
    // Each round starts on the opening parenthesis or on a comma, and a name must follow, so an
    // index has at least one field. The end of the statement is no separator, so an unclosed list
    // ends in 30243 rather than in an endless loop.
    do {
        GetNextToken(MRVTokenSets::NamesAndKeywords, 30274, FieldNameExpected);
        ParseIndexField(index);
        if (!IsSeparator(CurrentToken))
            throw EMRVException(30243, SeparatorExpected, CurrentToken.Text, CurrentToken.Line,
                                CurrentToken.Column);
    } while (!Is(CurrentToken, tktRightParenthesis));
    // Moves past the closing parenthesis of the fields, so that ParseTableElementList finds the
    // comma or the closing parenthesis of its own list.
    GetNextToken();
}

void TMRVDDLTableManipulation::ParseIndexField(Mrvsqlprocessor::TMRVIndex &index) {
    Mrvsqlprocessor::TMRVIndexField &field = index.Fields.emplace_back();
    field.ColumnName = CurrentToken.Text;
    // Order and case words may follow the name in any sequence, and the last of each pair wins: A
    // ASC DESC sorts descending. The first other token ends the field and is left current for the
    // caller to check.
    for (;;) {
        GetNextToken(0, 0, "");
        if (IsReservedWord(CurrentToken, rwASC) || IsReservedWord(CurrentToken, rwDESC))
            field.Descending = IsReservedWord(CurrentToken, rwDESC);
        else if (IsReservedWord(CurrentToken, rwCASE) || IsReservedWord(CurrentToken, rwNOCASE))
            field.CaseInsensitive = IsReservedWord(CurrentToken, rwNOCASE);
        else
            return;
    }
}

// --- transfer to the table component -------------------------------------------------------------------

void TMRVDDLTableManipulation::FillAdvFieldDef(TMRVAdvFieldDef &def, const TSQLFieldDef &column) {
    // The name is the one attribute copied without a flag. An attribute that was not written keeps
    // the value def already has, so def may be a fresh definition or one that describes an
    // existing column.
    def.Name = column.Name;
    if (column.TypeGiven)
        def.FieldType = column.FieldType;
    if (column.SizeGiven)
        def.Size = column.Size;
    if (column.RequiredGiven)
        def.Required = column.Required;
    if (column.IncrementGiven)
        def.AutoincIncrement = column.Increment;
    if (column.InitialGiven)
        def.AutoincInitialValue = column.InitialValue;
    if (column.MinimumGiven)
        def.AutoincMinValue = column.Minimum;
    if (column.MaximumGiven)
        def.AutoincMaxValue = column.Maximum;
    if (column.CycleGiven)
        def.AutoincCycled = column.Cycled;
    if (column.BlockSizeGiven)
        def.BLOBBlockSize = column.BLOBBlockSize;
    if (column.AlgorithmGiven)
        def.BLOBCompressionAlgorithm = ConvertMRVCompressionAlgorithmToCompressionAlgorithm(
            static_cast<Byte>(column.CompressionAlgorithm));
    if (column.ModeGiven)
        def.BLOBCompressionMode = column.CompressionMode;
    // The default and the two bounds are assigned into the variants that def already holds, so
    // these must exist. A given but null value is assigned too, which is how a default or bound is
    // removed.
    if (column.DefaultGiven)
        def.DefaultValue->Assign(*column.DefaultValue);
    if (column.MinValueGiven)
        def.MinValue->Assign(*column.MinValue);
    if (column.MaxValueGiven)
        def.MaxValue->Assign(*column.MaxValue);
}

void TMRVDDLTableManipulation::AddIndexes(TMRVTable &table) {
    table.IndexDefs().Clear();
    for (const Mrvsqlprocessor::TMRVIndex &index : IndexDefs) {
        // The name is built from the kind and the columns: a unique index on A and B becomes
        // C_Unique$A$B, a plain one on A becomes i$A. The key prefix is chosen first, so it would
        // win if both flags were set.
        AnsiString name = index.Primary ? "C_PK" : index.Unique ? "C_Unique" : "i";
        for (const auto &field : index.Fields)
            name += "$" + field.ColumnName;
        // A name made from the columns is cut to the stored length, as a constraint's is; only a
        // name the statement gives is refused when too long.
        name = name.substr(0, 255);
        if (!index.Name.empty())
            name = index.Name;
        TIndexOptions options;
        if (index.Unique)
            options.Include(ixUnique);
        if (index.Primary)
            options.Include(ixPrimary);
        // The storage side takes the fields as three comma-separated lists. For (A, B DESC NOCASE)
        // they are "A,B" for all fields, "B" for the descending ones and "B" for those that ignore
        // case.
        const AnsiString fields = JoinNames(index, [](const auto &) { return true; });
        const AnsiString descending = JoinNames(index, [](const auto &f) { return f.Descending; });
        const AnsiString caseInsensitive = JoinNames(index, [](const auto &f) { return f.CaseInsensitive; });
        // Each index is entered alike in both lists, so the definitions for creating the table and
        // those for restructuring it agree.
        for (TMRVAdvIndexDefs *defs : {&table.AdvIndexDefs, &table.RestructureIndexDefs})
            defs->Add(name, fields, options, false, descending, caseInsensitive);
    }
}

void TMRVDDLTableManipulation::CreateInternalMRVTable(TDataSet *dataset, std::unique_ptr<TMRVTable> &table,
                                                      bool fill, std::unique_ptr<TMRVDatabase> &database) {
    CreateDbAndTableComponents(dataset, DatabaseFileName, TableName, Password, InMemory, table, database,
                               "ExternalDb");
    if (DatabaseFileName.empty())
        database.reset(); // the statement acts on the owner's own database
    if (!fill)
        return;
    // Cleared first, so the table ends up with exactly the parsed columns in the order they were
    // written. Indexes are not part of this step; AddIndexes transfers them separately.
    table->AdvFieldDefs.Clear();
    for (Integer i = 0; i < ColumnDefs.GetCount(); ++i)
        FillAdvFieldDef(*table->AdvFieldDefs.AddFieldDef(), ColumnDefs.GetDef(i));
}
