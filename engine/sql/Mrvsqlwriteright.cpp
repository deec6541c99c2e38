#include "Mrvsqlwriteright.h"

#include <functional>
#include <utility>

#include "Mrvbaseengine_database.h"
#include "Mrvdiskengine_statementage.h"
#include "Mrvdiskengine_writerturns.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvlockorder.h"
#include "Mrvmain.h"
#include "Mrvsqlselect.h"

namespace {

// Opens the table and takes Kind on it, tried once with the table open; refused, the table is closed
// and the ordered locks left for a pause before the next try, up to Tries. True when held, with the
// table open; false with it closed. Refused is called at each refusal.
bool OpenHoldingLock(TMRVTable &table, TMRVLockType kind, Integer tries, Cardinal pauseMs,
                     const std::function<void()> &refused = {}) {
    for (Integer attempt = 1;; ++attempt) {
        table.Open();
        if (table.Cursor()->LockTable(kind, 1, 0, true))
            return true;
        table.Close();
        if (refused)
            refused();
        if (attempt >= tries)
            return false;
        MRVPauseOutsideLocks(pauseMs);
    }
}

} // namespace

TMRVTargetWriteRight::TMRVTargetWriteRight(TMRVTable &table, Integer tries, Cardinal pauseMs,
                                           Integer refusedCode)
    : FTable(table) {
    if (table.InMemory() || table.Temporary())
        return;
    FDatabase = table.OpenDatabase();
    TMRVLocalSession *handle = FDatabase->Handle();
    try {
        if (handle == nullptr || handle->DatabaseData == nullptr || TakeSingleUserRight())
            return;
        if (!handle->InTransaction) {
            // Marked as waiting while it waits, so that a run of changes of the table's definitions
            // gives it its turn between two of them (Mrvdiskengine_writerturns.h).
            TMRVWaitingWriterMark waiting(handle->DatabaseData, handle->SessionID, FTable.TableName());
            // It holds nothing between its tries: it waits in the order of statement ages, and a
            // younger writer waits behind it (Mrvdiskengine_statementage.h).
            TMRVAgedWaitsScope aged;
            if (!OpenHoldingLock(FTable, ltRW, tries, pauseMs, [&] { waiting.Mark(); }))
                throw EMRVException(refusedCode, "Table is locked");
            FLocked = true;
            FMayGiveWay = true;
        }
    } catch (...) {
        FTable.CloseDatabase(std::exchange(FDatabase, nullptr));
        throw;
    }
}

TMRVTargetWriteRight::TMRVTargetWriteRight(TMRVTable &table) : FTable(table) {
    if (table.InMemory() || table.Temporary())
        return;
    FDatabase = table.OpenDatabase();
    try {
        TakeSingleUserRight();
    } catch (...) {
        FTable.CloseDatabase(std::exchange(FDatabase, nullptr));
        throw;
    }
}

bool TMRVTargetWriteRight::TakeSingleUserRight() {
    TMRVLocalSession *handle = FDatabase->Handle();
    if (handle == nullptr || handle->DatabaseData == nullptr || handle->MultiUser)
        return false;
    handle->DatabaseData->BeginWholeStatement(handle->SessionID, FTable.TableName());
    FStatementData = handle->DatabaseData;
    FSessionID = handle->SessionID;
    return true;
}

TMRVTargetWriteRight::~TMRVTargetWriteRight() {
    try {
        Release();
        if (FStatementData != nullptr)
            FStatementData->EndWholeStatement(FSessionID);
        if (FDatabase != nullptr)
            FTable.CloseDatabase(FDatabase);
    } catch (...) {
        // A lock that cannot be given back goes with the session; the statement's own error counts.
    }
}

void TMRVTargetWriteRight::GiveWaitingWritersTheirTurn() {
    if (TMRVLocalSession *handle = FDatabase != nullptr ? FDatabase->Handle() : nullptr)
        MRVGiveWaitingWritersTheirTurn(handle->DatabaseData, handle->SessionID, FTable.TableName());
}

void TMRVTargetWriteRight::Release() {
    if (!FLocked)
        return;
    FLocked = false;
    if (TMRVCursor *cursor = FTable.Cursor(); cursor != nullptr && cursor->TableData != nullptr)
        cursor->UnlockTable(ltRW, true);
}

TMRVTargetOpen::~TMRVTargetOpen() {
    try {
        FRight.Release();
        FTable.Close();
    } catch (...) {
        // What cannot be given back goes with the session; the statement's own outcome counts.
    }
}

TMRVTableHeldAlone::TMRVTableHeldAlone(TMRVTable &table)
    : FRight(TMRVTargetWriteRight::OfSingleUserFile(table)), FTable(table) {
    // The tries and pauses of a table's open (Mrvdiskengine_tabledata: OpenLockTries, OpenLockDelay).
    constexpr Integer Tries = 50;
    const auto pauseMs = static_cast<Cardinal>(100 * TMRVLocalCursor::LockDelayScalePercent / 100);
    FRight.GiveWaitingWritersTheirTurn();
    if (!OpenHoldingLock(table, ltX, Tries, pauseMs))
        throw EMRVException(20228,
                            "Cannot access table '%s' in exclusive mode. Table is open by another user",
                            table.TableName());
}

TMRVTableHeldAlone::~TMRVTableHeldAlone() {
    try {
        if (TMRVCursor *cursor = FTable.Cursor(); cursor != nullptr && cursor->TableData != nullptr)
            cursor->UnlockTable(ltX, true);
        FTable.Close();
    } catch (...) {
        // The lock goes with the session at the latest; the statement's own outcome counts.
    }
}

std::unique_ptr<TMRVTable> TargetOfStatement(TMRVSQLSelect &query, TDataSet *owner) {
    auto *dataset = dynamic_cast<TMRVDataSet *>(owner);
    if (dataset == nullptr || dataset->InMemory() || query.FromList.size() != 1)
        return nullptr;
    TMRVTableReference &reference = *query.FromList.front();
    if (reference.TableType != attTable || reference.InMemory)
        return nullptr;
    std::unique_ptr<TMRVTable> table;
    if (!reference.DatabaseName.empty()) {
        // The query opens the table through the database component made here (CreateTableAO), so
        // that the right and the statement's own locks are one session's.
        query.CreateDbAndTableComponents(owner, reference.DatabaseName, reference.TableName,
                                         reference.Password, false, table, reference.Database);
        return table;
    }
    table = std::make_unique<TMRVTable>();
    table->SetSessionName(dataset->SessionName());
    table->SetDatabaseName(dataset->DatabaseName());
    table->SetTableName(reference.TableName);
    return table;
}
