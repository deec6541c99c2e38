// The SQL lexer: cuts a whole SQL or filter text at once into commands (separated by ';') and typed
// tokens with line and column, resolving parameter markers from a parameter list while it goes.
// Parsers then walk the tokens with the lexer's cursor; nothing re-reads the text.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Mrvconst.h"
#include "Mrvvariant.h"
#include "Rtltypes.h"

enum TTokenType : std::uint8_t {
    tktNone,
    tktString,
    tktQuotedString,
    tktBracketedString,
    tktInt,
    tktFloat,
    tktReservedWord,
    tktParameter,
    tktLeftParenthesis,
    tktRightParenthesis,
    tktComma,
    tktDot
};

// A set of token types (bit i = type i); empty means "any".
using TTokenTypes = std::uint16_t;
constexpr TTokenTypes TokenTypeBit(TTokenType t) {
    return static_cast<TTokenTypes>(1u << t);
}

inline const AnsiString Lf = "\n";
inline const AnsiString Cr = "\r";
inline const AnsiString Crlf = "\r\n";
inline const AnsiString Tab = "\t";

extern const char *const EMRVTokenType[12];

// One token. Copies share the parameter value: the value lives as long as any token holding it, so
// a token moved from one lexer into another keeps its value valid.
struct TToken {
    TTokenType TokenType = tktNone;
    std::uint16_t ReservedWord = rwNone;
    AnsiString Text;
    std::shared_ptr<TMRVVariant> ParamValue;
    Integer Line = 0;
    Integer Column = 0;
};
using PToken = TToken *;

struct TSQLCommand {
    std::vector<TToken> Tokens;
    Integer TokenCount = 0;
    Integer CurrentTokenNo = 0;
};

// A named parameter value.
class TMRVSQLParam : public TMRVVariant {
public:
    TMRVSQLParam() : TMRVVariant(bftUnknown) {}
    AnsiString Name;
};

class TMRVSQLParams {
public:
    Integer GetCount() const { return static_cast<Integer>(FItems.size()); }
    // Raises the list index error beyond the end.
    TMRVSQLParam &GetValue(Integer index) const;
    void SetValue(Integer index, std::unique_ptr<TMRVSQLParam> param);
    TMRVSQLParam &AddCreated();
    void Clear() { FItems.clear(); }
    // First parameter whose name equals the given one, both upper-cased; nullptr when none.
    TMRVSQLParam *GetParamByName(const AnsiString &name) const;

private:
    std::vector<std::unique_ptr<TMRVSQLParam>> FItems;
};

class TMRVLexer {
public:
    // Lexes the whole text; an error leaves the constructor with its exception.
    explicit TMRVLexer(const AnsiString &text, const TMRVSQLParams *params = nullptr);

    void Parse();
    Integer AddCommand();
    void AddToken(const TToken &token);

    bool GetNextCommand();
    bool GetCurrentToken(TToken &token) const;
    bool LookNextToken(TToken &token) const;
    bool GetNextToken(TToken &token);
    Integer GetCurrentTokenNo() const;
    bool SetCurrentTokenNo(Integer position, TToken &token);
    bool SetCurrentTokenNo(Integer position);
    bool GetNextSpecifiedToken(TToken &token, TTokenTypes types);
    // Where the current command ends: the line and column of its last token (0, 0 when it has none).
    void GetEndPosition(Integer &line, Integer &column) const;
    AnsiString Test(bool details = false) const;

    AnsiString SQLText;
    const TMRVSQLParams *Params = nullptr;
    Integer CommandCount = 0;
    std::vector<TSQLCommand> Commands;
    Integer CurrentCommandNo = -1;
    // Set by the parse of a subquery that depends on the outer row: such a query runs again for each
    // row tested, under the walk's database data's lock, and makes and opens components there.
    bool HasCorrelatedSubqueries = false;

private:
    TSQLCommand *Current();
    const TSQLCommand *Current() const;
};

// True when the token is a reserved word and either is the given word or the given word is rwNone.
bool IsReservedWord(const TToken &token, std::uint16_t word);
