// Queries: TMRVSQLSelect is one SELECT block (SELECT … FROM … WHERE … GROUP BY … HAVING …
// ORDER BY), TMRVSQLUnion a query expression (SELECT blocks combined by UNION, EXCEPT / MINUS and
// INTERSECT) and TMRVTableReference one FROM item (a table, a subquery or a join of two items).
// Each parses itself when it is created and builds its operator tree when it runs: conditions are
// pushed down to the lowest operator that has their fields, and field equalities between FROM items
// become join fields.
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Mrvnesting.h"
#include "Mrvsqlcursorcommand.h"

class TMRVDatabase;
class TMRVSQLUnion;

enum TMRVTableType : Byte { attTable, attJoinedTable, attSubQuery };
enum TMRVQueryExprType : Byte { qetSelect, qetUnion, qetExcept, qetIntersect };

using TMRVColumnNames = std::vector<AnsiString>;

// '(' column-list [')'] at the command's current token (USING, CORRESPONDING BY); the given code
// when '(' is missing.
std::unique_ptr<TMRVColumnNames> ParseParenthesizedColumnList(TMRVSQLCommand &command, Integer code);

class TMRVTableReference {
public:
    TMRVTableReference() = default;
    ~TMRVTableReference(); // the password is overwritten, not merely released
    TMRVTableReference(const TMRVTableReference &) = delete;
    TMRVTableReference &operator=(const TMRVTableReference &) = delete;

    // This reference becomes the join of its former self (left) and the given reference (right);
    // the object stays where its owner holds it, and the database component stays with it.
    void MakeJoin(std::unique_ptr<TMRVTableReference> right, TMRVJoinType joinType, bool natural,
                  std::unique_ptr<TMRVColumnNames> usingColumns, std::unique_ptr<TMRVExpression> onCondition);
    // Parses a query expression at the lexer's current token (SELECT) as this reference's subquery.
    void MakeSubQuery(TMRVLexer &lexer, TDataSet *dataset);

    TMRVTableType TableType = attTable;
    AnsiString DatabaseName; // the database file written before the dot
    AnsiString TableName;
    AnsiString Alias;
    AnsiString Password;
    bool InMemory = false;
    bool Natural = false;
    TMRVJoinType JoinType = ajtInner;
    std::unique_ptr<TMRVTableReference> Left, Right;
    std::unique_ptr<TMRVColumnNames> UsingColumns;
    std::unique_ptr<TMRVExpression> OnCondition;
    std::unique_ptr<TMRVSQLUnion> SubQuery;
    std::unique_ptr<TMRVDatabase> Database; // made for a table when the plan is built
};

class TMRVSQLSelect : public TMRVSQLCursorCommand {
public:
    TMRVSQLSelect(TMRVLexer &lexer, TDataSet *dataset) : TMRVSQLCursorCommand(lexer, dataset) {}
    ~TMRVSQLSelect() override;

    void Parse() override;
    bool ParseSelectToken();
    bool ParseSetQuantifier();
    bool ParseTopOperator();
    bool ParseSelectList();
    bool ParseSelectSubList();
    bool ParseInto();
    bool ParseFromClause();
    // The reference found (the given one, or one appended to the FROM list), null when none starts.
    TMRVTableReference *ParseTableReference(TMRVTableReference *given);
    TMRVTableReference *ParseFromSubquery(TMRVTableReference *given);
    bool ParseJoin(TMRVTableReference &reference);
    bool ParseJoinCondition(std::unique_ptr<TMRVExpression> &condition);
    bool ParseNamedColumnsJoin(std::unique_ptr<TMRVColumnNames> &columns);
    bool ParseWhereClause();
    bool ParseGroupByClause();
    bool ParseHavingClause();

    bool DuplicatedFieldExists(const AnsiString &tableName, const AnsiString &fieldName) const;
    bool NameTaken(const AnsiString &name) const;
    void NameRepeatedFields();
    AnsiString GetFieldNameForDuplicatedField(const AnsiString &tableName, const AnsiString &fieldName);
    AnsiString GetDefaultDatabaseName() const;
    bool GetDisableTempFiles() const;

    // --- plan building ------------------------------------------------------------------------------
    bool AllConditionsApplied() override;
    std::unique_ptr<TMRVAO> BuildAOTree(TDataSet *dataset, bool requestLive, TMRVExprAO *parentAO,
                                        TMRVExprCursor *parentCursor, bool allowUnapplied) override;
    std::unique_ptr<TMRVAO> BuildOneTableTree(bool requestLive, TMRVExprAO *parentAO,
                                              TMRVExprCursor *parentCursor, bool allowUnapplied);
    std::unique_ptr<TMRVAO> BuildMultiTablesTree(bool requestLive, TMRVExprAO *parentAO,
                                                 TMRVExprCursor *parentCursor, bool allowUnapplied);
    std::unique_ptr<TMRVAO> CreateAO(TMRVTableReference &reference, bool requestLive, TMRVExprAO *parentAO,
                                     TMRVExprCursor *parentCursor, bool allowUnapplied);
    std::unique_ptr<TMRVAO> CreateTableAO(TMRVTableReference &reference);
    std::unique_ptr<TMRVAO> CreateJoinedTableAO(TMRVTableReference &reference, TMRVExprAO *parentAO,
                                                TMRVExprCursor *parentCursor, bool allowUnapplied);
    std::unique_ptr<TMRVAO> CreateSubQueryAO(TMRVTableReference &reference, TMRVExprAO *parentAO,
                                             TMRVExprCursor *parentCursor, bool allowUnapplied);

    bool Distinct = false;
    Integer TopRowCount = -1;
    Integer TopFirstRow = -1;
    bool SelectAll = false;
    std::vector<TMRVSelectListItem> SelectList;
    std::vector<std::unique_ptr<TMRVTableReference>> FromList;
    std::unique_ptr<TMRVExpression> Where;
    TMRVFields GroupBy;
    std::unique_ptr<TMRVExpression> Having;
    bool SubqueryConditionsLeft = false;
    // What the queries around this one show (none for a statement of its own).
    TMRVOuterNames EnclosingNames;
    // Once those are known: a qualifier of its clauses that neither a FROM item nor a query around
    // answers to names nothing, refused (30197) before any row is read, also where none ever is; its
    // derived tables are told the same names and checked alike.
    void RefuseQualifiersNamingNothing();
    // A reference of a condition the last build left without a place.
    TMRVUnplacedReference Unplaced;

private:
    // The nesting units of the running Parse, on which every join takes more: a chain of joins deepens
    // the tree that plan building and execution walk. Valid only while Parse runs.
    TMRVNestingGuard *FNesting = nullptr;

    // How many outer joins whose null-extended side the join being built lies on (while the plan is
    // built): WHERE gives no join fields there.
    Integer FNullExtendedDepth = 0;

    bool OwnerInMemory() const;
    // The names the select list shows, upper-cased as the comparisons ignore case, so that numbering
    // the repeats of a field costs no search of the list: every alias, every plain item's field name
    // and every name a repeat was given; and for each table and field (joined by a zero byte) the
    // number its last repeat took.
    std::unordered_set<AnsiString> FTakenNames;
    std::unordered_map<AnsiString, Integer> FLastRepeatNumbers;
    static AnsiString TableFieldKey(const AnsiString &tableName, const AnsiString &fieldName);
    void AddToSelectList(TMRVSelectListItem item);

    // The names the FROM items of the plan being built bear as their own (alias, else table name), and
    // the table names of its aliased tables.
    std::vector<AnsiString> OwnNames;
    std::vector<AnsiString> AliasedTableNames;
    void GatherOwnNames(const TMRVTableReference &reference);
    bool IsOwnName(const AnsiString &name) const;
    // Tells the subqueries of its conditions and select list, and its derived tables, what the
    // queries around them show.
    void GiveOuterNames();
    void GiveOuterNames(TMRVTableReference &reference, const TMRVOuterNames &aroundConditions);
    // What GiveOuterNames gave the subqueries of the conditions and the select list.
    TMRVOuterNames FAround;
    // Those names with the unqualified column names that two of the built FROM items (from, and the
    // items before it, before) have, and the ones ambiguous in a query further out that none of them
    // has.
    TMRVOuterNames AroundItems(TMRVAO &from, TMRVAO *before = nullptr);
    // While a FROM item after the first is built: the items before it, which the ON of a join inside
    // it sees beside the join's inputs.
    TMRVAO *FItemsBefore = nullptr;
    // Gives the subqueries of WHERE, HAVING and the select list that read a query around them the
    // names with the columns of the built FROM items (from).
    void GiveColumnNames(TMRVAO &from);
    // Gives the subqueries of WHERE, HAVING and the select list the names of the queries around them.
    void GiveSubqueriesOuterNames(const TMRVOuterNames &around);
    // The binding walk (docs/sql-names.md): which query's row a name means, seen from the FROM items
    // built (from): its own where they have it (two of them that have it make it ambiguous, 10313), a
    // column its own item lacks refused (30197), else the row around (a table name two items around
    // answer to is ambiguous); an unqualified alias of the select list stays unbound.
    bool ShowsAlias(const AnsiString &name) const;
    TMRVNameScope ScopeOf(const AnsiString &tableName, const AnsiString &fieldName, TMRVAO &from);
    void BindNames(TMRVExpression &expression, TMRVAO &from);
    // The walk over the select list, WHERE, HAVING, GROUP BY and ORDER BY.
    void BindClauseNames(TMRVAO &from);
    // What each ORDER BY item sorts by, as the walk bound it: a position, an alias of the select list,
    // else a column of the FROM items.
    void BindSortColumns(TMRVAO &from);
    std::vector<TMRVSortColumn> FSortColumns;
    // Whether a column of from that ORDER BY sorts by bears a name an alias of the select list shows.
    bool SortsByANameAnAliasShows(const TMRVAO &from) const;
    // Binds the references of an expression that own (this block's FROM items) does not find to the
    // outer row (parent operator or cursor); whether one reads it and every one was found. While the
    // block is planned to learn whether it reads the outer row (allow-unapplied), a name found
    // nowhere raises TMRVOuterNameUnresolved.
    bool BindOuterNames(TMRVExpression &expression, TMRVAO &own, TMRVExprAO *parentAO,
                        TMRVExprCursor *parentCursor, bool allowUnapplied);
    // BindOuterNames for every select-list item; a plain item that reads the outer row becomes a
    // computed one.
    void BindSelectListNames(TMRVAO &source, TMRVExprAO *parentAO, TMRVExprCursor *parentCursor,
                             bool allowUnapplied);
    std::unique_ptr<TMRVExpression> ParseCondition(bool inMemoryDefault);
    void TakeJoinConditions(TMRVExpression &condition, TMRVAO &left, TMRVAO &right, TMRVFields &leftFields,
                            TMRVFields &rightFields);
};

class TMRVQueryExprNode {
public:
    TMRVQueryExprNode() = default;
    TMRVQueryExprNode(TMRVQueryExprNode &&) = default; // the copy takes over what the source held

    // Turns this node into a set operation in place: its former content becomes the left operand.
    void AddNode(TMRVQueryExprType nodeType, std::unique_ptr<TMRVQueryExprNode> right, bool all,
                 bool corresponding, std::unique_ptr<TMRVColumnNames> columns);
    bool HasInto() const;
    bool AllConditionsApplied();

    TMRVQueryExprType NodeType = qetSelect;
    std::unique_ptr<TMRVQueryExprNode> Left, Right;
    bool All = false;
    bool Corresponding = false;
    std::unique_ptr<TMRVColumnNames> CorrespondingColumns;
    std::unique_ptr<TMRVSQLSelect> Select;
};

class TMRVSQLUnion : public TMRVSQLCursorCommand {
public:
    TMRVSQLUnion(TMRVLexer &lexer, TDataSet *dataset) : TMRVSQLCursorCommand(lexer, dataset) {}
    ~TMRVSQLUnion() override;

    void Parse() override;
    std::unique_ptr<TMRVQueryExprNode> ParseQueryExpression();
    std::unique_ptr<TMRVQueryExprNode> ParseNonJoinQueryExpression();
    std::unique_ptr<TMRVQueryExprNode> ParseNonJoinQueryTerm();
    std::unique_ptr<TMRVQueryExprNode> ParseNonJoinQueryPrimary();
    std::unique_ptr<TMRVQueryExprNode> ParseSimpleTable();
    std::unique_ptr<TMRVQueryExprNode> ParseQuerySpecification();
    bool ParseAll();
    bool ParseCorrespondingSpec(std::unique_ptr<TMRVColumnNames> &columns);

    bool AllConditionsApplied() override;
    // What the queries around it show, given to every SELECT of it.
    void SetOuterNames(const TMRVOuterNames &names);
    // The first reference one of its SELECTs left without a place in its last build.
    AnsiString UnplacedReference() const;
    std::unique_ptr<TMRVAO> BuildAOTree(TDataSet *dataset, bool requestLive, TMRVExprAO *parentAO,
                                        TMRVExprCursor *parentCursor, bool allowUnapplied) override;
    std::unique_ptr<TMRVAO> BuildAO(TMRVQueryExprNode &node, bool requestLive, TMRVExprAO *parentAO,
                                    TMRVExprCursor *parentCursor, bool allowUnapplied);

    std::unique_ptr<TMRVQueryExprNode> Root;

private:
    // The nesting units of the running Parse: one query level, and more for each set-operation
    // member, whose operator tree grows one level per member. Valid only while Parse runs.
    TMRVNestingGuard *FNesting = nullptr;
};
