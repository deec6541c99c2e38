// The query command base: ORDER BY, locking of the source tables, running the operator tree, the
// read-only decision and the INTO copy.

#include "Mrvsqlcursorcommand.h"

#include <algorithm>
#include <typeinfo>

#include "Files.h"
#include "Mrvdiskengine_lockwaits.h"
#include "Mrvexcept.h"
#include "Mrvlockorder.h"
#include "Mrvmain.h"
#include "Mrvmain_sessions.h"
#include "Mrvrelationalalgebra_internal.h"
#include "Numtext.h"
#include "Syncobjs.h"

std::function<void(Cardinal)> TMRVSQLCursorCommand::SleepFunction;

namespace {
constexpr TTokenTypes SortItemStart =
    MRVTokenSets::NamesAndKeywords | TokenTypeBit(tktInt) | TokenTypeBit(tktParameter);
constexpr TTokenTypes SortItemAfterComma = MRVTokenSets::NamesAndKeywords | TokenTypeBit(tktInt);

// The INTO copy: the target is made from the result's columns (autoincrement ones as their plain
// counterparts, as in every result table), without indexes, and filled with its rows. The result may
// be the base table's own component, so its definitions are put back afterwards.
void ImportIntoTable(TMRVTable &result, TMRVTable &target) {
    TMRVAdvFieldDefs fields;
    fields.Assign(result.AdvFieldDefs);
    TMRVAdvIndexDefs indexes;
    indexes.Assign(result.AdvIndexDefs);
    auto restore = [&] {
        result.AdvFieldDefs.Assign(fields);
        result.AdvIndexDefs.Assign(indexes);
    };
    for (Integer i = 0; i < result.AdvFieldDefs.GetCount(); ++i) {
        TMRVAdvFieldDef *def = result.AdvFieldDefs.GetDef(i);
        def->FieldType = PlainFieldType(def->FieldType);
    }
    result.AdvIndexDefs.Clear();
    AnsiString log;
    bool imported = false;
    try {
        imported = target.ImportTable(&result, log);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    if (!imported)
        throw EMRVException(10403, "Error importing table. Cannot copy data due to error: %s\r\n", log);
}

// Opens every source table of the tree; an open failure passes on as itself.
void OpenTreeTables(TMRVAO &op) {
    if (op.IsTable) {
        op.ResultTable->Open();
        return;
    }
    for (TMRVAO *input : {op.LeftAO.get(), op.RightAO.get()})
        if (input)
            OpenTreeTables(*input);
}
} // namespace

// --- ORDER BY ---------------------------------------------------------------------------------------

bool TMRVSQLCursorCommand::ParseOrderByClause() {
    if (!IsReservedWord(CurrentToken, rwORDER))
        return false;
    GetNextToken();
    if (!IsReservedWord(CurrentToken, rwBY))
        throw EMRVException(30188, "Token '%s' expected, but '%s' found at line %d, column %d",
                            AnsiString("BY"), CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
    GetNextToken();
    ParseSortSpecification();
    while (CurrentToken.TokenType == tktComma) {
        GetNextToken(SortItemAfterComma, 30189, "Unexpected token '%s' found at line %d, column %d");
        ParseSortSpecification();
    }
    return true;
}

bool TMRVSQLCursorCommand::ParseSortSpecification() {
    if (CurrentToken.TokenType == tktNone || (SortItemStart & TokenTypeBit(CurrentToken.TokenType)) == 0)
        throw EMRVException(30187, "Field name expected, but '%s' found at line %d, column %d",
                            CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
    TMRVSortSpecification item;
    item.Column = NameOrNumberOfToken(CurrentToken);
    GetNextToken();
    if (CurrentToken.TokenType == tktDot) {
        item.Qualifier = item.Column;
        GetNextToken(MRVTokenSets::TableNames, 30186, "Unexpected token '%s' found at line %d, column %d");
        item.Column = NameOfToken(CurrentToken);
        GetNextToken();
    }
    if (IsReservedWord(CurrentToken, rwASC)) {
        GetNextToken();
    } else if (IsReservedWord(CurrentToken, rwDESC)) {
        item.Descending = true;
        GetNextToken();
    }
    SortSpecifications.push_back(std::move(item));
    return true;
}

AnsiString TMRVSQLCursorCommand::NameOrNumberOfToken(const TToken &token) const {
    // A parameter may stand for a column position as well as for a name.
    if (token.TokenType == tktParameter && token.ParamValue && token.ParamValue->IsNumericDataType())
        return token.ParamValue->GetDataAsString();
    return NameOfToken(token);
}

std::vector<TMRVSortColumn> TMRVSQLCursorCommand::OutputSortColumns() const {
    std::vector<TMRVSortColumn> columns;
    for (const TMRVSortSpecification &item : SortSpecifications) {
        TMRVSortColumn column;
        column.Name = item.Column;
        column.Descending = item.Descending;
        Integer number = 0;
        if (!item.Qualifier.empty())
            throw EMRVException(30197, "Field '%s' not found", item.Qualifier + "." + item.Column);
        column.ByPosition = TryStrToInt(item.Column, number);
        if (column.ByPosition)
            column.Position = number - 1;
        else
            column.ShownName = item.Column;
        columns.push_back(std::move(column));
    }
    return columns;
}

void TMRVSQLCursorCommand::SortRoot(TMRVAO &root, const std::vector<TMRVSortColumn> &columns) {
    if (columns.empty())
        return;
    AnsiString fields, descending;
    std::vector<Integer> sorted;
    for (const TMRVSortColumn &item : columns) {
        Integer column = -1;
        if (item.ByPosition) {
            root.GetFieldNameByVisibleNumber(item.Position); // refuses a position past the last column
            column = root.GetFieldNoByVisibleNumber(item.Position);
        } else if (!item.ShownName.empty()) {
            column = root.FindShownColumn(item.ShownName);
            if (column < 0)
                throw EMRVException(30197, "Field '%s' not found", item.ShownName);
        } else {
            // A grouping keeps only its groups' columns and its aggregates.
            column = root.LinkReading(*item.Source, item.Column, !root.IsGrouping);
            if (column < 0)
                throw EMRVException(30195, "Column '%s' from ORDER BY clause not found", item.Name);
        }
        // A column sorted by before orders nothing further (and its direction stays the first one).
        if (std::find(sorted.begin(), sorted.end(), column) != sorted.end())
            continue;
        sorted.push_back(column);
        const AnsiString field = root.GetFieldName(column, true);
        fields += (fields.empty() ? "" : ";") + field;
        if (item.Descending)
            descending += (descending.empty() ? "" : ";") + field;
    }
    root.SetIndex(fields, descending, AnsiString());
}

// --- locks --------------------------------------------------------------------------------------------

bool TMRVSQLCursorCommand::OpenAndLockTablesBeforeSelect() {
    OpenTreeTables(*RootAO);
    for (int pass = 0; pass < LockPasses; ++pass) {
        if (RootAO->LockTables())
            return true;
        if (!RootAO->UnlockTables())
            throw EMRVException(20226, "Cannot unlock table");
        if (MRVRunGaveWay())
            return false;
        // Outside the session lock and the list of open databases that a statement with subqueries
        // depending on the row holds: the session in the way may go on meanwhile.
        MRVWaitOutsideLocks([this] {
            if (SleepFunction)
                SleepFunction(LockPassPauseMs);
            else
                Sleep(LockPassPauseMs);
        });
    }
    return false;
}

bool TMRVSQLCursorCommand::UnlockTablesAfterSelect() {
    if (!RootAO->UnlockTables())
        throw EMRVException(20227, "Cannot unlock table");
    return true;
}

// --- running ----------------------------------------------------------------------------------------------

void TMRVSQLCursorCommand::ExecSQL(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly,
                                   TMRVExprAO *parentAO, TMRVExprCursor *parentCursor) {
    RowsAffected = 0;
    RootAO.reset();
    RootAO = BuildAOTree(dataset, requestLive, parentAO, parentCursor, false);
    RootAO->ResultPool = ResultTablePool;
    if (KeepTree && IntoTableName.empty() && MayRunAgain(*RootAO))
        RootAO->KeepsInputs = true;
    RunTree(dataset, topLevel, requestLive, readOnly, parentAO, parentCursor);
}

bool TMRVSQLCursorCommand::MayRunAgain(const TMRVAO &root) {
    const bool oneTable = typeid(root) == typeid(TMRVAOTableExpr) && root.LeftAO && !root.RightAO &&
                          root.LeftAO->IsTable && !root.LeftAO->DistinctFlag &&
                          !root.LeftAO->ResultIndexFields;
    const bool join =
        typeid(root) == typeid(TMRVAOJoin) && static_cast<const TMRVAOJoin &>(root).MayRunAgainAsRoot();
    if ((!oneTable && !join) || root.IsGrouping || root.DistinctFlag || root.HasExpressionFields ||
        root.TopRowCount >= 0 || root.ResultIndexFields)
        return false;
    return std::none_of(root.FieldLinks.begin(), root.FieldLinks.end(),
                        [](const TMRVFieldLink &link) { return link.IsExpression || link.Aggregated; });
}

bool TMRVSQLCursorCommand::ExecAgain(TDataSet *dataset, bool requestLive, bool &readOnly) {
    if (!RootAO || !RootAO->RunAgain())
        return false;
    RowsAffected = 0;
    RunTree(dataset, true, requestLive, readOnly, nullptr, nullptr);
    return true;
}

// A named INTO database is a database component of the owner's session or, as the target of INSERT
// names it, a database file, reached through a component of the statement's own; another name is
// reported as itself rather than as the failure to open a database file without a name. The name of
// the component that holds the target.
AnsiString TMRVSQLCursorCommand::IntoDatabaseComponent(TDataSet *dataset) {
    auto *owner = dynamic_cast<TMRVDataSet *>(dataset);
    TMRVSession *session = owner ? owner->GetDBSession() : nullptr;
    if (!session || session->FindDatabase(IntoDatabaseName))
        return IntoDatabaseName;
    if (!FileExists(IntoDatabaseName))
        throw EMRVException(10403, "Error importing table. Cannot copy data due to error: %s\r\n",
                            "Database '" + IntoDatabaseName + "' not found");
    std::unique_ptr<TMRVTable> unused;
    CreateDbAndTableComponents(dataset, IntoDatabaseName, IntoTableName, AnsiString(), false, unused,
                               IntoDatabase);
    return IntoDatabase->DatabaseName();
}

void TMRVSQLCursorCommand::RunTree(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly,
                                   TMRVExprAO *parentAO, TMRVExprCursor *parentCursor) {
    const bool hasInto = !IntoTableName.empty();
    // The owner's settings serve INTO alone: a run without one neither casts the owner nor copies its
    // database name.
    auto *owner = hasInto ? dynamic_cast<TMRVDataSet *>(dataset) : nullptr;
    const bool ownerInMemory = owner && owner->InMemory();
    const AnsiString ownerDatabase = owner ? owner->DatabaseName() : AnsiString();
    AnsiString intoDatabase = IntoDatabaseName;
    if (hasInto && !InMemory && !IntoDatabaseName.empty())
        intoDatabase = IntoDatabaseComponent(dataset);
    if (hasInto && !RootAO->IsTable) {
        AnsiString database = intoDatabase;
        if (!InMemory && database.empty())
            database = ownerDatabase;
        RootAO->SetResultTable(InMemory || ownerInMemory, Immediate, IntoTableName, database);
    }
    if (!OpenAndLockTablesBeforeSelect())
        throw EMRVException(20225, "Table is locked");
    try {
        RootAO->Execute(topLevel, parentAO, parentCursor);
    } catch (...) {
        try {
            UnlockTablesAfterSelect();
        } catch (const Exception &) {
        }
        throw;
    }
    UnlockTablesAfterSelect();
    TMRVTable &result = *RootAO->ResultTable;
    if (topLevel) {
        readOnly = !requestLive || (!RootAO->IsTable && !hasInto);
        if (TMRVCursor *cursor = result.Cursor())
            cursor->ReadOnly = readOnly;
    }
    if (hasInto && (RootAO->IsTable || RootAO->IntoTableName.empty())) {
        // The INTO database is honoured on this path too; without one the owner's database holds it.
        const bool inMemory = InMemory || ownerInMemory;
        TMRVTable target;
        target.SetSessionName(owner ? owner->SessionName() : AnsiString());
        if (inMemory)
            target.SetInMemory(true);
        else
            target.SetDatabaseName(intoDatabase.empty() ? ownerDatabase : intoDatabase);
        target.SetTableName(IntoTableName);
        TMRVDatabase *database = owner ? owner->Database() : nullptr;
        const bool silent = database && database->SilentMode;
        if (database)
            database->SilentMode = true;
        try {
            ImportIntoTable(result, target);
        } catch (...) {
            if (database)
                database->SilentMode = silent;
            throw;
        }
        if (database)
            database->SilentMode = silent;
    }
}

TDataSet *TMRVSQLCursorCommand::GetResultDataset() {
    return GetResultTable();
}

TMRVCursor *TMRVSQLCursorCommand::GetResultCursor() {
    TMRVTable *table = GetResultTable();
    return table ? table->Cursor() : nullptr;
}
