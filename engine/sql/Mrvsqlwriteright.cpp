#include "Mrvsqlwriteright.h"

#include <utility>

#include "Mrvbaseengine_database.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvlockorder.h"
#include "Mrvmain.h"
#include "Mrvsqlselect.h"

TMRVTargetWriteRight::TMRVTargetWriteRight(TMRVTable &table, Integer tries, Cardinal pauseMs,
                                           Integer refusedCode)
    : FTable(table) {
    if (table.InMemory() || table.Temporary())
        return;
    FDatabase = table.OpenDatabase();
    TMRVLocalSession *handle = FDatabase->Handle();
    try {
        if (handle == nullptr || handle->DatabaseData == nullptr)
            return;
        if (!handle->MultiUser) {
            handle->DatabaseData->BeginWholeStatement(handle->SessionID, table.TableName());
            FStatementData = handle->DatabaseData;
            FSessionID = handle->SessionID;
        } else if (!handle->InTransaction) {
            LockWithTableClosedBetweenTries(tries, pauseMs, refusedCode);
        }
    } catch (...) {
        FTable.CloseDatabase(std::exchange(FDatabase, nullptr));
        throw;
    }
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

void TMRVTargetWriteRight::LockWithTableClosedBetweenTries(Integer tries, Cardinal pauseMs,
                                                           Integer refusedCode) {
    for (Integer attempt = 1;; ++attempt) {
        FTable.Open();
        if (FTable.Cursor()->LockTable(ltRW, 1, 0, true)) {
            FLocked = true;
            return;
        }
        FTable.Close();
        if (attempt >= tries)
            throw EMRVException(refusedCode, "Table is locked");
        MRVPauseOutsideLocks(pauseMs);
    }
}

void TMRVTargetWriteRight::Release() {
    if (!FLocked)
        return;
    FLocked = false;
    if (TMRVCursor *cursor = FTable.Cursor(); cursor != nullptr && cursor->TableData != nullptr)
        cursor->UnlockTable(ltRW, true);
}

std::unique_ptr<TMRVTable> TargetInOwnersDatabase(const TMRVSQLSelect &query, TDataSet *owner) {
    auto *dataset = dynamic_cast<TMRVDataSet *>(owner);
    if (dataset == nullptr || dataset->InMemory() || query.FromList.size() != 1)
        return nullptr;
    const TMRVTableReference &reference = *query.FromList.front();
    if (reference.TableType != attTable || reference.InMemory || !reference.DatabaseName.empty())
        return nullptr;
    auto table = std::make_unique<TMRVTable>();
    table->SetSessionName(dataset->SessionName());
    table->SetDatabaseName(dataset->DatabaseName());
    table->SetTableName(reference.TableName);
    return table;
}
