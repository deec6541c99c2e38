// The relational-algebra executor of the SQL processor. A query runs as a tree of operators (TMRVAO):
// table leaves read a FROM table in place; every operator with inputs executes its inputs, then
// materialises its own rows once into a temporary result table and is read from it afterwards.
// Result fields are field links: to a dataset field, to an input's field, or computed.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Dbcommon.h"
#include "Mrvexpressions.h"
#include "Mrvfieldcopy.h"
#include "Mrvkeptkeylookup.h"
#include "Mrvmain_advdefs.h"
#include "Mrvtypes.h"
#include "Mrvvariant.h"

class TMRVAO;
class TMRVAOTable;
class TMRVCursor;
class TMRVDatabase;
class TMRVTable;
class TMRVResultTable;

// A growable list of select-list or field-list elements (strings and records are copied in; the
// expression pointer is shared, the list does not own it alone).
class TMRVFields {
public:
    void Append(const TMRVSelectListItem &item) { Items.push_back(item); }
    Integer Count() const { return static_cast<Integer>(Items.size()); }
    std::vector<TMRVSelectListItem> Items;
};

// The FROM table a stored link's value was read from, by the names that table answers to there, and
// the field's name in it: kept when an operator stores its rows and lets its inputs go, so that a
// subquery planned later (for each outer row) still finds a column of a table inside by its qualifier.
struct TMRVLinkOrigin {
    AnsiString TableName;
    AnsiString Alias;
    AnsiString FieldName;
    bool AnswersToTableName = true;
    bool OuterQueryShowsTableName = false;
    bool Finds(const AnsiString &qualifier) const;
};

// Whether a qualifier names a FROM table (docs/sql-names.md): its alias does; its table name does when
// it has no alias, or when no FROM item of its statement bears that name as its own and no query
// around the statement shows it. The one rule for every clause: the operators and the stored links
// that find a table's columns by qualifier both ask here.
bool TableAnswersTo(const AnsiString &qualifier, const AnsiString &tableName, const AnsiString &alias,
                    bool answersToTableName, bool outerQueryShowsTableName);

// One result field of an operator. A table link has a source dataset, an input link a source
// operator, a computed link an expression (its source operator is the operator itself).
struct TMRVFieldLink {
    AnsiString Name;
    AnsiString DisplayName;
    TMRVAdvancedFieldType DataType = aftUnknown;
    Integer Precision = 0;
    Integer Size = 0;
    TCompressionAlgorithm BLOBCompressionAlgorithm = caNone;
    Byte BLOBCompressionMode = 0;
    Integer BLOBBlockSize = 0;
    // Takes the kind of another link's values: type, size, precision and BLOB storage.
    void TakeKindOf(const TMRVFieldLink &other) {
        DataType = other.DataType;
        Precision = other.Precision;
        Size = other.Size;
        BLOBCompressionAlgorithm = other.BLOBCompressionAlgorithm;
        BLOBCompressionMode = other.BLOBCompressionMode;
        BLOBBlockSize = other.BLOBBlockSize;
    }
    TMRVAO *SourceAO = nullptr;         // not owned
    TMRVTable *SourceDataset = nullptr; // not owned
    bool Hidden = false;
    Integer SourceFieldNo = -1;
    bool IsExpression = false;
    bool Aggregated = false;
    std::shared_ptr<TMRVExpression> Expression;
    // The name an input link had from its source when SetFieldNames last named it, before the names
    // were made unique: the operators above read it instead of walking the links down again.
    bool SourceNameKnown = false;
    AnsiString SourceName;
    std::shared_ptr<const TMRVLinkOrigin> Origin; // set once the operator has stored its rows
    // A join's own column of one join-field pair whose members bear one name (USING, NATURAL, an
    // equality of the join): the pair's value on every row, COALESCE(left member, right member), so
    // that an unqualified name reads one value also on the rows an outer join extends with nulls.
    // SourceName holds the name; PairFirst and PairSecond are the members' link numbers.
    bool IsPairColumn = false;
    Integer PairFirst = -1;
    Integer PairSecond = -1;
    // The link number of the join's pair column that this link belongs to (a member of it, a member of
    // an input's pair that is a member, or the pair column itself); -1 when none.
    Integer PairColumn = -1;
    // A pair column or a link that reads one: it takes a numbered name after every other link, so
    // that the columns a join shows are named as they were before pair columns (id, id_1, ...).
    bool OfPair = false;
};

enum TMRVJoinType : Byte { ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter };
enum TMRVUnionType : Byte { autUnion, autIntersect, autExcept };

// Index field-name strings (';'-separated) to the three result index lists and back.
void ConvertIndexFieldNamesToLists(const AnsiString &fieldNames, const AnsiString &descFields,
                                   const AnsiString &caseInsFields, std::vector<AnsiString> &names,
                                   std::vector<AnsiString> &directions, std::vector<AnsiString> &cases);
void ConvertListsToIndexFieldNames(AnsiString &fieldNames, AnsiString &descFields, AnsiString &caseInsFields,
                                   const std::vector<AnsiString> &names,
                                   const std::vector<AnsiString> &directions,
                                   const std::vector<AnsiString> &cases);

// The per-row timing trace of materialisation ("row: ms" for rows that took time) and its clock.
// Nothing is measured while no sink is installed. REQUIRES: not changed while a query runs.
using TMRVSQLTraceSink = std::function<void(const AnsiString &)>;
void SetMRVSQLTraceSink(TMRVSQLTraceSink sink);
void SetMRVSQLTickSource(std::function<Cardinal()> ticks); // nil restores the system clock

// The result tables of one prepared statement kept between its runs. A layout whose last result was
// small is made next time in the in-memory database, and that table is kept open, so a further run of
// the same layout empties and refills it instead of creating a TEMP table under a new name and
// deleting it again. A large result goes to TEMP as before. The kept tables are deleted with the pool.
class TMRVResultTablePool {
public:
    // A small result holds at most this many rows (they are deleted one by one on reuse).
    static constexpr Integer MaxRows = 64;
    static constexpr std::size_t MaxTables = 4;

    TMRVResultTablePool() = default;
    ~TMRVResultTablePool();
    TMRVResultTablePool(const TMRVResultTablePool &) = delete;
    TMRVResultTablePool &operator=(const TMRVResultTablePool &) = delete;

    // A kept table of the layout, emptied; nullptr when none is kept.
    std::unique_ptr<TMRVTable> Take(const AnsiString &layout);
    // Whether the last result of the layout was small.
    bool IsSmall(const AnsiString &layout) const;
    // Notes the size of a finished result; a small in-memory one is taken over and kept open (true).
    bool Keep(const AnsiString &layout, std::unique_ptr<TMRVTable> &table, bool inMemory);

    // FROM tables stay open between runs too, under a key of their session, database, name and open
    // options, where their table data allows it; their cursors are idle meanwhile, so whatever needs
    // the table alone closes them. A kept table of the key, in use again, or nullptr.
    std::unique_ptr<TMRVTable> TakeSource(const AnsiString &key);
    // Takes over a FROM table after a run (true) when it may stay open.
    bool KeepSource(const AnsiString &key, std::unique_ptr<TMRVTable> &table);
    // Closes the kept FROM tables (another text reads other tables).
    void CloseSources();
    static constexpr std::size_t MaxSources = 4;

    // A FROM table that a kept operator tree holds between runs: Idle marks its cursor idle where the
    // table may stay open (false otherwise: nothing is done), InUse takes it back for a run (false when
    // it was closed meanwhile: something needed the table alone). The SQL filter and the index order
    // the tree set stay with the cursor. alsoHeld, when given, runs under the same hold of the table's
    // lock once the table is back in use, and InUse answers what it answers.
    static bool Idle(TMRVTable &table);
    static bool InUse(TMRVTable &table, const std::function<bool()> &alsoHeld = nullptr);

private:
    std::vector<std::pair<AnsiString, std::unique_ptr<TMRVTable>>> Tables;
    std::vector<std::pair<AnsiString, std::unique_ptr<TMRVTable>>> Sources;
    std::vector<AnsiString> SmallLayouts;
};

class TMRVAO : public TMRVExprAO {
public:
    ~TMRVAO() override;
    TMRVAO(const TMRVAO &) = delete;
    TMRVAO &operator=(const TMRVAO &) = delete;

    // --- what the expression engine reads ---------------------------------------------------------
    Integer FieldExists(const AnsiString &fieldName, const AnsiString &tableName, bool visibleOnly,
                        std::vector<Integer> &columns) override;
    AnsiString GetFieldNameByColumnNo(Integer column) override;
    Integer GetFieldNoByVisibleNumber(Integer visible) override;
    // The first result column shown under the name (every link of an operator without a select list,
    // as a set operation's), or -1.
    Integer FindShownColumn(const AnsiString &name) const;
    // The link of this operator whose value is source's link column, passed on by the operators
    // between (not computed, nor a column a grouping does not keep), or -1; unhide: each link on the
    // way is kept with the rows.
    Integer LinkReading(TMRVAO &source, Integer column, bool unhide);
    TMRVAdvancedFieldType GetFieldType(Integer column) override;
    Integer GetFieldSize(Integer column) override;
    Integer GetFieldPrecision(Integer column) override;
    void GetFieldValue(TMRVVariant &value, Integer column) override {
        GetFieldValue(value, column, true, true);
    }
    bool IsGroupBy() const override { return IsGrouping; }
    TMRVExprAO *GetFirstInput() const override { return LeftAO.get(); }
    TMRVExprAO *GetSecondInput() const override { return RightAO.get(); }
    bool IsOuterJoin() const override { return false; }
    bool PassesConditionsToInputs() const override { return !DerivedTable; }
    bool TakesConditions() const override { return !(DerivedTable && DerivedSelectList); }
    void SetFilter(std::unique_ptr<TMRVExpression> condition) override;

    // --- rows ---------------------------------------------------------------------------------------
    void First();
    void Next();
    bool GetEof();
    Integer GetRecordCount();

    // --- configuration and execution --------------------------------------------------------------
    virtual void Execute(bool isRoot, TMRVExprAO *outerAO, TMRVExprCursor *outerCursor);
    virtual void SetTopRowCount(Int64 firstRow, Int64 rowCount);
    virtual void SetResultFields(std::vector<TMRVSelectListItem> &items, bool distinct);
    Integer FieldExists(const AnsiString &fieldName, const AnsiString &tableName, bool unhide,
                        std::vector<Integer> *found, bool keepHiddenFlags, bool visibleOnly);
    bool FindFieldInFieldLinks(const AnsiString &name, Integer &linkNo) const;
    void SetFieldNames();
    // Gives every link a name of its own (MakeNamesUnique; a shown link keeps its name before a hidden
    // one): a repeated X becomes X_1, X_2 ...
    void MakeFieldNamesUnique();
    // A derived table shows each of its columns under a name of its own (the names of MakeNamesUnique),
    // so that each name `*` shows over it selects the column it shows.
    void MakeShownNamesUnique();
    void SetIndex(const AnsiString &fieldNames, const AnsiString &descFields,
                  const AnsiString &caseInsFields);
    void ApplyDistinct(const AnsiString &fieldList);
    void SetResultTable(bool inMemory, bool immediate, const AnsiString &tableName,
                        const AnsiString &databaseName);

    // --- fields -------------------------------------------------------------------------------------
    // The field's own name (thisLevelOnly), or the name its source gives it: a table field's name, a
    // derived table's shown name, or further down the links (their names as SetFieldNames found them).
    AnsiString GetFieldName(Integer fieldNo, bool thisLevelOnly);
    // The same name found by following the links down to where it is given, every time.
    AnsiString GetFieldNameByWalk(Integer fieldNo);
    AnsiString GetFieldNameByColumnName(const AnsiString &name) const;
    AnsiString GetFieldNameByVisibleNumber(Integer visible) const;
    // Reads a field of the current row. A computed value is copied out of the expression, so it
    // stays valid after the expression is evaluated again.
    void GetFieldValue(TMRVVariant &value, Integer fieldNo, bool passThrough, bool allowHidden);
    // Copies a field of the current row into a field of the row being inserted into the result
    // table, whose buffer is row.
    void CopyFieldValue(Integer fieldNo, Integer destFieldNo, Byte *row);
    // The dataset and field behind a result field; owner, when given, receives the table operator
    // that reads the dataset, and way the operators the links pass through before it.
    bool GetFieldDatsetAndFieldNo(TMRVTable *&dataset, Integer &fieldNo, TMRVAO **owner = nullptr,
                                  std::vector<const TMRVAO *> *way = nullptr);
    // The pair column (of this operator) of the join-field pair a result field belongs to: the pair
    // column itself, a member of it, or a member of a pair of an input that is itself a member; -1
    // when it belongs to none. A chain of joins on one name makes one pair of all its members.
    Integer PairColumnOf(Integer column) const;
    // Whether two result fields belong to one join-field pair (one name, one value).
    bool AreJoinedColumns(Integer first, Integer second) const;
    // Whether column is the pair column of the pair other belongs to.
    bool CarriesJoinedValue(Integer column, Integer other) const override;

    // --- tables of the subtree ----------------------------------------------------------------------
    bool LockTables();
    bool UnlockTables();
    bool OpenTables();
    bool CloseTables();

    // --- state read by the command and the tests ------------------------------------------------------
    bool IsRoot = false;
    bool IsTable = false;
    // The top operator of a FROM subquery: conditions of the query around it stay out of its inputs,
    // and a name from there means a column of its select list first. DerivedSelectList: it showed a
    // select list of its own, or kept only its first rows (TOP), when it became a FROM item, so the
    // statement around it puts a projection above it, and the conditions there.
    bool DerivedTable = false;
    bool DerivedSelectList = false;
    // Set while the statement around a derived table looks a name up in it (TMRVOutsideView): only
    // the columns it shows are found, under the names it shows them, qualified by its alias or not
    // at all; the tables and aliases inside it are not seen.
    bool SeenFromOutside = false;
    // A qualifier names a table by its alias, or by its table name unless another FROM item of the
    // statement bears that name as its own (t in FROM t JOIN t x means the unaliased t).
    bool AnswersToTableName = true;
    // A query around the statement shows this aliased table's name: a qualifier of that name means
    // that query's row, in every clause.
    bool OuterQueryShowsTableName = false;
    bool IsGrouping = false;
    // A set operation whose input shows a column in another kind than the operation's column: every
    // value read through its links is converted to the column's kind first.
    bool CastsToLinkKinds = false;
    bool ResultFieldsSet = false;
    bool Materialized = true;
    // A join whose rows go to the join above it as they are paired, never stored: that join reads
    // them in the order it would have indexed the stored rows by (TMRVAOJoin::StreamLeftInput).
    bool StreamsRows = false;
    bool DistinctFlag = false;
    bool HasExpressionFields = false;
    bool TablesLocked = false;
    bool DisableTempFiles = false;
    bool LeftNull = false;
    bool RightNull = false;
    Int64 TopRowCount = -1;
    Int64 TopFirstRow = -1;
    AnsiString TableName;
    AnsiString Alias;
    AnsiString IntoTableName;
    AnsiString IntoDatabaseName;
    bool IntoInMemory = false;
    bool IntoImmediate = false;
    // Where the result table of a small result goes when the operator is freed (not owned); the
    // layout under which it is kept, empty when the table cannot be reused.
    TMRVResultTablePool *ResultPool = nullptr;
    AnsiString ResultPoolLayout;
    // A FROM table's key in the pool; empty when its table is closed with the operator.
    AnsiString SourcePoolKey;
    bool ResultInMemory = false; // the result table was made in the in-memory database
    // A tree kept for the next run of its statement: materialising keeps the inputs and the links
    // they read (LinksBeforeMaterialize), and RunAgain lets the next Execute empty the result table
    // and refill it in place. The two sets of links change places at RunAgain and again at the end
    // of the refill, so a run copies neither (the result's links read the same table every run).
    bool KeepsInputs = false;
    std::vector<TMRVFieldLink> LinksBeforeMaterialize;
    bool RefillInPlace = false;
    // The rows the last fill stored (the refilled table's rows: it has no DISTINCT index to refuse one).
    Int64 RowsFilled = 0;
    // Whether the materialised result may be refilled in place: made in memory, with its stored
    // columns as they are read (no projection applied to the table), no INTO target, index or DISTINCT.
    bool ResultRefillable = false;
    // Whether a result of that many rows may be refilled in place by the next run.
    bool MayRefillRows(Int64 rows) const;
    // Puts the links back as they were before materialising; false when the result cannot be refilled.
    bool RunAgain();
    // Set on a kept tree's FROM table by RunAgain: its filter was bound to the table's cursor by the
    // last run, and a cursor that stayed open keeps its fields where they were.
    bool FilterStaysBound = false;
    // A kept tree's look-up of its one row by a unique key (RefillStraight), made at its first refill.
    std::unique_ptr<TMRVKeptKeyLookUp> KeyLookUp;
    bool KeyLookUpTried = false;
    TMRVAOTable *KeyLookUpSource();
    // Whether the settled straight refill writes a one-row result over the last run's one row.
    bool OverwritesOneRow() const { return StraightSettled && StraightOverwrites; }
    void RefillMaterialized();
    void LinkFieldsToResultTable();
    // The FROM table an input link reads, through the operators between (none for a computed link
    // or a derived table's column).
    static std::shared_ptr<const TMRVLinkOrigin> OriginOf(const TMRVFieldLink &link);
    // A materialised tree that kept its inputs for a run that will not come lets them go as
    // materialising does otherwise (its FROM tables to the pool, or closed).
    void ReleaseKeptInputs();
    AnsiString DistinctFieldList;
    std::vector<Integer> DistinctFieldNumbers;
    std::vector<Integer> VisibleColumns;
    std::vector<TMRVFieldLink> FieldLinks;
    std::unique_ptr<TMRVExpression> Filter;
    std::unique_ptr<TMRVTable> ResultTable;
    std::unique_ptr<TMRVAO> LeftAO;
    std::unique_ptr<TMRVAO> RightAO;
    // The result index (ORDER BY or merge-join order); absent until SetIndex.
    std::unique_ptr<std::vector<AnsiString>> ResultIndexFields, ResultIndexDirections, ResultIndexCases;

    Integer GetFieldLinkCount() const { return static_cast<Integer>(FieldLinks.size()); }

protected:
    TMRVAO() = default;
    void InternalCreate(std::unique_ptr<TMRVAO> left, std::unique_ptr<TMRVAO> right,
                        const AnsiString &tableName, const AnsiString &alias);
    virtual void InternalFirst() {}
    virtual void InternalNext() {}
    virtual bool InternalGetEof() { return false; }
    virtual Integer InternalGetRecordCount();
    void CommonExecute(bool isRoot, TMRVExprAO *outerAO, TMRVExprCursor *outerCursor);
    void CommonSetResultFields(std::vector<TMRVSelectListItem> &items, bool distinct);
    void AddFieldLink(Integer inputFieldNo, bool skipHidden);
    // A link to a field of an input, with the input link's name, type, size and BLOB settings.
    static TMRVFieldLink InputLink(TMRVAO *input, Integer inputFieldNo);
    // Links from an input: its visible columns when its select list is applied, else all its links.
    void AddLinksFromInput();
    void InternalSetIndex(bool freeLists);
    void InternalSetDistinct();
    void FreeResultIndexLists();
    bool HasResultIndex() const { return ResultIndexFields && !ResultIndexFields->empty(); }
    // Materialisation.
    void DoMaterialize();
    virtual void BeforeFill() {}
    virtual void AfterMaterialize() {}

    std::unique_ptr<TMRVVariant> WorkValue;

private:
    // How a result column takes its value from a table operator's row (held by a join, or the
    // component's), worked out at the column's first row of a materialising run: the field link, the
    // operators its links pass through, the table operator at their end and its field, and whether
    // the value goes over as stored bytes.
    struct TColumnCopy {
        Integer FieldNo = -1;
        std::vector<const TMRVAO *> Way;
        TMRVAOTable *Owner = nullptr;
        Integer SourceNo = -1;
        bool Direct = false;
        TMRVDirectFieldCopy Copy;
    };
    bool CopyColumnDirect(Integer fieldNo, TMRVAOTable &owner, Integer sourceNo, Integer destFieldNo,
                          Byte *row);
    std::vector<TColumnCopy> ColumnCopies;
    // Whether each shown column (its link numbers) has a straight copy from its table's record.
    bool CopiesEveryColumnStraight(const std::vector<Integer> &shown) const;
    // The links of the result's columns, in order.
    std::vector<Integer> ShownLinks() const;
    // Whether a kept tree's refill may go through the result table's cursor (RefillStraight): every
    // shown column a straight copy, no BLOB field, TOP, DISTINCT or trace.
    bool MayRefillStraight(const std::vector<Integer> &shown) const;
    void RefillStraight(const std::vector<Integer> &shown);
    // A kept tree's shown links and its decision to refill straight, settled at the first refill
    // that may go straight: its columns, their copies and the result's layout stand while the tree is
    // kept (a straight refill works no copy out again). What may change between runs (a trace, an
    // operator on a column's way showing nulls) is still asked on every run; a run that may not go
    // straight unsettles it, as its fill may work the copies out again.
    bool SettleStraightRefill();
    // The operators on the ways of the settled column copies, each once (asked on every run).
    std::vector<const TMRVAO *> OperatorsOnCopyWays() const;
    static bool AnyShowsNulls(const std::vector<const TMRVAO *> &operators);
    std::vector<Integer> StraightShown;
    std::vector<const TMRVAO *> StraightWayOperators;
    bool StraightSettled = false;
    // Whether a straight refill may write its first row over the one row of the last run
    // (OverwriteOnlyRow): the result has no autoincrement field and no constraint, so the insert's
    // steps for them would change nothing. Settled with the straight refill.
    bool StraightOverwrites = false;
    // Whether the result's layout has default values, which each row of a straight refill starts with.
    bool StraightDefaults = true;
    // The record the last straight refill stored first (valid while StraightRowKnown).
    TMRVPageItemID StraightRowID;
    bool StraightRowKnown = false;
    std::vector<Byte> StraightRow; // the buffer a straight refill puts each row together in
    // Writes row over the result table's only record, the one the last run stored; false (nothing
    // changed) when the table holds other than that one record.
    bool OverwriteOnlyRow(TMRVCursor &cursor, Byte *row);

    void CreateTableForMaterialize(std::vector<AnsiString> &fieldNames, std::vector<AnsiString> &aliases);
    void FillTableForMaterialize();
    void FinalizeMaterialize(const std::vector<AnsiString> &fieldNames,
                             const std::vector<AnsiString> &aliases);
    void KeepSourceTables();
    AnsiString CreateIndexForMaterialize(bool defineWithTable);
    void ReplaceInIndexAliasesToFields(const std::vector<AnsiString> &fieldNames,
                                       const std::vector<AnsiString> &aliases);
    const TMRVFieldLink &CheckedLink(Integer fieldNo, Integer code);
    // A link's name at this level (a table field's name, else the link's own).
    AnsiString OwnFieldName(const TMRVFieldLink &link) const;
    // An input link's name from its source operator (walk: never from names kept in the links).
    static AnsiString SourceFieldName(const TMRVFieldLink &link, bool walk);
    void MarkLink(Integer i, bool unhide, bool keepHiddenFlags, std::vector<Integer> *found, Integer &count,
                  bool clearHidden = true);
    bool FindsOwnTable(const AnsiString &tableName) const;
    Integer ShownFieldExists(const AnsiString &fieldName, const AnsiString &tableName, bool unhide,
                             std::vector<Integer> *found, bool keepHiddenFlags, bool visibleOnly);
    bool ForBothInputs(bool (TMRVAO::*action)());
};

// For its lifetime the operators given, where they are derived tables, are seen from outside: a
// derived table is a scope of its own for the statement around it (its conditions, join fields, select
// list and ORDER BY), while its own conditions, bound when it runs, still see its inputs.
class TMRVOutsideView {
public:
    TMRVOutsideView(TMRVAO *first, TMRVAO *second = nullptr) : FFirst(Mark(first)), FSecond(Mark(second)) {}
    ~TMRVOutsideView() {
        for (TMRVAO *op : {FFirst, FSecond})
            if (op)
                op->SeenFromOutside = false;
    }
    TMRVOutsideView(const TMRVOutsideView &) = delete;
    TMRVOutsideView &operator=(const TMRVOutsideView &) = delete;

private:
    static TMRVAO *Mark(TMRVAO *op) {
        if (!op || !op->DerivedTable || op->SeenFromOutside)
            return nullptr; // not a derived table, or marked by an enclosing view
        op->SeenFromOutside = true;
        return op;
    }
    TMRVAO *FFirst, *FSecond;
};

// X_number, the name made for another bearer of X: X is cut short where the whole would not fit the
// longest name a table may store (MRVMaxObjectNameLength), so that a result holding it can be stored.
AnsiString NumberedName(const AnsiString &name, Integer number);

// The names, each a name of its own: every name stays with one bearer (its first marked in keepFirst, else
// its first), and each other bearer takes the first of X_1, X_2, ... that no name of the list bears.
std::vector<AnsiString> MakeNamesUnique(const std::vector<AnsiString> &names,
                                        const std::vector<bool> &keepFirst);

// The integer sort values of one row, read from its record (ReadSortKey), compared as an index over
// them orders its entries (CompareSortKeys).
struct TIntegerSortKey {
    std::vector<Int64> Values;
    std::vector<bool> Nulls;
};

// A FROM table read in place: never materialised; filter, projection, DISTINCT and ORDER BY act
// on the table component itself.
class TMRVAOTable : public TMRVAO {
public:
    // Takes over the table component and opens it; 10303 when it cannot be opened.
    TMRVAOTable(const AnsiString &tableName, const AnsiString &alias, TMRVDatabase *database,
                std::unique_ptr<TMRVTable> table);
    ~TMRVAOTable() override; // leaves its order's buffers to the thread's next run
    void Execute(bool isRoot, TMRVExprAO *outerAO, TMRVExprCursor *outerCursor) override;
    void SetResultFields(std::vector<TMRVSelectListItem> &items, bool distinct) override;
    // Hands a pending ORDER BY that no index of the table serves to the projection above.
    bool TransferIndexToParentIfNeeded(std::unique_ptr<std::vector<AnsiString>> &fields,
                                       std::unique_ptr<std::vector<AnsiString>> &directions,
                                       std::unique_ptr<std::vector<AnsiString>> &cases);

    TMRVDatabase *Database = nullptr; // held, not owned
    // Set by a join over the table: the rows are wanted in the order of the join fields.
    bool JoinInput = false;

    // A bookmark of the operator's current row, and going back to one; the table component's own
    // bookmarks unless the rows are put in order in memory.
    TBookmark RowBookmark();
    void GotoRowBookmark(const TBookmark &bookmark);

    // Set by a join that pairs the rows itself: the rows ordered in memory keep copies of their
    // records.
    bool KeepRecords = false;
    // The row such a join hands out: a record copy and its place. The table component is moved onto
    // it only when a field is read through the component (ShowHeldRow).
    void HoldRow(const Byte *record, const TMRVPageItemID &place);
    void ReleaseRow() { Holding = false; }
    void ShowHeldRow();
    // Copies a stored field of the held row into a field of the row being inserted into dest (true);
    // false, with the component on the held row, when the field is to be read through the component.
    bool CopyHeldField(TMRVTable &dest, Integer tableFieldNo, Integer destFieldNo);
    // Whether a stored field goes from the operator's rows into dest's field as its bytes (copy then
    // says how), and that copy from the current row (held, or the component's) into a record of dest
    // (false when the view is empty).
    bool PrepareRowCopy(TMRVTable &dest, Integer tableFieldNo, Integer destFieldNo,
                        TMRVDirectFieldCopy &copy);
    bool CopyRowDirect(const TMRVDirectFieldCopy &copy, Byte *destRecord);

protected:
    void InternalFirst() override;
    void InternalNext() override;
    bool InternalGetEof() override;
    Integer InternalGetRecordCount() override;

private:
    friend class TMRVAOJoin;
    Integer HeldVisibleField(Integer tableFieldNo);
    // A filtered join input ordered by integer columns is not stepped through an index in that order
    // (each step would search the view again), nor is an unfiltered one without such an index given a
    // temporary one while its rows fit in memory: its rows are read once in the table's order, put in
    // the index's order (nulls first, DESC reversing a column, equal keys by their place in the table)
    // and visited by their places.
    // One column's value is held in the row itself; more columns in Key.
    struct TOrderedRow {
        Int64 Value = 0;
        bool Null = false;
        TIntegerSortKey Key;
        TMRVPageItemID Place;
        std::size_t Record = 0; // offset of its copy in OrderedRecords (KeepRecords)
    };
    bool TakeOrderInMemory();
    void ReadOrderedRows();
    void ShowOrderedRow();

    bool OrderInMemory = false;
    std::vector<Integer> OrderLinks; // the links of the order's columns
    std::vector<bool> OrderDescending;
    std::vector<TOrderedRow> OrderedRows;
    bool OrderedFilled = false;
    std::size_t OrderedPosition = 0;
    std::vector<Byte> OrderedRecords;

    // The filter stayed bound from the last run and holds no subquery (nor other volatile node):
    // its subqueries need not be looked for before each run.
    bool FilterWithoutSubqueries = false;
    bool Holding = false;
    bool HeldShown = false;
    // Per stored field, the visible field its value is copied from (-1: a BLOB, or a field the
    // projection hides, read through the component); made at the first copy of each run.
    std::vector<Integer> HeldVisibleFields;
    const Byte *HeldRecordData = nullptr;
    TMRVPageItemID HeldPlace{};
};

// An operator whose rows are its input's rows: links to the input's output columns.
class TMRVAOPassThrough : public TMRVAO {
protected:
    explicit TMRVAOPassThrough(std::unique_ptr<TMRVAO> input);
    void InternalFirst() override { LeftAO->First(); }
    void InternalNext() override { LeftAO->Next(); }
    bool InternalGetEof() override { return LeftAO->GetEof(); }
    Integer InternalGetRecordCount() override { return LeftAO->GetRecordCount(); }
};

// The projection: passes its input's rows through and adds computed select-list columns.
class TMRVAOTableExpr : public TMRVAOPassThrough {
public:
    explicit TMRVAOTableExpr(std::unique_ptr<TMRVAO> input) : TMRVAOPassThrough(std::move(input)) {}
    void Execute(bool isRoot, TMRVExprAO *outerAO, TMRVExprCursor *outerCursor) override;
    void SetTopRowCount(Int64 firstRow, Int64 rowCount) override;
    void ReplacePseudonymsInIndexFields();
    void AddHiddenIndexFields();
};

// TOP n [, m]: keeps at most n rows beginning with the m-th. The skip of the first m - 1 rows happens
// here only; the input is told that n + m - 1 rows suffice.
//
// Over a table ordered by integer columns that no index of the table serves, the rows are not read
// through a new index over the whole table: one pass keeps the n + m - 1 best rows (in the index's
// order: nulls first, DESC reversing a column, equal keys by their place in the table) and hands
// them on in that order.
class TMRVAOSQLTopRowCount : public TMRVAOPassThrough {
public:
    explicit TMRVAOSQLTopRowCount(std::unique_ptr<TMRVAO> input);
    void SetTopRowCount(Int64 firstRow, Int64 rowCount) override;
    void Execute(bool isRoot, TMRVExprAO *outerAO, TMRVExprCursor *outerCursor) override;

    // One row kept by the shortcut: its sort values, then its place in the table.
    struct TKeptRow {
        TIntegerSortKey Key;
        TBookmark Bookmark;
    };

protected:
    void InternalFirst() override;
    void InternalNext() override;
    bool InternalGetEof() override;
    Integer InternalGetRecordCount() override;

private:
    bool TakeOrderFromTable();
    void KeepBestRows();
    // True when row a comes before row b in the order of the table's index.
    bool Precedes(const TKeptRow &a, const TKeptRow &b) const;

    bool Shortcut = false;
    std::vector<Integer> SortLinks; // the input's links of the sort columns
    std::vector<bool> SortDescending;
    std::vector<TKeptRow> Kept; // in order, after the first InternalFirst
    std::size_t KeptCount = 0;  // n + m - 1
    bool KeptFilled = false;
    std::size_t KeptPosition = 0;
};

// GROUP BY groups with their aggregates, or one row over the whole input.
//
// Over a table grouped by integer columns (or taken whole) whose aggregates are COUNT(*), and COUNT
// and SUM of integer columns, the groups are not found by walking the table in an index's order: one
// pass over the table in its own order sums each group in memory (the rows of a group in the order of
// their places, as the index holds equal keys) and the groups are handed on in the index's order, the
// table holding a copy of the group's first record (the whole input: the table on its first row).
class TMRVAOGroupBy : public TMRVAO {
public:
    TMRVAOGroupBy(std::unique_ptr<TMRVAO> input, const TMRVFields *groupFields,
                  const std::vector<TMRVSelectListItem> &selectList);
    ~TMRVAOGroupBy() override;
    void Execute(bool isRoot, TMRVExprAO *outerAO, TMRVExprCursor *outerCursor) override;
    void SetResultFields(std::vector<TMRVSelectListItem> &items, bool distinct) override;
    bool IsCountAll();
    void DoCountAll();

    AnsiString GroupFieldNames;
    std::vector<Integer> GroupFields;
    bool WholeInput = false;

protected:
    void InternalFirst() override;
    void InternalNext() override;
    bool InternalGetEof() override { return AtEnd; }
    Integer InternalGetRecordCount() override { return LeftAO->GetRecordCount(); }

private:
    template <class F> void ForEachAggregateHolder(F action);
    void ResetAggregates();
    void AccumulateRow();
    bool SameGroup();

    struct TGroupsInMemory;
    bool TakeGroupsInMemory();
    void ShowGroupInMemory();

    std::unique_ptr<TGroupsInMemory> InMemory;             // set once the shortcut is taken, for every run
    std::vector<std::unique_ptr<TMRVVariant>> GroupValues; // the group fields of the group's first row
    bool AtEnd = false;
    bool FirstStep = false;
};

// A merge join of two inputs ordered on their join fields. Two FROM tables joined on one pair of
// integer columns without a further ON condition are paired in memory instead: each input's rows are
// read once in key order (the order its index gives) with copies of their records, and the pairs
// come out in the order of the merge.
class TMRVAOJoin : public TMRVAO {
public:
    ~TMRVAOJoin() override;
    TMRVAOJoin(std::unique_ptr<TMRVAO> left, std::unique_ptr<TMRVAO> right, TMRVJoinType joinType,
               bool natural, const TMRVFields *leftFields, const TMRVFields *rightFields,
               std::unique_ptr<TMRVExpression> onCondition);
    void Execute(bool isRoot, TMRVExprAO *outerAO, TMRVExprCursor *outerCursor) override;
    bool IsOuterJoin() const override { return IsOuter; }
    void CompareRecords();
    // Whether a tree whose root is this join may be kept and run again (TMRVKeptQuery): an inner
    // join on join columns, without an ON condition of its own, of two FROM tables.
    bool MayRunAgainAsRoot() const;

    TMRVJoinType JoinType;
    bool IsCross = false, IsOuter = false, IsInner = false;
    std::vector<Integer> LeftJoinFields, RightJoinFields;
    std::unique_ptr<TMRVExpression> OnCondition;
    TMRVCompareResult LastComparison = cmprEqual;

protected:
    void InternalFirst() override;
    void InternalNext() override;
    bool InternalGetEof() override { return AtEnd; }
    Integer InternalGetRecordCount() override;
    void BeforeFill() override;

private:
    friend class TMRVAO;
    void CrossStep();
    void OuterInnerStep(bool rightDriven);
    bool OuterRowFinished(bool rightDriven);
    bool OnConditionHolds();
    void FullOuterSecondPhase(bool first);
    // A left input that is itself a join hands its rows on unstored where they come out of it in the
    // order this join reads them in: ascending by integer join columns equal on both sides of its
    // pairs, this join's join columns being the first of them.
    void StreamLeftInput();
    void StoreShownColumnsOnly();
    bool PairsInOrderOf(const std::vector<Integer> &links) const;
    // Adds a pair column for each pair of join fields whose members bear one name.
    void MakePairColumns();
    // The name a link of an input is known by in this join (a derived table's shown name, else the
    // name its source gives it).
    AnsiString InputName(Integer link) const;
    TBookmark InputBookmark(TMRVAO *input);
    void GotoInputBookmark(TMRVAO *input, const TBookmark &bookmark);
    // The integer join columns read straight from the records of held rows (CompareRecords), made at
    // the first comparison of a fill: a reader per join field, left then right (joinrows.cpp).
    struct TKeyReader;
    std::vector<TKeyReader> KeyReaders;
    bool KeyReadersMade = false;
    void MakeKeyReaders();
    // The pairing in memory (Mrvrelationalalgebra_joinrows.cpp).
    struct TKeyedJoin;
    bool KeyedCandidate();
    bool KeyedFirst();
    void KeyedNext();
    std::unique_ptr<TKeyedJoin> Keyed;
    bool KeyedRun = false;
    bool KeyedBuilt = false; // Keyed holds this run's rows

    bool AtEnd = false;
    bool FirstStep = true;
    bool HasJoinFields = false;
    bool EqualSeen = false;
    bool SecondPhase = false;
    Integer MatchCount = 0;
    TBookmark GroupStart;
    std::vector<TBookmark> MatchedRight; // full outer join: right rows paired in the first phase
};

// UNION, INTERSECT and EXCEPT of two inputs whose columns are paired at construction.
class TMRVAOUnion : public TMRVAO {
public:
    TMRVAOUnion(std::unique_ptr<TMRVAO> left, std::unique_ptr<TMRVAO> right, TMRVUnionType operation,
                bool corresponding, bool distinct, const TMRVFields *columnList);
    void CompareRecords();
    void ShowLeftAO();
    void ShowRightAO();

    TMRVUnionType Operation;
    bool Distinct;
    std::vector<Integer> LeftColumns, RightColumns; // link numbers of the paired input columns
    TMRVCompareResult LastComparison = cmprEqual;

protected:
    void InternalFirst() override;
    void InternalNext() override;
    bool InternalGetEof() override;
    Integer InternalGetRecordCount() override { return 0; }

private:
    bool AtEnd = false;
    bool FirstStep = false;
    bool ShowingLeft = true;
    bool RightEmpty = false;
};
