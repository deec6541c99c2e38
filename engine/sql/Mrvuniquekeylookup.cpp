// The key search straight in a unique index; what it may be used for is in the header.
#include "Mrvuniquekeylookup.h"

#include <algorithm>
#include <typeinfo>

#include "Mrvbaseengine_database.h"
#include "Mrvbaseengine_managers.h"
#include "Mrvbaseengine_tabledata.h"
#include "Mrvbtree_recordindex.h"
#include "Mrvexcept.h"

TMRVUniqueKeyLookUp::TMRVUniqueKeyLookUp(TMRVCursor *cursor, Integer indexID, Byte *key, bool ascending)
    : FCursor(cursor), FTable(cursor->TableData), FIndexID(indexID), FAscending(ascending), FCondition(true),
      // As large as the planner's own work buffer: the index search and the read use it both.
      FRecord(static_cast<std::size_t>(
          std::max(FTable->RecordManager->RecordBufferSize + 7, cursor->RecordBufferSize))) {
    FCondition.SearchCondition = scEqual;
    FCondition.KeyRecordBuffer = key;
    FCondition.KeyRecordBufferSize = cursor->KeyBufferSize;
    FCondition.KeyFieldCount = 1;
    FCondition.IndexObjectID = indexID;
}

bool TMRVUniqueKeyLookUp::Fits(TMRVCursor *cursor, Integer indexID) {
    TMRVTableData *table = cursor->TableData;
    if (!table)
        return false;
    // Another session may make or drop an index of the table meanwhile.
    TMRVTableDataLock lock(table);
    return !table->DatabaseData->MultiUser && indexID != -1 && table->FieldManager && table->RecordManager &&
           !table->FieldManager->BlobFieldsPresent() && table->GetIndex(indexID);
}

bool TMRVUniqueKeyLookUp::Find() {
    TMRVTableDataLock lock(FTable);
    FTable->TakeSessionView(FCursor);
    if (!FTable->RecordManager || FTable->RecordManager->RecordCount == 0)
        return false;
    TMRVIndex *index = FTable->GetIndex(FIndexID);
    if (!index)
        throw EMRVException(10026, "Cannot retrieve record");
    const Integer sessionID = SessionOf(FCursor);
    const std::uint64_t defsStamp = FTable->IndexManager->DefsStamp();
    if (!FAscending || index != FHintIndex || FTable->RecordManager->TableState != FHintTableState ||
        defsStamp != FHintDefsStamp)
        FHintLeaf = -1;
    FHintIndex = index;
    FHintTableState = FTable->RecordManager->TableState;
    FHintDefsStamp = defsStamp;
    Byte *record = FRecord.data();
    TMRVPageItemID recordID;
    // The B-tree kind by its exact type (no index kind derives from it): a cast would walk the class
    // tree for every key.
    if (typeid(*index) == typeid(TMRVBTreeRecordIndex)) {
        auto *tree = static_cast<TMRVBTreeRecordIndex *>(index);
        if (!tree->FindKeyFromLeafHint(sessionID, FCondition, FHintLeaf, recordID))
            return false;
    } else {
        struct TInfo {
            TMRVIndex *Index;
            TMRVBTreeSearchInfo *Info;
            ~TInfo() { Index->FreeSearchInfo(Info); }
        } info{index, index->CreateSearchInfo()};
        if (!index->FindRecord(sessionID, true, true, &FCondition, nullptr, record, recordID, info.Info))
            return false;
    }
    if (!FTable->ReadRecord(sessionID, recordID, record))
        throw EMRVException(10026, "Cannot retrieve record");
    RecordID = recordID;
    return true;
}
