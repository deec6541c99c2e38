// The B-tree record index, the one implementation of TMRVIndex: a tree per index definition whose
// leaf entries pair a record's short key with its record ID; navigation in index order with the
// cursor's position cache, record numbers, distinct views, ordered condition scans, range
// estimates, unique checks and the upkeep of entries as records change.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Mrvbaseengine_managers.h"
#include "Mrvbtree_tree.h"

class TMRVTableData;

// One record of a run of inserts into a table's indexes: its memory form and, once stored, its ID.
struct TMRVRunRecord {
    const Byte *Record = nullptr;
    TMRVPageItemID ID;
};

// The state of one ordered condition scan of the search planner.
class TMRVBTreeSearchInfo {
public:
    bool Forward = true;
    bool Started = false;
    std::unique_ptr<TMRVKeyPath> EndPosition; // none: the scan runs to the end of the tree
    // An equality range whose first hit needed no end: the end is found before the next step.
    bool EndPending = false;
    TMRVKeyPath CurrentPosition;
};

// The table data as the key reference sees it: field definitions and records by ID.
class TMRVTableKeySource : public IMRVKeyRecordSource {
public:
    explicit TMRVTableKeySource(TMRVTableData *tableData) : TableData(tableData) {}
    TMRVFieldDefs *GetKeyFieldDefs() override;
    bool ReadRecordForKey(Integer sessionID, const TMRVPageItemID &recordID, Byte *buffer) override;

    TMRVTableData *TableData; // borrowed
};

class TMRVBTreeRecordIndex : public TMRVIndex {
public:
    explicit TMRVBTreeRecordIndex(TMRVBaseIndexManager *indexManager);
    ~TMRVBTreeRecordIndex() override;

    void CreateIndex(TMRVCursor *cursor, const TMRVIndexDef &def) override;
    // 30530 when the key leaves no room for three entries on a page of the index's page manager.
    void CheckDefinition(const TMRVIndexDef &def) override;
    void DropIndex(Integer sessionID) override;
    void EmptyIndex(Integer sessionID) override;
    void OpenIndex(const TMRVIndexDef &def) override;
    void RebuildTemporaryIndex(TMRVCursor *cursor) override;
    void GetRecordBuffer(Integer sessionID, TMRVNavigationInfo &info, TMRVIndexPositionCacheHolder &cache,
                         Integer tableState) override;
    void GetClosestRecordBuffer(Integer sessionID, TMRVNavigationInfo &info,
                                TMRVIndexPositionCacheHolder &cache, Integer tableState) override;
    TMRVKeyPath *CreateIndexPosition() override;
    void FreeIndexPosition(TMRVKeyPath *&position) override;
    bool GetIndexPosition(Integer sessionID, const TMRVPageItemID &recordID, Byte *recordBuffer,
                          TMRVKeyPath &position) override;
    Integer CompareRecordPositionsInIndex(const TMRVKeyPath &position1,
                                          const TMRVKeyPath &position2) override;
    Int64 GetRecNoByRecordID(Integer sessionID, const TMRVPageItemID &recordID, Byte *recordBuffer) override;
    TMRVPageItemID GetRecordIDByRecNo(Integer sessionID, Int64 recNo) override;
    void ApplyDistinctToRecordBitmap(Integer sessionID, TMRVRecordBitmap *bitmap,
                                     Integer fieldCount) override;
    TMRVBTreeSearchInfo *CreateSearchInfo() override;
    void FreeSearchInfo(TMRVBTreeSearchInfo *&searchInfo) override;
    bool FindRecord(Integer sessionID, bool restart, bool forward, TMRVScanSearchCondition *startCondition,
                    TMRVScanSearchCondition *endCondition, Byte *recordBuffer, TMRVPageItemID &recordID,
                    TMRVBTreeSearchInfo *searchInfo) override;
    Integer CompareRecordBuffersByIndex(const Byte *buffer1, const Byte *buffer2,
                                        Integer fieldCount) override;
    Integer CompareConditions(const TMRVScanSearchCondition &condition1,
                              const TMRVScanSearchCondition &condition2) override;
    Int64 GetApproxRangeRecordCount(Integer sessionID, Int64 tableRecordCount,
                                    TMRVScanSearchCondition *startCondition,
                                    TMRVScanSearchCondition *endCondition) override;
    bool CanInsertRecord(Integer sessionID, const Byte *record) override;
    bool CanUpdateRecord(Integer sessionID, const Byte *oldRecord, const Byte *newRecord) override;
    void InsertRecord(TMRVCursor *cursor) override;
    void DeleteRecord(TMRVCursor *cursor) override;
    void UpdateRecord(TMRVCursor *cursor, bool removeOld) override;
    Integer GetMaxEntriesPerPage() override;
    void GetRecordIDByIndexPosition(Integer sessionID, const TMRVKeyPath &position,
                                    TMRVPageItemID &recordID) override;
    Int64 GetBitmapRecNoByIndexPosition(const TMRVKeyPath &position) override;
    void GetIndexPositionByBitmapRecNo(TMRVKeyPath &position, Int64 bitmapRecNo) override;

    // After FindRecord answered an entry going forward: the record IDs of the entries after it on the
    // same leaf that are still in the range, handed to visit in order from one read of the leaf; the
    // search then stands on the last of them, and the next FindRecord goes on from there. Nothing
    // where the search goes backward or has not found its range's end yet.
    void TakeRestOfLeaf(Integer sessionID, TMRVBTreeSearchInfo &searchInfo,
                        const std::function<void(const TMRVPageItemID &)> &visit);

    // A look-up of one key among keys asked in ascending order (a join's keys): the first entry equal
    // to the condition's key, looked for first on the leaf hintLeaf (-1: none), where every equal
    // entry lies when the key falls strictly between that leaf's first and last entries (or past the
    // first on the last leaf), and otherwise from the root; hintLeaf then becomes the leaf the
    // descent ended on. The caller keeps the leaf only while nothing changed the index (see
    // docs/storage-format.md, "Look-ups of ascending keys"). A text key cut to its stored prefix
    // always goes from the root.
    bool FindKeyFromLeafHint(Integer sessionID, const TMRVScanSearchCondition &condition, Integer &hintLeaf,
                             TMRVPageItemID &recordID);

    // While on (a statement that changes many rows of its table under the table's lock, one session
    // writing): a delete looks for its entry first in the leaf the previous delete left without a
    // merge, then in the leaf right of it, and takes it from there when no merge follows, without a
    // descent from the root. A
    // record's delete (DeleteRecord) that took its entry there keeps that leaf borrowed for the next
    // one. Off forgets that leaf and gives it back.
    void SetLeafHints(bool on);
    // The leaf a run of deletes keeps borrowed goes back to the page manager: before the session's
    // changes are applied or taken back, and before anything but a delete from it changes the tree.
    void GiveBackKeptPages() override;
    // While on (a run of inserts into the table under its lock, one session writing, nothing else
    // changing the table): the unique check and the insert of a key whose place lies on the leaf the
    // previous insert through the tree ended on work on that leaf alone, without a descent from the
    // root. Off forgets that leaf. The rule of what the leaf may be trusted for is in docs/.
    void SetInsertHints(bool on);

    // Runs of inserts (docs/storage-format.md, "Copies enter their index keys in order"):
    // The positions of the run's records in the order the tree gives their entries: by key, equal
    // keys by record ID (byID) or else by their place in the run.
    std::vector<Integer> OrderOfRun(const std::vector<TMRVRunRecord> &run, bool byID);
    // Whether two records next to each other in that order have equal keys.
    bool RunHasEqualKeys(const std::vector<TMRVRunRecord> &run, const std::vector<Integer> &order);
    // Whether the tree holds a key equal to one of the run's (order: OrderOfRun's), as CanInsertRecord
    // answers for each; a first key past the tree's last entry answers for all of them at once.
    bool HoldsKeyOfRun(Integer sessionID, const std::vector<TMRVRunRecord> &run,
                       const std::vector<Integer> &order);
    // Enters an entry for each record of the run, in that order. The keys that follow one another on
    // the insert hint's leaf go there from one borrow of it, each searched for only past the one
    // before; any other goes through the tree. An order other than the tree's costs descents, never
    // a misplaced entry.
    void InsertRun(Integer sessionID, const std::vector<TMRVRunRecord> &run,
                   const std::vector<Integer> &order);

    // The read-only check of the whole tree.
    void CheckIntegrity(Integer sessionID);
    // See TMRVBTree::IsOnlyLeafShortened.
    bool IsOnlyLeafShortened(Integer sessionID, const TMRVKeyPath &position);
    // The repair after a torn change: true when there are recordCount entries, each naming a
    // distinct live record; otherwise the index is built again on a fresh root from the records.
    // entryCount receives the entries found (-1 when the tree could not be walked).
    bool RepairFromRecords(Integer sessionID, Int64 recordCount, Int64 &entryCount);
    // Whether the entries are recordCount distinct live records (entryCount: -1 for a broken tree).
    bool EntriesMatchRecords(Integer sessionID, Int64 recordCount, Int64 &entryCount);

    std::unique_ptr<TMRVRecordKeyRef> KeyRef;

private:
    TMRVBTree Tree(); // over the index's page manager and root
    void BuildKeyRef();
    void CheckRoot(Integer code) const;
    bool GetFirstPosition(Integer sessionID, TMRVKeyPath &path);
    bool GetLastPosition(Integer sessionID, TMRVKeyPath &path);
    bool GetNextPosition(Integer sessionID, TMRVKeyPath &path);
    bool GetPriorPosition(Integer sessionID, TMRVKeyPath &path);
    TMRVPageItemID GetRecordID(Integer sessionID, const TMRVKeyPath &path);
    // Finds the first (or last) entry meeting the condition with the condition's key, its field count
    // and its prefix flag; everything is restored afterwards.
    bool FindByScanCondition(Integer sessionID, bool first, const TMRVScanSearchCondition &condition,
                             bool partialCompare, Integer partCount, TMRVKeyPath &path);
    bool GetCurrentPosition(Integer sessionID, bool restart, bool forward,
                            TMRVScanSearchCondition *startCondition, Byte *recordBuffer,
                            const TMRVPageItemID &recordID, TMRVBTreeSearchInfo &info);
    bool GetEndPosition(Integer sessionID, bool forward, TMRVScanSearchCondition *startCondition,
                        TMRVScanSearchCondition *endCondition, TMRVBTreeSearchInfo &info);
    void InsertEntry(Integer sessionID, const Byte *record, const TMRVPageItemID &recordID);
    // The insert from the root down, noting its leaf for the insert hint.
    void InsertThroughTree(Integer sessionID, Byte *key, const Byte *reference);
    // Whether key lies past the last entry of the tree (false for an empty tree: nothing to be past).
    bool IsPastLastEntry(Integer sessionID, Byte *key);
    // An entry for every record of the table, in its physical order.
    // Every record of the table into the new tree; RefuseDuplicates raises at a key already held.
    void InsertEveryRecord(Integer sessionID, bool refuseDuplicates);
    // Whether every key column of the record is null.
    bool KeyIsAllNull(const Byte *record) const;
    // keepLeaf: a hinted leaf the entry was taken from stays borrowed for the next delete.
    bool DeleteEntry(Integer sessionID, const Byte *record, const TMRVPageItemID &recordID,
                     bool keepLeaf = false);
    // Step 4 and 5 of a navigation: the answer for the found position, or the edge when none.
    void AnswerPosition(Integer sessionID, TMRVNavigationInfo &info, TMRVIndexPositionCacheHolder &cache,
                        Integer tableState, const TMRVKeyPath *path);
    static Integer CursorSession(const TMRVCursor *cursor);

    // The entry of key and reference on the hinted leaf, taken when the leaf keeps enough entries not
    // to be merged; false (nothing changed) otherwise.
    bool DeleteFromHintedLeaf(Integer sessionID, Byte *key, const Byte *reference, bool keepLeaf);
    // Whether the descent's delete of one entry from leaf would leave the leaf unmerged.
    bool StaysWithoutMerge(Integer sessionID, TMRVBTreePage &leaf);
    // After a delete through the tree: path ends at the leaf's parent unless a merge stepped it up.
    void NoteHintedLeaf(Integer sessionID, const TMRVKeyPath &path);
    // Every leaf remembered for deletes and inserts forgotten: the tree may have lost pages.
    void ForgetLeafHints();
    // The tree is made, built again, emptied, dropped or opened: the leaf hints go, and the tree
    // takes a new number, so that no cursor's cached position in the old one is trusted (a temporary
    // index is built again for a session's view with the table state it had before).
    void ForgetTreePositions();
    static Int64 NewTreeNumber();

    // The leaf of the insert hint when the place of key (with reference, when given; the key alone
    // otherwise) lies on it: after its first entry and before its last, or anywhere after its first on
    // the tree's last leaf. nullptr otherwise.
    TMRVBTreePagePtr InsertHintLeafFor(Integer sessionID, Byte *key, const Byte *reference);
    // The entry put on the insert hint's leaf when its place lies there and the leaf has room for it;
    // false (nothing changed) otherwise.
    bool InsertOnHintedLeaf(Integer sessionID, Byte *key, const Byte *reference);

    TMRVTableKeySource KeySource;
    // Never the same for two trees of the process.
    Int64 TreeNumber = NewTreeNumber();
    bool LeafHints = false;
    Integer HintedLeafPageNo = -1;
    Integer HintedEntryNo = -1; // where the last delete from the hinted leaf took its entry
    Integer HintSessionID = -1;
    Integer HintRootPageNo = -1;
    // The hinted leaf still borrowed from the last delete that took its entry there (the rule of
    // what it may be trusted for is in docs/storage-format.md, "Leaf hints").
    TMRVBTreePagePtr KeptLeaf;
    // What the step taking the old key out found (whether the key changed), for the step putting
    // the new one in: between the two only the record and its BLOBs are written, never a key field.
    const TMRVCursor *KeyChangeCursor = nullptr;
    TMRVPageItemID KeyChangeRecordID;
    bool KeyChanged = false;
    // Deletes whose entries lie on other leaves than the one before (an index the rows do not come in
    // the order of) pay a read of the hinted leaf for nothing: after HintMissesBeforeRest such tries in
    // a row the hint rests for HintRestLength deletes, then the leaf of the last one is tried again.
    static constexpr Integer HintMissesBeforeRest = 4;
    static constexpr Integer HintRestLength = 16;
    Integer HintMisses = 0;
    Integer HintRest = 0;
    // The insert hint: the last page of the path the last insert through the tree took (its leaf
    // unless a split stepped the path up; a node is never used).
    bool InsertHints = false;
    Integer InsertLeafPageNo = -1;
    Integer InsertHintSessionID = -1;
    Integer InsertHintRootPageNo = -1;
};

// Installs the B-tree record index as the index object of every table (the engines call it once).
void InstallMRVBTreeRecordIndexFactory();
