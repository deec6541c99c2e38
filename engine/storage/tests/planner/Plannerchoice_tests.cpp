// Gathering the conditions of a search, choosing the scan (heuristics and the page-count estimate),
// contradictions, the key-search error, and the answer from a complete record bitmap.
#include <algorithm>
#include <random>
#include <tuple>

#include "Mrvexpressions.h"
#include "Plannertestutil.h"

namespace {

class ChoiceTest : public PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        InstallMRVIndexDefViews();
        PK = AddIndex("PK_ID", {"ID"}, true);
        IndexA = AddIndex("IX_A", {"A"});
        IndexB = AddIndex("IX_B", {"B"});
        std::mt19937 random(3);
        for (Integer id = 0; id < 80; ++id)
            Cursor->Insert({id, static_cast<Integer>(random() % 6), static_cast<Integer>(id % 6),
                            static_cast<Integer>(random() % 4)});
    }

    Integer Session() const { return Cursor->Session->SessionID; }

    // The optimised conditions of the cursor's view, and the scan chosen for them from the edge.
    std::pair<Integer, Integer> Choose(TMRVScanSearchConditionArray &array, bool &contradiction) {
        TMRVSearchPlanner planner = Planner();
        planner.PrepareConditions(Cursor.get(), array, true, nullptr, nullptr);
        TMRVIndexDefs *defs = Cursor->TableData->IndexManager->IndexDefs.get();
        array.CreateIndexScanConditionsFromExpressions(defs, Session(), [defs](Integer id) {
            return static_cast<TMRVIndexDef *>(defs->GetDefByObjectId(id));
        });
        planner.OptimizeSearchConditions(array, contradiction);
        Integer start = -2, end = -2;
        if (!contradiction)
            planner.ChooseScanConditions(
                Session(), array, Cursor->IndexID, Cursor->CurrentRecordID, true, true,
                Cursor->RecordFilterCallback ? &Cursor->RecordFilterCallback : nullptr, start, end);
        return {start, end};
    }

    Integer PK = -1, IndexA = -1, IndexB = -1;
};

} // namespace

TEST_F(ChoiceTest, PrepareGathersKeyExpressionsRangeAndDistinctStep) {
    TMRVSearchPlanner planner = Planner();
    Cursor->ActivateFilters("C = 1", false, false);
    Cursor->SetIndexName("IX_A");
    Byte *low = Key({0, 2, 0, 0});
    Byte *high = Key({0, 4, 0, 0});
    TMRVExpression locate;
    locate.ParseForFilter(Cursor.get(), "B = 3", false, false);
    TMRVScanSearchCondition key(true);
    key.SearchCondition = scLowerEqual;
    key.KeyRecordBuffer = Key({0, 3, 0, 0});
    key.KeyRecordBufferSize = Cursor->KeyBufferSize;
    key.KeyFieldCount = 1;
    key.IndexObjectID = IndexA;

    const struct {
        bool StartExclusive, EndExclusive, Forward;
        TMRVSearchCondition Start, End, Step;
    } cases[] = {{false, false, true, scGreaterEqual, scLowerEqual, scGreater},
                 {true, true, false, scGreater, scLower, scLower}};
    for (const auto &c : cases) {
        Cursor->ApplyRange(low, high, 1, 1, c.StartExclusive, c.EndExclusive);
        Cursor->DistinctFieldCount = 1;
        Cursor->IsBOF = false;
        Cursor->IsEOF = false;
        TMRVScanSearchConditionArray array;
        planner.PrepareConditions(Cursor.get(), array, c.Forward, &locate, &key);
        Cursor->DistinctFieldCount = 0;
        ASSERT_EQ(array.GetCount(), 6);
        EXPECT_EQ(array.GetItem(0)->SearchCondition, scLowerEqual); // the key, copied
        EXPECT_NE(array.GetItem(0)->KeyRecordBuffer, key.KeyRecordBuffer);
        EXPECT_EQ(array.GetItem(1)->Expression, &locate);
        EXPECT_EQ(array.GetItem(2)->Expression, Cursor->FilterExpression.get());
        EXPECT_EQ(array.GetItem(3)->SearchCondition, c.Start);
        EXPECT_EQ(Cursor->Field(array.GetItem(3)->KeyRecordBuffer, 1), 2);
        EXPECT_EQ(array.GetItem(4)->SearchCondition, c.End);
        EXPECT_EQ(Cursor->Field(array.GetItem(4)->KeyRecordBuffer, 1), 4);
        // The distinct step from the record just left: none here, so a zero record.
        EXPECT_EQ(array.GetItem(5)->SearchCondition, c.Step);
        EXPECT_EQ(array.GetItem(5)->KeyFieldCount, 1);
        EXPECT_EQ(Cursor->Field(array.GetItem(5)->KeyRecordBuffer, 1), 0);
        for (Integer i = 3; i < 6; ++i)
            EXPECT_EQ(array.GetItem(i)->IndexObjectID, IndexA);
    }
}

TEST_F(ChoiceTest, KeySearchWithoutIndexRaises) {
    TMRVScanSearchCondition key(true);
    key.SearchCondition = scEqual;
    key.KeyRecordBuffer = Key({0, 3, 0, 0});
    key.KeyRecordBufferSize = Cursor->KeyBufferSize;
    key.KeyFieldCount = 1;
    try {
        Planner().FindRecord(Cursor.get(), nullptr, &key, true, true, nullptr, nullptr, false);
        ADD_FAILURE() << "no exception";
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 20258);
        EXPECT_NE(
            e.Message().find("No active index is set for Key search. Set Table.IndexName to the index on "
                             "search fields."),
            AnsiString::npos);
    }
}

TEST_F(ChoiceTest, ContradictionFindsNothingAndCompletesABitmap) {
    Cursor->ActivateFilters("A > 5 AND A < 3", false, false);
    TMRVScanSearchConditionArray array;
    bool contradiction = false;
    Choose(array, contradiction);
    EXPECT_TRUE(contradiction);
    // The array stays as it was: the filter and its two conditions on each of IX_A.
    EXPECT_EQ(array.GetCount(), 3);

    TMRVPageItemID found;
    EXPECT_FALSE(Planner().FindRecord(Cursor.get(), nullptr, nullptr, true, true, &found, nullptr, false));
    TMRVRecordBitmap bitmap(Cursor->TableData);
    bitmap.SetSize(80);
    bitmap.SetAllBits();
    EXPECT_FALSE(Planner().FindRecord(Cursor.get(), nullptr, nullptr, true, true, nullptr, &bitmap, true));
    EXPECT_TRUE(bitmap.IsValid);
    EXPECT_EQ(bitmap.GetRecordCount(), 0);
}

TEST_F(ChoiceTest, HeuristicsPreferAUniqueEqualityThenTheCursorIndex) {
    // A unique one-column equality wins over a cheaper-looking range elsewhere.
    Cursor->ActivateFilters("B = 3 AND ID = 40", false, false);
    TMRVScanSearchConditionArray array;
    bool contradiction = false;
    auto [start, end] = Choose(array, contradiction);
    ASSERT_GE(start, 0);
    EXPECT_EQ(array.GetItem(start)->IndexObjectID, PK);
    EXPECT_EQ(end, -1);

    // The only index condition, on the cursor's index, is taken without an estimate.
    Cursor->SetIndexName("IX_A");
    Cursor->ActivateFilters("A >= 0", false, false);
    TMRVScanSearchConditionArray second;
    std::tie(start, end) = Choose(second, contradiction);
    ASSERT_GE(start, 0);
    EXPECT_EQ(second.GetItem(start)->IndexObjectID, IndexA);
}

TEST_F(ChoiceTest, EstimateChoosesAnIndexRangeOnlyWhenItIsCheaper) {
    // Records must be read for the callback, so a range over every record costs more than the table.
    Cursor->RecordFilterCallback = [](Byte *, TDataSet *) { return true; };
    const struct {
        const char *Filter;
        bool IndexScan;
    } cases[] = {{"B = 3", true}, {"B >= 0", false}, {"B > 1 AND B < 3", true}};
    for (const auto &c : cases) {
        Cursor->ActivateFilters(c.Filter, false, false);
        TMRVScanSearchConditionArray array;
        bool contradiction = false;
        auto [start, end] = Choose(array, contradiction);
        EXPECT_EQ(start != -1, c.IndexScan) << c.Filter;
        if (start != -1) {
            EXPECT_EQ(array.GetItem(start)->IndexObjectID, IndexB) << c.Filter;
        }
    }
    // The two bounds of one range are scanned as a pair, the lower one first going forward.
    TMRVScanSearchConditionArray array;
    bool contradiction = false;
    auto [start, end] = Choose(array, contradiction);
    ASSERT_GE(end, 0);
    EXPECT_EQ(array.GetItem(start)->SearchCondition, scGreater);
    EXPECT_EQ(array.GetItem(end)->SearchCondition, scLower);
}

// An upper bound alone lets the nulls (sorted first) into its range, so its comparison stays in the
// filter and every record of the range is read to test it; a lower bound on a value shuts the
// nulls out, and the pair is then answered by the index keys alone.
TEST_F(ChoiceTest, ARangeWithALowerBoundOnAValueReadsNoRecord) {
    const struct {
        const char *Filter;
        bool ReadsRecords;
    } cases[] = {{"B > 1 AND B < 3", false}, {"B >= 2 AND B <= 4", false}, {"B < 1", true}, {"B <= 0", true}};
    for (const auto &c : cases) {
        Cursor->ActivateFilters(c.Filter, false, false);
        TMRVScanSearchConditionArray array;
        bool contradiction = false;
        auto [start, end] = Choose(array, contradiction);
        ASSERT_NE(start, -1) << c.Filter;
        EXPECT_EQ(array.GetItem(start)->IndexObjectID, IndexB) << c.Filter;
        TMRVSearchPlanner planner = Planner();
        array.RemoveUnusedConditionsCreatedFromExpressions(start, end);
        array.ExtractChosenConditionsFromExpressions(start, end);
        EXPECT_EQ(planner.NeedToCheckOtherConditions(array, start, nullptr, end), c.ReadsRecords) << c.Filter;
        array.ReturnExtractedConditionsToExpressions(start, end);
    }
}

// Two upper bounds of one index (A <= 3 and (A, B) < (3, 5) do not merge) are no range: scanning
// between them would leave the stricter one untested.
TEST_F(ChoiceTest, TwoBoundsOnOneSideAreNeverPaired) {
    const Integer indexAB = AddIndex("IX_AB", {"A", "B"});
    TMRVSearchPlanner planner = Planner();
    TMRVScanSearchConditionArray array;
    TMRVScanSearchCondition c(true);
    c.KeyRecordBufferSize = Cursor->KeyBufferSize;
    c.IndexObjectID = indexAB;
    c.SearchCondition = scLowerEqual;
    c.KeyRecordBuffer = Key({0, 3, 0, 0});
    c.KeyFieldCount = 1;
    array.AddCondition(c);
    c.SearchCondition = scLower;
    c.KeyRecordBuffer = Key({0, 3, 5, 0});
    c.KeyFieldCount = 2;
    array.AddCondition(c);
    bool contradiction = false;
    planner.OptimizeSearchConditions(array, contradiction);
    ASSERT_EQ(array.GetCount(), 2);
    Integer start = -2, end = -2;
    planner.ChooseScanConditionsWithMinScanCost(Session(), array, -1, TMRVPageItemID{}, true, nullptr, start,
                                                end);
    EXPECT_EQ(end, -1);
    EXPECT_FALSE(TMRVSearchPlanner::IsRangePair(*array.GetItem(0), *array.GetItem(1)));
}

// Once complete, the bitmap answers every move by itself: a changed filter that was not applied
// to the view does not change the answers.
TEST_F(ChoiceTest, ValidBitmapAnswersMovesAlone) {
    for (const char *index : {"", "IX_A"}) {
        Cursor->SetIndexName(index);
        Cursor->ActivateFilters("B = 2", false, false);
        TMRVRecordBitmap bitmap(Cursor->TableData);
        TMRVSearchPlanner planner = Planner();
        EXPECT_FALSE(planner.FindRecord(Cursor.get(), nullptr, nullptr, true, true, nullptr, &bitmap, true));
        ASSERT_TRUE(bitmap.IsValid);
        EXPECT_EQ(bitmap.IsIndexOrdered, Cursor->IndexID != -1);
        EXPECT_EQ(bitmap.GetRecordCount(), 13); // ID % 6 == 2 for 80 IDs

        Cursor->FilterExpression = std::make_unique<TMRVExpression>();
        Cursor->FilterExpression->ParseForFilter(Cursor.get(), "B = 4", false, false);
        std::vector<Integer> forward, backward;
        TMRVPageItemID id;
        Cursor->IsBOF = true;
        for (bool edge = true;
             planner.FindRecord(Cursor.get(), nullptr, nullptr, edge, true, &id, &bitmap, false);
             edge = false) {
            Cursor->IsBOF = false;
            Cursor->CurrentRecordID = id;
            forward.push_back(id.PageNo);
        }
        Cursor->IsEOF = true;
        for (bool edge = true;
             planner.FindRecord(Cursor.get(), nullptr, nullptr, edge, false, &id, &bitmap, false);
             edge = false) {
            Cursor->IsEOF = false;
            Cursor->CurrentRecordID = id;
            backward.push_back(id.PageNo);
        }
        ASSERT_EQ(forward.size(), 13u) << index;
        for (Integer slot : forward)
            EXPECT_EQ(slot % 6, 2) << index;
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(forward, backward) << index;
        Cursor->DeactivateFilters();
    }
}

// A complete bitmap of a distinct view keeps the first record of each run of equal keys.
TEST_F(ChoiceTest, BitmapOfADistinctViewKeepsTheFirstOfEachRun) {
    Cursor->SetIndexName("IX_B");
    Cursor->DistinctFieldCount = 1;
    Cursor->IsBOF = true;
    TMRVRecordBitmap bitmap(Cursor->TableData);
    EXPECT_FALSE(Planner().FindRecord(Cursor.get(), nullptr, nullptr, true, true, nullptr, &bitmap, true));
    Cursor->DistinctFieldCount = 0;
    ASSERT_TRUE(bitmap.IsValid);
    EXPECT_EQ(bitmap.GetRecordCount(), 6);
    // B = ID % 6: equal keys stand in record order, so IDs 0..5 lead their runs.
    TMRVIndex *index = Cursor->TableData->GetIndex(IndexB);
    for (Integer slot = 0; slot < 12; ++slot) {
        TMRVIndexPositionHolder position(index);
        ASSERT_TRUE(Cursor->TableData->GetIndexPositionByRecordID(Session(), IndexB, *position,
                                                                  TMRVPageItemID{slot, 0}));
        EXPECT_EQ(bitmap.IsRecordVisible(IndexB, *position), slot < 6) << slot;
    }
}
