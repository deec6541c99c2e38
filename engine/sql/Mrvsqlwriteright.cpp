#include "Mrvsqlwriteright.h"

#include <utility>

#include "Mrvbaseengine_database.h"
#include "Mrvdiskengine_statementage.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvmain_openholding.h"
#include "Mrvsqlselect.h"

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
            // It holds nothing between its tries: it waits in the order of statement ages, and a
            // younger writer or change of definitions waits behind it (Mrvdiskengine_statementage.h).
            TMRVAgedWaitsScope aged;
            if (!MRVOpenHoldingLock(FTable, ltRW, tries, pauseMs))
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
    if (!MRVOpenHoldingLock(table, ltX, Tries, pauseMs))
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
