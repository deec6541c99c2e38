#include "Mrvsqlinsert.h"

#include <functional>

#include "Ansistrings.h"
#include "Fields.h"
#include "Mrvbaseengine_database.h"
#include "Mrvdiskengine_records.h"
#include "Mrvdiskengine_tabledata.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvlockorder.h"
#include "Mrvmain.h"
#include "Mrvmain_errors.h"
#include "Mrvmain_fieldaccess.h"
#include "Mrvmain_valueranges.h"
#include "Mrvsqlgiveway.h"
#include "Mrvsqlselect.h"
#include "Mrvsqlwriteright.h"
#include "Mrvtypes.h"
#include "Mrvtypesroutines.h"
#include "Mrvvaluebytes.h"

namespace {
const char *const UnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";
const char *const TableNameExpected = "Table name expected, but '%s' found at line %d, column %d";

// The target's write lock for the statement's run: tries and the pause between them.
constexpr Integer InsertLockTries = 1125;
constexpr Integer InsertLockDelayMs = 80;

bool Is(const TToken &token, TTokenType type) {
    return token.TokenType == type;
}
} // namespace

TMRVSQLInsert::TMRVSQLInsert(TMRVLexer &lexer, TDataSet *dataset) : TMRVSQLCommand(lexer, dataset) {}

TMRVSQLInsert::~TMRVSQLInsert() {
    std::fill(Password.begin(), Password.end(), '\0');
}

void TMRVSQLInsert::Parse() {
    if (!GetCurrentToken())
        throw EMRVException(30204, "Blank SQL command");
    auto moveOnOrRaise = [&](Integer code) {
        if (!GetNextToken())
            throw EMRVException(code, UnexpectedEnd, CurrentToken.Line, CurrentToken.Column);
    };
    moveOnOrRaise(30205);
    if (!IsReservedWord(CurrentToken, rwINTO))
        throw EMRVException(30206, "Token '%s' expected, but '%s' found at line %d, column %d", "INTO",
                            CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
    GetNextToken(MRVTokenSets::TableNames, 30207, TableNameExpected);
    if (IsReservedWord(CurrentToken, rwMEMORY)) {
        InMemory = true;
        GetNextToken(MRVTokenSets::TableNames, 30208, TableNameExpected);
    }
    TableName = NameOfToken(CurrentToken);
    moveOnOrRaise(30209);
    if (Is(CurrentToken, tktDot)) {
        DatabaseFileName = TableName;
        GetNextToken(MRVTokenSets::NamesAndParameters, 30493, TableNameExpected);
        TableName = NameOfToken(CurrentToken);
        GetNextToken();
    }
    if (IsReservedWord(CurrentToken, rwPASSWORD)) {
        if (!GetNextToken() || (MRVTokenSets::Password & TokenTypeBit(CurrentToken.TokenType)) == 0)
            throw EMRVException(30210,
                                "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at "
                                "line %d, column %d",
                                "***", CurrentToken.Line, CurrentToken.Column);
        Password = CurrentToken.ParamValue ? CurrentToken.ParamValue->GetDataAsString() : CurrentToken.Text;
        moveOnOrRaise(30211);
    }
    if (Is(CurrentToken, tktLeftParenthesis)) {
        TToken next;
        if (Lexer.LookNextToken(next) && IsReservedWord(next, rwSELECT)) {
            GetNextToken();
            ParseQuery();
            if (!Is(CurrentToken, tktRightParenthesis))
                throw EMRVException(20256, "Missing symbol ')' at line %d, column %d", CurrentToken.Line,
                                    CurrentToken.Column);
            GetNextToken();
        } else {
            do {
                if (!GetNextToken() ||
                    (MRVTokenSets::NamesAndKeywords & TokenTypeBit(CurrentToken.TokenType)) == 0)
                    throw EMRVException(2156, "Field name expected, but '%s' found at line %d, column %d",
                                        CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
                ColumnNames.push_back(CurrentToken.Text);
                GetNextToken(TokenTypeBit(tktRightParenthesis) | TokenTypeBit(tktComma), 30212,
                             "')' or ',' symbol expected, but '%s' found at line %d, column %d");
            } while (!Is(CurrentToken, tktRightParenthesis));
            moveOnOrRaise(30213);
        }
    }
    if (IsReservedWord(CurrentToken, rwVALUES)) {
        GetNextToken(TokenTypeBit(tktLeftParenthesis), 30214,
                     "'(' symbol expected, but '%s' found at line %d, column %d");
        ParseValuesList();
        CheckCommandEnded(20260);
        ValuesNameTarget = CommandNamesTargetTwice();
        return;
    }
    if (Query) { // INSERT INTO t (SELECT …): the query was the parenthesis
        CheckCommandEnded(20260);
        return;
    }
    const bool known = Is(CurrentToken, tktLeftParenthesis) || IsReservedWord(CurrentToken, rwSELECT) ||
                       Is(CurrentToken, tktRightParenthesis) || Is(CurrentToken, tktNone);
    if (!known)
        throw EMRVException(30213, UnexpectedEnd, CurrentToken.Line, CurrentToken.Column);
    if (Is(CurrentToken, tktLeftParenthesis))
        GetNextToken();
    if (IsReservedWord(CurrentToken, rwSELECT)) {
        ParseQuery();
        if (Is(CurrentToken, tktRightParenthesis))
            GetNextToken();
    }
    CheckCommandEnded(20260);
}

void TMRVSQLInsert::ParseQuery() {
    QueryCommandNo = Lexer.CurrentCommandNo;
    QueryStart = Lexer.GetCurrentTokenNo();
    Query = TMRVSQLCommand::Create<TMRVSQLSelect>(Lexer, DataSet);
    GetCurrentToken();
    QueryNamesTarget = CommandNamesTargetTwice();
}

// A run applies the query's conditions to its tree and consumes them: the query that runs again is
// read anew from the statement's tokens, as its first run was.
void TMRVSQLInsert::ParseQueryAgain() {
    if (!Query)
        return;
    Query.reset();
    Lexer.CurrentCommandNo = QueryCommandNo;
    Lexer.SetCurrentTokenNo(QueryStart);
    Query = TMRVSQLCommand::Create<TMRVSQLSelect>(Lexer, DataSet);
}

// The target's name stands once after INTO; any further word, text or parameter value equal to it
// may be the query reading the target (a FROM table, a subquery), so the query's rows are then taken
// as they were before the first insert.
bool TMRVSQLInsert::CommandNamesTargetTwice() const {
    if (Lexer.CurrentCommandNo < 0 || Lexer.CurrentCommandNo >= static_cast<Integer>(Lexer.Commands.size()))
        return true;
    Integer count = 0;
    for (const TToken &token : Lexer.Commands[static_cast<std::size_t>(Lexer.CurrentCommandNo)].Tokens) {
        AnsiString text = token.Text;
        // A parameter names a table by its value's text; a value without one (a BLOB) names none.
        if (token.TokenType == tktParameter) {
            text.clear();
            if (token.ParamValue && !token.ParamValue->GetIsNull()) {
                try {
                    text = token.ParamValue->GetDataAsString();
                } catch (const EMRVException &) {
                    // no text of its own: it names no table
                }
            }
        }
        if (SameText(text, TableName) && ++count > 1)
            return true;
    }
    return false;
}

namespace {
// A row of VALUES reads no table: a name there that no row it was parsed beside binds is refused as a
// name that nothing has (30197), not when it is read.
void RefuseNamesOfNoRow(TMRVExpression &expression) {
    expression.ForEachField([](TMRVExprNodeField &field) {
        if (field.Cursor || field.AO)
            return;
        throw EMRVException(30197, "Field '%s' not found",
                            field.TableName.empty() ? field.FieldName
                                                    : field.TableName + "." + field.FieldName);
    });
}
} // namespace

// Every row is checked against the column list, not only the first, so that no row is stored into
// columns it was not written for.
void TMRVSQLInsert::ParseValuesList() {
    while (Is(CurrentToken, tktLeftParenthesis)) {
        std::vector<std::unique_ptr<TMRVExpression>> &row = Rows.emplace_back();
        do {
            if (!GetNextToken())
                throw EMRVException(30203, UnexpectedEnd, CurrentToken.Line, CurrentToken.Column);
            auto expression = std::make_unique<TMRVExpression>();
            expression->ParseForValueExpression(DataSet, &Lexer);
            GetCurrentToken();
            if (expression->IsEmpty())
                throw EMRVException(30357, "Error parsing parameter '%s' at line %d, column %d",
                                    CurrentToken.Text, CurrentToken.Line, CurrentToken.Column);
            RefuseNamesOfNoRow(*expression);
            expression->SetSubqueryOuterNames(TMRVOuterNames{}); // no query around: every name known
            row.push_back(std::move(expression));
        } while (!Is(CurrentToken, tktRightParenthesis) && !Is(CurrentToken, tktNone));
        if (Is(CurrentToken, tktNone))
            throw EMRVException(30203, UnexpectedEnd, CurrentToken.Line, CurrentToken.Column);
        if (!ColumnNames.empty() && ColumnNames.size() != row.size())
            throw EMRVException(20259,
                                "Number of field names does not equal the number of field values: %d <> %d. "
                                "Found at line %d, column %d",
                                static_cast<Integer>(ColumnNames.size()), static_cast<Integer>(row.size()),
                                CurrentToken.Line, CurrentToken.Column);
        GetNextToken();
        if (!Is(CurrentToken, tktComma))
            return;
        GetNextToken();
    }
}

void TMRVSQLInsert::ExecSQL(TDataSet *dataset, bool topLevel, bool /*requestLive*/, bool &readOnly,
                            TMRVExprAO * /*parentAO*/, TMRVExprCursor * /*parentCursor*/) {
    RowsAffected = 0;
    TMRVStatementComponents c;
    CreateDbAndTableComponents(dataset, DatabaseFileName, TableName, Password, InMemory, c.Table, c.Database);
    InsertWhole(dataset, topLevel, readOnly, *c.Table);
}

// Other sessions and processes neither stop it half way nor write between its reads (its query, or
// the subqueries of its values) and its rows. The right to write is waited for before the table is
// open for the statement's work (TMRVTargetWriteRight), and held until it is closed. A query outside a
// transaction may wait, while the statement holds its target's write lock, for a table that another
// process's statement holds while it waits for this target in turn: it then gives everything back
// (its rows, its locks and its right), pauses and runs again from its text, up to the target's lock
// wait, so that such statements both end (TMRVGiveWayRuns). A failed run of the query form leaves no
// row (its batch is cancelled); of the VALUES form, the row that failed is cancelled and the rows
// posted before it stay.
void TMRVSQLInsert::InsertWhole(TDataSet *dataset, bool topLevel, bool &readOnly, TMRVTable &table) {
    TMRVGiveWayRuns runs(InsertLockTries, InsertLockDelayMs, 20224);
    runs.Run(
        [&](TMRVGiveWayRuns::TRun &run) {
            TMRVTargetWriteRight right(table, InsertLockTries, InsertLockDelayMs, 20224);
            table.Open();
            // The lock goes before the table closes, the right after it (TMRVTargetWriteRight).
            const TMRVTargetOpen open(table, right);
            TMRVCursor *cursor = table.Cursor();
            run.MayGiveWay(Query ? &right : nullptr);
            TMRVWholeChangeScope whole(cursor, InsertLockTries, InsertLockDelayMs);
            if (Query)
                InsertQueryResult(dataset, topLevel, readOnly, table);
            else
                InsertValues(table);
        },
        [&] { ParseQueryAgain(); });
}

void TMRVSQLInsert::InsertValues(TMRVTable &table) {
    // Values that may read the target (a subquery) are all computed before the first row is added:
    // the statement reads the table as it was before it, as INSERT … SELECT does.
    std::vector<std::vector<std::unique_ptr<TMRVVariant>>> ahead;
    if (ValuesNameTarget && Rows.size() > 1)
        for (auto &row : Rows) {
            auto &values = ahead.emplace_back();
            for (auto &expression : row)
                values.push_back(CopyOfValue(expression->GetValue(true)));
        }
    for (std::size_t r = 0; r < Rows.size(); ++r) {
        auto &row = Rows[r];
        table.Insert();
        try {
            for (std::size_t j = 0; j < row.size(); ++j) {
                TField &field = ColumnNames.size() == row.size() && !ColumnNames[j].empty()
                                    ? *table.FieldByName(ColumnNames[j])
                                    : *table.Fields()[static_cast<Integer>(j)];
                const TMRVVariant *value = ahead.empty() ? row[j]->GetValue(true) : ahead[r][j].get();
                if (!value)
                    throw EMRVException(30356, "Parameter Value undefined (FieldName='%s', Type='%s')",
                                        field.FieldName(),
                                        AftToStr(FieldTypeToMRVAdvFieldType(field.DataType())));
                SetMRVVariantIntoField(value, field);
            }
            table.Post();
        } catch (...) {
            table.Cancel();
            throw;
        }
        ++RowsAffected;
    }
}

// A query that may read the target runs not live: it materialises its result into a table of its own,
// never the base table, so it never sees the rows being added. Any other query may leave its rows in
// its FROM table, read in place under a shared lock while they are copied.
void TMRVSQLInsert::InsertQueryResult(TDataSet *dataset, bool topLevel, bool &readOnly, TMRVTable &table) {
    const bool live = !QueryNamesTarget;
    Query->ExecSQL(dataset, topLevel, live, readOnly, nullptr, nullptr);
    if (topLevel)
        readOnly = true;
    TMRVTable &result = *Query->GetResultTable();
    // Every result column needs a target column: without this a wider query would write past the
    // column list or the table's fields.
    const Integer targets =
        ColumnNames.empty() ? table.Fields().Count() : static_cast<Integer>(ColumnNames.size());
    const Integer values = result.Fields().Count();
    if (ColumnNames.empty() ? values > targets : values != targets)
        throw EMRVException(20259,
                            "Number of field names does not equal the number of field values: %d <> %d. "
                            "Found at line %d, column %d",
                            targets, values, CurrentToken.Line, CurrentToken.Column);
    TMRVCursor *sourceCursor = live && Query->RootAO->IsTable ? result.Cursor() : nullptr;
    if (sourceCursor && !sourceCursor->LockTable(ltS, InsertLockTries, InsertLockDelayMs, true))
        throw EMRVException(20225, "Table is locked");
    try {
        result.First();
        AddRows(result, table);
    } catch (...) {
        if (sourceCursor)
            sourceCursor->UnlockTable(ltS, true);
        throw;
    }
    if (sourceCursor)
        sourceCursor->UnlockTable(ltS, true);
}

// From the source's current row on, in one batch under the target's read-write lock outside a
// transaction; a failure cancels the batch.
void TMRVSQLInsert::AddRows(TMRVTable &source, TMRVTable &table) {
    TMRVCursor *cursor = table.Cursor();
    if (cursor->Session && cursor->Session->InTransaction) {
        CopyRows(source, table);
        return;
    }
    if (!cursor->LockTable(ltRW, InsertLockTries, InsertLockDelayMs, true))
        throw EMRVException(20224, "Table is locked");
    const bool intent = cursor->LockTable(ltXIRW, 1, 0, false);
    cursor->BeginBatchUpdate();
    try {
        CopyRows(source, table);
    } catch (...) {
        cursor->CancelBatchUpdate();
        cursor->EndBatchUpdate();
        if (intent)
            cursor->UnlockTable(ltXIRW, false);
        cursor->UnlockTable(ltRW, true);
        throw;
    }
    cursor->EndBatchUpdate();
    if (intent)
        cursor->UnlockTable(ltXIRW, false);
    cursor->UnlockTable(ltRW, true);
}

namespace {
// The storage field behind a visible field of an open table.
const TMRVFieldDef &TableFieldOf(TMRVTable &table, Integer visible) {
    const TMRVCursor &cursor = *table.Cursor();
    return *cursor.TableFieldDefs.GetFieldDef(cursor.FieldDefs.GetFieldDef(visible)->TableFieldNo);
}

// Two fields of one type and size hold the same bytes for the same value: the record buffer can be
// copied. BLOBs, which live outside the record, and autoincrement fields are converted as values.
bool SameStoredLayout(const TMRVFieldDef &source, const TMRVFieldDef &target) {
    return source.AdvancedFieldType == target.AdvancedFieldType &&
           source.BaseFieldType == target.BaseFieldType && source.FieldSize == target.FieldSize &&
           source.MemorySize == target.MemorySize && !IsBLOBFieldType(source.BaseFieldType) &&
           !IsAutoincFieldType(source.AdvancedFieldType);
}
} // namespace

// The source's rows go into a target that keeps its records alike, column by column in order, and
// computes nothing per row (see CanTakeStoredRecordsOf; no required field either): the records go
// to the storage one by one, checked and indexed as the component would post them. A view of the
// whole table in its own order hands them over page by page in their stored form; any other view
// (a filter, a range, an order, distinct rows) is read as the row-by-row copy reads it. False, with
// nothing done, when the statement does not allow it.
bool TMRVSQLInsert::CopyStoredRecords(TMRVTable &source, TMRVTable &table) {
    TMRVCursor *from = source.Cursor();
    TMRVCursor *to = table.Cursor();
    auto *sourceData = dynamic_cast<TMRVDiskTableData *>(from->TableData);
    auto *targetData = dynamic_cast<TMRVDiskTableData *>(to->TableData);
    if (!sourceData || !targetData || to->IsViewRestricted() || !table.CanModify() ||
        !targetData->CanTakeStoredRecordsOf(*sourceData))
        return false;
    const Integer count = from->TableFieldDefs.GetCount();
    if (source.Fields().Count() != count || table.Fields().Count() != count ||
        to->TableFieldDefs.GetCount() != count)
        return false;
    for (Integer k = 0; k < count; ++k) {
        const TField *target = ColumnNames.empty()
                                   ? table.Fields()[k]
                                   : table.FieldByName(ColumnNames[static_cast<std::size_t>(k)]);
        if (target->Index() != k || target->Required() || source.Fields()[k]->Index() != k ||
            from->FieldDefs.GetFieldDef(k)->TableFieldNo != k ||
            to->FieldDefs.GetFieldDef(k)->TableFieldNo != k)
            return false;
    }
    const bool wholeTable = !from->IsViewRestricted() && !from->IsIndexApplied();
    const Integer sourceSession = SessionOf(from);
    const TMRVDiskTableData::TRecordFeed feed = [&](const std::function<bool(const Byte *)> &take) {
        if (wholeTable)
            sourceData->GetDiskRecordManager()->ForEachStoredRecord(sourceSession, take);
        else
            source.ScanRecords([&](const Byte *record, const TMRVPageItemID &) { return take(record); });
    };
    Int64 added = 0;
    Integer refusal = 0;
    try {
        refusal = targetData->InsertRecordsOf(to, feed, wholeTable, added);
    } catch (...) {
        RowsAffected += static_cast<Integer>(added);
        throw;
    }
    RowsAffected += static_cast<Integer>(added);
    Check(refusal, to->ResultMessage);
    return true;
}

// The rows are inserted in one run. When every column is copied as stored bytes the source's rows are
// read straight through its cursor, not stepped one by one through the component.
void TMRVSQLInsert::CopyRows(TMRVTable &source, TMRVTable &table) {
    struct TColumn {
        TField *Source;
        TField *Target;
        bool Direct;
    };
    std::vector<TColumn> columns;
    bool allDirect = true;
    for (Integer k = 0; k < source.Fields().Count(); ++k) {
        TField *target = ColumnNames.empty() ? table.Fields()[k]
                                             : table.FieldByName(ColumnNames[static_cast<std::size_t>(k)]);
        const bool direct = SameStoredLayout(TableFieldOf(source, k), TableFieldOf(table, target->Index()));
        columns.push_back({source.Fields()[k], target, direct});
        allDirect = allDirect && direct;
    }
    if (allDirect && CopyStoredRecords(source, table))
        return;
    try {
        if (allDirect) {
            source.ScanRecords([&](const Byte *record, const TMRVPageItemID &) {
                table.BeginRunRow();
                for (const TColumn &column : columns)
                    table.CopyFieldFromRecord(column.Target->Index(), source, column.Source->Index(), record);
                table.PostRunRow();
                ++RowsAffected;
                return true;
            });
        } else {
            for (; !source.Eof(); source.Next()) {
                table.BeginRunRow();
                for (const TColumn &column : columns) {
                    if (column.Direct) {
                        table.CopyFieldValue(column.Target->Index(), false, column.Source->Index(), &source);
                    } else {
                        WriteFieldValue(&source, column.Source, column.Target);
                    }
                }
                table.PostRunRow();
                ++RowsAffected;
            }
        }
    } catch (...) {
        table.Cancel();
        throw;
    }
    table.EndInsertRun();
}

std::unique_ptr<TMRVVariant> CopyOfValue(const TMRVVariant *value) {
    if (!value)
        return nullptr;
    auto copy = std::make_unique<TMRVVariant>();
    copy->Assign(*value);
    return copy;
}
