// The SQL lexer's tokenizer state machine, its token cursor and the parameter list.
// The tokenizer reads the text once, character by character; line and column count from 1.
#include "Mrvlexer.h"

#include "Ansistrings.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvnesting.h"
#include "Rtlexcept.h"

// Cuts SQL text into commands and typed tokens while a TMRVLexer is being constructed, then serves
// them through a cursor. Parse runs a TTokenizer, which hands finished tokens back through
// AddCommand and AddToken, so malformed text throws out of the constructor. Parameter markers take
// their values from the lexer's parameter list during that run. Afterwards the cursor stands
// before the first command: GetNextCommand must be called before tokens can be read, and the token
// position is kept per command. Test indexes the names below by token type, so they must stay in
// the order of TTokenType.
const char *const EMRVTokenType[12] = {
    "tktNone",         "tktString",    "tktQuotedString",    "tktBracketedString",  "tktInt",   "tktFloat",
    "tktReservedWord", "tktParameter", "tktLeftParenthesis", "tktRightParenthesis", "tktComma", "tktDot"};

namespace {

bool IsWhitespace(char c) {
    return c == '\t' || c == '\r' || c == '\n' || c == ' ';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Tokenizer state for one run over the text.
class TTokenizer {
public:
    TTokenizer(TMRVLexer &lexer) : FLexer(lexer), FText(lexer.SQLText) {}

    // Each pass skips a comment, ends a command, starts a token or extends the open one. Quoted
    // text is consumed whole by ReadQuoted, so a ';' or "--" inside quotes never reaches these
    // tests.
    void Run() {
        const auto n = static_cast<Integer>(FText.size());
        while (FPos < n) {
            char c = FText[FPos];
            char next = FPos + 1 < n ? FText[FPos + 1] : '\0';
            if (c == ';') {
                EndCommand();
                Step();
                FPrev = ' ';
                continue;
            }
            if (c == '-' && next == '-') {
                while (FPos < n && FText[FPos] != '\n')
                    Count(FText[FPos++]);
                if (FPos < n)
                    Count(FText[FPos++]);
                continue;
            }
            if (c == '/' && next == '*') {
                Count(FText[FPos++]);
                Count(FText[FPos++]);
                while (FPos < n && !(FText[FPos] == '*' && FPos + 1 < n && FText[FPos + 1] == '/'))
                    Count(FText[FPos++]);
                for (int k = 0; k < 2 && FPos < n; ++k)
                    Count(FText[FPos++]);
                continue;
            }
            bool ws = IsWhitespace(c);
            // Asked before FinishToken, because the answer depends on the type of the open token.
            // For "a=1", the '=' is a boundary that finishes "a" and is finished itself by
            // StartToken; the '1' then opens a number that EndCommand finishes.
            bool boundary = BeginsNewToken(c, ws);
            if (FTokenOpen && (ws || boundary))
                FinishToken();
            if (boundary) {
                StartToken(c);
                continue; // StartToken consumed its characters
            }
            if (FTokenOpen && !ws) {
                // A sign reaches this point only behind an 'E' or 'e', since BeginsNewToken splits
                // it off otherwise. "12ab" raises 30062 at the column of the 'a'.
                if (FToken.TokenType == tktInt && !IsDigit(c) && c != '.' && c != 'E' && c != 'e' &&
                    c != '+' && c != '-')
                    throw EMRVException(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                                        AnsiString(1, c), FLine, FColumn);
                // A dot followed by a digit turns out to be a number: ".5" starts as tktDot,
                // becomes tktInt here, and FinishToken makes it tktFloat because of the '.'.
                if (FToken.TokenType == tktDot && IsDigit(c))
                    FToken.TokenType = tktInt;
                FToken.Text += c;
            }
            Step();
        }
        // The last command needs no ';', so its open token and its error checks are handled here.
        EndCommand();
    }

private:
    // A carriage return takes no column, so texts with CR LF and LF line ends report the same
    // positions. Other characters, a tab included, count as one column.
    void Count(char c) {
        if (c == '\n') {
            ++FLine;
            FColumn = 1;
        } else if (c != '\r') {
            ++FColumn;
        }
    }
    // Remembers the character in FPrev for the exponent test in BeginsNewToken. Comments use Count
    // alone and leave FPrev as it was.
    void Step() {
        FPrev = FText[FPos];
        Count(FText[FPos++]);
    }

    // Tells whether c ends the open token and begins another. Whitespace never begins one; Run
    // finishes the open token on it separately.
    bool BeginsNewToken(char c, bool ws) const {
        if (!FTokenOpen)
            return !ws;
        switch (c) {
        case '>':
        case '<':
        case '=':
        case '(':
        case ')':
        case ',':
        case '/':
        case '*':
        case ':':
        case '?':
        case '|':
            return true;
        default:
            break;
        }
        TTokenType t = FToken.TokenType;
        // "a.b" splits at the dot while "1.5" stays one number.
        if (c == '.')
            return t != tktInt;
        if (t == tktDot)
            return !(IsDigit(c) || ws);
        if (t == tktString)
            return c == '+' || c == '-';
        // A sign directly after the exponent letter belongs to the number: "1E-5" is one token,
        // "1-5" is three.
        if (t == tktInt && (c == '+' || c == '-'))
            return !(FPrev == 'E' || FPrev == 'e');
        return false;
    }

    // Opens a token at the current position and consumes at least its first character. Quoted
    // tokens, parentheses, commas and operators are normally finished here; words, numbers, dots
    // and unquoted parameter markers stay open for Run to extend.
    void StartToken(char c) {
        // Commands are made by their first token, so ";;" or a command holding only comments adds
        // none.
        if (!FCommandOpen) {
            FLexer.AddCommand();
            FCommandOpen = true;
            FParenCount = 0;
        }
        // A fresh token drops the parameter value and type left by the previous one.
        FToken = TToken();
        FToken.Text = AnsiString(1, c);
        FToken.Line = FLine;
        FToken.Column = FColumn;
        FToken.ReservedWord = rwNone;
        FBackquoted = false;
        FTokenOpen = true;
        const auto n = static_cast<Integer>(FText.size());
        char next = FPos + 1 < n ? FText[FPos + 1] : '\0';
        switch (c) {
        case '\'':
        case '"':
            FToken.TokenType = tktQuotedString;
            ReadQuoted(c, false);
            return;
        case '[':
            FToken.TokenType = tktBracketedString;
            ReadQuoted(']', false);
            return;
        case '`':
            FToken.TokenType = tktString;
            FBackquoted = true;
            ReadQuoted('`', false);
            return;
        case ':':
            // A quoted parameter name such as :"my name". ReadQuoted keeps a leading ':' in the
            // text, by which FinishToken recognises a parameter.
            if (next == '"' || next == '\'' || next == '[') {
                FToken.TokenType = tktString;
                Step(); // the ':' counts for the column
                ReadQuoted(next == '[' ? ']' : next, true);
                return;
            }
            break;
        case '(':
            FToken.TokenType = tktLeftParenthesis;
            // Every parenthesis level takes at least one unit of the nesting budget when parsed, so a
            // text nested deeper is refused here, before the rest of it is read into tokens.
            if (++FParenCount > MRVNestingBudget)
                throw EMRVException(MRVErrorExpressionTooDeep,
                                    "Expression too deeply nested at line %d, column %d", FLine, FColumn);
            // Kept for EndCommand, which reports the last '(' read when the count is still above
            // zero.
            FOpenLine = FLine;
            FOpenColumn = FColumn;
            Step();
            FinishToken();
            return;
        case ')':
            FToken.TokenType = tktRightParenthesis;
            // The count may fall below zero; EndCommand raises the error, using the position saved
            // here.
            --FParenCount;
            FCloseLine = FLine;
            FCloseColumn = FColumn;
            Step();
            FinishToken();
            return;
        case '.':
            FToken.TokenType = tktDot;
            Step();
            return;
        case ',':
            FToken.TokenType = tktComma;
            Step();
            FinishToken();
            return;
        default:
            break;
        }
        if (IsDigit(c)) {
            FToken.TokenType = tktInt;
            Step();
            return;
        }
        // Words, operators and parameter markers all begin as tktString; FinishToken sorts them
        // out.
        FToken.TokenType = tktString;
        Step();
        switch (c) {
        case '-':
        case '+':
        case '*':
        case '/':
        case '=':
            FinishToken();
            return;
        // Operators must be finished at once: a letter does not begin a new token while a string
        // token is open, so "<b" would otherwise grow into one word.
        case '|':
            TakeSecond('|');
            return;
        case '<':
            TakeSecond('=', '>');
            return;
        case '>':
            TakeSecond('=');
            return;
        default:
            return; // ':' and '?' stay open as the beginning of a parameter
        }
    }

    // Appends the next character when it is one of the given ones, then finishes the operator.
    void TakeSecond(char a, char b = '\0') {
        // The test of b keeps its default '\0' from matching a zero character in the text.
        if (FPos < static_cast<Integer>(FText.size()) && (FText[FPos] == a || (b && FText[FPos] == b))) {
            FToken.Text += FText[FPos];
            Step();
        }
        FinishToken();
    }

    // Reads a quoted token whose opening character is at the current position; the token is then
    // finished at once. When the text ends first, the string stays open for the command end to report.
    void ReadQuoted(char closing, bool parameterName) {
        // Replaces the opening character that StartToken stored, so the text holds the content
        // only.
        FToken.Text = parameterName ? ":" : "";
        FQuoteLine = FToken.Line;
        FQuoteColumn = FToken.Column;
        Step(); // the opening character
        const auto n = static_cast<Integer>(FText.size());
        while (FPos < n) {
            char c = FText[FPos];
            if (FBackquoted && c == '\\') {
                // The backslash is dropped; the next character is read as usual (a backquote
                // after it still closes the name unless doubled).
                Step();
                continue;
            }
            if (c == closing) {
                // A doubled closing character stands for one: 'it''s' yields it's, and within
                // brackets "]]" yields "]".
                if (FPos + 1 < n && FText[FPos + 1] == closing) {
                    FToken.Text += c;
                    Step();
                    Step();
                    continue;
                }
                Step();
                FinishToken();
                return;
            }
            FToken.Text += c;
            Step();
        }
        // The partial token is never added: clearing FTokenOpen keeps EndCommand from finishing
        // it, and FStringOpen makes EndCommand raise the error at the opening position.
        FStringOpen = true;
        FTokenOpen = false;
    }

    // Gives the token its final type and adds it to the current command. Bracketed and quoted
    // tokens keep their type, and backquoted names skip the reserved word lookup, so a name
    // spelled like a keyword can be used.
    void FinishToken() {
        FTokenOpen = false;
        if (FToken.TokenType == tktInt) {
            // Numbers are collected as tktInt; a dot or an exponent makes them floats, so "12"
            // stays tktInt while "1.5" and "1E5" become tktFloat.
            for (char ch : FToken.Text)
                if (ch == '.' || ch == 'E' || ch == 'e') {
                    FToken.TokenType = tktFloat;
                    break;
                }
        } else if (FToken.TokenType == tktString && !FToken.Text.empty() &&
                   (FToken.Text[0] == ':' || FToken.Text[0] == '?')) {
            ResolveParameter();
        } else if (FToken.TokenType == tktString && !FBackquoted) {
            int index = FindReservedWord(FToken.Text);
            if (index > 0) {
                FToken.TokenType = tktReservedWord;
                FToken.ReservedWord = static_cast<std::uint16_t>(index);
            }
        }
        FLexer.AddToken(FToken);
    }

    // Turns a marker into a tktParameter token carrying a value. A name missing from the list, or
    // a missing list, raises 30358; a '?' beyond the end of the list raises the list index error
    // from GetValue instead.
    void ResolveParameter() {
        const TMRVSQLParam *param = nullptr;
        AnsiString name;
        if (FToken.Text[0] == ':') {
            name = FToken.Text.substr(1);
            if (FLexer.Params)
                param = FLexer.Params->GetParamByName(name);
        } else {
            // The index counts from 0 and the name from 1: the first '?' reads item 0 and is
            // called "Param1".
            Integer index = FParamCounter++;
            name = "Param" + std::to_string(FParamCounter);
            if (FLexer.Params)
                param = &FLexer.Params->GetValue(index);
        }
        if (!param)
            throw EMRVException(30358, "Value for parameter '%s' not found", name);
        FToken.TokenType = tktParameter;
        FToken.Text = name;
        FToken.ParamValue = std::make_shared<TMRVVariant>(bftUnknown);
        FToken.ParamValue->Assign(*param, true);
    }

    // Runs at each ';' and at the end of the text. The open token is finished first, while its
    // command is still current; parentheses must balance within the command, and that is checked
    // before an open string.
    void EndCommand() {
        if (FTokenOpen)
            FinishToken();
        FCommandOpen = false;
        if (FParenCount > 0)
            throw EMRVException(30059, "Missing symbol ')' at line %d, column %d", FOpenLine, FOpenColumn);
        if (FParenCount < 0)
            throw EMRVException(30060, "Unexpected symbol ')' found at line %d, column %d", FCloseLine,
                                FCloseColumn);
        FPrev = ' ';
        if (FStringOpen)
            throw EMRVException(30061, "Unterminated string at line %d, column %d", FQuoteLine, FQuoteColumn);
    }

    TMRVLexer &FLexer;
    // Refers to the lexer's own SQLText, which must not change during Run.
    const AnsiString &FText;
    Integer FPos = 0;
    Integer FLine = 1;
    Integer FColumn = 1;
    TToken FToken;
    bool FTokenOpen = false;
    // Set for a token read from backquotes: backslashes are dropped in it and reserved words are
    // not looked up.
    bool FBackquoted = false;
    bool FCommandOpen = false;
    bool FStringOpen = false;
    // Open minus closed parentheses of the current command, reset by its first token.
    Integer FParenCount = 0;
    char FPrev = ' ';
    Integer FOpenLine = 0, FOpenColumn = 0, FCloseLine = 0, FCloseColumn = 0;
    Integer FQuoteLine = 0, FQuoteColumn = 0;
    Integer FParamCounter = 0; // positional '?' markers of the whole text
};

} // namespace

// ---- TMRVSQLParams ----

TMRVSQLParam &TMRVSQLParams::GetValue(Integer index) const {
    if (index < 0 || index >= GetCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return *FItems[static_cast<std::size_t>(index)];
}

// The call to GetValue is the bounds check, raising before the slot is touched. The previous
// parameter is destroyed, so references to it end here; param must not be null, because GetValue
// and GetParamByName dereference every slot they reach.
void TMRVSQLParams::SetValue(Integer index, std::unique_ptr<TMRVSQLParam> param) {
    GetValue(index);
    FItems[static_cast<std::size_t>(index)] = std::move(param);
}

// The returned reference survives later additions, because the list stores pointers and growing it
// does not move the parameters.
TMRVSQLParam &TMRVSQLParams::AddCreated() {
    FItems.push_back(std::make_unique<TMRVSQLParam>());
    return *FItems.back();
}

TMRVSQLParam *TMRVSQLParams::GetParamByName(const AnsiString &name) const {
    for (const auto &p : FItems)
        if (AnsiSameUpperCase(p->Name, name))
            return p.get();
    return nullptr;
}

// ---- TMRVLexer ----

TMRVLexer::TMRVLexer(const AnsiString &text, const TMRVSQLParams *params) : SQLText(text), Params(params) {
    // Parsing leaves the cursor on the last command and its last token, hence the rewind that
    // follows.
    Parse();
    CurrentCommandNo = -1;
    for (auto &cmd : Commands)
        cmd.CurrentTokenNo = 0;
}

void TMRVLexer::Parse() {
    TTokenizer tokenizer(*this);
    tokenizer.Run();
}

// Growing Commands can move its elements, so a pointer obtained from Current must not be kept
// across this call.
Integer TMRVLexer::AddCommand() {
    Commands.emplace_back();
    CommandCount = static_cast<Integer>(Commands.size());
    CurrentCommandNo = CommandCount - 1;
    return CurrentCommandNo;
}

// Appends to the current command and moves the cursor onto the new token. Without a current
// command, a new one is added at the end.
void TMRVLexer::AddToken(const TToken &token) {
    TSQLCommand *cmd = Current();
    if (!cmd)
        cmd = &Commands[static_cast<std::size_t>(AddCommand())];
    cmd->Tokens.push_back(token);
    cmd->TokenCount = static_cast<Integer>(cmd->Tokens.size());
    cmd->CurrentTokenNo = cmd->TokenCount - 1;
}

// Returns nullptr before the first GetNextCommand and again once the commands are used up; the
// cursor methods rely on this to report that no token is there.
TSQLCommand *TMRVLexer::Current() {
    if (CurrentCommandNo < 0 || CurrentCommandNo >= CommandCount)
        return nullptr;
    return &Commands[static_cast<std::size_t>(CurrentCommandNo)];
}

const TSQLCommand *TMRVLexer::Current() const {
    if (CurrentCommandNo < 0 || CurrentCommandNo >= CommandCount)
        return nullptr;
    return &Commands[static_cast<std::size_t>(CurrentCommandNo)];
}

bool TMRVLexer::GetNextCommand() {
    ++CurrentCommandNo;
    return CurrentCommandNo < CommandCount;
}

void TMRVLexer::GetEndPosition(Integer &line, Integer &column) const {
    line = column = 0;
    const TSQLCommand *cmd = Current();
    if (cmd && cmd->TokenCount > 0) {
        const TToken &last = cmd->Tokens[static_cast<std::size_t>(cmd->TokenCount - 1)];
        line = last.Line;
        column = last.Column;
    }
}

bool TMRVLexer::GetCurrentToken(TToken &token) const {
    const TSQLCommand *cmd = Current();
    if (cmd && cmd->CurrentTokenNo >= 0 && cmd->CurrentTokenNo < cmd->TokenCount) {
        token = cmd->Tokens[static_cast<std::size_t>(cmd->CurrentTokenNo)];
        return true;
    }
    // Only the type is reset here; the other members of token keep what the caller had in them.
    token.TokenType = tktNone;
    return false;
}

bool TMRVLexer::LookNextToken(TToken &token) const {
    const TSQLCommand *cmd = Current();
    // The cursor may stand at -1, in which case the next token is token 0.
    if (cmd && cmd->CurrentTokenNo + 1 >= 0 && cmd->CurrentTokenNo + 1 < cmd->TokenCount) {
        token = cmd->Tokens[static_cast<std::size_t>(cmd->CurrentTokenNo + 1)];
        return true;
    }
    token.TokenType = tktNone;
    token.Text.clear();
    return false;
}

// A command starts on token 0, so its first token is read with GetCurrentToken and the first call
// here gives token 1. The cursor advances even when nothing is left: with three tokens, it goes
// from 2 to 3 and GetCurrentToken then reports tktNone.
bool TMRVLexer::GetNextToken(TToken &token) {
    bool found = LookNextToken(token);
    if (TSQLCommand *cmd = Current())
        ++cmd->CurrentTokenNo;
    return found;
}

Integer TMRVLexer::GetCurrentTokenNo() const {
    const TSQLCommand *cmd = Current();
    return cmd ? cmd->CurrentTokenNo : 0;
}

bool TMRVLexer::SetCurrentTokenNo(Integer position, TToken &token) {
    SetCurrentTokenNo(position);
    return GetCurrentToken(token);
}

// The position is stored as given, which lets a parser return to a saved place; the reading
// methods check the range.
bool TMRVLexer::SetCurrentTokenNo(Integer position) {
    TSQLCommand *cmd = Current();
    if (!cmd)
        return false;
    cmd->CurrentTokenNo = position;
    return position < cmd->TokenCount;
}

// Searches from the token after the current one. Unlike GetNextToken, it leaves the cursor on the
// last token when nothing matches.
bool TMRVLexer::GetNextSpecifiedToken(TToken &token, TTokenTypes types) {
    while (LookNextToken(token)) {
        if (TSQLCommand *cmd = Current())
            ++cmd->CurrentTokenNo;
        if (types & TokenTypeBit(token.TokenType))
            return true;
    }
    return false;
}

AnsiString TMRVLexer::Test(bool details) const {
    AnsiString s = "Number of commands: " + std::to_string(CommandCount) + Crlf;
    for (Integer i = 0; i < CommandCount; ++i) {
        s += "Command #" + std::to_string(i) + ":" + Crlf;
        for (const TToken &t : Commands[static_cast<std::size_t>(i)].Tokens) {
            s += t.Text + Crlf;
            if (details) {
                s += AnsiString("Type = ") + EMRVTokenType[t.TokenType] + Crlf;
                if (t.ReservedWord != rwNone)
                    s += "ReservedWord = " + AnsiString(MRVSQLReservedWords[t.ReservedWord]) + Crlf;
                else
                    s += "ReservedWord = None" + Crlf;
                s += "Line = " + std::to_string(t.Line) + Crlf;
                s += "Column = " + std::to_string(t.Column) + Crlf + Crlf;
            }
        }
    }
    return s;
}

bool IsReservedWord(const TToken &token, std::uint16_t word) {
    return token.TokenType == tktReservedWord && (token.ReservedWord == word || word == rwNone);
}
