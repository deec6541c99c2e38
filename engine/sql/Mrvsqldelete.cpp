#include "Mrvsqldelete.h"

#include <optional>

#include "Mrvbaseengine_database.h"
#include "Mrvbaseengine_tabledata.h"
#include "Mrvexcept.h"
#include "Mrvlockorder.h"
#include "Mrvmain.h"
#include "Mrvsqlgiveway.h"
#include "Mrvsqlselect.h"
#include "Mrvsqlwriteright.h"

TMRVSQLDelete::TMRVSQLDelete(TMRVLexer &lexer, TDataSet *dataset) : TMRVSQLCommand(lexer, dataset) {}

TMRVSQLDelete::~TMRVSQLDelete() = default;

void TMRVSQLDelete::Parse() {
    if (Lexer.CurrentCommandNo < 0 || Lexer.CurrentCommandNo >= Lexer.CommandCount)
        throw EMRVException(30224, "Unexpected end of SQL command found at line %d, column %d", 0, 0);
    TSQLCommand &command = Lexer.Commands[static_cast<std::size_t>(Lexer.CurrentCommandNo)];
    if (command.TokenCount == 0)
        throw EMRVException(30224, "Unexpected end of SQL command found at line %d, column %d", 0, 0);
    // DELETE FROM t WHERE c reads as select * FROM t WHERE c.
    TToken select = command.Tokens.front();
    select.TokenType = tktReservedWord;
    select.ReservedWord = rwSELECT;
    select.Text = "select";
    select.ParamValue.reset();
    TToken star = select;
    star.TokenType = tktString;
    star.ReservedWord = rwNone;
    star.Text = "*";
    command.Tokens.front() = star;
    command.Tokens.insert(command.Tokens.begin(), select);
    ++command.TokenCount;
    CommandNo = Lexer.CurrentCommandNo;
    ParseQuery();
}

// The rewritten command from its first token on: at the parse, and again before a run after one that
// gave way, since a run consumes the conditions it applies to its tree.
void TMRVSQLDelete::ParseQuery() {
    Lexer.CurrentCommandNo = CommandNo;
    Lexer.Commands[static_cast<std::size_t>(CommandNo)].CurrentTokenNo = 0;
    Query.reset();
    Query = TMRVSQLCommand::Create<TMRVSQLSelect>(Lexer, DataSet);
    CheckCommandEnded(20260);
}

namespace {

// The table data's delete by ID under the target cursor's table-data lock, as the cursor's own
// delete holds it.
bool DeleteByID(TMRVCursor &target, const TMRVPageItemID &recordID) {
    TMRVCursorDataLock dataLock(&target);
    return target.TableData->DeleteRecordByID(&target, recordID);
}

} // namespace

// Outside a transaction on a multi-user file the query may wait, while the statement holds its
// target's write lock, for a table that another statement holds while it waits for this target: the
// run then gives everything back and the statement runs again from its text (TMRVGiveWayRuns).
void TMRVSQLDelete::ExecSQL(TDataSet *dataset, bool topLevel, bool /*requestLive*/, bool &readOnly,
                            TMRVExprAO * /*parentAO*/, TMRVExprCursor * /*parentCursor*/) {
    TMRVGiveWayRuns runs(TMRVTableWriteLocks::Tries, TMRVTableWriteLocks::PauseMs, 0);
    runs.Run([&](TMRVGiveWayRuns::TRun &run) { DeleteRows(dataset, topLevel, readOnly, run); },
             [&] { ParseQuery(); });
}

void TMRVSQLDelete::DeleteRows(TDataSet *dataset, bool topLevel, bool &readOnly, TMRVGiveWayRuns::TRun &run) {
    RowsAffected = 0;
    // Waited for before the query opens the table; the statement's own locks below take it again.
    const std::unique_ptr<TMRVTable> owned = TargetOfStatement(*Query, dataset);
    std::optional<TMRVTargetWriteRight> right;
    if (owned)
        right.emplace(*owned, TMRVTableWriteLocks::Tries, TMRVTableWriteLocks::PauseMs, 20223);
    run.MayGiveWay(right ? &*right : nullptr);
    Query->ExecSQL(dataset, topLevel, true, readOnly, nullptr, nullptr);
    // Only the table itself may be deleted from: the rows of a materialised result are no table's.
    if (!Query->RootAO || !Query->RootAO->IsTable)
        throw EMRVException(30225, "DELETE is possible only from one table, without grouping or subquery");
    TMRVTable &result = *Query->GetResultTable();
    TMRVCursor &cursor = *result.Cursor();
    TMRVTable table;
    OpenTableOfResult(result, table);
    TMRVCursorDataLock dataLock(&cursor);
    const bool inTransaction = cursor.Session && cursor.Session->InTransaction;
    // Taken before the rows are read, so that no other session deletes or changes one of them
    // between the read and the delete.
    TMRVTableWriteLocks locks(cursor);
    TMRVCursor &target = *table.Cursor();
    TMRVWholeStatementScope whole(&target);
    if (!inTransaction)
        target.BeginBatchUpdate();
    try {
        const std::vector<TMRVPageItemID> recordIDs = RecordIDsOfRows(result);
        TMRVIndexLeafHints hints(target);
        // The table data deletes by ID where it can, without loading each row into the table
        // component first; otherwise, and for a row it cannot read, the component does.
        const bool byID = target.TableData && !table.ReadOnly();
        for (const TMRVPageItemID &recordID : recordIDs) {
            if (!byID || !DeleteByID(target, recordID)) {
                table.LoadRecordByID(recordID);
                table.DeleteLoadedRecord();
            }
            ++RowsAffected;
        }
    } catch (...) {
        if (!inTransaction) {
            target.CancelBatchUpdate();
            target.EndBatchUpdate();
        }
        throw;
    }
    if (!inTransaction)
        target.EndBatchUpdate();
}

void OpenTableOfResult(TMRVTable &result, TMRVTable &table) {
    table.SetSessionName(result.SessionName());
    table.SetDatabaseName(result.DatabaseName());
    table.SetTableName(result.TableName());
    table.SetInMemory(result.InMemory());
    table.Open();
}

std::vector<TMRVPageItemID> RecordIDsOfRows(TMRVTable &result) {
    TMRVCursor &cursor = *result.Cursor();
    std::vector<TMRVPageItemID> ids;
    // A filtered view hands its record IDs over from its bitmap, without reading the records.
    if (cursor.TableData && cursor.TableData->CollectViewRecordIDs(&cursor, ids))
        return ids;
    std::vector<Byte> record(static_cast<std::size_t>(cursor.RecordBufferSize));
    Byte *const previous = cursor.CurrentRecordBuffer;
    try {
        cursor.CurrentRecordBuffer = record.data();
        cursor.InternalFirst();
        for (;;) {
            const TMRVGetRecordResult got = cursor.GetRecordBuffer(grmNext);
            if (got == grrOK)
                ids.push_back(cursor.CurrentRecordID);
            else if (got == grrBOF || got == grrEOF)
                break;
            else
                throw EMRVException(10026, "Cannot retrieve record");
        }
    } catch (...) {
        cursor.CurrentRecordBuffer = previous;
        result.CursorPosChanged();
        throw;
    }
    cursor.CurrentRecordBuffer = previous;
    result.CursorPosChanged();
    return ids;
}

TMRVTableWriteLocks::TMRVTableWriteLocks(TMRVCursor &cursor)
    : FCursor(cursor), FInTransaction(cursor.Session && cursor.Session->InTransaction) {
    if (FInTransaction) {
        // Waited for as a row's change in a transaction waits for it, with the same error, so that
        // a wait cycle between two transactions ends at the first one's timeout.
        if (!cursor.LockTable(ltXIRW, IntentTries, IntentDelayMs, true))
            DbiError(-13, "");
        FIntent = true;
        return;
    }
    for (Integer attempt = 1;; ++attempt) {
        if (cursor.LockTable(ltRW, 1, 0, true))
            break;
        if (attempt >= Tries)
            throw EMRVException(20223, "Table is locked");
        // The pause keeps nothing another session needs: the session whose write lock stands in the
        // way may run its next statement meanwhile.
        MRVPauseOutsideLocks(PauseMs);
    }
    FIntent = cursor.LockTable(ltXIRW, 1, 0, false);
}

TMRVTableWriteLocks::~TMRVTableWriteLocks() {
    try {
        // In a transaction the intent of each changed row stays with the transaction: only the
        // statement's own count of it goes.
        if (FIntent)
            FCursor.UnlockTable(ltXIRW, false);
        if (!FInTransaction)
            FCursor.UnlockTable(ltRW, true);
    } catch (...) {
        // a release that fails leaves the lock to the session's end; the statement's own error counts
    }
}

TMRVIndexLeafHints::TMRVIndexLeafHints(TMRVCursor &cursor) : FTableData(cursor.TableData) {
    if (FTableData)
        FTableData->SetIndexLeafHints(true);
}

TMRVIndexLeafHints::~TMRVIndexLeafHints() {
    try {
        if (FTableData)
            FTableData->SetIndexLeafHints(false);
    } catch (...) {
        // nothing to report from a destructor; the hints hold no change of their own
    }
}
