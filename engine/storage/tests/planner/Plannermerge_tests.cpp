// Merging the index conditions of one index: the contradiction table cell by cell, a brute-force
// check that every merge keeps exactly the records both conditions keep, duplicate removal, and the
// optimiser's handling of conditions that are no merge partners.
#include <random>
#include <string>

#include "Mrvexpressions.h"
#include "Plannertestutil.h"

namespace {

const char *KindName(TMRVSearchCondition kind) {
    switch (kind) {
    case scEqual:
        return "=";
    case scLower:
        return "<";
    case scGreater:
        return ">";
    case scLowerEqual:
        return "<=";
    case scGreaterEqual:
        return ">=";
    default:
        return "none";
    }
}

// Expected outcomes of one cell of the table, as letters: F fail, P P stays, Q P becomes Q,
// f fewer, m more, e more-equal, B both. The five letters are for
//   s < 0, s = 0 and s > 0 with one key field each, then s = 0 with (P 1, Q 2) and (P 2, Q 1) fields.
struct TMergeCell {
    TMRVSearchCondition P, Q;
    const char *Expected;
};

const TMergeCell MergeTable[] = {
    {scEqual, scEqual, "FmFmm"},
    {scEqual, scLower, "PFFFF"},
    {scEqual, scGreater, "FFPFF"},
    {scEqual, scLowerEqual, "PPFBP"},
    {scEqual, scGreaterEqual, "FPPBP"},
    {scLower, scEqual, "FFQFF"},
    {scLower, scLower, "PfQff"},
    {scLower, scGreater, "FFBFF"},
    {scLower, scLowerEqual, "PPQPP"},
    {scLower, scGreaterEqual, "FFBFB"},
    {scGreater, scEqual, "QFFFF"},
    {scGreater, scLower, "BFFFF"},
    {scGreater, scGreater, "QfPff"},
    {scGreater, scLowerEqual, "BFFFB"},
    {scGreater, scGreaterEqual, "QPPPP"},
    {scLowerEqual, scEqual, "FQQQB"},
    {scLowerEqual, scLower, "PBQBB"},
    {scLowerEqual, scGreater, "FFBBF"},
    {scLowerEqual, scLowerEqual, "PmQmm"},
    {scLowerEqual, scGreaterEqual, "FeBBB"},
    {scGreaterEqual, scEqual, "QQFQB"},
    {scGreaterEqual, scLower, "BFFBF"},
    {scGreaterEqual, scGreater, "QQPQQ"},
    {scGreaterEqual, scLowerEqual, "BeFBB"},
    {scGreaterEqual, scGreaterEqual, "QmPmm"},
};

TMRVMergeOutcome OutcomeOf(char letter) {
    switch (letter) {
    case 'F':
        return mrgFail;
    case 'P':
        return mrgKeepP;
    case 'Q':
        return mrgTakeQ;
    case 'f':
        return mrgFewer;
    case 'm':
        return mrgMore;
    case 'e':
        return mrgMoreEqual;
    default:
        return mrgBoth;
    }
}

class MergeTest : public PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        IndexAB = AddIndex("IX_AB", {"A", "B"});
    }

    // An index condition on IX_AB whose key holds A = a and B = b (the B value also tells the copies
    // apart when only A is compared).
    void Make(TMRVScanSearchCondition &condition, TMRVSearchCondition kind, Integer fields,
              std::optional<Integer> a, std::optional<Integer> b) {
        condition.SearchCondition = kind;
        condition.KeyRecordBuffer = Key({0, a, b, 0});
        condition.KeyRecordBufferSize = Cursor->RecordBufferSize;
        condition.KeyFieldCount = fields;
        condition.IndexObjectID = IndexAB;
    }

    Integer IndexAB = -1;
};

} // namespace

TEST_F(MergeTest, EveryCellOfTheContradictionTable) {
    TMRVSearchPlanner planner = Planner();
    // (s, P fields, Q fields) of the five letters; A values give s, B values mark P (1) and Q (2).
    const struct {
        Integer S, PFields, QFields;
    } columns[] = {{-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 1, 2}, {0, 2, 1}};
    for (const TMergeCell &cell : MergeTable) {
        for (int column = 0; column < 5; ++column) {
            const auto [s, pFields, qFields] = columns[column];
            const TMRVMergeOutcome expected = OutcomeOf(cell.Expected[column]);
            SCOPED_TRACE(std::string(KindName(cell.P)) + " / " + KindName(cell.Q) + " column " +
                         std::to_string(column));
            EXPECT_EQ(MRVMergeOutcome(cell.P, cell.Q, s, pFields, qFields), expected);

            TMRVScanSearchCondition p(true), q(true);
            Make(p, cell.P, pFields, 5, 1);
            Make(q, cell.Q, qFields, 5 - s, 2);
            bool contradiction = true, merged = true;
            planner.MergeAndCheckSearchConditionsCompatibility(p, q, contradiction, merged);
            EXPECT_EQ(contradiction, expected == mrgFail);
            EXPECT_EQ(merged, expected != mrgFail && expected != mrgBoth);
            // Which condition P now is: 1 = P itself, 2 = a copy of Q.
            Integer source = 1;
            TMRVSearchCondition kind = cell.P;
            switch (expected) {
            case mrgTakeQ:
                source = 2, kind = cell.Q;
                break;
            case mrgFewer:
                source = qFields < pFields ? 2 : 1, kind = source == 2 ? cell.Q : cell.P;
                break;
            case mrgMore:
                source = qFields > pFields ? 2 : 1, kind = source == 2 ? cell.Q : cell.P;
                break;
            case mrgMoreEqual:
                source = qFields > pFields ? 2 : 1, kind = scEqual;
                break;
            default:
                break;
            }
            EXPECT_EQ(p.SearchCondition, kind);
            EXPECT_EQ(p.KeyFieldCount, source == 2 ? qFields : pFields);
            EXPECT_EQ(Cursor->Field(p.KeyRecordBuffer, 2), source);
            EXPECT_EQ(p.IndexObjectID, IndexAB);
        }
    }
}

// Over every (A, B) pair of a small domain with nulls: a contradiction means no record meets both
// conditions, and a merged P meets exactly the records that met P and Q.
TEST_F(MergeTest, MergesKeepExactlyTheRecordsOfBothConditions) {
    std::vector<std::optional<Integer>> domain = {std::nullopt, 0, 1, 2};
    std::vector<Byte *> records;
    for (auto a : domain)
        for (auto b : domain)
            records.push_back(Key({0, a, b, 0}));
    TMRVSearchPlanner planner = Planner();
    const TMRVSearchCondition kinds[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
    std::mt19937 random(7);
    auto pick = [&] { return domain[random() % domain.size()]; };
    int merges = 0, contradictions = 0;
    for (int round = 0; round < 3000; ++round) {
        TMRVScanSearchCondition p(true), q(true);
        Make(p, kinds[random() % 5], 1 + random() % 2, pick(), pick());
        Make(q, kinds[random() % 5], 1 + random() % 2, pick(), pick());
        // Pairs that the optimiser never merges.
        const bool shorterEquality = (p.SearchCondition == scEqual &&
                                      (q.SearchCondition == scLower || q.SearchCondition == scGreater) &&
                                      p.KeyFieldCount < q.KeyFieldCount) ||
                                     (q.SearchCondition == scEqual &&
                                      (p.SearchCondition == scLower || p.SearchCondition == scGreater) &&
                                      q.KeyFieldCount < p.KeyFieldCount);
        if (shorterEquality)
            continue;
        std::vector<bool> before;
        for (Byte *record : records)
            before.push_back(planner.IsRecordMatchCondition(p, record) &&
                             planner.IsRecordMatchCondition(q, record));
        const std::string trace = std::string(KindName(p.SearchCondition)) + std::to_string(p.KeyFieldCount) +
                                  " " + KindName(q.SearchCondition) + std::to_string(q.KeyFieldCount);
        bool contradiction = false, merged = false;
        planner.MergeAndCheckSearchConditionsCompatibility(p, q, contradiction, merged);
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (contradiction) {
                EXPECT_FALSE(before[i]) << trace << " record " << i;
            } else if (merged) {
                EXPECT_EQ(planner.IsRecordMatchCondition(p, records[i]), before[i])
                    << trace << " record " << i;
            }
        }
        merges += merged;
        contradictions += contradiction;
    }
    // The random pairs reached both kinds of outcome.
    EXPECT_GT(merges, 100);
    EXPECT_GT(contradictions, 100);
}

TEST_F(MergeTest, EqualConditionsLeaveTheLastOfEachGroup) {
    TMRVSearchPlanner planner = Planner();
    TMRVScanSearchConditionArray array;
    TMRVScanSearchCondition c(true);
    // Same kind, fields and key (B differs beyond the compared field): duplicates.
    Make(c, scGreater, 1, 3, 1);
    array.AddCondition(c);
    Make(c, scGreater, 1, 3, 2);
    array.AddCondition(c);
    // Another kind, another field count, another key: all distinct.
    Make(c, scGreaterEqual, 1, 3, 3);
    array.AddCondition(c);
    Make(c, scGreater, 2, 3, 4);
    array.AddCondition(c);
    Make(c, scGreater, 1, 4, 5);
    array.AddCondition(c);
    planner.RemoveDuplicateConditions(array);
    ASSERT_EQ(array.GetCount(), 4);
    EXPECT_EQ(Cursor->Field(array.GetItem(0)->KeyRecordBuffer, 2), 2);
    EXPECT_EQ(Cursor->Field(array.GetItem(1)->KeyRecordBuffer, 2), 3);

    TMRVScanSearchCondition other(true);
    Make(other, scGreater, 1, 3, 9);
    EXPECT_TRUE(planner.IsEqualConditions(*array.GetItem(0), other));
    other.IndexObjectID = AddIndex("IX_A", {"A"});
    EXPECT_FALSE(planner.IsEqualConditions(*array.GetItem(0), other));
}

TEST_F(MergeTest, OptimizerMergesPerIndexAndKeepsExpressionsLast) {
    const Integer indexA = AddIndex("IX_A", {"A"});
    TMRVSearchPlanner planner = Planner();
    TMRVExpression expression;
    TMRVScanSearchConditionArray array;
    TMRVScanSearchCondition c(true);
    array.AddExpression(&expression);
    Make(c, scGreaterEqual, 1, 5, 0); // A >= 5 on IX_AB, made from an expression
    c.CreatedFromExpression = true;
    array.AddCondition(c);
    c.CreatedFromExpression = false;
    Make(c, scLower, 1, 3, 0);
    c.IndexObjectID = indexA; // A < 3 on IX_A: another index, no merge with the first
    array.AddCondition(c);
    Make(c, scLowerEqual, 1, 5, 0); // A <= 5 on IX_AB: with A >= 5 one equality
    array.AddCondition(c);
    // (A, B) > (5, 1): the equality A = 5 has fewer fields, so the two are kept apart.
    Make(c, scGreater, 2, 5, 1);
    array.AddCondition(c);
    bool contradiction = true;
    planner.OptimizeSearchConditions(array, contradiction);
    EXPECT_FALSE(contradiction);
    ASSERT_EQ(array.GetCount(), 4);
    EXPECT_EQ(array.GetItem(0)->SearchCondition, scEqual);
    EXPECT_EQ(array.GetItem(0)->IndexObjectID, IndexAB);
    // The equality is stricter than the range bound A <= 5: it must not pass for an unused
    // condition made from an expression (dropping it would drop the bound).
    EXPECT_FALSE(array.GetItem(0)->CreatedFromExpression);
    EXPECT_EQ(array.GetItem(1)->SearchCondition, scGreater);
    EXPECT_EQ(array.GetItem(2)->IndexObjectID, indexA);
    EXPECT_EQ(array.GetItem(3)->Expression, &expression);
}
