// The disk table's own validate-and-repair: what a writer killed inside its change can leave wrong
// (the record count, the record page index, index entries, BLOB references whose pages were never
// written) is rebuilt from the record pages, and each change is noted in the table's repair log.
#include <algorithm>
#include <utility>

#include "Format.h"
#include "Mrvbtree_recordindex.h"
#include "Mrvdiskengine_blobs.h"
#include "Mrvdiskengine_database.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_records.h"
#include "Mrvdiskengine_tabledata.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"

namespace {
// Each entry brings its own line end, so entries can be appended without checking whether the log
// is empty.
void AppendLine(AnsiString &log, const AnsiString &line) {
    log += line;
    log += "\r\n";
}
} // namespace

// Refuses tables whose record does not fit below the page's data size. With 4000 data bytes, a
// record buffer of 3999 is accepted and one of 4000 throws.
void TMRVDiskTableData::RebuildRecordPageIndex(Integer sessionID) {
    if (GetDiskRecordBufferSize() >= PageManager->PageDataSize)
        throw EMRVException(10512, "Cannot repair page index for large table. Table name: \"%s\"", TableName);
    GetDiskRecordManager()->RebuildRecordPageIndex(sessionID);
}

// Returns nothing when the index is in order; a fault shows as an exception, which
// RepairRecordCount relies on.
void TMRVDiskTableData::ValidateRecordPageIndex(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    GetDiskRecordManager()->ValidateRecordPageIndex(SessionOf(cursor));
}

// The steps build on each other: the record count comes first, because the indexes are then
// measured against it. Changes are applied in one go after all three steps, and an exception
// before that cancels them together.
void TMRVDiskTableData::ValidateAndRepairMostUpdatedAndRecordPageIndex(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    const Integer sessionID = SessionOf(cursor);
    // The log starts with what was noted while the files were repaired, and that text is moved out
    // so it is not reported twice.
    RepairLog = std::exchange(FilesRepairLog, AnsiString());
    try {
        bool changed = RepairRecordCount(sessionID);
        // The call stands left of the || so that it runs even when an earlier step has already
        // changed something.
        changed = RepairIndexes(sessionID) || changed;
        changed = RepairBlobReferences(sessionID) || changed;
        if (changed) {
            // Rebuilt indexes may have new root pages, so the metadata must be saved along with
            // the counters before applying.
            SaveMetadataFile(sessionID);
            SaveMostUpdated(sessionID);
            ApplyChanges(sessionID, false);
        }
    } catch (...) {
        CancelChanges(sessionID, false);
        throw;
    }
    // Checked after applying and outside the try block: a failure here is reported, but the
    // applied repairs are not cancelled.
    CheckRepaired(sessionID);
}

bool TMRVDiskTableData::RepairRecordCount(Integer sessionID) {
    TMRVDiskRecordManager *records = GetDiskRecordManager();
    // Stays -1 when the counters cannot be loaded, and the log line about the corrected count then
    // shows -1 as the old value.
    Int64 stored = -1;
    bool valid = true;
    try {
        LoadMostUpdated(sessionID);
        stored = records->RecordCount;
        records->ValidateRecordPageIndex(sessionID);
    } catch (const EMRVException &) {
        // Damaged counters or record page index: rebuilt below.
        valid = false;
    }
    // A structure page read as a kill left it (new up to the tear, old after it) says nothing sure.
    const std::vector<Integer> torn = GetDiskPageManager()->TakeTornStructurePagesRead();
    for (Integer pageNo : torn)
        AppendLine(RepairLog, Format("Table '%s': page %d of its structure was written part-way; it was read "
                                     "as it stands and the table rebuilt from its record pages",
                                     {TableName, pageNo}));
    // The index and the counter may agree and still miss a page that a torn change wrote.
    if (valid && torn.empty() && records->CountRecordsOnPages(sessionID) == stored)
        return false;
    // Reached when validation failed, a torn page was read or the counts differ. With 120 stored
    // and 118 records on the pages, the rebuild runs and the log says 120 was corrected to 118.
    RebuildRecordPageIndex(sessionID);
    // A negative Rows means that the number of lost rows is unknown, so the message leaves it out.
    for (const auto &page : records->PagesLeftOut)
        AppendLine(RepairLog, page.Rows >= 0 ? Format("Table '%s': record page %d could not be decrypted (written "
                                                      "part-way) and was dropped with its %d rows",
                                                      {TableName, page.PageNo, page.Rows})
                                             : Format("Table '%s': record page %d could not be decrypted (written "
                                                      "part-way) and was dropped with its rows",
                                                      {TableName, page.PageNo}));
    for (const auto &page : records->PagesNoLongerRead)
        AppendLine(RepairLog, page.Rows >= 0
                                  ? Format("Table '%s': record page %d no longer reads as one of the "
                                           "table's (its header is damaged) and was dropped with its "
                                           "%d rows",
                                           {TableName, page.PageNo, page.Rows})
                                  : Format("Table '%s': record page %d no longer reads as one of the "
                                           "table's (its header is damaged) and was dropped with its "
                                           "rows",
                                           {TableName, page.PageNo}));
    AppendLine(RepairLog, Format("Table '%s': record count %d corrected to %d",
                                 {TableName, stored, records->RecordCount}));
    return true;
}

// Must run after RepairRecordCount, because RecordCount is the number each index is checked
// against. Returns true if at least one index was rebuilt.
bool TMRVDiskTableData::RepairIndexes(Integer sessionID) {
    bool changed = false;
    const Int64 recordCount = RecordManager->RecordCount;
    for (Integer i = 0; i < IndexManager->IndexDefs->GetCount(); ++i) {
        TMRVIndexDef *def = IndexManager->IndexDefs->GetIndexDef(i);
        if (def->Temporary)
            continue;
        auto *index = dynamic_cast<TMRVBTreeRecordIndex *>(IndexManager->OpenIndex(def->ObjectID));
        if (!index)
            continue;
        Int64 entries = -1;
        // A true result means the index needed no rebuild, so it is neither logged nor counted as
        // a change.
        if (index->RepairFromRecords(sessionID, recordCount, entries))
            continue;
        // The rebuild may have moved the root. Without this copy, the metadata saved later would
        // still point at the old page.
        def->RootPageNo = index->Definition->RootPageNo;
        AppendLine(RepairLog, Format("Table '%s': index '%s' rebuilt (%d entries found for %d records)",
                                     {TableName, def->Name, entries, recordCount}));
        changed = true;
    }
    return changed;
}

bool TMRVDiskTableData::RepairBlobReferences(Integer sessionID) {
    if (!BlobManager || !FieldManager->BlobFieldsPresent())
        return false;
    bool changed = false;
    TMRVDiskRecordManager *records = GetDiskRecordManager();
    TMRVScopedBuffer record(records->RecordBufferSize);
    TMRVNavigationInfo info;
    info.GetRecordMode = grmNext;
    // Starting before the first record makes the first grmNext deliver it; later rounds continue
    // from the position kept in info.
    info.IsBOF = true;
    info.RecordBuffer = record.Get();
    Int64 recNo = 0;
    for (;;) {
        records->GetRecordBuffer(sessionID, info);
        if (info.GetRecordResult != grrOK)
            break;
        // Intact records are counted too, so the logged number is the record's place in this scan,
        // starting at 1.
        ++recNo;
        const std::vector<Integer> dropped = BlobManager->DropUnreadableBlobs(sessionID, record.Get());
        if (dropped.empty())
            continue;
        // The record is written back through the record manager and not the table's UpdateRecord,
        // so no index work or separate apply happens inside the scan. The log lines follow only if
        // the write succeeded.
        if (!records->UpdateRecord(sessionID, record.Get(), info.RecordID))
            continue;
        for (Integer fieldNo : dropped)
            AppendLine(RepairLog,
                       Format("Table '%s': record %d (page %d, slot %d): BLOB field '%s' could not be read "
                              "and is now empty",
                              {TableName, recNo, info.RecordID.PageNo, Integer(info.RecordID.ItemNo),
                               FieldManager->FieldDefs->GetFieldDef(fieldNo)->Name}));
        changed = true;
    }
    return changed;
}

// Changes nothing itself and throws on the first index whose entries do not match the record
// count.
void TMRVDiskTableData::CheckRepaired(Integer sessionID) {
    TMRVDiskRecordManager *records = GetDiskRecordManager();
    records->ValidateRecordPageIndex(sessionID);
    for (Integer i = 0; i < IndexManager->IndexDefs->GetCount(); ++i) {
        TMRVIndexDef *def = IndexManager->IndexDefs->GetIndexDef(i);
        // A temporary index becomes a null pointer here, so the check below passes over it just as
        // it does over an index of another type.
        auto *index = def->Temporary
                          ? nullptr
                          : dynamic_cast<TMRVBTreeRecordIndex *>(IndexManager->OpenIndex(def->ObjectID));
        Int64 entries = -1;
        if (index && !index->EntriesMatchRecords(sessionID, records->RecordCount, entries))
            throw EMRVException(MRVErrorCannotRepairIndex,
                                "Cannot repair index '%s' of table '%s': %d entries for %d records",
                                def->Name, TableName, entries, records->RecordCount);
    }
}
