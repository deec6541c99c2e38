// The expression grammar: a recursive-descent parser over the tokens of one SQL command, with rules
// named after the SQL-92 grammar. Rules with alternatives save the token position and try each
// alternative from it; a rule returns nullptr without committing, and raises only after a keyword
// committed it (CAST, EXTRACT, CASE, ...) and a required part is missing.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvexprparser.h"
#include "Mrvnesting.h"

namespace {

using TNodes = std::vector<TMRVExprNodePtr>;

// Node pointers can only be moved, and a braced initializer list would copy them, so they are
// pushed one at a time. The order of the arguments becomes the order of the children.
template <class... T> TNodes MakeNodes(T &&...nodes) {
    TNodes v;
    (v.push_back(std::forward<T>(nodes)), ...);
    return v;
}

// Operators and plain names arrive with the same token type, tktString, so the first character
// tells them apart. IsNameToken relies on this to keep an operator from being read as a column
// name.
bool IsOperatorText(const AnsiString &s) {
    if (s.empty())
        return false;
    switch (s[0]) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '=':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        return false;
    }
}

// Parses one expression by descending from conditions (OR, AND, NOT, IS) through predicates and
// row values to values, primaries and literals. The token position lives in the expression object,
// not here, so backing off means restoring that position and dropping the nodes built since. What
// the parser holds itself is its memory of failed rules, kept nodes and parsed queries, keyed by
// token position and valid for one parse of one command.
class TParser {
public:
    explicit TParser(TMRVExpression &e) : E(e) {}

    // ---- token helpers ----
    const TToken &T() const { return E.CurrentToken; }
    bool AtEnd() const { return T().TokenType == tktNone; }
    bool Is(std::uint16_t word) const { return IsReservedWord(T(), word); }
    // The type test keeps a quoted '+' from counting as an operator, since quoted text has its own
    // token type.
    bool IsOp(const char *text) const { return T().TokenType == tktString && T().Text == text; }
    bool IsType(TTokenType type) const { return T().TokenType == type; }
    void Next() { E.GetNextToken(); }
    Integer Save() const { return E.SaveState(); }
    void Restore(Integer p) { E.RestoreState(p); }

    // Does not return, and callers depend on it: in EXTRACT it ends the branch that would
    // otherwise leave the date part unset.
    [[noreturn]] void TokenExpected(Integer code, const AnsiString &expected) {
        throw EMRVException(code, "Token '%s' expected, but '%s' found at line %d, column %d", expected,
                            T().Text, T().Line, T().Column);
    }
    [[noreturn]] void ArgumentExpected(Integer code, const AnsiString &name) {
        throw EMRVException(code, "Argument expected for function '%s' at line %d, column %d", name, T().Line,
                            T().Column);
    }
    [[noreturn]] void FoundError(Integer code, const char *format) {
        throw EMRVException(code, format, T().Text, T().Line, T().Column);
    }
    // The end of the command gets a message of its own, because there is no token text to show.
    [[noreturn]] void UnexpectedToken() {
        if (AtEnd())
            throw EMRVException(30063, "Unexpected end of SQL command found at line %d, column %d", T().Line,
                                T().Column);
        throw EMRVException(30064, "Unexpected token '%s' found at line %d, column %d", T().Text, T().Line,
                            T().Column);
    }
    void Require(bool ok, Integer code, const AnsiString &expected) {
        if (!ok)
            TokenExpected(code, expected);
    }
    // Checks the parenthesis and steps over it, so the caller goes on at the first token inside.
    void RequireLeft(Integer code) {
        Require(IsType(tktLeftParenthesis), code, "(");
        Next();
    }
    void RequireRight(Integer code) {
        Require(IsType(tktRightParenthesis), code, ")");
        Next();
    }

    // ---- memo ----
    // The rules are ordered choices, so the same rule is tried again and again at one position; with
    // nested parentheses that costs exponential time. A rule's outcome depends only on the position,
    // so failures are remembered, and a primary that the numeric rule rejected is kept for the string
    // rule that asks for it next.
    enum TRuleId { ridValue, ridPrimary, ridNumeric, ridString, ridInterval, ridCharacter, ridRow };
    // Nesting is bounded so that a deeply nested text is refused instead of exhausting the stack;
    // every level of nesting passes through a memo rule or a search condition, and takes its unit
    // of the statement's nesting budget, shared with the query expressions around the expression.
    struct TNestingGuard : TMRVNestingGuard {
        explicit TNestingGuard(TParser &p)
            : TMRVNestingGuard(MRVNestingExpressionUnits, p.T().Line, p.T().Column) {}
    };

    // Runs a rule at the current position unless its outcome there is known. The result is a node
    // with the parser standing behind it, or nullptr with the parser back where it began. A rule
    // wrapped in this must depend on nothing but the position, since its failure is remembered for
    // the whole parse.
    template <class F> TMRVExprNodePtr Memo(TRuleId rule, F &&parse) {
        TNestingGuard guard(*this);
        Integer p = Save();
        // A kept node can be handed out once, because its ownership passes to the caller. The
        // entry is erased and a later request parses again. The parser jumps to the position
        // behind the node, as if it had just been parsed.
        if (auto kept = FKept.find({rule, p}); kept != FKept.end()) {
            TMRVExprNodePtr node = std::move(kept->second.first);
            Restore(kept->second.second);
            FKept.erase(kept);
            return node;
        }
        if (FFailed.count({rule, p}))
            return nullptr;
        TMRVExprNodePtr node = parse();
        // The position is restored here, so a caller may try its next alternative at once.
        if (!node) {
            FFailed.insert({rule, p});
            Restore(p);
        }
        return node;
    }
    // Keeps a node that rule parsed from start to the current position, for the next caller that
    // asks the rule there.
    void Keep(TRuleId rule, Integer start, TMRVExprNodePtr node) {
        // The current position is recorded as the end of the node, so a caller has to stand right
        // behind the node when it calls this.
        FKept[{rule, start}] = {std::move(node), Save()};
    }
    std::set<std::pair<int, Integer>> FFailed;
    std::map<std::pair<int, Integer>, std::pair<TMRVExprNodePtr, Integer>> FKept;

    // A query in the expression, at its SELECT token. Its node parses and plans it, and with it every
    // query nested in it; a rule that backs off and another that tries the same place again (a
    // numeric operand followed by ||, a row that is an operand) take what the first node learned, so
    // that each level of nested queries is not parsed again once per retry of every level around it.
    std::unique_ptr<TMRVExprNodeSubquery> Subquery(bool oneField, bool oneRow) {
        // The first query parsed at a position is remembered there, and later requests copy from
        // it. The flags come from the present caller, because the same text may be wanted once as
        // a single row and once as any number of rows.
        const Integer start = Save();
        if (auto seen = FSubqueries.find(start); seen != FSubqueries.end()) {
            auto sub = std::make_unique<TMRVExprNodeSubquery>(oneField, oneRow, *seen->second.first);
            Restore(seen->second.second);
            return sub;
        }
        auto sub = std::make_unique<TMRVExprNodeSubquery>(oneField, oneRow, E.DataSet, E.Lexer);
        // The query node read its tokens straight from the lexer, so the current token is fetched
        // again before the position behind the query is saved.
        E.GetCurrentToken();
        // A separate copy is stored, since the returned node is destroyed with its owner when a
        // rule backs off.
        FSubqueries[start] = {std::make_unique<TMRVExprNodeSubquery>(oneField, oneRow, *sub), Save()};
        return sub;
    }
    // Keyed by the position of the SELECT token; the second half of each value is the position
    // behind the query.
    std::map<Integer, std::pair<std::unique_ptr<TMRVExprNodeSubquery>, Integer>> FSubqueries;

    // ---- node helpers ----
    static TMRVExprNodePtr Bool(TMRVDataOperator op, TNodes children) {
        return std::make_unique<TMRVExprNodeBoolean>(op, std::move(children));
    }
    static TMRVExprNodePtr Arith(TMRVDataOperator op, TNodes children) {
        return std::make_unique<TMRVExprNodeArithmetic>(op, std::move(children));
    }
    static TMRVExprNodePtr StrFunc(TMRVDataOperator op, TNodes children) {
        return std::make_unique<TMRVExprNodeStringFunction>(op, std::move(children));
    }
    static std::unique_ptr<TMRVExprNodeConst> Const() { return std::make_unique<TMRVExprNodeConst>(); }
    // Takes the parameter's value at parse time and keeps its name beside it. A parameter without
    // a value leaves the constant's Result as it was created.
    static TMRVExprNodePtr ParamConst(const TToken &t) {
        auto c = Const();
        if (t.ParamValue)
            c->Result.Assign(*t.ParamValue, true);
        c->ParamName = t.Text;
        return c;
    }

    // ---- boolean level ----

    TMRVExprNodePtr SearchCondition() {
        // OR binds loosest: a OR b AND c becomes OR(a, AND(b, c)). A single term is returned
        // without a node around it.
        TNestingGuard guard(*this);
        TMRVExprNodePtr t = BooleanTerm();
        if (!t || !Is(rwOR))
            return t;
        // One OR node holds every term of a chain (as AND does), so that a long chain is evaluated
        // in one loop rather than one call level per term.
        TMRVExprNodePtr node = Bool(doOR, MakeNodes(std::move(t)));
        while (Is(rwOR)) {
            Next();
            TMRVExprNodePtr r = BooleanTerm();
            // Once OR has been read nothing else can match, so a missing operand raises an error
            // instead of backing off.
            if (!r)
                FoundError(30070, "Boolean expression expected, but '%s' found at line %d, column %d");
            node->AddChild(std::move(r));
        }
        return node;
    }

    TMRVExprNodePtr BooleanTerm() {
        // The AND of a BETWEEN does not reach this loop, since BetweenPredicate consumes it: in x
        // BETWEEN 1 AND 5 AND y = 2 only the second AND joins two factors.
        TMRVExprNodePtr f = BooleanFactor();
        if (!f || !Is(rwAND))
            return f;
        TMRVExprNodePtr node = Bool(doAND, MakeNodes(std::move(f)));
        while (Is(rwAND)) {
            Next();
            TMRVExprNodePtr g = BooleanFactor();
            if (!g)
                FoundError(30069, "Boolean expression expected, but '%s' found at line %d, column %d");
            node->AddChild(std::move(g));
        }
        return node;
    }

    TMRVExprNodePtr BooleanFactor() {
        if (!Is(rwNOT))
            return BooleanTest();
        // NOT covers the whole test behind it, so NOT x IS TRUE means NOT (x IS TRUE). One NOT is
        // read per factor; a second one needs parentheses.
        Integer p = Save();
        Next();
        TMRVExprNodePtr t = BooleanTest();
        if (!t) {
            Restore(p);
            return nullptr;
        }
        return Bool(doNOT, MakeNodes(std::move(t)));
    }

    TMRVExprNodePtr BooleanTest() {
        TMRVExprNodePtr p = BooleanPrimary();
        if (!p || !Is(rwIS))
            return p;
        // IS NULL and IS NOT NULL were already taken by NullPredicate further down, so after a
        // primary that leaves an IS unread only the three truth values may follow, and anything
        // else is an error.
        Next();
        bool negated = false;
        if (Is(rwNOT)) {
            negated = true;
            Next();
        }
        if (Is(rwTRUE)) {
            Next();
            return negated ? Bool(doNOT, MakeNodes(std::move(p))) : std::move(p);
        }
        if (Is(rwFALSE)) {
            Next();
            return negated ? std::move(p) : Bool(doNOT, MakeNodes(std::move(p)));
        }
        // An unknown truth value is represented as null, so the test becomes a plain null test.
        if (Is(rwUNKNOWN)) {
            Next();
            return Bool(negated ? doISNOTNULL : doISNULL, MakeNodes(std::move(p)));
        }
        TokenExpected(30067, "TRUE, FALSE or UNKNOWN");
    }

    TMRVExprNodePtr BooleanPrimary() {
        // A predicate is tried first because a leading parenthesis may belong to a value, as in (a
        // + b) > 3. Only when that fails is the parenthesis read as grouping a condition, as in (a
        // = 1 OR b = 2).
        Integer p = Save();
        if (TMRVExprNodePtr pred = Predicate())
            return pred;
        Restore(p);
        if (IsType(tktLeftParenthesis)) {
            Next();
            if (TMRVExprNodePtr c = SearchCondition()) {
                // The ')' after a parenthesised condition is required.
                if (!IsType(tktRightParenthesis))
                    UnexpectedToken();
                Next();
                return c;
            }
            Restore(p);
        }
        // The last choice is a bare value used as a condition, such as a logical column. Predicate
        // keeps the row value it parsed here, so it usually need not be parsed again.
        return RowValueConstructor();
    }

    // The predicates that start with a row value share one parse of it: each alternative takes the
    // left operand and moves it into its node only when it succeeds.
    TMRVExprNodePtr Predicate() {
        Integer p = Save();
        if (TMRVExprNodePtr node = TrueFalseConst())
            return node;
        Restore(p);
        if (TMRVExprNodePtr left = RowValueConstructor()) {
            Integer q = Save();
            using TRule = TMRVExprNodePtr (TParser::*)(TMRVExprNodePtr &);
            // Quantified comparison stands before the plain one because both begin with a
            // comparison operator, and the word after it decides between them.
            static constexpr TRule rules[] = {&TParser::QuantifiedComparison, &TParser::Comparison,
                                              &TParser::LikePredicate,        &TParser::NullPredicate,
                                              &TParser::BetweenPredicate,     &TParser::InPredicate};
            for (TRule rule : rules) {
                // A failed rule may have read an operator or a NOT, so each rule starts again
                // right behind the left operand.
                Restore(q);
                // The left operand is passed by reference. A rule that returns nullptr must not
                // have moved it, or the rules after it would work on an empty pointer.
                if (TMRVExprNodePtr node = (this->*rule)(left))
                    return node;
            }
            // The position has to be put back before Keep, which takes the current position as the
            // end of the row value.
            Restore(q);
            Keep(ridRow, p, std::move(left)); // the row value may still stand as a boolean
        }
        Restore(p);
        if (TMRVExprNodePtr node = ExistsPredicate())
            return node;
        Restore(p);
        return nullptr;
    }

    // Steps over the operator only when it is one of the six comparisons, and leaves op unset
    // otherwise.
    bool CompOp(TMRVDataOperator &op) {
        if (!IsType(tktString))
            return false;
        const AnsiString &s = T().Text;
        if (s == "<")
            op = doLT;
        else if (s == ">")
            op = doGT;
        else if (s == "=")
            op = doEQ;
        else if (s == "<>")
            op = doNE;
        else if (s == "<=")
            op = doLE;
        else if (s == ">=")
            op = doGE;
        else
            return false;
        Next();
        return true;
    }

    TMRVExprNodePtr QuantifiedComparison(TMRVExprNodePtr &left) {
        TMRVDataOperator op;
        if (!CompOp(op))
            return nullptr;
        TMRVQuantifier q;
        // Without ALL, ANY or SOME this is an ordinary comparison. The operator has been read by
        // then, and Predicate puts the position back for the next rule.
        if (Is(rwALL))
            q = qALL;
        else if (Is(rwANY) || Is(rwSOME))
            q = qANY;
        else
            return nullptr;
        Next();
        // Any number of rows is allowed, because the comparison runs over all of them, but just
        // one column.
        TMRVExprNodePtr sub = RowSubquery(false, true);
        if (!sub)
            return nullptr;
        return std::make_unique<TMRVExprNodeComparison>(op, q, std::move(left), std::move(sub), E.KeepNulls,
                                                        E.CaseInsensitive, E.PartialCompare);
    }

    static bool IsStringOrDateType(TMRVBaseFieldType t) {
        return IsStringFieldType(t) || IsDateTimeFieldType(t);
    }

    // Besides building the node, this decides at parse time how the comparison treats nulls and
    // whether it matches only the beginning of a text.
    TMRVExprNodePtr Comparison(TMRVExprNodePtr &left) {
        TMRVDataOperator op;
        if (!CompOp(op))
            return nullptr;
        TMRVExprNodePtr right = RowValueConstructor();
        if (!right)
            return nullptr;
        bool partial = false;
        // With partial comparison switched on, a text constant ending in '*' on either side, as in
        // name = 'Sm*', is truncated and the comparison is marked partial. Without such a constant
        // the comparison stays exact even though the option is on.
        if (E.PartialCompare)
            for (TMRVExprNode *operand : {left.get(), right.get()})
                if (auto *c = dynamic_cast<TMRVExprNodeConst *>(operand)) {
                    bool star = false;
                    // The null test comes first, so that the text of a null constant is not read.
                    if (c->Result.IsWideStringDataType())
                        star = !c->Result.GetIsNull() && c->Result.GetDataAsWideString().ends_with(u'*');
                    else if (c->Result.IsStringDataType())
                        star = !c->Result.GetIsNull() && c->Result.GetDataAsString().ends_with('*');
                    if (star) {
                        c->TruncateForPartialCompare();
                        partial = true;
                    }
                }
        // These are plain pointers into the operands. The nodes stay owned by left and right until
        // one of the returns below moves them.
        auto *lf = dynamic_cast<TMRVExprNodeField *>(left.get());
        auto *rf = dynamic_cast<TMRVExprNodeField *>(right.get());
        auto *lc = dynamic_cast<TMRVExprNodeConst *>(left.get());
        auto *rc = dynamic_cast<TMRVExprNodeConst *>(right.get());
        if (op == doEQ || op == doNE) {
            // A field compared with a null string or date constant becomes a null test: = turns
            // into IS NULL and <> into IS NOT NULL. The word NULL is stored as an integer null, so
            // field = NULL is not rewritten and stays a comparison.
            auto nullStringConst = [](TMRVExprNodeConst *c) {
                return c && c->Result.GetIsNull() && IsStringOrDateType(c->Result.GetDataType());
            };
            if (lf && nullStringConst(rc))
                return Bool(op == doEQ ? doISNULL : doISNOTNULL, MakeNodes(std::move(left)));
            if (rf && nullStringConst(lc))
                return Bool(op == doEQ ? doISNULL : doISNOTNULL, MakeNodes(std::move(right)));
        }
        // Comparing a field with a string, date or null constant turns keepNulls off; comparing it
        // with a number that is not null leaves it on.
        auto constClears = [](TMRVExprNodeConst *c) {
            return c && (IsStringOrDateType(c->Result.GetDataType()) || c->Result.GetIsNull());
        };
        bool keepNulls = true;
        if ((lf && constClears(rc)) || (rf && constClears(lc)))
            keepNulls = false;
        // The Result variants are read without evaluating the operands, so they show what is in
        // them at parse time, which for a constant is its value.
        const TMRVVariant &lv = left->Result, &rv = right->Result;
        if ((lv.IsStringDataType() && rv.GetIsNull()) || (rv.IsStringDataType() && lv.GetIsNull()))
            keepNulls = false;
        return std::make_unique<TMRVExprNodeComparison>(op, std::move(left), std::move(right), keepNulls,
                                                        E.CaseInsensitive, partial);
    }

    TMRVExprNodePtr LikePredicate(TMRVExprNodePtr &value) {
        // NOT may also introduce BETWEEN or IN. If LIKE does not follow, nullptr is returned and
        // the caller puts the position back before the NOT.
        bool negated = false;
        if (Is(rwNOT)) {
            negated = true;
            Next();
        }
        if (!Is(rwLIKE))
            return nullptr;
        Next();
        TMRVExprNodePtr pattern = RowValueConstructor();
        if (!pattern)
            return nullptr;
        AnsiString escape;
        bool hasEscape = false;
        if (Is(rwESCAPE)) {
            Next();
            hasEscape = true;
            // The escape character may come from a parameter that has a value; otherwise the text
            // of the token itself is taken.
            escape = T().TokenType == tktParameter && T().ParamValue ? T().ParamValue->GetDataAsString()
                                                                     : T().Text;
            // Anything but exactly one character, the empty text included, is refused at parse
            // time.
            if (escape.size() != 1)
                throw EMRVException(
                    20294,
                    "Invalid escape character length (should be a single character) at line %d, "
                    "column %d",
                    T().Line, T().Column);
            Next();
        }
        auto *c = dynamic_cast<TMRVExprNodeConst *>(pattern.get());
        // A constant pattern that amounts to a partial comparison is run as one instead of as a
        // LIKE. An ESCAPE clause rules this out, because it can change what the pattern's
        // characters mean. This does not depend on the partial comparison option.
        if (!hasEscape && c && c->IsLikePatternEqualToPartialComparePattern()) {
            c->TruncateForPartialCompare();
            return std::make_unique<TMRVExprNodeComparison>(
                negated ? doNE : doEQ, std::move(value), std::move(pattern), false, E.CaseInsensitive, true);
        }
        auto node = std::make_unique<TMRVExprNodeBoolean>(negated ? doNOTLIKE : doLIKE, E.CaseInsensitive,
                                                          false, escape);
        // The tested value has to be the first child and the pattern the second.
        node->AddChild(std::move(value));
        node->AddChild(std::move(pattern));
        return node;
    }

    TMRVExprNodePtr NullPredicate(TMRVExprNodePtr &value) {
        if (!Is(rwIS))
            return nullptr;
        Next();
        bool negated = false;
        if (Is(rwNOT)) {
            negated = true;
            Next();
        }
        // IS followed by TRUE, FALSE or UNKNOWN is refused here without an error and is read later
        // by BooleanTest.
        if (!Is(rwNULL))
            return nullptr;
        Next();
        return Bool(negated ? doISNOTNULL : doISNULL, MakeNodes(std::move(value)));
    }

    TMRVExprNodePtr BetweenPredicate(TMRVExprNodePtr &value) {
        bool negated = false;
        if (Is(rwNOT)) {
            negated = true;
            Next();
        }
        if (!Is(rwBETWEEN))
            return nullptr;
        Next();
        TMRVExprNodePtr low = RowValueConstructor();
        // A row value stops before AND, so the word that separates the two bounds is still unread
        // at this point.
        if (!low || !Is(rwAND))
            return nullptr;
        Next();
        TMRVExprNodePtr high = RowValueConstructor();
        if (!high)
            return nullptr;
        // The children are the value, the lower bound and the upper bound, in that order, and the
        // value is moved only now that both bounds are known.
        return Bool(negated ? doNOTBETWEEN : doBETWEEN,
                    MakeNodes(std::move(value), std::move(low), std::move(high)));
    }

    TMRVExprNodePtr InPredicate(TMRVExprNodePtr &value) {
        bool negated = false;
        if (Is(rwNOT)) {
            negated = true;
            Next();
        }
        if (!Is(rwIN))
            return nullptr;
        Next();
        if (!IsType(tktLeftParenthesis))
            return nullptr;
        Next();
        TMRVDataOperator op = negated ? doNOTIN : doIN;
        if (Is(rwSELECT)) {
            // The query must have one column but may return any number of rows.
            auto sub = Subquery(true, false);
            if (IsType(tktRightParenthesis))
                Next();
            auto node =
                std::make_unique<TMRVExprNodeBoolean>(op, MakeNodes(std::move(value), std::move(sub)));
            // Tells the node that its second child is a query and not the first element of a list.
            node->InSubquery = true;
            return node;
        }
        TNodes elements;
        for (;;) {
            // An element that is no value, or one followed by neither a comma nor ')', makes the
            // rule give up without an error. The tested value has not been moved by then, so the
            // caller can still use it.
            TMRVExprNodePtr element = ValueExpression();
            if (!element)
                return nullptr;
            elements.push_back(std::move(element));
            if (IsType(tktComma)) {
                Next();
                continue;
            }
            if (!IsType(tktRightParenthesis))
                return nullptr;
            Next();
            // The tested value goes in front: x IN (1, 2) has the children x, 1 and 2.
            elements.insert(elements.begin(), std::move(value));
            return Bool(op, std::move(elements));
        }
    }

    TMRVExprNodePtr ExistsPredicate() {
        if (!Is(rwEXISTS))
            return nullptr;
        Next();
        int parens = 0;
        // Extra parentheses around the query are allowed and counted, and the same number must
        // close behind it, as in EXISTS ((SELECT ...)).
        while (IsType(tktLeftParenthesis)) {
            ++parens;
            Next();
        }
        if (!Is(rwSELECT))
            return nullptr;
        // Only the presence of rows matters, so neither the columns nor the rows are limited.
        auto sub = Subquery(false, false);
        for (int i = 0; i < parens; ++i) {
            if (!IsType(tktRightParenthesis))
                throw EMRVException(30492, "Missing symbol ')' at line %d, column %d", T().Line, T().Column);
            Next();
        }
        return Bool(doEXISTS, MakeNodes(std::move(sub)));
    }

    TMRVExprNodePtr TrueFalseConst() {
        if (Is(rwTRUE) || Is(rwFALSE)) {
            auto c = Const();
            c->Result.Clear(bftLogical);
            c->Result.SetDataAsBoolean(Is(rwTRUE) ? 0xFFFF : 0);
            Next();
            return c;
        }
        // A logical parameter with a value stands wherever TRUE or FALSE may stand.
        if (IsType(tktParameter) && T().ParamValue && T().ParamValue->GetDataType() == bftLogical) {
            TMRVExprNodePtr c = ParamConst(T());
            Next();
            return c;
        }
        return nullptr;
    }

    TMRVExprNodePtr NullConst() {
        if (Is(rwNULL)) {
            auto c = Const();
            // A bare NULL has no type of its own and is given the integer type. NumericPrimary
            // therefore takes it as a number, and Comparison does not treat it as a null string.
            c->Result.Clear(bftSignedInt32);
            Next();
            return c;
        }
        if (IsType(tktParameter) && T().ParamValue && T().ParamValue->GetIsNull()) {
            auto c = Const();
            TMRVBaseFieldType t = T().ParamValue->GetDataType();
            // A null parameter keeps its own type, and one of unknown type becomes an integer like
            // the word NULL. Its name is not stored in the constant, unlike that of a parameter
            // going through ParamConst.
            c->Result.Clear(t == bftUnknown ? bftSignedInt32 : t);
            Next();
            return c;
        }
        return nullptr;
    }

    // ---- row values ----

    TMRVExprNodePtr RowValueConstructor() {
        // Predicate and BooleanPrimary both ask for the row value at the same position, and
        // through this call the second one can take the node the first one kept.
        return Memo(ridRow, [this] { return RowValueConstructorRule(); });
    }
    TMRVExprNodePtr RowValueConstructorRule() {
        Integer p = Save();
        // A parenthesised query followed by an operator is the first operand of a value expression
        // such as (SELECT ...) + 1, not a row of its own.
        if (TMRVExprNodePtr sub = RowSubquery(true, true))
            if (!(IsOp("+") || IsOp("-") || IsOp("*") || IsOp("/") || IsOp("||")))
                return sub;
        // The query is read a second time below as part of a larger value. That costs little,
        // because Subquery remembers what it parsed at this SELECT.
        Restore(p);
        if (TMRVExprNodePtr n = NullConst())
            return n;
        Restore(p);
        return ValueExpression();
    }

    // Reads a query with any number of parentheses around it, even none. The flags stand in the
    // opposite order to those of Subquery: here oneRow comes first.
    TMRVExprNodePtr RowSubquery(bool oneRow, bool oneField) {
        Integer p = Save();
        int parens = 0;
        while (IsType(tktLeftParenthesis)) {
            ++parens;
            Next();
        }
        if (!Is(rwSELECT)) {
            // The parentheses belong to something else, such as (a + b), so all of them are given
            // back.
            Restore(p);
            return nullptr;
        }
        auto sub = Subquery(oneField, oneRow);
        for (int i = 0; i < parens; ++i)
            Next();
        return sub;
    }

    // ---- values ----

    TMRVExprNodePtr ValueExpression() {
        return Memo(ridValue, [this] { return ValueExpressionRule(); });
    }
    TMRVExprNodePtr ValueExpressionRule() {
        Integer p = Save();
        using TRule = TMRVExprNodePtr (TParser::*)();
        // The order decides what an ambiguous text means. a + b over two columns is arithmetic
        // because the numeric rule comes first. 'x' + 'y' is refused there, since a text constant
        // is no number, and ends as a concatenation.
        static constexpr TRule rules[] = {
            &TParser::NumericValueExpression,  &TParser::IntervalValueExpression,
            &TParser::DatetimeValueExpression, &TParser::StringValueExpression,
            &TParser::TrueFalseConst,          &TParser::NullConst,
            &TParser::BlobExpression};
        for (TRule rule : rules) {
            // Each rule starts from the same token, whatever the one before it had read.
            Restore(p);
            if (TMRVExprNodePtr node = (this->*rule)())
                return node;
        }
        Restore(p);
        return nullptr;
    }

    TMRVExprNodePtr NumericValueExpression() {
        return Memo(ridNumeric, [this] { return NumericValueExpressionRule(); });
    }
    TMRVExprNodePtr NumericValueExpressionRule() {
        // A chain of + and - becomes one addition node with a child for each term, so a long sum
        // does not nest one level deeper per term.
        TMRVExprNodePtr t = Term();
        if (!t)
            return nullptr;
        if (IsOp("+") || IsOp("-")) {
            TMRVExprNodePtr add = Arith(doADD, MakeNodes(std::move(t)));
            while (IsOp("+") || IsOp("-")) {
                bool minus = IsOp("-");
                Next();
                TMRVExprNodePtr next = Term();
                // A failed operand refuses the whole sum instead of returning the part before the
                // operator. That is how 5 + 'y' gets from here to the string rule, which reads it
                // as a concatenation.
                if (!next)
                    return nullptr;
                // A subtracted term is wrapped in a unary minus: 10 - 3 + 2 becomes ADD(10,
                // SUB(3), 2). The evaluation recognises this one-child form and subtracts integers
                // directly.
                add->AddChild(minus ? Arith(doSUB, MakeNodes(std::move(next))) : std::move(next));
            }
            t = std::move(add);
        }
        // In a || b the column a alone looks like a finished number. Refusing it here leaves the
        // whole text to the string rule.
        if (IsOp("||"))
            return nullptr;
        return t;
    }

    TMRVExprNodePtr Term() {
        TMRVExprNodePtr f = Factor();
        if (!f)
            return nullptr;
        // Products nest to the left, so they are computed in the order written: 100 / 5 * 2
        // becomes MUL(DIV(100, 5), 2), which is 40.
        while (IsOp("*") || IsOp("/")) {
            TMRVDataOperator op = IsOp("*") ? doMUL : doDIV;
            Next();
            TMRVExprNodePtr g = Factor();
            if (!g)
                return nullptr;
            f = Arith(op, MakeNodes(std::move(f), std::move(g)));
        }
        return f;
    }

    TMRVExprNodePtr Factor() {
        // At most one sign is read, and it binds tighter than * and /, so -2 * 3 becomes
        // MUL(SUB(2), 3). A plus sign leaves no node behind.
        bool negate = false;
        if (IsOp("+")) {
            Next();
        } else if (IsOp("-")) {
            negate = true;
            Next();
            // This has to come before the ordinary number. There the same digits would become an
            // EXTENDED, because without their sign they do not fit a LARGEINT.
            if (TMRVExprNodePtr smallest = SmallestLargeint())
                return smallest;
        }
        TMRVExprNodePtr primary = NumericPrimary();
        if (!primary)
            return nullptr;
        return negate ? Arith(doSUB, MakeNodes(std::move(primary))) : std::move(primary);
    }

    // Whether unsigned decimal digits name a number no greater than the largest LARGEINT.
    static bool FitsLargeint(const AnsiString &digits) {
        // Leading zeros do not count: "007" has length 1. For "000" no other digit is found, and
        // the minimum turns that into the end of the text, so the length is 0 and the number fits.
        const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
        const std::size_t length = digits.size() - first;
        const AnsiString largest = "9223372036854775807";
        // Digit strings of equal length sort as text just as they do as numbers, so
        // 9223372036854775808, with the same 19 digits in length, is found to be too large without
        // converting it.
        return length < largest.size() ||
               (length == largest.size() && digits.compare(first, length, largest) <= 0);
    }

    // After a minus: the digits of 2^63, whose negation is the smallest LARGEINT although the
    // digits alone exceed the largest one.
    TMRVExprNodePtr SmallestLargeint() {
        if (!IsType(tktInt))
            return nullptr;
        const AnsiString &digits = T().Text;
        // Here too leading zeros are skipped; a text of zeros alone leaves nothing to compare and
        // does not match.
        const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
        if (digits.compare(first, AnsiString::npos, "9223372036854775808") != 0)
            return nullptr;
        auto c = Const();
        c->Result.Clear(bftSignedInt64);
        // The value is stored directly, since the positive number does not exist in 64 signed bits
        // and could not be negated.
        c->Result.SetDataAsSignedInt64(std::numeric_limits<Int64>::min());
        Next();
        return c;
    }

    TMRVExprNodePtr NumericPrimary() {
        Integer p = Save();
        if (TMRVExprNodePtr v = ValueExpressionPrimary()) {
            auto *c = dynamic_cast<TMRVExprNodeConst *>(v.get());
            // Only constants are judged by their type. A column, a query or a CASE is accepted
            // whatever its type, because this rule does not ask for it.
            if (!c || c->Result.IsNumericDataType())
                return v;
            // A text or date constant is no number but may well be an operand of a string, so it
            // is kept for CharacterFactor, which asks for the primary at this same position.
            Keep(ridPrimary, p, std::move(v));
        }
        Restore(p);
        return NumericValueFunction();
    }

    TMRVExprNodePtr ValueExpressionPrimary() {
        return Memo(ridPrimary, [this] { return ValueExpressionPrimaryRule(); });
    }
    TMRVExprNodePtr ValueExpressionPrimaryRule() {
        // The alternatives go from a literal through NULL, a column, an aggregate, a query and
        // CASE to a parenthesised value and CAST, each from the same token.
        Integer p = Save();
        if (TMRVExprNodePtr n = UnsignedLiteral())
            return n;
        Restore(p);
        // NULL is a value wherever a value may stand, so functions take it as an argument.
        if (TMRVExprNodePtr n = NullConst())
            return n;
        Restore(p);
        if (TMRVExprNodePtr n = ColumnReference())
            return n;
        Restore(p);
        if (TMRVExprNodePtr n = SetFunction())
            return n;
        Restore(p);
        // A parenthesised query is tried before a parenthesised value, since both open with the
        // same token. RowSubquery gives the parentheses back when no SELECT follows them.
        if (TMRVExprNodePtr n = RowSubquery(false, true))
            return n;
        Restore(p);
        if (TMRVExprNodePtr n = CaseExpression())
            return n;
        Restore(p);
        if (IsType(tktLeftParenthesis)) {
            Next();
            TMRVExprNodePtr inner = ValueExpression();
            // A missing ')' is no error here. The text may still be a condition in parentheses,
            // such as (a = 1), which another rule reads.
            if (inner && IsType(tktRightParenthesis)) {
                Next();
                return inner;
            }
        }
        Restore(p);
        return CastSpecification();
    }

    TMRVExprNodePtr UnsignedLiteral() {
        Integer p = Save();
        if (TMRVExprNodePtr n = UnsignedNumericLiteral())
            return n;
        Restore(p);
        return GeneralLiteral();
    }

    TMRVExprNodePtr UnsignedNumericLiteral() {
        if (IsType(tktInt) && !FitsLargeint(T().Text)) {
            // Digits beyond the largest LARGEINT are a number all the same, compared by its value: an
            // EXTENDED holds every one of them up to 2^64 exactly, so that a minus before them gives a
            // number below the smallest LARGEINT (a double would round -2^63 - 1 to -2^63).
            auto c = Const();
            c->Result.Clear(bftExtended);
            c->Result.SetDataAsString(T().Text);
            Next();
            return c;
        }
        if (IsType(tktInt)) {
            auto c = Const();
            c->Result.Clear(bftSignedInt64);
            // The number is read with 64 bits first and then narrowed: 42 becomes a 32-bit
            // constant, while 2147483647 and anything above it stay at 64 bits.
            c->Result.SetDataAsString(T().Text);
            Int64 v = c->Result.GetDataAsSignedInt64();
            if (v > -2147483647LL && v < 2147483647LL)
                c->Result.Cast(bftSignedInt32);
            Next();
            return c;
        }
        if (IsType(tktFloat)) {
            auto c = Const();
            c->Result.Clear(bftDouble);
            c->Result.SetDataAsString(T().Text);
            // Beyond 2^53 a double holds no fraction and not every integer: a number there (up to
            // 2^64) is an EXTENDED, compared with a LARGEINT by its value (9223372036854775806.5 is
            // no 2^63).
            const double magnitude = std::fabs(c->Result.GetDataAsDouble());
            if (magnitude >= 0x1p53 && magnitude <= 0x1p64) {
                // The value is read from the text again, because the double has already lost the
                // digits that matter.
                c->Result.Clear(bftExtended);
                c->Result.SetDataAsString(T().Text);
            }
            Next();
            return c;
        }
        // A numeric parameter with a value is used like a literal number.
        if (IsType(tktParameter) && T().ParamValue && T().ParamValue->IsNumericDataType()) {
            TMRVExprNodePtr c = ParamConst(T());
            Next();
            return c;
        }
        return nullptr;
    }

    TMRVExprNodePtr GeneralLiteral() {
        if (IsType(tktQuotedString)) {
            auto c = Const();
            c->Result.Clear(bftVarchar);
            c->Result.SetDataAsString(T().Text); // '' leaves a null string: "= ''" then means IS NULL
            Next();
            return c;
        }
        // Takes text and BLOB parameters. Logical ones are taken by TrueFalseConst and date or
        // time ones by DatetimeValueExpression.
        if (IsType(tktParameter) && T().ParamValue &&
            (T().ParamValue->IsStringDataType() || T().ParamValue->IsBlobDataType())) {
            TMRVExprNodePtr c = ParamConst(T());
            Next();
            return c;
        }
        return DateTimeLiteral();
    }

    TMRVExprNodePtr DateTimeLiteral() {
        int kind = Is(rwDATE) ? 0 : Is(rwTIME) ? 1 : Is(rwTIMESTAMP) ? 2 : -1;
        if (kind < 0)
            return nullptr;
        // The keyword commits the rule: from here on a missing or malformed text raises an error
        // instead of backing off.
        Next();
        if (!IsType(tktQuotedString)) {
            if (kind == 0)
                throw EMRVException(
                    20283, "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d",
                    T().Text, T().Line, T().Column);
            throw EMRVException(kind == 1 ? 20285 : 20287,
                                "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d",
                                T().Text, T().Line, T().Column);
        }
        TDateTime value = 0;
        auto c = Const();
        if (kind == 0) {
            // The constant gets its type only after the text was converted; a text that is no date
            // stops the parse with the expected format in the message.
            Require(ISODateStrToDate(T().Text, value), 20284, "YYYY-MM-DD");
            c->Result.Clear(bftDate);
            c->Result.SetDataAsTDate(value);
        } else if (kind == 1) {
            Require(ISOTimeStrToTime(T().Text, value), 20286, "HH:MM:SS");
            c->Result.Clear(bftTime);
            c->Result.SetDataAsTTime(value);
        } else {
            Require(ISOTimeStampStrToDateTime(T().Text, value), 20288, "YYYY-MM-DD");
            c->Result.Clear(bftDateTime);
            c->Result.SetDataAsTDateTime(value);
        }
        // The token is stepped over last, because the error messages above show its text and
        // position.
        Next();
        return c;
    }

    bool IsNameToken(const TToken &t) const {
        // A bracketed name is a name whatever characters it holds; a plain one must not begin with
        // an operator character.
        return t.TokenType == tktBracketedString || (t.TokenType == tktString && !IsOperatorText(t.Text));
    }

    TMRVExprNodePtr ColumnReference() {
        if (!IsNameToken(T()))
            return nullptr;
        // The text is copied before the parser moves on, since the current token is replaced by
        // the next one.
        AnsiString table, field = T().Text;
        Next();
        if (IsType(tktDot)) {
            Next();
            // table.* names every field of the table (a select-list item).
            if (!IsNameToken(T()) && !IsType(tktReservedWord) && !IsOp("*"))
                return nullptr;
            // What was read as the field turns out to be the table: for t.x the field is first
            // "t", then the table becomes "t" and the field "x". Behind the dot a reserved word
            // may be a field name too.
            table = field;
            field = T().Text;
            Next();
        }
        // A name followed by '(' would be a function call, which no column can be, so the name is
        // refused.
        if (IsType(tktLeftParenthesis))
            return nullptr;
        return std::make_unique<TMRVExprNodeField>(E.Cursor, table, field);
    }

    TMRVExprNodePtr SetFunction() {
        if (Is(rwCOUNT)) {
            // COUNT(*) is looked for first, because '*' is no value and the general path below
            // would raise an error on it. Any other argument goes back to the word COUNT.
            Integer p = Save();
            Next();
            if (IsType(tktLeftParenthesis)) {
                Next();
                if (IsOp("*")) {
                    Next();
                    Require(IsType(tktRightParenthesis), 30073, ")");
                    Next();
                    return std::make_unique<TMRVExprNodeAggregated>(doCOUNTALL);
                }
            }
            Restore(p);
        }
        TMRVDataOperator op;
        if (Is(rwCOUNT))
            op = doCOUNT;
        else if (Is(rwAVG))
            op = doAVG;
        else if (Is(rwMAX))
            op = doMAX;
        else if (Is(rwMIN))
            op = doMIN;
        else if (Is(rwSUM))
            op = doSUM;
        else
            return nullptr;
        Next();
        bool distinct = false;
        if (Is(rwDISTINCT)) {
            distinct = true;
            Next();
        }
        RequireLeft(30074);
        // The argument may be any value expression, but it must be there: the function's name has
        // already committed the rule.
        TMRVExprNodePtr arg = ValueExpression();
        if (!arg)
            ArgumentExpected(30102, GetOperatorName(op));
        RequireRight(30075);
        return std::make_unique<TMRVExprNodeAggregated>(op, std::move(arg), distinct);
    }

    TMRVExprNodePtr CastSpecification() {
        if (!Is(rwCAST))
            return nullptr;
        Next();
        if (!IsType(tktLeftParenthesis))
            return nullptr;
        Next();
        TMRVExprNodePtr operand;
        if (Is(rwNULL)) {
            operand = NullConst(); // the separator after NULL is skipped unchecked
            Next();
        } else {
            operand = ValueExpression();
            if (!operand)
                return nullptr;
            if (IsType(tktComma) || Is(rwAS))
                Next();
        }
        AnsiString typeName = T().Text;
        TMRVAdvancedFieldType target = GetFieldType(typeName);
        // The type is checked before its size is read, so an unsuitable type is reported as such
        // and not as a misplaced parenthesis.
        if (!IsConvertableFieldType(target))
            throw EMRVException(30077, "Cannot convert an expression to specified type: '%s'",
                                AftToStr(target));
        Next();
        TMRVExprNodePtr size;
        // The size, as in VARCHAR(20), is optional, and the cast node gets an empty pointer when
        // it is absent.
        if (IsType(tktLeftParenthesis)) {
            Next();
            size = NumericValueExpression();
            if (!size)
                return nullptr;
            Require(IsType(tktRightParenthesis), 30465, ")");
            Next();
        }
        RequireRight(30076);
        return std::make_unique<TMRVExprNodeCast>(std::move(operand), std::move(size), target);
    }

    TMRVExprNodePtr NumericValueFunction() {
        // Both spellings, POS(a, b) and POSITION(a IN b), lead to the same node. The children are
        // the searched-for text and then the text searched in, which is the order the evaluation
        // reads them.
        if (Is(rwPOSITION) || Is(rwPOS)) {
            Next();
            RequireLeft(30078);
            TMRVExprNodePtr needle = StringValueExpression();
            if (!needle)
                ArgumentExpected(30079, "POS");
            Require(IsType(tktComma) || Is(rwIN), 30080, ",' or 'IN");
            Next();
            TMRVExprNodePtr text = StringValueExpression();
            if (!text)
                ArgumentExpected(30081, "POS");
            RequireRight(30082);
            return StrFunc(doPOS, MakeNodes(std::move(needle), std::move(text)));
        }
        if (Is(rwEXTRACT)) {
            Next();
            RequireLeft(20277);
            static const char *parts = "YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";
            // A token that is no reserved word and a reserved word that is no date part are
            // reported with the same text but different codes.
            if (!IsType(tktReservedWord))
                TokenExpected(20278, parts);
            TMRVDateTimeExtractField part;
            if (Is(rwYEAR))
                part = dtefYear;
            else if (Is(rwMONTH))
                part = dtefMonth;
            else if (Is(rwDAY))
                part = dtefDay;
            else if (Is(rwHOUR))
                part = dtefHour;
            else if (Is(rwMINUTE))
                part = dtefMinute;
            else if (Is(rwSECOND))
                part = dtefSecond;
            else
                TokenExpected(20279, parts);
            Next();
            Require(Is(rwFROM), 20280, "FROM");
            Next();
            // The argument is a single primary, so a calculation needs parentheses of its own: in
            // EXTRACT(YEAR FROM d + 1) the parser stops at the plus sign and reports a missing
            // ')'.
            TMRVExprNodePtr arg = ValueExpressionPrimary();
            if (!arg)
                ArgumentExpected(20281, "EXTRACT (... FROM ...)");
            RequireRight(20282);
            return std::make_unique<TMRVExprNodeDateFunction>(doEXTRACT, part, std::move(arg));
        }
        if (Is(rwLENGTH)) {
            Next();
            RequireLeft(30083);
            TMRVExprNodePtr arg = StringValueExpression();
            if (!arg)
                ArgumentExpected(30085, "LENGTH");
            RequireRight(30084);
            return StrFunc(doLENGTH, MakeNodes(std::move(arg)));
        }
        if (Is(rwLAST_AUTOINC)) {
            Next();
            RequireLeft(30086);
            // Table and field are taken as the text of their tokens and not as expressions, so
            // they are not looked up as columns here.
            AnsiString table = T().Text;
            Next();
            bool memory = false;
            if (Is(rwMEMORY)) {
                memory = true;
                Next();
            }
            Require(IsType(tktComma), 30334, ",");
            Next();
            AnsiString field = T().Text;
            Next();
            RequireRight(30089);
            // Either the word MEMORY after the table name or the setting of the whole expression
            // selects the in-memory table.
            return std::make_unique<TMRVExprNodeSystem>(doLASTAUTOINC, E.DefaultDatabaseName, table, field,
                                                        memory || E.InMemory);
        }
        if (Is(rwROWNUM)) {
            Next();
            return std::make_unique<TMRVExprNodeSystem>(doROWNUM, "", "", "", false);
        }
        return MathExpression();
    }

    TMRVExprNodePtr MathExpression() {
        // The functions with one numeric argument differ only in this table: the reserved word,
        // the operator of the node and the name shown in messages. A new one also needs its case
        // in the evaluation and in the result type.
        static const struct {
            std::uint16_t Word;
            TMRVDataOperator Op;
            const char *Name;
        } single[] = {{rwABS, doABS, "ABS"},    {rwACOS, doACOS, "ACOS"},    {rwASIN, doASIN, "ASIN"},
                      {rwATAN, doATAN, "ATAN"}, {rwCEIL, doCEIL, "CEIL"},    {rwCOS, doCOS, "COS"},
                      {rwEXP, doEXP, "EXP"},    {rwFLOOR, doFLOOR, "FLOOR"}, {rwLOG, doLOG, "LOG"},
                      {rwRAND, doRAND, "RAND"}, {rwSIGN, doSIGN, "SIGN"},    {rwSIN, doSIN, "SIN"},
                      {rwSQR, doSQR, "SQR"},    {rwSQRT, doSQRT, "SQRT"}};
        for (const auto &f : single)
            if (Is(f.Word)) {
                Next();
                RequireLeft(20261);
                TMRVExprNodePtr arg = NumericValueExpression();
                if (!arg)
                    ArgumentExpected(20262, f.Name);
                RequireRight(20263);
                return Arith(f.Op, MakeNodes(std::move(arg)));
            }
        if (Is(rwPOWER)) {
            Next();
            RequireLeft(20264);
            TMRVExprNodePtr base = NumericValueExpression();
            if (!base)
                ArgumentExpected(20265, "POWER");
            if (!IsType(tktComma))
                throw EMRVException(20267, "comma (\",\") expected but not found at line %d, column %d",
                                    T().Line, T().Column);
            Next();
            // The exponent is a full numeric expression like the base, so POWER(a + 1, b * 2)
            // needs no further parentheses.
            TMRVExprNodePtr exponent = NumericValueExpression();
            if (!exponent)
                ArgumentExpected(20268, "POWER");
            RequireRight(20266);
            return Arith(doPOWER, MakeNodes(std::move(base), std::move(exponent)));
        }
        if (Is(rwROUND)) {
            Next();
            RequireLeft(30502);
            TMRVExprNodePtr value = NumericValueExpression();
            if (!value)
                ArgumentExpected(30503, "ROUND");
            // The number of children carries meaning: one makes ROUND return an integer, two round
            // to the given digits with half-even, and a third names the method.
            TNodes children = MakeNodes(std::move(value));
            if (IsType(tktComma)) {
                Next();
                TMRVExprNodePtr digits = NumericValueExpression();
                if (!digits)
                    ArgumentExpected(30504, "ROUND");
                children.push_back(std::move(digits));
                // A method can follow only after digits. It is accepted by a range test from
                // rwHALFEVEN to rwRNDUP, so the rounding words must stay numbered together.
                if (IsType(tktComma)) {
                    Next();
                    // Only the nine rounding words name a method.
                    if (!IsType(tktReservedWord) || T().ReservedWord < rwHALFEVEN ||
                        T().ReservedWord > rwRNDUP)
                        ArgumentExpected(30505, "ROUND");
                    auto method = Const();
                    method->Result.Clear(bftSignedInt32);
                    // The number of the reserved word is stored as an integer constant, and the
                    // evaluation maps it back to a rounding mode.
                    method->Result.SetDataAsSignedInt32(T().ReservedWord);
                    children.push_back(std::move(method));
                    Next();
                }
            }
            RequireRight(30506);
            return Arith(doROUND, std::move(children));
        }
        return nullptr;
    }

    TMRVExprNodePtr StringValueExpression() {
        return Memo(ridString, [this] { return StringValueExpressionRule(); });
    }
    TMRVExprNodePtr StringValueExpressionRule() {
        Integer p = Save();
        // A chain is tried first. When there is no operator, the single factor below is the node
        // that Concatenation kept, so it is not parsed again.
        if (TMRVExprNodePtr n = Concatenation())
            return n;
        Restore(p);
        return CharacterFactor();
    }

    TMRVExprNodePtr Concatenation() {
        Integer p = Save();
        TMRVExprNodePtr first = CharacterFactor();
        if (!first)
            return nullptr;
        if (!(IsOp("||") || IsOp("+"))) {
            // The factor stands alone and is no concatenation. It is kept before returning, while
            // the parser still stands right behind it.
            Keep(ridCharacter, p, std::move(first));
            return nullptr;
        }
        // Both operators join into one node: 'a' || b + 'c' has the three children 'a', b and 'c'.
        TMRVExprNodePtr node = StrFunc(doCONCAT, MakeNodes(std::move(first)));
        while (IsOp("||") || IsOp("+")) {
            Integer p = Save();
            Next();
            TMRVExprNodePtr f = CharacterFactor();
            // Unlike in a numeric sum, a failed operand does not refuse the chain: the operator is
            // given back and what was joined so far is returned.
            if (!f) {
                Restore(p);
                break;
            }
            node->AddChild(std::move(f));
        }
        return node;
    }

    TMRVExprNodePtr CharacterFactor() {
        return Memo(ridCharacter, [this] { return CharacterFactorRule(); });
    }
    TMRVExprNodePtr CharacterFactorRule() {
        Integer p = Save();
        // The primary comes first, and this is where a text constant that NumericPrimary rejected
        // is picked up again. Functions such as UPPER and dates such as NOW are no primaries and
        // follow.
        if (TMRVExprNodePtr n = ValueExpressionPrimary())
            return n;
        Restore(p);
        if (TMRVExprNodePtr n = StringValueFunction())
            return n;
        Restore(p);
        return DatetimeValueExpression();
    }

    // A format must be a quoted constant, because the node takes it as a fixed text at parse time
    // and not as an expression. The text is copied before the token is replaced.
    AnsiString QuotedFormat(Integer code) {
        if (!IsType(tktQuotedString))
            FoundError(code, "Const DateFormat string expected, but '%s' found at line %d, column %d");
        AnsiString format = T().Text;
        Next();
        return format;
    }

    TMRVExprNodePtr StringValueFunction() {
        // The five functions that take one text and return one share this path; the table maps the
        // word to the operator.
        static const struct {
            std::uint16_t Word;
            TMRVDataOperator Op;
        } simple[] = {
            {rwUPPER, doUPPER}, {rwLOWER, doLOWER}, {rwTRIM, doTRIM}, {rwLTRIM, doLTRIM}, {rwRTRIM, doRTRIM}};
        for (const auto &f : simple)
            if (Is(f.Word)) {
                Next();
                RequireLeft(30090);
                TMRVExprNodePtr arg = StringValueExpression();
                if (!arg)
                    throw EMRVException(
                        30092,
                        "String argument expected for function '%s', but '%s' found at line %d, "
                        "column %d",
                        GetOperatorName(f.Op), T().Text, T().Line, T().Column);
                RequireRight(30091);
                return StrFunc(f.Op, MakeNodes(std::move(arg)));
            }
        if (Is(rwTOSTRING)) {
            Next();
            RequireLeft(30093);
            // Any value may be formatted, while the format behind it must be a constant.
            TMRVExprNodePtr arg = ValueExpression();
            if (!arg)
                ArgumentExpected(30094, GetOperatorName(doTOSTRING));
            Require(IsType(tktComma) || Is(rwFROM), 30095, ",");
            Next();
            AnsiString format = QuotedFormat(30096);
            RequireRight(30097);
            return std::make_unique<TMRVExprNodeDateFunction>(doTOSTRING, std::move(arg), format);
        }
        if (Is(rwSUBSTRING)) {
            Next();
            RequireLeft(30098);
            TMRVExprNodePtr text = StringValueExpression();
            if (!text)
                ArgumentExpected(30099, GetOperatorName(doSUBSTRING));
            // SUBSTRING(s, 2, 3) and SUBSTRING(s FROM 2 FOR 3) give the same node with the
            // children s, 2 and 3. Each separator is checked by itself, so the two styles may be
            // mixed.
            Require(IsType(tktComma) || Is(rwFROM), 30100, ",' or 'from");
            Next();
            TMRVExprNodePtr start = NumericValueExpression();
            if (!start)
                ArgumentExpected(30101, GetOperatorName(doSUBSTRING));
            TNodes children = MakeNodes(std::move(text), std::move(start));
            // Without a count the node has two children, and the evaluation takes the rest of the
            // text.
            if (IsType(tktComma) || Is(rwFOR)) {
                Next();
                TMRVExprNodePtr count = NumericValueExpression();
                if (!count)
                    ArgumentExpected(30101, GetOperatorName(doSUBSTRING));
                children.push_back(std::move(count));
                RequireRight(30104);
            } else {
                Require(IsType(tktRightParenthesis), 30103, ")' or ',' or 'FOR");
                Next();
            }
            return StrFunc(doSUBSTRING, std::move(children));
        }
        return nullptr;
    }

    TMRVExprNodePtr DatetimeValueExpression() {
        // SYSDATE, NOW and CURRENT_TIMESTAMP are three names for the same node.
        if (Is(rwSYSDATE) || Is(rwNOW) || Is(rwCURRENT_TIMESTAMP)) {
            Next();
            return std::make_unique<TMRVExprNodeDateFunction>(doSYSDATE);
        }
        if (Is(rwCURRENT_TIME)) {
            Next();
            return std::make_unique<TMRVExprNodeDateFunction>(doCURRENT_TIME);
        }
        if (Is(rwCURRENT_DATE)) {
            Next();
            return std::make_unique<TMRVExprNodeDateFunction>(doCURRENT_DATE);
        }
        if (Is(rwTODATE)) {
            Next();
            RequireLeft(30105);
            TMRVExprNodePtr arg = StringValueExpression();
            if (!arg)
                ArgumentExpected(30107, "ToDate");
            Require(IsType(tktComma), 30108, ",");
            Next();
            AnsiString format = QuotedFormat(30109);
            RequireRight(30106);
            return std::make_unique<TMRVExprNodeDateFunction>(doTODATE, std::move(arg), format);
        }
        // A date or time parameter with a value counts as a date value, so it may be the left side
        // of date arithmetic in the interval rule.
        if (IsType(tktParameter) && T().ParamValue && T().ParamValue->IsDateTimeDataType()) {
            TMRVExprNodePtr c = ParamConst(T());
            Next();
            return c;
        }
        return nullptr;
    }

    TMRVExprNodePtr IntervalValueExpression() {
        return Memo(ridInterval, [this] { return IntervalValueExpressionRule(); });
    }
    // Handles date arithmetic that the numeric rule refuses: a date value plus or minus something,
    // a text or column minus a date, and either of them in parentheses. A date alone is left to
    // DatetimeValueExpression.
    TMRVExprNodePtr IntervalValueExpressionRule() {
        Integer p = Save();
        if (TMRVExprNodePtr d = DatetimeValueExpression()) {
            if (IsOp("+") || IsOp("-")) {
                // Both signs give an addition node, as in the numeric rule: NOW - 1 becomes
                // ADD(NOW, SUB(1)). For a plus sign the second term is wrapped in an addition of
                // one child, which evaluates to the child's value.
                bool minus = IsOp("-");
                Next();
                if (TMRVExprNodePtr v = ValueExpression())
                    return Arith(doADD, MakeNodes(std::move(d),
                                                  Arith(minus ? doSUB : doADD, MakeNodes(std::move(v)))));
            }
        }
        Restore(p);
        if (TMRVExprNodePtr s = StringValueExpression()) {
            // Without a minus this is an ordinary string expression. ValueExpression asks for one
            // at this position two rules later, so the node is kept for it.
            if (!IsOp("-"))
                Keep(ridString, p, std::move(s));
            else {
                Next();
                // Reached for col - NOW: the numeric rule fails on NOW, which is no primary, and
                // the column is read here as a string operand. The result is ADD(col, SUB(NOW)).
                if (TMRVExprNodePtr d = DatetimeValueExpression())
                    return Arith(doADD, MakeNodes(std::move(s), Arith(doSUB, MakeNodes(std::move(d)))));
            }
        }
        Restore(p);
        if (IsType(tktLeftParenthesis)) {
            Next();
            if (TMRVExprNodePtr inner = IntervalValueExpression()) {
                // Once a date calculation was found inside the parenthesis, the closing one is
                // required and its absence is an error.
                Require(IsType(tktRightParenthesis), 30501, ")");
                Next();
                return inner;
            }
        }
        Restore(p);
        return nullptr;
    }

    TMRVExprNodePtr CaseExpression() {
        if (Is(rwCOALESCE)) {
            Next();
            RequireLeft(20275);
            // The values are collected up to the closing parenthesis and become the children in
            // the order written. An empty list is refused after the loop.
            TNodes items;
            while (!IsType(tktRightParenthesis)) {
                if (IsType(tktComma) && !items.empty()) {
                    Next();
                    continue;
                }
                TMRVExprNodePtr item = ValueExpression();
                if (!item)
                    UnexpectedToken(); // an element that is no value ends the parse
                items.push_back(std::move(item));
            }
            if (items.empty())
                throw EMRVException(20276, "COALESCE arguments are missing at line %d, column %d", T().Line,
                                    T().Column);
            Next();
            return std::make_unique<TMRVExprNodeCase>(std::move(items));
        }
        if (!Is(rwCASE))
            return nullptr;
        Next();
        // WHEN directly after CASE means each arm has its own condition; anything else is the
        // value that the arms are compared with.
        return Is(rwWHEN) ? SearchedCase() : SimpleCase();
    }

    // The simple and the searched CASE differ only in the input expression, in what follows WHEN and in
    // their error codes; the arms are parsed by one routine.
    struct TCaseCodes {
        // SimpleCase and SearchedCase fill this by position, so a member that is moved or added
        // here needs the same change in both lists.
        Integer When, WhenExpression;
        const char *WhenMessage;
        Integer Then, Result, Else, End;
    };

    TMRVExprNodePtr SimpleCase() {
        // The input is a value and not a condition, so CASE a = 1 WHEN ... stops at the '=' with
        // the message that WHEN is expected.
        TMRVExprNodePtr input = ValueExpression();
        if (!input)
            FoundError(30467,
                       "Input expression for CASE function expected, but '%s' found at line %d, column %d");
        return CaseArms(std::make_unique<TMRVExprNodeCase>(std::move(input)), false,
                        {30468, 30469,
                         "When Expression for CASE function expected, but '%s' found at line %d, column %d",
                         30470, 30469, 30471, 30472});
    }

    TMRVExprNodePtr SearchedCase() {
        // An empty input pointer marks the searched form.
        return CaseArms(std::make_unique<TMRVExprNodeCase>(nullptr), true,
                        {30473, 30474,
                         "Search Condition for CASE function expected, but '%s' found at line %d, column %d",
                         30475, 30476, 30477, 30478});
    }

    TMRVExprNodePtr CaseArms(std::unique_ptr<TMRVExprNodeCase> node, bool searched, const TCaseCodes &c) {
        // At least one arm is required, so CASE ELSE 1 END is refused.
        Require(Is(rwWHEN), c.When, "WHEN");
        while (Is(rwWHEN)) {
            Next();
            // This choice is the only difference between the two forms inside an arm: the searched
            // one takes a whole condition, the simple one a value.
            TMRVExprNodePtr when = searched ? SearchCondition() : ValueExpression();
            if (!when)
                FoundError(c.WhenExpression, c.WhenMessage);
            node->AddWhenExpression(std::move(when));
            Require(Is(rwTHEN), c.Then, "THEN");
            Next();
            TMRVExprNodePtr result = ValueExpression();
            if (!result)
                FoundError(
                    c.Result,
                    "When Expression for CASE function expected, but '%s' found at line %d, column %d");
            // Each pass adds one WHEN expression and then one result, so the two lists in the node
            // stay equally long and belong together by index.
            node->AddResultExpression(std::move(result));
        }
        // ELSE is optional; when it is missing no else expression is set in the node.
        if (Is(rwELSE)) {
            Next();
            TMRVExprNodePtr otherwise = ValueExpression();
            if (!otherwise)
                FoundError(c.Else, "'Else Result Expression' for CASE function expected, but '%s' found at "
                                   "line %d, column %d");
            node->SetElseResultExpression(std::move(otherwise));
        }
        Require(Is(rwEND), c.End, "END");
        Next();
        return node;
    }

    TMRVExprNodePtr BlobExpression() {
        if (!Is(rwMIMETOBIN))
            return nullptr;
        Next();
        RequireLeft(30479);
        // Only a quoted constant is accepted; a column or a parameter raises the error.
        if (!IsType(tktQuotedString))
            throw EMRVException(
                30480, "String argument expected for function '%s', but '%s' found at line %d, column %d",
                "MimeToBin()", T().Text, T().Line, T().Column);
        auto c = Const();
        c->Result.Clear(bftVarchar);
        c->Result.SetDataAsString(T().Text);
        Next();
        RequireRight(30481);
        auto node = std::make_unique<TMRVExprNodeBlob>(doMIMETOBIN, true, false);
        // The text is stored still encoded, and the node decodes it when it is evaluated.
        node->AddChild(std::move(c));
        return node;
    }

private:
    // Held by reference: the position reached by the parse stays in the expression object after
    // the parser is gone.
    TMRVExpression &E;
};

} // namespace

// Each entry function uses a parser of its own, so remembered failures, kept nodes and queries end
// with the call. Tokens behind the condition are left unread, and the caller has to decide whether
// they may follow. The depth of the finished tree is checked before it is handed out.
TMRVExprNodePtr MRVParseSearchCondition(TMRVExpression &expression) {
    return MRVCheckExpressionDepth(TParser(expression).SearchCondition());
}
// Starts at the value level, so a comparison is not read as a whole: for a = 1 the column is
// returned and the parser stands at the '='.
TMRVExprNodePtr MRVParseValueExpression(TMRVExpression &expression) {
    return MRVCheckExpressionDepth(TParser(expression).ValueExpression());
}
// Returns nullptr with the position unchanged when no SELECT follows the opening parentheses, so
// the caller can try something else there.
TMRVExprNodePtr MRVParseRowSubquery(TMRVExpression &expression, bool oneRow, bool oneField) {
    return MRVCheckExpressionDepth(TParser(expression).RowSubquery(oneRow, oneField));
}
