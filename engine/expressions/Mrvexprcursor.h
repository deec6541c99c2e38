// What the expression engine needs of a cursor, an index definition and the layers above it.
// The expression layer sits below storage, components and SQL, so it declares these seams and the
// upper layers fill them in:
//   - TMRVExprCursor: the storage layer's cursor (TMRVCursor) derives from it. Field nodes look fields
//     up by name, read values straight from a record buffer (null bitmap first: bit i of byte i/8 set
//     means field i is null), and the index-scan offers write keys into a fresh record buffer.
//   - TMRVExprIndexDef: the storage layer's index definition as the index-scan offers read it; the
//     storage layer installs SetMRVIndexDefViews so the scan-condition array's calls reach it.
//   - TMRVExprAO, TMRVSubquery, TMRVSubqueryResult, TMRVSQLServices: the SQL processor's relational
//     operators, parsed query expressions and their result datasets.
//   - TMRVAutoincTable, TMRVComponentServices: the component layer's table, opened by LASTAUTOINC.
// The two service objects are installed once at start-up by the layer that provides them; without
// them, parsing a subquery or LASTAUTOINC raises an Exception that says which layer is missing.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Mrvtypes.h"
#include "Mrvvariant.h"
#include "Rtltypes.h"

class TMRVExpression;
class TMRVLexer;
class TDataSet; // the platform dataset of an SQL command; only passed through

// One field of a cursor as a field node binds to it.
struct TMRVExprFieldInfo {
    Integer FieldNo = -1;   // table field number (its bit in the null bitmap)
    Integer Offset = 0;     // memory offset of the field's bytes in a record buffer
    Integer MemorySize = 0; // bytes of the field in a record buffer (a text of n characters: n + 1)
    Cardinal DataSize = 0;  // declared size (characters of a text field)
    TMRVAdvancedFieldType DataType = aftUnknown;
};

class TMRVExprCursor {
public:
    virtual ~TMRVExprCursor() = default;
    // Looks a field up by name: among the table's fields, then among the visible (possibly renamed)
    // fields, which give the table field they show. False when neither has it.
    virtual bool FindExprField(const AnsiString &name, TMRVExprFieldInfo &info) const = 0;
    virtual Byte *GetCurrentRecordBuffer() const = 0;
    virtual void SetCurrentRecordBuffer(Byte *buffer) = 0;
    // The whole content of a CLOB field of the given record buffer, as bytes.
    virtual AnsiString ReadBlobFieldAsString(Byte *buffer, Integer fieldNo) = 0;
    // Index-scan keys: the size of a record buffer, and storing a value (null sets the null flag) into
    // a field of a buffer, cast to the field's type.
    virtual Integer GetRecordBufferSize() const = 0;
    virtual void SetExprFieldValue(const TMRVVariant &value, Integer fieldNo, Byte *buffer) = 0;
};

// An index definition as the index-scan offers read it.
class TMRVExprIndexDef {
public:
    virtual ~TMRVExprIndexDef() = default;
    virtual Integer GetColumnCount() const = 0;
    virtual AnsiString GetColumnFieldName(Integer column) const = 0;
    virtual bool GetColumnCaseInsensitive(Integer column) const = 0;
    virtual bool GetColumnDescending(Integer column) const = 0;
    virtual Integer GetObjectID() const = 0;
    virtual bool IsTemporary() const = 0;
    virtual Integer GetSessionID() const = 0; // the session that made a temporary index
};

class TMRVIndexDef;  // storage layer
class TMRVIndexDefs; // storage layer
// How the storage layer's index definitions are seen here; installed by the storage layer.
using TMRVIndexDefsView = std::function<std::vector<const TMRVExprIndexDef *>(TMRVIndexDefs *)>;
using TMRVIndexDefView = std::function<const TMRVExprIndexDef *(TMRVIndexDef *)>;
void SetMRVIndexDefViews(TMRVIndexDefsView all, TMRVIndexDefView one);

// A relational operator of the SQL processor, as field nodes and tree utilities use it.
class TMRVExprAO {
public:
    virtual ~TMRVExprAO() = default;
    // Counts the result columns matching the field (and table, when given) and appends their numbers.
    virtual Integer FieldExists(const AnsiString &fieldName, const AnsiString &tableName, bool resultSearch,
                                std::vector<Integer> &columns) = 0;
    // Whether column is the column a join makes of a join-field pair (USING, NATURAL or an equality of
    // the join), which holds the pair's value on every row, and other belongs to that pair.
    virtual bool CarriesJoinedValue(Integer, Integer) const { return false; }
    // Whether the field names one column: found once, or only in the members of one join-field pair
    // (which an unqualified name means alike, by the binding walk's rule). columns receives the columns
    // found.
    bool FindsOneColumn(const AnsiString &fieldName, const AnsiString &tableName, bool resultSearch,
                        std::vector<Integer> &columns);
    // Of the columns found for one name, the one that holds the value of the join-field pair they
    // make on every row; -1 when they make none.
    Integer PairCarrier(const std::vector<Integer> &columns) const;
    virtual AnsiString GetFieldNameByColumnNo(Integer column) = 0;
    virtual Integer GetFieldNoByVisibleNumber(Integer visible) = 0;
    virtual TMRVAdvancedFieldType GetFieldType(Integer column) = 0;
    virtual Integer GetFieldSize(Integer column) = 0;
    virtual Integer GetFieldPrecision(Integer column) = 0;
    virtual void GetFieldValue(TMRVVariant &value, Integer column) = 0;
    virtual bool IsGroupBy() const = 0;
    // The input operators (nil when absent) and whether this is an outer join.
    virtual TMRVExprAO *GetFirstInput() const = 0;
    virtual TMRVExprAO *GetSecondInput() const = 0;
    virtual bool IsOuterJoin() const = 0;
    // A condition of the statement around a FROM subquery names the subquery's result columns, which
    // name no input's field alone (a set operation's column stands under another name or at another
    // place in its right input; a select list may rename). So it never goes into the subquery's
    // inputs, and where the subquery's top operator shows a select list of its own (a projection above
    // it then sees only those columns) not onto that operator either.
    virtual bool PassesConditionsToInputs() const { return true; }
    virtual bool TakesConditions() const { return true; }
    // Takes over an expression as the operator's filter, ANDing it into an existing one.
    virtual void SetFilter(std::unique_ptr<TMRVExpression> expression) = 0;
};

// The result dataset of an executed query expression.
class TMRVSubqueryResult {
public:
    virtual ~TMRVSubqueryResult() = default;
    virtual Integer GetFieldCount() = 0;
    virtual Integer GetRecordCount() = 0;
    // Moves to the first row; false when there is none. Next: false past the last row.
    virtual bool First() = 0;
    virtual bool Next() = 0;
    virtual void GetFieldValue(TMRVVariant &value, Integer fieldNo) = 0;
    // Whether some row's first field equals the value (the dataset's Locate without options).
    virtual bool Locate(const TMRVVariant &value) = 0;
    // Whether some row's first field stands in the comparison (doEQ..doLE as a number) to the value.
    virtual bool IsAnyRecordMatchCondition(int dataOperator, const TMRVVariant &value) = 0;
};

// The names under which the queries around a subquery show their FROM items (a table's alias, else its
// name; a derived table's alias), nearest first. A qualifier one of them shows means that query's row,
// not a table the subquery reads only under an alias. Unknown: the queries around are not known yet
// (the subquery is planned alone while its statement is parsed), so any name may be one of theirs.
// Ambiguous: table names that two FROM items of one query around answer to (a table read under two
// aliases), which name neither of them. AmbiguousColumns: unqualified column names that two FROM items
// of the nearest query around with an item that has the name both have, which mean neither of them.
// Columns: the column names that the FROM items of the queries around have, and the aliases of their
// select lists, every level out; ColumnsKnown: Columns holds them all (so an unqualified name that
// neither they nor the query's own items have names nothing). A statement of its own has no query
// around: no columns, all known.
struct TMRVOuterNames {
    std::vector<AnsiString> Names;
    bool Unknown = false;
    std::vector<AnsiString> Ambiguous;
    std::vector<AnsiString> AmbiguousColumns = {};
    std::vector<AnsiString> Columns = {};
    bool ColumnsKnown = true;
    bool Bears(const AnsiString &name) const;
    bool FindsAmbiguous(const AnsiString &name) const;
    bool FindsAmbiguousColumn(const AnsiString &name) const;
    // Whether no query around can have an unqualified column of that name.
    bool LacksColumn(const AnsiString &name) const;
};

// A reference of a condition that found no place: its qualified name, and whether it stands inside a
// subquery of the condition (and so found no place in the subquery nor in the query around it).
struct TMRVUnplacedReference {
    AnsiString Name;
    bool InSubquery = false;
};

// Raised while a subquery is planned to learn whether it reads the outer row (its allow-unapplied
// build): a name of its select list or of an outer join's ON that neither its own FROM items nor the
// outer row given to the build finds. The subquery then reads the outer row (built alone), or cannot
// be placed beside the operator it was built with. Never raised by a statement's own run.
struct TMRVOuterNameUnresolved {
    AnsiString Name;
};

// One parsed query expression (a SELECT with its set operations).
class TMRVSubquery {
public:
    virtual ~TMRVSubquery() = default;
    // The names the queries around it show (unknown until given).
    virtual void SetOuterNames(const TMRVOuterNames &names) = 0;
    // The first reference its last build left without a place (empty when every one found its place).
    virtual AnsiString UnplacedReference() = 0;
    // Builds the operator tree with the given outer operator and tells whether every condition of the
    // query could be placed inside it (so it does not depend on an outer row).
    virtual bool AllConditionsApplied(TMRVExprAO *outerOperator) = 0;
    // The same answer without an outer operator, and from the same tree the type and size of its
    // first visible result column (FirstColumnKnown false when it shows none).
    struct TPlanAlone {
        bool AllConditionsApplied = false;
        bool FirstColumnKnown = false;
        TMRVAdvancedFieldType FirstColumnType = aftUnknown;
        Integer FirstColumnSize = 0;
    };
    virtual TPlanAlone PlanAlone() = 0;
    // Type and size of the first visible result column of the operator tree built with the outer
    // operator and cursor (either may be absent).
    virtual TMRVAdvancedFieldType GetFirstColumnType(TMRVExprAO *outerOperator,
                                                     TMRVExprCursor *outerCursor) = 0;
    virtual Integer GetFirstColumnSize(TMRVExprAO *outerOperator, TMRVExprCursor *outerCursor) = 0;
    // Runs the query. With keepRows its result is stored once, so that reading it again (every IN
    // test, every count) does not evaluate its conditions, and the subqueries in them, again.
    virtual void ExecSQL(TMRVExprAO *outerOperator, TMRVExprCursor *outerCursor, bool keepRows) = 0;
    virtual TMRVSubqueryResult &GetResultDataset() = 0;
};

class TMRVSQLServices {
public:
    virtual ~TMRVSQLServices() = default;
    // Parses a query expression at the lexer's current token and leaves the lexer after it.
    virtual std::unique_ptr<TMRVSubquery> CreateUnion(TMRVLexer &lexer, TDataSet *dataset) = 0;
};

// The table opened by LASTAUTOINC.
class TMRVAutoincTable {
public:
    virtual ~TMRVAutoincTable() = default;
    // The field's type, or false when the table has no field of that name (ignoring case).
    virtual bool FindField(const AnsiString &fieldName, TMRVAdvancedFieldType &dataType) = 0;
    virtual Int64 LastAutoincValue(const AnsiString &fieldName) = 0;
};

class TMRVComponentServices {
public:
    virtual ~TMRVComponentServices() = default;
    // Opens the table read-only; opening errors of the component layer pass through.
    virtual std::unique_ptr<TMRVAutoincTable>
    OpenAutoincTable(const AnsiString &databaseName, const AnsiString &tableName, bool inMemory) = 0;
    // The database name of a dataset of the component layer, in which an expression parsed for that
    // dataset opens LASTAUTOINC's table; empty for any other dataset.
    virtual AnsiString GetDatabaseName(TDataSet *) { return {}; }
};

// Installed by the SQL processor and the component layer at start-up (tests install fakes).
// REQUIRES: not changed while expressions are being parsed or evaluated.
void SetMRVSQLServices(TMRVSQLServices *services);
TMRVSQLServices *GetMRVSQLServices();
void SetMRVComponentServices(TMRVComponentServices *services);
TMRVComponentServices *GetMRVComponentServices();
