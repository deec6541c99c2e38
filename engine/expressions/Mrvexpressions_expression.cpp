// TMRVExpression: the entry points that build a tree (filter, Locate, any-record test, SQL clauses,
// default values), binding, evaluation, and the tree utilities (AND flattening, filter push-down,
// join extraction, field-name lists, operator transforms, the computed-default test).
#include <algorithm>

#include "Ansistrings.h"
#include "Mrvexcept.h"
#include "Mrvexprparser.h"

namespace {

bool IsAndNode(const TMRVExprNode *node) {
    return node && node->Operator == doAND && dynamic_cast<const TMRVExprNodeBoolean *>(node);
}

// Past the end there is no token: the position named is that of the text's last token.
[[noreturn]] void RaiseUnexpectedEnd(const TMRVLexer *lexer, Integer code) {
    Integer line = 0, column = 0;
    if (lexer)
        lexer->GetEndPosition(line, column);
    throw EMRVException(code, "Unexpected end of SQL command found at line %d, column %d", line, column);
}

} // namespace

// Installed by the storage layer; read by the planner services.
TMRVIndexDefsView GMRVIndexDefsView;
TMRVIndexDefView GMRVIndexDefView;

void SetMRVIndexDefViews(TMRVIndexDefsView all, TMRVIndexDefView one) {
    GMRVIndexDefsView = std::move(all);
    GMRVIndexDefView = std::move(one);
}

TMRVExpression::TMRVExpression() = default;
TMRVExpression::TMRVExpression(TMRVExprNodePtr root) : Root(std::move(root)) {}
// The tree goes before the lexer its subquery nodes point at.
TMRVExpression::~TMRVExpression() {
    // Extracted nodes are owned by this expression too, so they have to go before the lexer just
    // as Root does.
    Root.reset();
    FExtracted.clear();
}

// Must accompany a move of nodes to another expression: subquery nodes point at the lexer, which
// has to live as long as they do. The lexers borrowed earlier are passed on as well, so a tree
// moved twice keeps its lexer.
void TMRVExpression::ShareLexersWith(TMRVExpression &target) const {
    if (FOwnLexer)
        target.FBorrowedLexers.push_back(FOwnLexer);
    target.FBorrowedLexers.insert(target.FBorrowedLexers.end(), FBorrowedLexers.begin(),
                                  FBorrowedLexers.end());
}

void TMRVExpression::Clear() {
    // Only the tree goes; the lexers, the cursor and the settings stay. The entry points that make
    // a new FOwnLexer call this first, so no node of the old tree outlives the lexer it points at.
    Root.reset();
}

// ---- token cursor ----

bool TMRVExpression::GetCurrentToken() {
    return Lexer && Lexer->GetCurrentToken(CurrentToken);
}

bool TMRVExpression::GetNextToken() {
    Lexer->GetNextToken(CurrentToken);
    return CurrentToken.TokenType != tktNone;
}

// allowed is a set of token type bits, and 0 admits every type. The cursor moves even when the
// token is refused with raise off, so a caller who only wants to look ahead must use SaveState
// first and RestoreState after.
bool TMRVExpression::GetNextToken(TTokenTypes allowed, bool raise) {
    if (!GetNextToken()) {
        if (raise)
            throw EMRVException(30063, "Unexpected end of SQL command found at line %d, column %d",
                                CurrentToken.Line, CurrentToken.Column);
        return false;
    }
    if (allowed == 0 || (allowed & TokenTypeBit(CurrentToken.TokenType)))
        return true;
    if (raise)
        throw EMRVException(30064, "Unexpected token '%s' found at line %d, column %d", CurrentToken.Text,
                            CurrentToken.Line, CurrentToken.Column);
    return false;
}

Integer TMRVExpression::SaveState() const {
    return Lexer->GetCurrentTokenNo();
}

void TMRVExpression::RestoreState(Integer position) {
    Lexer->SetCurrentTokenNo(position, CurrentToken);
}

// ---- entry points ----

void TMRVExpression::ParseForFilter(TMRVExprCursor *cursor, const AnsiString &text, bool caseInsensitive,
                                    bool partialCompare, TDataSet *dataset, const AnsiString *databaseName,
                                    bool inMemory) {
    Clear();
    Cursor = cursor;
    CaseInsensitive = caseInsensitive;
    PartialCompare = partialCompare;
    // A null pointer keeps the name set earlier. TakeDataSet asks the dataset only while the name
    // is still empty, so a name given here wins.
    if (databaseName)
        DefaultDatabaseName = *databaseName;
    InMemory = inMemory;
    FOwnLexer = std::make_shared<TMRVLexer>(text, nullptr);
    if (FOwnLexer->CommandCount == 0)
        throw EMRVException(30119, "Blank SQL command");
    FOwnLexer->GetNextCommand();
    ParseForBooleanExpression(dataset, FOwnLexer.get());
    // A filter is one condition: anything after it is refused rather than ignored.
    if (CurrentToken.TokenType != tktNone) {
        // The leading condition already sits in Root. Without Clear, a caller that catches the
        // error would keep a filter made from part of the text.
        Clear();
        throw EMRVException(30064, "Unexpected token '%s' found at line %d, column %d", CurrentToken.Text,
                            CurrentToken.Line, CurrentToken.Column);
    }
    // Field nodes bound to the cursor while parsing; a subquery learns here that the cursor's row is
    // its outer row, which its correlated conditions read.
    if (Cursor && dataset)
        AssignCursor(Cursor, nullptr, nullptr);
}

namespace {

// A Locate key value as the constant its field compares with: numbers stand for date-times in a
// date-time field, and a date-time within one day for a time of day in a TIME field (beyond a day it
// stays a date-time, which equals no time of day).
void LocateValueToMRV(const TMRVExprNodeField &field, const Variant &value, TMRVVariant &v) {
    bool number = VarIsOrdinal(value) || value.VType() == varDouble || value.VType() == varSingle;
    // The number is a fraction of a day: 0.5 gives 12:00 as a TIME, while 1.5 fails the test and
    // goes on to the next branch. AsDouble is reached only for numbers and dates, so a text key is
    // not converted here. Booleans are kept out, as they may pass for ordinals.
    if (field.BaseType == bftTime && (number || value.VType() == varDate) && value.VType() != varBoolean &&
        value.AsDouble() >= 0 && value.AsDouble() < 1) {
        v.Clear(bftTime);
        v.SetDataAsTTime(value.AsDouble());
    } else if (IsDateTimeFieldType(field.BaseType) && number && value.VType() != varBoolean) {
        v.Clear(bftDateTime);
        v.SetDataAsTDateTime(value.AsDouble());
    } else {
        v.SetDataAsVariant(value);
    }
}

} // namespace

void TMRVExpression::ParseForLocate(TMRVExprCursor *cursor, const AnsiString &fieldNames,
                                    const Variant &keyValues, bool caseInsensitive, bool partialKey) {
    Clear();
    Cursor = cursor;
    KeepNulls = false;
    std::vector<AnsiString> names = FillFieldNames(fieldNames);
    const TVarArrayData *array = keyValues.IsArray() ? keyValues.ArrayData() : nullptr;
    auto valueCount = static_cast<Integer>(array ? array->Items.size() : 1);
    if (static_cast<Integer>(names.size()) != valueCount)
        throw EMRVException(30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                            static_cast<Integer>(names.size()), valueCount);
    std::vector<TMRVExprNodePtr> comparisons;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Variant &value = array ? array->Items[i] : keyValues;
        auto field = std::make_unique<TMRVExprNodeField>(cursor, "", names[i]);
        auto constant = std::make_unique<TMRVExprNodeConst>();
        LocateValueToMRV(*field, value, constant->Result);
        // The first false is keepNulls: a null key then equals a null field, so Locate can find a
        // row by an empty column. partialKey goes to each comparison, not just to the last.
        comparisons.push_back(std::make_unique<TMRVExprNodeComparison>(
            doEQ, std::move(field), std::move(constant), false, caseInsensitive, partialKey));
    }
    // SetLocateValues depends on this shape: a lone comparison as Root, or an AND whose children
    // follow the order of the names, with the field in child 0 and the constant in child 1.
    if (comparisons.size() == 1)
        Root = std::move(comparisons[0]);
    else
        Root = std::make_unique<TMRVExprNodeBoolean>(doAND, std::move(comparisons));
    if (Cursor)
        PatchWideStrings();
}

// Puts new key values into the tree that ParseForLocate built, keeping its field nodes. On false
// nothing has been changed: all comparisons are checked before the first constant is overwritten.
bool TMRVExpression::SetLocateValues(const Variant &keyValues) {
    if (!Root || !FExtracted.empty())
        return false;
    std::vector<TMRVExprNode *> comparisons;
    if (ExactNode<TMRVExprNodeComparison>(Root.get()))
        comparisons.push_back(Root.get());
    else if (Root->Operator == doAND && ExactNode<TMRVExprNodeBoolean>(Root.get()))
        for (auto &child : Root->Children)
            comparisons.push_back(child.get());
    const TVarArrayData *array = keyValues.IsArray() ? keyValues.ArrayData() : nullptr;
    const std::size_t valueCount = array ? array->Items.size() : 1;
    // The values must come in the same form as the tree: a lone comparison takes a plain value, so
    // a one-item array is refused here although ParseForLocate accepts it.
    if (comparisons.size() != valueCount || (comparisons.size() > 1) != (array != nullptr))
        return false;
    for (TMRVExprNode *node : comparisons) {
        auto *comparison = ExactNode<TMRVExprNodeComparison>(node);
        if (!comparison || comparison->ChildCount() != 2)
            return false;
        if (!ExactNode<TMRVExprNodeField>(comparison->Child(0)) ||
            !ExactNode<TMRVExprNodeConst>(comparison->Child(1)))
            return false;
    }
    for (std::size_t i = 0; i < comparisons.size(); ++i) {
        auto *field = static_cast<TMRVExprNodeField *>(comparisons[i]->Child(0));
        auto *constant = static_cast<TMRVExprNodeConst *>(comparisons[i]->Child(1));
        // The constant may still have the type an earlier patch cast it to, so it is reset before
        // the new value goes in and PatchWideStrings casts it anew.
        constant->Result.Clear(bftUnknown);
        LocateValueToMRV(*field, array ? array->Items[i] : keyValues, constant->Result);
    }
    if (Cursor)
        PatchWideStrings();
    return true;
}

void TMRVExpression::ParseForIsAnyRecordMatchCondition(TMRVExprCursor *cursor, const AnsiString &fieldName,
                                                       TMRVDataOperator op, const TMRVVariant &value) {
    Clear();
    Cursor = cursor;
    KeepNulls = false;
    auto field = std::make_unique<TMRVExprNodeField>(cursor, "", fieldName);
    auto constant = std::make_unique<TMRVExprNodeConst>();
    constant->Result.Assign(value, true);
    Root = std::make_unique<TMRVExprNodeComparison>(op, std::move(field), std::move(constant), false, false,
                                                    false);
    if (Cursor)
        PatchWideStrings();
}

void TMRVExpression::TakeDataSet(TDataSet *dataset) {
    DataSet = dataset;
    if (!dataset || !DefaultDatabaseName.empty())
        return;
    if (TMRVComponentServices *services = GetMRVComponentServices())
        DefaultDatabaseName = services->GetDatabaseName(dataset);
}

// Starts at the lexer's current token and stops behind the condition, leaving the next token in
// CurrentToken for the caller to judge. The lexer is not owned here: it must outlive the tree.
void TMRVExpression::ParseForBooleanExpression(TDataSet *dataset, TMRVLexer *lexer) {
    Clear();
    TakeDataSet(dataset);
    Lexer = lexer;
    if (!GetCurrentToken())
        RaiseUnexpectedEnd(Lexer, 30118);
    Root = MRVParseSearchCondition(*this);
    if (!Root)
        throw EMRVException(30066, "Boolean expression expected, but '%s' found at line %d, column %d",
                            CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
    // ApplyFilterParts and ExtractJoinConditions look only at the direct children of an AND root,
    // so nested ANDs have to be flattened before they run.
    MoveAndNodesToRoot();
    if (Cursor)
        PatchWideStrings();
}

void TMRVExpression::ParseForValueExpression(TDataSet *dataset, TMRVLexer *lexer,
                                             const AnsiString *databaseName) {
    Lexer = lexer;
    if (databaseName)
        DefaultDatabaseName = *databaseName;
    TakeDataSet(dataset);
    if (!GetCurrentToken())
        RaiseUnexpectedEnd(Lexer, 30136);
    Root = MRVParseValueExpression(*this);
}

bool TMRVExpression::ParseForDefaultValueExpression(const AnsiString &text) {
    // Any error while parsing only means that the text is no expression. On false Root may still
    // hold a tree, as with a text whose first part parses and leaves tokens behind.
    try {
        Clear();
        FOwnLexer = std::make_shared<TMRVLexer>(text, nullptr);
        if (FOwnLexer->CommandCount < 1)
            return false;
        FOwnLexer->GetNextCommand();
        ParseForValueExpression(nullptr, FOwnLexer.get());
        return FOwnLexer->CommandCount == 1 && Root && CurrentToken.TokenType == tktNone;
    } catch (const std::exception &) {
        return false;
    }
}

void TMRVExpression::ParseForRowSubqueryExpression(TDataSet *dataset, TMRVLexer *lexer,
                                                   const AnsiString &databaseName) {
    Lexer = lexer;
    DataSet = dataset;
    DefaultDatabaseName = databaseName;
    if (!GetCurrentToken())
        RaiseUnexpectedEnd(Lexer, 30497);
    Root = MRVParseRowSubquery(*this, false, false);
}

// ---- binding and evaluation ----

void TMRVExpression::AssignCursor(TMRVExprCursor *cursor, TMRVExprAO *op, TMRVExprCursor *outerCursor) {
    if (!Root)
        return;
    Root->AssignCursor(cursor, op, outerCursor);
    // Patching has to follow the binding, since it goes by the field types and a new binding may
    // change them.
    Root->PatchWideStrings();
}

void TMRVExpression::AssignAO(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor) {
    if (!Root)
        return;
    Root->AssignAO(op, secondOp, outerCursor);
    Root->PatchWideStrings();
}

// The per-record call of a filter: types do not change with the buffer, so nothing is re-patched.
void TMRVExpression::AssignCursorBuffer(Byte *buffer, bool outer) {
    if (Root)
        Root->AssignCursorBuffer(buffer, outer);
}

void TMRVExpression::PatchWideStrings() {
    if (Root)
        Root->PatchWideStrings();
}

TMRVVariant *TMRVExpression::GetValue(bool keepNull) {
    // An expression without a tree gives a null pointer whatever keepNull says. With keepNull off,
    // a null result becomes logical false, written into the value the root node returned.
    if (!Root)
        return nullptr;
    TMRVVariant *v = Root->GetDataValue();
    if (v->GetIsNull() && !keepNull) {
        if (v->GetDataType() != bftLogical) // a logical keeps its buffer: no allocation per record
            v->Clear(bftLogical);
        v->SetDataAsBoolean(0);
    }
    return v;
}

bool TMRVExpression::GetResult() {
    if (!Root)
        throw EMRVException(30110, "Value is Null");
    // Unknown counts as not matching, so a record for which the condition comes out null is left
    // out like one for which it is false.
    return Root->GetTruth() == trTrue;
}

// Asked for every record a filter tests: the type is looked at only for a root without children.
bool TMRVExpression::IsEmpty() const {
    return !Root || (Root->Children.empty() && dynamic_cast<TMRVExprNodeBoolean *>(Root.get()));
}

namespace {

// Visits every node of the tree under root (nil: none) until visit answers false; false then.
template <class TVisit> bool VisitEveryNode(const TMRVExprNode *root, TVisit visit) {
    // A pending list takes the place of recursion. Children are visited last one first, so a
    // visitor must not depend on the order.
    std::vector<const TMRVExprNode *> pending;
    if (root)
        pending.push_back(root);
    while (!pending.empty()) {
        const TMRVExprNode *node = pending.back();
        pending.pop_back();
        if (!visit(node))
            return false;
        for (const TMRVExprNodePtr &child : node->Children)
            pending.push_back(child.get());
    }
    return true;
}

} // namespace

bool TMRVExpression::GetRecordFieldNumbers(const TMRVExprCursor *cursor,
                                           std::vector<Integer> &fieldNos) const {
    // Adds to fieldNos without emptying it first. On false the list may be partly filled and must
    // not be relied on: a subquery, a field of another cursor or one with a negative number was
    // met.
    return VisitEveryNode(Root.get(), [&](const TMRVExprNode *node) {
        if (dynamic_cast<const TMRVExprNodeSubquery *>(node))
            return false;
        if (const auto *field = dynamic_cast<const TMRVExprNodeField *>(node);
            field && field->Cursor && !field->IsOuterReference) {
            if (field->Cursor != cursor || field->FieldNo < 0)
                return false;
            if (std::find(fieldNos.begin(), fieldNos.end(), field->FieldNo) == fieldNos.end())
                fieldNos.push_back(field->FieldNo);
        }
        return true;
    });
}

bool TMRVExpression::HasVolatileNodes() const {
    // The visitor answers false when it finds such a node, which ends the walk; the negation turns
    // that into true. HasCorrelatedSubqueries and HasSubqueries work the same way.
    return !VisitEveryNode(Root.get(), [](const TMRVExprNode *node) {
        // These operators can give another value for the same record on a later call, so a result
        // built on them cannot be kept.
        switch (node->Operator) {
        case doSYSDATE:
        case doCURRENT_DATE:
        case doCURRENT_TIME:
        case doRAND:
        case doROWNUM:
        case doLASTAUTOINC:
            return false;
        default:
            break;
        }
        if (dynamic_cast<const TMRVExprNodeSystem *>(node) ||
            dynamic_cast<const TMRVExprNodeSubquery *>(node))
            return false;
        // An outer query's row moves on independently of the record tested.
        const auto *field = dynamic_cast<const TMRVExprNodeField *>(node);
        return !(field && field->IsOuterReference);
    });
}

bool TMRVExpression::HasCorrelatedSubqueries() const {
    return !VisitEveryNode(Root.get(), [](const TMRVExprNode *node) {
        const auto *subquery = dynamic_cast<const TMRVExprNodeSubquery *>(node);
        return !(subquery && subquery->Correlated);
    });
}

bool TMRVExpression::HasSubqueries() const {
    return !VisitEveryNode(Root.get(), [](const TMRVExprNode *node) {
        return dynamic_cast<const TMRVExprNodeSubquery *>(node) == nullptr;
    });
}

bool TMRVExpression::IsField() const {
    return dynamic_cast<TMRVExprNodeField *>(Root.get()) != nullptr;
}

bool TMRVExpression::IsNullLiteral() const {
    const auto *constant = dynamic_cast<const TMRVExprNodeConst *>(Root.get());
    return constant && constant->Result.GetIsNull();
}

bool TMRVExpression::IsFieldsExpression() const {
    if (IsField())
        return true;
    if (!Root)
        return false;
    for (auto &c : Root->Children)
        if (dynamic_cast<TMRVExprNodeField *>(c.get()))
            return true;
    return false;
}

void TMRVExpression::GetFieldInfo(AnsiString &tableName, AnsiString &fieldName) const {
    auto *field = dynamic_cast<TMRVExprNodeField *>(Root.get());
    if (!field)
        throw EMRVException(30198, "Node is not a field");
    tableName = field->TableName;
    fieldName = field->FieldName;
}

// ---- tree utilities ----

void TMRVExpression::MoveAndNodesToRoot() {
    if (!IsAndNode(Root.get()))
        return;
    auto &children = Root->Children;
    // The index stays put when a child is removed, since the next one slides into its place.
    // Operands go to the end and are reached later, so deeper ANDs are opened too: (A AND B) AND C
    // becomes C, A, B.
    for (std::size_t i = 0; i < children.size();) {
        if (!IsAndNode(children[i].get())) {
            ++i;
            continue;
        }
        TMRVExprNodePtr inner = std::move(children[i]);
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        for (auto &operand : inner->Children)
            children.push_back(std::move(operand));
    }
}

// The node becomes one more operand of Root whatever Root's operator is, so to add a condition the
// caller needs an AND there.
void TMRVExpression::AddNode(TMRVExprNodePtr node) {
    if (!Root)
        Root = std::move(node);
    else
        Root->AddChild(std::move(node));
}

// Returns an extracted node to the tree. A pointer not found in FExtracted is taken over as a new
// node, so it must come from new and have no other owner.
void TMRVExpression::AddNode(TMRVExprNode *node) {
    for (auto it = FExtracted.begin(); it != FExtracted.end(); ++it)
        if (it->Node.get() == node) {
            TMRVExprNodePtr owned = std::move(it->Node);
            const std::size_t place = it->Place;
            FExtracted.erase(it);
            // The node goes back to its old position if that still exists: B with place 1 put into
            // A, C gives A, B, C. Otherwise it is appended, or becomes Root.
            if (Root && place != NoPlace && place <= Root->Children.size())
                Root->Children.insert(Root->Children.begin() + static_cast<std::ptrdiff_t>(place),
                                      std::move(owned));
            else
                AddNode(std::move(owned));
            return;
        }
    AddNode(TMRVExprNodePtr(node));
}

void TMRVExpression::AddAndMoveNodesFromExpression(TMRVExpression &other) {
    other.ShareLexersWith(*this);
    if (!Root) {
        Root = std::move(other.Root);
        return;
    }
    if (!IsAndNode(Root.get())) {
        // The new AND keeps the old condition whole: A OR B joined with C becomes (A OR B) AND C,
        // and C does not turn into a third operand of the OR.
        auto node = std::make_unique<TMRVExprNodeBoolean>(doAND, true, false, "");
        node->AddChild(std::move(Root));
        Root = std::move(node);
    }
    if (other.Root)
        Root->AddChild(std::move(other.Root));
    MoveAndNodesToRoot();
}

void TMRVExpression::ApplyFilterParts(TMRVExprAO *op, TMRVExprAO *secondOp, TMRVExprCursor *outerCursor,
                                      bool recurse, bool flag) {
    if (!op)
        return;
    // The inputs are offered the conditions first, so each one lands as deep in the plan as it can
    // and op gets what is left. An outer join keeps them above itself: filtering an input
    // beforehand could change which rows are filled up with nulls.
    if (recurse && !op->IsOuterJoin() && op->PassesConditionsToInputs()) {
        if (TMRVExprAO *input = op->GetFirstInput())
            ApplyFilterParts(input, secondOp, outerCursor, recurse, flag);
        if (TMRVExprAO *input = op->GetSecondInput())
            ApplyFilterParts(input, secondOp, outerCursor, recurse, flag);
    }
    if (!Root || !op->TakesConditions())
        return;
    TMRVExprNodePtr taken;
    bool takenIsNewAnd = false; // the AND node made here to join the taken parts
    if (IsAndNode(Root.get())) {
        auto &children = Root->Children;
        for (std::size_t i = 0; i < children.size();) {
            if (!children[i]->CanBeAssigned(op, secondOp, outerCursor, flag)) {
                ++i;
                continue;
            }
            TMRVExprNodePtr part = std::move(children[i]);
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
            // One part is used as it is, the second brings in a new AND and later ones join it.
            // The flag tells that AND from a lone part: adding a second condition straight to a
            // taken A OR B would change its meaning.
            if (!taken) {
                taken = std::move(part);
            } else if (takenIsNewAnd) {
                taken->AddChild(std::move(part));
            } else {
                auto node = std::make_unique<TMRVExprNodeBoolean>(doAND, true, false, "");
                node->AddChild(std::move(taken));
                node->AddChild(std::move(part));
                taken = std::move(node);
                takenIsNewAnd = true;
            }
        }
        // An AND without operands would still evaluate to true for a record; an empty Root says
        // plainly that there is nothing left.
        if (children.empty())
            Root.reset();
    } else if (Root->CanBeAssigned(op, secondOp, outerCursor, flag)) {
        taken = std::move(Root);
    }
    if (taken) {
        auto part = std::make_unique<TMRVExpression>(std::move(taken));
        ShareLexersWith(*part);
        op->SetFilter(std::move(part));
    }
}

Integer TMRVExpression::ExtractJoinConditions(TMRVExprAO *first, TMRVExprAO *second,
                                              std::vector<TMRVSelectListItem> &firstList,
                                              std::vector<TMRVSelectListItem> &secondList) {
    auto take = [&](TMRVExprNode *node) {
        auto *c = static_cast<TMRVExprNodeComparison *>(node);
        TMRVSelectListItem left, right;
        static_cast<TMRVExprNodeField *>(c->Child(0))->FillItem(left);
        static_cast<TMRVExprNodeField *>(c->Child(1))->FillItem(right);
        // Entries with the same index in both lists belong to one condition.
        firstList.push_back(left);
        secondList.push_back(right);
    };
    if (IsAndNode(Root.get())) {
        Integer count = 0;
        auto &children = Root->Children;
        // Hits are marked first and erased in a second pass. IsJoinCondition can throw on an
        // ambiguous name, and the tree is then still whole.
        std::vector<bool> joins(children.size());
        for (std::size_t i = 0; i < children.size(); ++i)
            if (children[i]->IsJoinCondition(first, second)) {
                take(children[i].get());
                joins[i] = true;
                ++count;
            }
        // Erasing from the back keeps the lower positions in step with their marks.
        for (std::size_t i = children.size(); i-- > 0;)
            if (joins[i])
                children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        if (children.empty())
            Root.reset();
        return count;
    }
    if (Root && Root->Operator == doEQ && Root->IsJoinCondition(first, second)) {
        take(Root.get());
        Root.reset();
        return 1;
    }
    return 0;
}

std::vector<AnsiString> FillFieldNames(const AnsiString &text) {
    std::vector<AnsiString> names;
    std::size_t start = 0;
    // For 'a; b' this gives A and B. A trailing semicolon adds no name, while 'a;;b' gives an
    // empty one in the middle, which ParseForLocate then counts against the key values.
    while (start < text.size()) {
        std::size_t end = text.find(';', start);
        if (end == AnsiString::npos)
            end = text.size();
        names.push_back(AnsiUpperCase(Trim(std::string_view(text).substr(start, end - start))));
        start = end + 1;
    }
    return names;
}

// The operator for swapped operands: 5 < A says the same as A > 5, and equality stays as it is.
TMRVDataOperator ReverseComparisonOperator(TMRVDataOperator op) {
    switch (op) {
    case doEQ:
        return doEQ;
    case doNE:
        return doNE;
    case doGT:
        return doLT;
    case doLT:
        return doGT;
    case doGE:
        return doLE;
    case doLE:
        return doGE;
    default:
        return doUNDEFINED;
    }
}

// The opposite condition with the operands in place: the inverse of A < 5 is A >= 5, where the
// swap above would give >.
TMRVDataOperator InvertComparisonOperator(TMRVDataOperator op) {
    switch (op) {
    case doEQ:
        return doNE;
    case doNE:
        return doEQ;
    case doGT:
        return doLE;
    case doLE:
        return doGT;
    case doLT:
        return doGE;
    case doGE:
        return doLT;
    default:
        return doUNDEFINED;
    }
}

bool IsNonConstantExpression(const TMRVVariant &value) {
    // A text counts when it parses as an expression whose value reads differently: '1 + 2' gives 3
    // and is one, '42' gives 42 and is plain text. Nulls, other types and empty texts are plain
    // values.
    if (value.GetIsNull() || !value.IsStringDataType())
        return false;
    AnsiString text = value.GetDataAsString();
    if (text.empty())
        return false;
    try {
        TMRVExpression expression;
        // A single word can parse as a field name, so a tree with a field is taken for plain text.
        if (!expression.ParseForDefaultValueExpression(text) || expression.IsFieldsExpression())
            return false;
        // A default that reads a table's last autoincrement value changes with that table; it is not
        // read here, where the storage layer may hold the locks that opening the table needs.
        std::function<bool(TMRVExprNode *)> readsTable = [&readsTable](TMRVExprNode *node) {
            auto *system = dynamic_cast<TMRVExprNodeSystem *>(node);
            if (system && system->Deferred)
                return true;
            for (auto &child : node->Children)
                if (child && readsTable(child.get()))
                    return true;
            return false;
        };
        // This test has to come before GetValue, which would otherwise evaluate the deferred node.
        if (readsTable(expression.Root.get()))
            return true;
        // keepNull is on so that a null result is seen as null; turned into logical false, its
        // text could differ from the source and make it count as an expression.
        TMRVVariant *v = expression.GetValue(true);
        return v && !v->GetIsNull() && v->GetDataAsString() != text;
    } catch (const std::exception &) {
        return false;
    }
}
