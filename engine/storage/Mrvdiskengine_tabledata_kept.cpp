// A closed disk table keeps its definitions: after its last cursor closes, the internal files and
// managers stay with the table data, and the next open takes them over while nothing has been
// applied to the file since. The rule of trust is in docs/storage-format.md.
#include <algorithm>

#include "Mrvbaseengine_cursor.h"
#include "Mrvdiskengine_database.h"
#include "Mrvdiskengine_internalfiles.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_tabledata.h"

TMRVDiskTableData::TDefinitionsStamp TMRVDiskTableData::StampNow() {
    TDefinitionsStamp stamp;
    // A cursor may close after its database did: the table's page manager is then gone.
    if (!PageManager || PageManager != DatabaseData->PageManager)
        return stamp;
    TMRVDiskPageManager *manager = GetDiskPageManager();
    stamp.ProcessChanges = manager->GetChangeCount();
    if (IsMultiUser()) {
        stamp.FileChanges = manager->ReadChangeCounter();
        if (stamp.FileChanges == -1)
            return stamp; // a header that cannot be read vouches for nothing
    }
    stamp.Valid = true;
    return stamp;
}

bool TMRVDiskTableData::KeptDefinitionsStand() {
    if (!KeptStamp.Valid)
        return false;
    const TDefinitionsStamp now = StampNow();
    return now.Valid && now.ProcessChanges == KeptStamp.ProcessChanges &&
           now.FileChanges == KeptStamp.FileChanges;
}

bool TMRVDiskTableData::MayKeepDefinitions() const {
    if (StructureChangeInProgress || RepairMode || OpenedExclusive || CountersPendingSession != -1 ||
        !FieldManager || !IndexManager || !ConstraintManager || !RecordManager || !BlobManager ||
        !LocksFile || !MetadataFile || !MostUpdatedFile)
        return false;
    // A session's temporary index, or a transaction's changes, belong to one session's view.
    const TMRVIndexDefs &indexes = *IndexManager->IndexDefs;
    for (Integer i = 0; i < indexes.GetCount(); ++i)
        if (indexes.GetIndexDef(i)->Temporary)
            return false;
    const auto &sessions = DatabaseData->Sessions;
    return std::none_of(sessions.begin(), sessions.end(),
                        [](const TMRVBaseSession *session) { return session->InTransaction; });
}

void TMRVDiskTableData::KeepOrFreeDefinitions(const TDefinitionsStamp &stamp) {
    KeptStamp = {};
    if (stamp.Valid && MayKeepDefinitions()) {
        KeptStamp = stamp;
        return;
    }
    FreeManagers();
    FreeTableFiles();
}
