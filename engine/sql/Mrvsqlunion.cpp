// Query expressions: SELECT blocks combined by UNION, EXCEPT / MINUS and INTERSECT (which binds
// tighter), each operation a node that grows the tree in place; FROM references and their joins and
// subqueries; and the set operators built from the expression tree.

#include <cstring>

#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvsqlselect.h"

namespace {
// The arguments go in the order expected text, found text, line, column; the error code comes from
// each throw.
const char *const TokenExpected = "Token '%s' expected, but '%s' found at line %d, column %d";
}

std::unique_ptr<TMRVColumnNames> ParseParenthesizedColumnList(TMRVSQLCommand &command, Integer code) {
    // Bound by reference, so the test after ParseColumnList sees the token that call stopped at,
    // not the opening parenthesis.
    const TToken &token = command.CurrentToken;
    if (token.TokenType != tktLeftParenthesis)
        throw EMRVException(code, TokenExpected, AnsiString("("), token.Text, token.Line, token.Column);
    command.GetNextToken();
    auto columns = std::make_unique<TMRVColumnNames>();
    command.ParseColumnList(*columns);
    if (token.TokenType == tktRightParenthesis)
        command.GetNextToken();
    return columns;
}

// --- table references ---------------------------------------------------------------------------------

TMRVTableReference::~TMRVTableReference() {
    // Each node clears its own password: MakeJoin copies the string into a new node, so one
    // reference in the statement may leave several copies.
    if (!Password.empty())
        std::memset(Password.data(), 0, Password.size());
}

// Turns this reference into the join and pushes what it was down to the left, so the caller's
// pointer stays the root. For a JOIN b JOIN c the node holding a becomes (a, b), and the second
// call makes it ((a, b), c).
void TMRVTableReference::MakeJoin(std::unique_ptr<TMRVTableReference> right, TMRVJoinType joinType,
                                  bool natural, std::unique_ptr<TMRVColumnNames> usingColumns,
                                  std::unique_ptr<TMRVExpression> onCondition) {
    // Has to be filled before the assignments to this node below, which overwrite the join fields.
    // A field added to the reference needs a line here too, or the left side of a join loses it.
    // The names are copied, not moved, so this node still carries them as a join; TableType tells
    // which kind it is.
    auto former = std::make_unique<TMRVTableReference>();
    former->TableType = TableType;
    former->DatabaseName = DatabaseName;
    former->TableName = TableName;
    former->Alias = Alias;
    former->Password = Password;
    former->InMemory = InMemory;
    former->Natural = Natural;
    former->JoinType = JoinType;
    former->Left = std::move(Left);
    former->Right = std::move(Right);
    former->UsingColumns = std::move(UsingColumns);
    former->OnCondition = std::move(OnCondition);
    former->SubQuery = std::move(SubQuery);
    TableType = attJoinedTable;
    Left = std::move(former);
    Right = std::move(right);
    JoinType = joinType;
    Natural = natural;
    UsingColumns = std::move(usingColumns);
    OnCondition = std::move(onCondition);
}

void TMRVTableReference::MakeSubQuery(TMRVLexer &lexer, TDataSet *dataset) {
    TableType = attSubQuery;
    SubQuery = TMRVSQLCommand::Create<TMRVSQLUnion>(lexer, dataset);
}

// --- expression nodes ---------------------------------------------------------------------------------

void TMRVQueryExprNode::AddNode(TMRVQueryExprType nodeType, std::unique_ptr<TMRVQueryExprNode> right,
                                bool all, bool corresponding, std::unique_ptr<TMRVColumnNames> columns) {
    // The whole node moves into a new left operand and this one is refilled in place, so chains
    // lean left: A, then UNION B, then EXCEPT C gives EXCEPT(UNION(A, B), C).
    auto former = std::make_unique<TMRVQueryExprNode>(std::move(*this));
    NodeType = nodeType;
    Left = std::move(former);
    Right = std::move(right);
    Select.reset();
    All = all;
    Corresponding = corresponding;
    CorrespondingColumns = std::move(columns);
}

// Looks through every SELECT below the node, since an INTO may sit in either operand at any depth;
// a missing operand counts as having none.
bool TMRVQueryExprNode::HasInto() const {
    if (NodeType == qetSelect)
        return Select && !Select->IntoTableName.empty();
    return (Left && Left->HasInto()) || (Right && Right->HasInto());
}

// True only if it holds for every SELECT of the tree. Operands are used unchecked: a node that is
// no SELECT got both of them from AddNode.
bool TMRVQueryExprNode::AllConditionsApplied() {
    if (NodeType == qetSelect)
        return Select->AllConditionsApplied();
    return Left->AllConditionsApplied() && Right->AllConditionsApplied();
}

// --- the query expression -------------------------------------------------------------------------------

TMRVSQLUnion::~TMRVSQLUnion() {
    RootAO.reset(); // the tree reads tables through the references' database components
}

void TMRVSQLUnion::Parse() {
    GetCurrentToken();
    TMRVNestingGuard nesting(MRVNestingQueryUnits, CurrentToken.Line, CurrentToken.Column);
    // Points at a local, which the loops over set operators charge for each operation; it is valid
    // only while the expression is being parsed and is cleared right after.
    FNesting = &nesting;
    Root = ParseQueryExpression();
    // Finds an ORDER BY that no SELECT block has read, as after a closing parenthesis: (SELECT …)
    // UNION (SELECT …) ORDER BY x.
    ParseOrderByClause();
    FNesting = nullptr;
    // SELECT … UNION SELECT … ORDER BY x: the last SELECT block read the ORDER BY of the whole.
    if (SortSpecifications.empty() && Root->Right && Root->Right->NodeType == qetSelect) {
        SortSpecifications = std::move(Root->Right->Select->SortSpecifications);
        // A moved-from list is not certain to be empty, and the last block must not sort by what
        // now belongs to the whole.
        Root->Right->Select->SortSpecifications.clear();
    }
    if (Root->NodeType != qetSelect) {
        if (Root->HasInto())
            throw EMRVException(20272,
                                "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM "
                                "(select ... union select ...) instead");
        IntoTableName.clear();
        IntoDatabaseName.clear();
        return;
    }
    // With a single SELECT the INTO target and its flags are copied up, so that they can be read
    // from the query expression itself.
    const TMRVSQLSelect &select = *Root->Select;
    IntoTableName = select.IntoTableName;
    IntoDatabaseName = select.IntoDatabaseName;
    InMemory = select.InMemory;
    Immediate = select.Immediate;
}

std::unique_ptr<TMRVQueryExprNode> TMRVSQLUnion::ParseQueryExpression() {
    return ParseNonJoinQueryExpression();
}

// Handles the looser operators, left to right, with whole INTERSECT chains as operands: A UNION B
// INTERSECT C EXCEPT D becomes EXCEPT(UNION(A, INTERSECT(B, C)), D).
std::unique_ptr<TMRVQueryExprNode> TMRVSQLUnion::ParseNonJoinQueryExpression() {
    std::unique_ptr<TMRVQueryExprNode> node = ParseNonJoinQueryTerm();
    for (;;) {
        TMRVQueryExprType type;
        if (IsReservedWord(CurrentToken, rwUNION))
            type = qetUnion;
        else if (IsReservedWord(CurrentToken, rwEXCEPT) || IsReservedWord(CurrentToken, rwMINUS))
            type = qetExcept;
        else
            return node;
        // The parser only loops here, but each operation makes the tree one level deeper, and the
        // walks over it recurse that far; so a long chain counts as nesting too.
        FNesting->Take(MRVNestingSetMemberUnits, CurrentToken.Line, CurrentToken.Column);
        GetNextToken();
        const bool all = ParseAll();
        std::unique_ptr<TMRVColumnNames> columns;
        const bool corresponding = ParseCorrespondingSpec(columns);
        node->AddNode(type, ParseNonJoinQueryTerm(), all, corresponding, std::move(columns));
    }
}

std::unique_ptr<TMRVQueryExprNode> TMRVSQLUnion::ParseNonJoinQueryTerm() {
    std::unique_ptr<TMRVQueryExprNode> node = ParseNonJoinQueryPrimary();
    // Takes all INTERSECTs before returning to the loop over UNION and EXCEPT, which is what makes
    // them bind tighter.
    while (IsReservedWord(CurrentToken, rwINTERSECT)) {
        FNesting->Take(MRVNestingSetMemberUnits, CurrentToken.Line, CurrentToken.Column);
        GetNextToken();
        const bool all = ParseAll();
        std::unique_ptr<TMRVColumnNames> columns;
        const bool corresponding = ParseCorrespondingSpec(columns);
        node->AddNode(qetIntersect, ParseNonJoinQueryPrimary(), all, corresponding, std::move(columns));
    }
    return node;
}

std::unique_ptr<TMRVQueryExprNode> TMRVSQLUnion::ParseNonJoinQueryPrimary() {
    if (CurrentToken.TokenType != tktLeftParenthesis)
        return ParseSimpleTable();
    TMRVNestingGuard nesting(MRVNestingExpressionUnits, CurrentToken.Line, CurrentToken.Column);
    GetNextToken();
    // Starts again at the loosest level, so parentheses override the binding: in A INTERSECT (B
    // UNION C) the right operand is the whole union.
    std::unique_ptr<TMRVQueryExprNode> node = ParseQueryExpression();
    if (CurrentToken.TokenType == tktRightParenthesis)
        GetNextToken();
    return node;
}

std::unique_ptr<TMRVQueryExprNode> TMRVSQLUnion::ParseSimpleTable() {
    return ParseQuerySpecification();
}

std::unique_ptr<TMRVQueryExprNode> TMRVSQLUnion::ParseQuerySpecification() {
    if (!IsReservedWord(CurrentToken, rwSELECT))
        throw EMRVException(30194, TokenExpected, AnsiString("SELECT"), CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
    auto leaf = std::make_unique<TMRVQueryExprNode>();
    leaf->Select = TMRVSQLCommand::Create<TMRVSQLSelect>(Lexer, DataSet);
    // The SELECT block advanced the shared lexer through a command object of its own. Without
    // reading the token again, the tests for a set operator or a closing parenthesis would look at
    // the SELECT already parsed.
    GetCurrentToken();
    return leaf;
}

bool TMRVSQLUnion::ParseAll() {
    if (!IsReservedWord(CurrentToken, rwALL))
        return false;
    GetNextToken();
    return true;
}

// Three outcomes: false with no list when the word is absent, true with no list for plain
// CORRESPONDING, and true with a list for CORRESPONDING BY (a, b).
bool TMRVSQLUnion::ParseCorrespondingSpec(std::unique_ptr<TMRVColumnNames> &columns) {
    columns.reset();
    if (!IsReservedWord(CurrentToken, rwCORRESPONDING))
        return false;
    GetNextToken();
    if (!IsReservedWord(CurrentToken, rwBY))
        return true;
    GetNextToken();
    columns = ParseParenthesizedColumnList(*this, 30193);
    return true;
}

// --- operators ------------------------------------------------------------------------------------------

namespace {
void SetOuterNamesOf(TMRVQueryExprNode &node, const TMRVOuterNames &names) {
    if (node.Select) {
        node.Select->EnclosingNames = names;
        // While the outer names are still unknown, a qualifier that matches nothing here may yet
        // name an outer table, so the refusal waits for a call with known names.
        if (!names.Unknown)
            node.Select->RefuseQualifiersNamingNothing();
    }
    for (TMRVQueryExprNode *operand : {node.Left.get(), node.Right.get()})
        if (operand)
            SetOuterNamesOf(*operand, names);
}
} // namespace

namespace {
// Searches depth first, left operand before right, and returns the first name found; empty means
// every SELECT placed its references.
AnsiString UnplacedReferenceOf(const TMRVQueryExprNode &node) {
    if (node.Select && !node.Select->Unplaced.Name.empty())
        return node.Select->Unplaced.Name;
    for (const TMRVQueryExprNode *operand : {node.Left.get(), node.Right.get()})
        if (operand)
            if (AnsiString name = UnplacedReferenceOf(*operand); !name.empty())
                return name;
    return {};
}
} // namespace

AnsiString TMRVSQLUnion::UnplacedReference() const {
    return Root ? UnplacedReferenceOf(*Root) : AnsiString();
}

void TMRVSQLUnion::SetOuterNames(const TMRVOuterNames &names) {
    if (Root)
        SetOuterNamesOf(*Root, names);
}

bool TMRVSQLUnion::AllConditionsApplied() {
    return Root->AllConditionsApplied();
}

std::unique_ptr<TMRVAO> TMRVSQLUnion::BuildAOTree(TDataSet *dataset, bool requestLive, TMRVExprAO *parentAO,
                                                  TMRVExprCursor *parentCursor, bool allowUnapplied) {
    // Set before the recursion, because BuildAO hands it to each SELECT instead of taking it as a
    // parameter.
    TreeDataSet = dataset;
    std::unique_ptr<TMRVAO> root = BuildAO(*Root, requestLive, parentAO, parentCursor, allowUnapplied);
    // Over a set operation ORDER BY names the operation's columns.
    SortRoot(*root, OutputSortColumns());
    return root;
}

// Builds the operands first, then the operation over them. requestLive reaches a SELECT only when
// that is the root: operands of a set operation are asked for live results whatever the caller
// wanted.
std::unique_ptr<TMRVAO> TMRVSQLUnion::BuildAO(TMRVQueryExprNode &node, bool requestLive, TMRVExprAO *parentAO,
                                              TMRVExprCursor *parentCursor, bool allowUnapplied) {
    if (node.NodeType == qetSelect) {
        // A statement of one SELECT reads its FROM tables through the statement's kept tables.
        node.Select->ResultTablePool = &node == Root.get() ? ResultTablePool : nullptr;
        return node.Select->BuildAOTree(TreeDataSet, requestLive, parentAO, parentCursor, allowUnapplied);
    }
    std::unique_ptr<TMRVAO> left = BuildAO(*node.Left, true, parentAO, parentCursor, allowUnapplied);
    std::unique_ptr<TMRVAO> right = BuildAO(*node.Right, true, parentAO, parentCursor, allowUnapplied);
    const TMRVUnionType type = node.NodeType == qetExcept      ? autExcept
                               : node.NodeType == qetIntersect ? autIntersect
                                                               : autUnion;
    std::unique_ptr<TMRVFields> columns;
    // Only CORRESPONDING BY gives a list. For plain CORRESPONDING the pointer passed on is null
    // and the flag alone tells the operation.
    if (node.CorrespondingColumns) {
        columns = std::make_unique<TMRVFields>();
        for (const AnsiString &name : *node.CorrespondingColumns) {
            TMRVSelectListItem item;
            item.FieldName = name;
            columns->Append(item);
        }
    }
    // The last flag is the reverse of ALL: UNION passes true and UNION ALL false. The column list
    // stays owned here and is freed on return.
    return std::make_unique<TMRVAOUnion>(std::move(left), std::move(right), type, node.Corresponding,
                                         !node.All, columns.get());
}
