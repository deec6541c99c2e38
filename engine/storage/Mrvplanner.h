// The search planner of a table: every search over a table's records (moving in a restricted view,
// building a cursor's record bitmap, Locate, FindKey) gathers its conditions, merges those on one
// index, picks an index range or the table's own order by a page-count estimate, runs that scan and
// tests the remaining conditions on every record it reaches. Between searches it keeps nothing
// itself; a cursor may keep the plan of a look-up (TMRVLookupPlan).
// REQUIRES for every operation: the table's Lock (the database data's critical section) is held;
// FindRecord takes it itself.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Mrvbaseengine.h"
#include "Mrvscanconditions.h"
#include "Rtltypes.h"

class TDataSet;
class TMRVExpression;
class TMRVRecordTest;
class TMRVScanWalk;

// One scan as the four scan routines and the record tests see it.
struct TMRVPlannerScan {
    TMRVCursor *Cursor = nullptr; // borrowed: the cursor whose view is searched
    Integer SessionID = 0;
    TMRVScanSearchConditionArray *Array = nullptr; // borrowed
    bool FindAll = false;
    TMRVRecordBitmap *Bitmap = nullptr; // borrowed, may be nil
    TMRVPageItemID *RecordID = nullptr; // receives the found record, may be nil
    bool Forward = true;
    bool FromEdge = true;
    TMRVPageItemID CurrentRecordID;
    TDataSet *DataSet = nullptr;
    const TMRVRecordFilterCallback *Callback = nullptr; // nil or empty: none
    Integer CursorIndexID = -1;
    Integer Start = -1; // chosen positions in Array, -1 for none
    Integer End = -1;
    TMRVScanWalk *Walk = nullptr; // borrowed, may be nil: the walk a scan in table order goes on with
    // The tests every record of the scan must pass (the conditions other than Start and End, less
    // the empty expressions), resolved once when the scan starts (TestsResolved).
    struct TTest {
        const TMRVScanSearchCondition *Condition = nullptr; // an index condition, or
        TMRVExpression *Expression = nullptr;               // an expression,
        std::shared_ptr<const TMRVRecordTest> Steps;        // made into steps where it can be
    };
    std::vector<TTest> Tests;
    bool TestsResolved = false;
};

// What a merge of two index conditions on one index does (see MergeAndCheckSearchConditionsCompatibility).
enum TMRVMergeOutcome : Byte {
    mrgFail,      // contradiction: no record meets both
    mrgKeepP,     // P stays, Q is absorbed
    mrgTakeQ,     // P becomes a copy of Q
    mrgFewer,     // P becomes a copy of the one with fewer key fields (P when equal)
    mrgMore,      // P becomes a copy of the one with more key fields (P when equal)
    mrgMoreEqual, // as mrgMore, with the kind changed to scEqual
    mrgBoth       // no merge: Q stays a separate condition
};

// The merge table: kinds of P and Q (neither scNone), s = sign of P's key against Q's key over the
// smaller field count, and both field counts.
TMRVMergeOutcome MRVMergeOutcome(TMRVSearchCondition p, TMRVSearchCondition q, Integer s, Integer pFields,
                                 Integer qFields);

// The plan of a look-up (Locate, FindKey) kept by its cursor for the next look-up of the same
// shape: the conditions as planned, with the scan the rules chose, whose keys are filled afresh from
// the new values. Kept only where the values cannot change the plan: one condition per index (no
// merges), a scan chosen by the rules (not by a cost estimate), no range or distinct, no SQL filter
// but for a step's plan that looks one record up by a unique key under a filter that answers by the
// record and its constants alone; and used only while everything it was made on is unchanged (see
// Fits).
class TMRVLookupPlan {
public:
    // Whether the plan was made for this search of this cursor as it stands now.
    bool Fits(const TMRVCursor *cursor, TMRVTableData *tableData, TMRVExpression *expression,
              const TMRVScanSearchCondition *condition, bool fromEdge, bool forward) const;
    // Notes what the plan depends on; false when the search is not of a shape that may be kept.
    bool Record(const TMRVCursor *cursor, TMRVTableData *tableData, TMRVExpression *expression,
                const TMRVScanSearchCondition *condition, bool fromEdge, bool forward);
    // Puts the new values into the keys: from the expressions' constants, or the search's own key
    // condition; false when a key cannot be refilled (the plan is then made afresh).
    bool Refill(const TMRVScanSearchCondition *condition);

    TMRVScanSearchConditionArray Array;
    Integer Start = -1;
    Integer End = -1;
    // The plan of a cursor's steps through its view (not a look-up, not a walk's shape): the one
    // kind kept under an SQL filter.
    bool ForSteps = false;
    // A step's plan that looks one record up by a unique key (every kept step plan is one).
    bool UniqueLookup = false;

private:
    // step: a plan ForSteps.
    static bool IsKeepableView(const TMRVCursor *cursor, bool step);

    TMRVTableData *FTableData = nullptr;
    std::uint64_t FIndexDefsStamp = 0;
    Integer FCursorIndexID = -1;
    Integer FSessionID = 0;
    Integer FRecordBufferSize = 0;
    const TMRVExpression *FFilter = nullptr;
    const TMRVExpression *FExpression = nullptr;
    std::uint64_t FKeyFitMask = 0;
    const TMRVExpression *FSQLFilter = nullptr;
    std::uint64_t FSQLFilterKeyFitMask = 0;
    bool FFromEdge = true;
    bool FForward = true;
    bool FHasKeyCondition = false;
    TMRVSearchCondition FKeyKind = scNone;
    Integer FKeyFieldCount = 0;
    Integer FKeyIndexID = -1;
    Integer FKeySize = 0;
};

// A walk through a cursor's restricted view in the table's own order, kept by the cursor between
// steps: the matches its scan found ahead of the record the cursor stands on, and how far that scan
// read. The next step in the same direction takes the next match, or goes on scanning from where
// the scan stopped, without planning or finding its place again. Made only on a single-user
// database for a view tested on the record's own fields (no record callback, no volatile value, no
// range, distinct or SQL filter), and used only while the table's TableState and everything the
// plan was made on stand (see Follows); writes, rollbacks and changes of the view drop it.
class TMRVScanWalk {
public:
    // Notes what the walk depends on; false when the cursor's view is not of a shape that may be kept.
    bool Start(const TMRVCursor *cursor, TMRVTableData *tableData, bool forward);
    // Whether a step of the cursor from its current record in this direction goes on with the walk.
    bool Follows(const TMRVCursor *cursor, TMRVTableData *tableData, bool fromEdge, bool forward) const;
    // Hands out the next match found ahead (the cursor's next record); false when none is left.
    bool TakeNext(TMRVPageItemID &recordID);
    // Before a scan goes on: the found matches are spent, and the next scan may read further.
    void BeginScan();

    static constexpr Integer MaxMatches = 512;
    // The scans a walk runs in the table's order through a wide index range (its first screens of
    // matches) before it goes on along a range of at most half the table.
    static constexpr Integer ScansInTableOrder = 2;
    std::vector<TMRVPageItemID> Matches;
    std::size_t NextMatch = 0;
    TMRVPageItemID ScannedTo; // every record from the walk's start up to this one has been tested
    bool Scanned = false;     // ScannedTo is set
    bool Ended = false;       // the scan reached the end of the table
    Integer Scans = 0;        // the scans that ran as this walk
    // A scan stops once it holds Target matches (about a screen of rows at first), or once it has
    // read Budget records past its first match; both grow as the walk keeps going.
    Integer Target = 32;
    Integer Budget = 2048;
    // Notes a record the scan tested (and its ID among the matches when it passed); true when the
    // scan stops here.
    bool NoteTested(const TMRVPageItemID &recordID, bool matched);
    // A walk along an index range for a view in the table's own order: the range's records, taken
    // once from the index alone, are read and tested as the steps reach them (ScannedTo: the last
    // one tested).
    std::unique_ptr<TMRVRecordBitmap> Candidates;
    Integer CandidateIndexID = -1;

private:
    TMRVLookupPlan FShape;
    TMRVPageItemID FAfter; // the record the matches follow: the last one handed out
    bool FHasAfter = false;
    Integer FTableState = 0;
    bool FForward = true;
    Integer FPastFirst = -1; // records this scan read from its first match on; -1 before it
};

// Shows a walk's match in the cursor's bitmap (nil: none). The bitmap grows ahead of the matches, up
// to the table's numbering, instead of by one match at a time.
void MRVShowWalkMatch(TMRVTableData *tableData, Integer sessionID, TMRVRecordBitmap *bitmap,
                      const TMRVPageItemID &recordID);

class TMRVSearchPlanner {
public:
    explicit TMRVSearchPlanner(TMRVTableData *tableData);

    // The next (Forward) or prior record of the cursor's view that also meets the expression or the
    // condition, from the edge or from the cursor's current record; the cursor does not move.
    // FindAll: every match goes into the bitmap and the answer is false. keptPlan (may be nil): the
    // plan kept from the last search of this kind, used when it fits, replaced or dropped otherwise.
    // walk (may be nil): the cursor's kept walk through its view, gone on with when it follows,
    // replaced or dropped otherwise.
    bool FindRecord(TMRVCursor *cursor, TMRVExpression *expression, TMRVScanSearchCondition *condition,
                    bool fromEdge, bool forward, TMRVPageItemID *recordID, TMRVRecordBitmap *bitmap,
                    bool findAll, std::unique_ptr<TMRVLookupPlan> *keptPlan = nullptr,
                    std::unique_ptr<TMRVScanWalk> *walk = nullptr);

    // Gathering and optimising the conditions.
    void PrepareConditions(TMRVCursor *cursor, TMRVScanSearchConditionArray &array, bool forward,
                           TMRVExpression *expression, TMRVScanSearchCondition *condition);
    void MergeAndCheckSearchConditionsCompatibility(TMRVScanSearchCondition &p,
                                                    const TMRVScanSearchCondition &q, bool &contradiction,
                                                    bool &merged);
    bool IsEqualConditions(const TMRVScanSearchCondition &p, const TMRVScanSearchCondition &q);
    void RemoveDuplicateConditions(TMRVScanSearchConditionArray &array);
    // Merges per index, removes duplicates, keeps null-rejecting comparisons in their expressions,
    // and puts the expression conditions last; a contradiction leaves the array as it was.
    void OptimizeSearchConditions(TMRVScanSearchConditionArray &array, bool &contradiction);
    bool IsIndexUnique(Integer indexID);
    // Whether the condition at start looks one record up by the one column of a unique index.
    bool IsUniqueKeyLookup(const TMRVScanSearchConditionArray &array, Integer start);
    void NoteUniqueMatch(TMRVCursor *cursor, const TMRVLookupPlan &plan, bool fromEdge, bool found,
                         const TMRVPageItemID *recordID);
    // An index range that runs toward the nulls of its first column (below a bound on an ascending
    // column, above one on a descending column) holds the records whose value is null. When the
    // comparison it was made from rejects them (RejectsNullKey), the condition gives no node to the
    // scan; a comparison that takes a null for the smallest value accepts them and goes to the scan.
    void KeepNullRejectingComparisons(TMRVScanSearchConditionArray &array);
    // Of a range pair on one index: when one bound holds the nulls back from the range (a bound
    // away from the nulls of the first column, on a non-null value), the comparison kept for the
    // other bound is taken out of its expression with it, as the scan itself rejects the nulls.
    void ReleaseNullRejectingComparisons(TMRVScanSearchConditionArray &array, Integer first, Integer second);
    // True when the condition's key has no value for the first column of its index (or no key).
    bool IsFirstKeyFieldNull(const TMRVScanSearchCondition &condition);

    // Choosing the scan.
    void ChooseScanConditionsByHeuristsics(TMRVScanSearchConditionArray &array, Integer cursorIndexID,
                                           Integer &start, Integer &end);
    void ChooseScanConditionsWithMinScanCost(Integer sessionID, TMRVScanSearchConditionArray &array,
                                             Integer cursorIndexID, const TMRVPageItemID &currentRecordID,
                                             bool fromEdge, const TMRVRecordFilterCallback *callback,
                                             Integer &start, Integer &end);
    void ChooseScanConditions(Integer sessionID, TMRVScanSearchConditionArray &array, Integer cursorIndexID,
                              const TMRVPageItemID &currentRecordID, bool fromEdge, bool forward,
                              const TMRVRecordFilterCallback *callback, Integer &start, Integer &end);

    // Of two conditions bounding one index range: the lower bound starts a forward scan, the upper
    // bound a backward one.
    void OrderScanConditions(TMRVScanSearchConditionArray &array, bool forward, Integer &start, Integer &end);
    // Whether two conditions on one index bound a range from different sides (an equality bounds both).
    static bool IsRangePair(const TMRVScanSearchCondition &a, const TMRVScanSearchCondition &b);

    // The scans.
    bool FindRecordByBitmapScan(Integer sessionID, bool fromEdge, bool forward,
                                const TMRVPageItemID &currentRecordID, TMRVPageItemID &recordID,
                                TMRVRecordBitmap *bitmap, Integer cursorIndexID);
    bool FindRecordByScan(TMRVPlannerScan &scan);
    bool FindRecordByScanWithoutCondition(TMRVPlannerScan &scan);
    bool FindRecordByScanWithConditionAndConditionIndex(TMRVPlannerScan &scan);
    bool FindRecordByScanWithConditionAndWihtoutCurrentIndex(TMRVPlannerScan &scan);
    bool FindRecordByScanWithConditionAndNonConditionIndex(TMRVPlannerScan &scan);
    // Every match of an index range whose records need further tests: the range's records are taken
    // from the index first and then read in the table's order, each record page once and the pages
    // one after another, whatever order the index holds them in.
    bool FindAllInTableOrder(TMRVPlannerScan &scan, TMRVIndex *index, TMRVScanSearchCondition *start,
                             TMRVScanSearchCondition *end, Byte *buffer);
    void CollectRangeCandidates(TMRVPlannerScan &scan, TMRVIndex *index, TMRVScanSearchCondition *start,
                                TMRVScanSearchCondition *end, Byte *buffer, TMRVRecordBitmap &candidates);
    // A one-sided range toward the nulls whose records need no test but the one its own comparison
    // makes: that comparison rejects only the nulls the range holds.
    bool OnlyNullsToReject(const TMRVPlannerScan &scan, const TMRVScanSearchCondition &start);
    // Every match of such a range from the index alone: its records less those whose key is null.
    void FindAllNonNullInRange(TMRVPlannerScan &scan, TMRVIndex *index, TMRVScanSearchCondition *start,
                               Byte *buffer);
    // The walk's next matches along the index range in the table's own order.
    bool FindRecordByCandidateWalk(TMRVPlannerScan &scan, TMRVIndex *index, TMRVScanSearchCondition *start,
                                   TMRVScanSearchCondition *end, Byte *buffer);
    // A step of a cursor through its complete bitmap in the table's order that reaches past the reads
    // hinted so far hints the reads of the next records of the bitmap from recordID on.
    void HintBitmapWalkReads(TMRVRecordBitmap *bitmap, const TMRVPageItemID &recordID);
    // The records that the cursor's next forward steps from the record it stands on find through its
    // complete bitmap in the table's order, at most limit of them, found and their reads hinted as
    // FindRecord finds and hints them step by step; fewer than limit where the bitmap ends. False
    // (nothing taken) where such a step does not go through that bitmap alone: the caller steps.
    // REQUIRES: the table's lock held and the cursor's session view taken.
    bool NextBitmapWalkRecords(TMRVCursor *cursor, std::size_t limit, std::vector<TMRVPageItemID> &recordIDs);
    // After a scan of a walk (stopped: before the table's end), hands out the walk's next match.
    bool DeliverNextWalkMatch(TMRVPlannerScan &scan, bool stopped);

    // Record tests.
    bool IsRecordMatchCondition(const TMRVScanSearchCondition &condition, const Byte *buffer);
    bool IsRecordMatchConditions(const TMRVPlannerScan &scan, const TMRVPageItemID &recordID, Byte *buffer);
    bool NeedToCheckOtherConditions(const TMRVScanSearchConditionArray &array, Integer start,
                                    const TMRVRecordFilterCallback *callback, Integer end);

    TMRVTableData *TableData; // borrowed

private:
    // FindRecord once the bitmap and a kept walk had no answer: plans (or takes the kept plan) and scans.
    bool FindRecordPlanned(TMRVCursor *cursor, TMRVExpression *expression, TMRVScanSearchCondition *condition,
                           bool fromEdge, bool forward, TMRVPageItemID *recordID, TMRVRecordBitmap *bitmap,
                           bool findAll, std::unique_ptr<TMRVLookupPlan> *keptPlan, TMRVScanWalk *walk);
    // Whether a walk's step goes better through the table's order than through the chosen range.
    bool PrefersTableOrderWalk(const TMRVPlannerScan &scan);
    // Takes the chosen conditions out of their expressions for the scan and puts them back after it.
    bool RunScan(TMRVPlannerScan &scan);
    TMRVPlannerScan NewScan(TMRVCursor *cursor, TMRVScanSearchConditionArray &array, bool fromEdge,
                            bool forward, TMRVPageItemID *recordID, TMRVRecordBitmap *bitmap, bool findAll);
    // True when no two index conditions of the array are on one index (nothing to merge).
    static bool HasOneConditionPerIndex(const TMRVScanSearchConditionArray &array);
    // Page data size for the cost model (the page manager's, or a 4 KB page's without one).
    double GetPageDataSize() const;
    void ShowInBitmap(const TMRVPlannerScan &scan, const TMRVPageItemID &recordID, Byte *buffer);
    // Resolves the scan's record tests once before it runs.
    static void ResolveTests(TMRVPlannerScan &scan);

    // The range the last cost estimate chose (Start -1: none), with its estimated record count and
    // whether its records need further tests.
    struct TChosenRange {
        Integer Start = -1;
        Integer End = -1;
        Int64 Records = 0;
        bool NeedRecords = false;
    };
    TChosenRange FChosenRange;
};

// Lets the expression engine's index-scan offers read the storage layer's index definitions. Done
// once per process; FindRecord calls it, so callers need not.
void InstallMRVIndexDefViews();
