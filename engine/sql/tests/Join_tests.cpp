// The merge join: every join kind over keys with runs and gaps, null keys, remaining ON conditions,
// NATURAL joins, cross joins and the constructor's errors.

#include "Sqltestutil.h"

#include <map>
#include <random>

namespace {

// Joins small tables through TMRVAOJoin and compares the rows with lists written by hand or, for
// random keys, with the pairs found by a nested loop. A join takes over its two input operators,
// receives the key fields as two parallel lists, and may be given a further ON condition.
// SetResultFields then fixes the columns, where an empty list gives those of both inputs, left
// ones first, and Run reads the rows. Joins can themselves be inputs of projections, groupings and
// other joins, which the later tests use. Results of more than one row are mostly sorted before
// comparison, so the tests do not depend on the order of the join's output.
class Join : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        // The keys are 1, 2, 2, 4 here and 2, 2, 3, 4, 5 in r, inserted out of order. Key 2 forms
        // a run on both sides, 1 is missing on the right, and 3 and 5 are missing on the left.
        CreateTable("l", {{"k", ftInteger}, {"lt", ftString, 5}},
                    {{"4", "l4"}, {"2", "l2a"}, {"1", "l1"}, {"2", "l2b"}});
        // The last argument true goes with the true that tests pass when they open r through
        // TableAO or JoinRows; the two have to agree.
        CreateTable("r", {{"k", ftInteger}, {"rt", ftString, 5}},
                    {{"5", "r5"}, {"2", "r2a"}, {"3", "r3"}, {"4", "r4"}, {"2", "r2b"}}, true);
        CreateTable("nl", {{"k", ftInteger}, {"lt", ftString, 5}}, {{N(), "n1"}, {N(), "n2"}, {"1", "one"}});
        CreateTable("nr", {{"k", ftInteger}, {"rt", ftString, 5}}, {{N(), "m1"}});
        CreateTable("none", {{"k", ftInteger}, {"rt", ftString, 5}}, {});
    }

    // SELECT * FROM left JOIN right ON left.k = right.k [AND on]; rows sorted.
    TRows JoinRows(TMRVJoinType type, const AnsiString &left, const AnsiString &right,
                   const AnsiString &on = {}, bool rightInMemory = false) {
        // Both tables have a column k, so the key fields are qualified with the aliases L and R
        // given to the inputs below.
        TMRVFields lf = FieldList({"L.k"}), rf = FieldList({"R.k"});
        TMRVAOJoin join(TableAO(left, "L"), TableAO(right, "R", rightInMemory), type, false, &lf, &rf,
                        on.empty() ? nullptr : Condition(on));
        std::vector<TMRVSelectListItem> all;
        join.SetResultFields(all, false);
        return Sorted(Run(join));
    }
};

TEST_F(Join, EveryKindOverRunsAndGaps) {
    // The two runs of key 2 give 2 x 2 = 4 pairs and key 4 gives one. Inner therefore has 5 rows,
    // left outer 6 with l1, right outer 7 with r3 and r5, and full outer 8.
    const TRow p21{"2", "l2a", "2", "r2a"}, p22{"2", "l2a", "2", "r2b"}, p23{"2", "l2b", "2", "r2a"},
        p24{"2", "l2b", "2", "r2b"}, p4{"4", "l4", "4", "r4"};
    const TRow l1{"1", "l1", N(), N()}, r3{N(), N(), "3", "r3"}, r5{N(), N(), "5", "r5"};
    EXPECT_EQ(JoinRows(ajtInner, "l", "r", {}, true), (TRows{p21, p22, p23, p24, p4}));
    EXPECT_EQ(JoinRows(ajtLeftOuter, "l", "r", {}, true), (TRows{l1, p21, p22, p23, p24, p4}));
    EXPECT_EQ(JoinRows(ajtRightOuter, "l", "r", {}, true), Sorted(TRows{r3, r5, p21, p22, p23, p24, p4}));
    EXPECT_EQ(JoinRows(ajtFullOuter, "l", "r", {}, true), Sorted(TRows{l1, r3, r5, p21, p22, p23, p24, p4}));
}

TEST_F(Join, SmallerRightInputDrivesAndColumnsKeepTheirOrder) {
    CreateTable("big", {{"k", ftInteger}, {"bt", ftString, 5}}, {{"1", "b1"}, {"2", "b2"}, {"3", "b3"}});
    // The right input has two rows against three, yet big's columns must still come first: the
    // unmatched key 9 shows nulls in the first two columns, not the last two.
    CreateTable("small", {{"k", ftInteger}, {"st", ftString, 5}}, {{"3", "s3"}, {"9", "s9"}});
    TMRVFields lf = FieldList({"big.k"}), rf = FieldList({"small.k"});
    TMRVAOJoin join(TableAO("big"), TableAO("small"), ajtFullOuter, false, &lf, &rf, nullptr);
    std::vector<TMRVSelectListItem> all;
    join.SetResultFields(all, false);
    EXPECT_EQ(
        Sorted(Run(join)),
        (TRows{{N(), N(), "9", "s9"}, {"1", "b1", N(), N()}, {"2", "b2", N(), N()}, {"3", "b3", "3", "s3"}}));
}

TEST_F(Join, NullKeysNeverPairAndOuterRowsAppearOnce) {
    // A null key does not equal another null key, so n1, n2 and m1 stay unpaired. Each appears
    // once in the outer joins that keep its side, and the full join has 3 + 1 = 4 rows.
    const TRow n1{N(), "n1", N(), N()}, n2{N(), "n2", N(), N()}, one{"1", "one", N(), N()},
        m1{N(), N(), N(), "m1"};
    EXPECT_TRUE(JoinRows(ajtInner, "nl", "nr").empty());
    EXPECT_EQ(JoinRows(ajtLeftOuter, "nl", "nr"), Sorted(TRows{n1, n2, one}));
    EXPECT_EQ(JoinRows(ajtRightOuter, "nl", "nr"), (TRows{m1}));
    EXPECT_EQ(JoinRows(ajtFullOuter, "nl", "nr"), Sorted(TRows{n1, n2, one, m1}));
    EXPECT_EQ(JoinRows(ajtLeftOuter, "nl", "none"), Sorted(TRows{n1, n2, one}));
    EXPECT_TRUE(JoinRows(ajtFullOuter, "none", "none").empty());
    EXPECT_TRUE(JoinRows(ajtInner, "l", "none").empty());
}

TEST_F(Join, RemainingOnConditionIsTestedWhenPairing) {
    CreateTable("a", {{"k", ftInteger}, {"lt", ftString, 5}},
                {{"1", "x"}, {"1", "y"}, {"2", "b"}, {"3", "q"}});
    // Key 1 has two rows on each side, so four candidate pairs, of which lt = rt keeps only y with
    // y. The condition has to decide the pairing itself: filtering finished pairs would drop the
    // left row x, which must come back with nulls.
    CreateTable("b", {{"k", ftInteger}, {"rt", ftString, 5}},
                {{"1", "y"}, {"1", "z"}, {"2", "b"}, {"4", "w"}});
    // The left row x pairs with nothing; y pairs with the later right row y.
    EXPECT_EQ(
        JoinRows(ajtLeftOuter, "a", "b", "lt = rt"),
        (TRows{{"1", "x", N(), N()}, {"1", "y", "1", "y"}, {"2", "b", "2", "b"}, {"3", "q", N(), N()}}));
    // Two pairs, two unmatched left rows (x, q) and two unmatched right rows (z, w). The right row
    // z has a matching key but fails the condition against both left rows, so it counts as
    // unmatched.
    EXPECT_EQ(JoinRows(ajtFullOuter, "a", "b", "lt = rt"), Sorted(TRows{{"1", "x", N(), N()},
                                                                        {"1", "y", "1", "y"},
                                                                        {"2", "b", "2", "b"},
                                                                        {"3", "q", N(), N()},
                                                                        {N(), N(), "1", "z"},
                                                                        {N(), N(), "4", "w"}}));
    EXPECT_EQ(JoinRows(ajtInner, "a", "b", "lt = rt"), (TRows{{"1", "y", "1", "y"}, {"2", "b", "2", "b"}}));
}

TEST_F(Join, NaturalAndCrossJoins) {
    CreateTable("x", {{"k", ftInteger}, {"lt", ftString, 5}}, {{"1", "a"}, {"2", "b"}});
    CreateTable("y", {{"K", ftInteger}, {"rt", ftString, 5}}, {{"2", "c"}, {"3", "d"}});
    std::vector<TMRVSelectListItem> all;
    // With the natural flag set, no key lists are passed and the common column is found by name,
    // here k and K despite their case. Both key columns stay in the result.
    TMRVAOJoin natural(TableAO("x"), TableAO("y"), ajtInner, true, nullptr, nullptr, nullptr);
    natural.SetResultFields(all, false);
    EXPECT_EQ(Run(natural), (TRows{{"2", "b", "2", "c"}}));

    TMRVAOJoin cross(TableAO("x"), TableAO("l"), ajtCross, false, nullptr, nullptr, nullptr);
    // Two rows of x times four rows of l.
    EXPECT_EQ(cross.GetRecordCount(), 8); // before materialisation: the product of the inputs
    cross.SetResultFields(all, false);
    EXPECT_EQ(Run(cross).size(), 8u);

    // An inner join with no key lists, no natural flag and no condition has nothing to pair on, so
    // the constructor itself changes its type to a cross join.
    TMRVAOJoin degraded(TableAO("x"), TableAO("y"), ajtInner, false, nullptr, nullptr, nullptr);
    EXPECT_EQ(degraded.JoinType, ajtCross);
    CreateTable("z", {{"q", ftInteger}}, {{"7"}});
    // A natural join without a shared column name pairs every row with every row: 2 x 1 = 2.
    TMRVAOJoin unrelated(TableAO("x"), TableAO("z"), ajtInner, true, nullptr, nullptr, nullptr);
    unrelated.SetResultFields(all, false);
    EXPECT_EQ(Sorted(Run(unrelated)), (TRows{{"1", "a", "7"}, {"2", "b", "7"}}));
}

TEST_F(Join, ConstructorErrors) {
    // Only constructs the join, so the errors expected below come up before any row is read. The
    // key lists vary while the inputs stay the same.
    auto make = [&](std::vector<AnsiString> left, std::vector<AnsiString> right) {
        TMRVFields lf = FieldList(left), rf = FieldList(right);
        TMRVAOJoin join(TableAO("l", "L"), TableAO("r", "R", true), ajtInner, false, &lf, &rf, nullptr);
    };
    EXPECT_EQ(ErrorTextOf([&] {
                  make({"L.k", "L.lt"}, {"R.k"});
              }),
              "Error - different list lengths. L1 = 2, L2 = 1 - Native error: 10330");
    EXPECT_EQ(
        ErrorTextOf([&] { make({"nosuch"}, {"R.k"}); }),
        "Invalid field for join operation. Table name = '', FieldName = 'nosuch', i = 0, FieldExists = 0 - "
        "Native error: 10331");
    // An unqualified join field is looked for on its own side (USING on a side that is a join).
    EXPECT_EQ(ErrorCodeOf([&] { make({"L.k"}, {"k"}); }), 0);
    EXPECT_EQ(ErrorCodeOf([&] { make({"L.k"}, {"nosuch"}); }), 10332);
    // L.lt is passed as a right key but resolves to the left table, so the pair has no field from
    // r. No1 and No2 are the column numbers of k and lt within l.
    EXPECT_EQ(
        ErrorTextOf([&] { make({"L.k"}, {"L.lt"}); }),
        "Both join fields are from the same table. Field1 = 'k', Field2 = 'lt', No1 = 0, No2 = 1. - Native "
        "error: 10334");
    TMRVFields lf = FieldList({"R.k"}), rf = FieldList({"L.k"}); // pairs are turned round
    TMRVAOJoin turned(TableAO("l", "L"), TableAO("r", "R", true), ajtInner, false, &lf, &rf, nullptr);
    // Four pairs for key 2 and one for key 4, the same as when the fields are given in the usual
    // order.
    EXPECT_EQ(Run(turned).size(), 5u);
}

TEST_F(Join, SelectListNameInBothInputsIsAmbiguousUnlessJoined) {
    CreateTable("p", {{"k", ftInteger}, {"name", ftString, 5}}, {{"1", "a"}});
    CreateTable("q", {{"k", ftInteger}, {"name", ftString, 5}}, {{"1", "b"}});
    // Makes a new join for each projection, because a projection takes its input over. The join
    // outlives lf and rf, which end with the lambda, so this use depends on the constructor being
    // done with the lists when it returns.
    auto join = [&] {
        TMRVFields lf = FieldList({"p.k"}), rf = FieldList({"q.k"});
        return std::make_unique<TMRVAOJoin>(TableAO("p"), TableAO("q"), ajtInner, false, &lf, &rf, nullptr);
    };
    TMRVAOTableExpr ambiguous(join());
    // name is in both tables and is not a join field, so without a qualifier it could mean a or b.
    std::vector<TMRVSelectListItem> names{Field("name")};
    EXPECT_EQ(ErrorTextOf([&] { ambiguous.SetResultFields(names, false); }),
              "Ambiguous field reference to 'name' - Native error: 10313");
    TMRVAOTableExpr joined(join());
    // k is in both tables too, but as the join field it has one value per pair and needs no
    // qualifier. Naming the table q picks b for name.
    std::vector<TMRVSelectListItem> items{Field("k"), Field("name", "qn", "q")};
    joined.SetResultFields(items, false);
    EXPECT_EQ(Run(joined), (TRows{{"1", "b"}}));
}

TEST_F(Join, DistinctOverAJoinOfProjections) {
    CreateTable("r2", {{"rk", ftInteger}}, {{"2"}, {"2"}, {"3"}, {"4"}});
    TMRVFields lf, rf;
    // Each input is a projection whose result fields are set before the join is built, so the key
    // names given to the join are looked up among the projected columns.
    auto left = std::make_unique<TMRVAOTableExpr>(TableAO("l"));
    std::vector<TMRVSelectListItem> lk{Field("k")};
    left->SetResultFields(lk, false);
    auto right = std::make_unique<TMRVAOTableExpr>(TableAO("r2"));
    std::vector<TMRVSelectListItem> rk{Field("rk")};
    right->SetResultFields(rk, false);
    lf = FieldList({"k"});
    rf = FieldList({"rk"});
    TMRVAOTableExpr projection(
        std::make_unique<TMRVAOJoin>(std::move(left), std::move(right), ajtInner, false, &lf, &rf, nullptr));
    std::vector<TMRVSelectListItem> items{Field("k")};
    // The join yields key 2 four times (2 x 2) and key 4 once; distinct reduces these five rows to
    // two.
    projection.SetResultFields(items, true);
    EXPECT_EQ(Sorted(Run(projection)), (TRows{{"2"}, {"4"}}));
}

} // namespace

namespace {

// The expression engine reaches the operators through its own interface: join equalities taken out
// of a WHERE condition, and the rest pushed down to the operator that can evaluate it.
TEST_F(Join, ExpressionEngineExtractsJoinEqualitiesAndPushesFiltersDown) {
    auto left = TableAO("l", "L");
    auto right = TableAO("r", "R", true);
    std::unique_ptr<TMRVExpression> where = Condition("L.k = R.k AND rt <> 'r2b' AND lt = 'l2a'");
    std::vector<TMRVSelectListItem> leftList, rightList;
    // Runs while left and right still own their operators, since both are moved into the join
    // further down. Of the three parts of the condition only L.k = R.k links the two inputs, hence
    // the count of 1.
    EXPECT_EQ(where->ExtractJoinConditions(left.get(), right.get(), leftList, rightList), 1);
    TMRVFields lf, rf;
    // The extracted fields become the join's key lists, the left and right entries matching by
    // position.
    lf.Items = leftList;
    rf.Items = rightList;
    TMRVAOJoin join(std::move(left), std::move(right), ajtInner, false, &lf, &rf, nullptr);
    where->ApplyFilterParts(&join, nullptr, nullptr, true, false);
    EXPECT_TRUE(where->IsEmpty()); // both remaining parts went to the table operators
    EXPECT_TRUE(join.LeftAO->Filter || join.RightAO->Filter);
    std::vector<TMRVSelectListItem> all;
    join.SetResultFields(all, false);
    // Of the four pairs for key 2, lt = 'l2a' keeps two and rt <> 'r2b' leaves one of those.
    EXPECT_EQ(Run(join), (TRows{{"2", "l2a", "2", "r2a"}}));

    std::vector<Integer> columns;
    // Looks the name up through the base interface and turns the column number it returns back
    // into the same name.
    EXPECT_EQ(static_cast<TMRVExprAO &>(join).FieldExists("rt", "", false, columns), 1);
    EXPECT_EQ(join.GetFieldNameByColumnNo(columns[0]), "rt");
}

} // namespace

namespace {

// Every join kind over random keys with long runs and nulls, with and without a remaining ON
// condition, against the pairs a nested loop finds; and a grouping of the join's result.
TEST_F(Join, MergeJoinsMatchANestedLoopOverRandomKeys) {
    // A fixed seed makes every run use the same rows, so a failure can be repeated.
    std::mt19937 random(20261214);
    auto makeRows = [&](int count) {
        TRows rows;
        for (int i = 0; i < count; ++i) {
            // Keys are 0 to 5, and the value 6 stands for null. With 40 and 25 rows over seven
            // outcomes, runs average about six and four rows. The last column holds the row's
            // number, which keeps rows distinct, so a lost or doubled pair shows up in the
            // comparison.
            int key = static_cast<int>(random() % 7);
            rows.push_back({key == 6 ? N() : TCell(AnsiString(std::to_string(key))),
                            TCell(AnsiString(std::to_string(random() % 3))),
                            TCell(AnsiString(std::to_string(i)))});
        }
        return rows;
    };
    const TRows left = makeRows(40), right = makeRows(25);
    CreateTable("rl", {{"k", ftInteger}, {"lv", ftInteger}, {"lid", ftInteger}}, left);
    CreateTable("rr", {{"k", ftInteger}, {"rv", ftInteger}, {"rid", ftInteger}}, right);
    for (bool withOn : {false, true})
        for (TMRVJoinType type : {ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter}) {
            TRows expected;
            // Made anew for each join type and condition, because which right rows find a partner
            // depends on withOn.
            std::vector<bool> rightPaired(right.size(), false);
            for (const TRow &l : left) {
                bool paired = false;
                for (std::size_t j = 0; j < right.size(); ++j) {
                    const TRow &r = right[j];
                    // The null tests come first because the comparison reads through both optional
                    // values; they also state the rule that a null key matches nothing.
                    if (!l[0] || !r[0] || *l[0] != *r[0] || (withOn && *l[1] != *r[1]))
                        continue;
                    expected.push_back({l[0], l[1], l[2], r[0], r[1], r[2]});
                    paired = rightPaired[j] = true;
                }
                if (!paired && (type == ajtLeftOuter || type == ajtFullOuter))
                    expected.push_back({l[0], l[1], l[2], N(), N(), N()});
            }
            // Unmatched right rows can be told only after every left row has been tried, so they
            // are added after the loop.
            for (std::size_t j = 0; j < right.size(); ++j)
                if (!rightPaired[j] && (type == ajtRightOuter || type == ajtFullOuter))
                    expected.push_back({N(), N(), N(), right[j][0], right[j][1], right[j][2]});
            EXPECT_EQ(JoinRows(type, "rl", "rr", withOn ? "lv = rv" : ""), Sorted(expected))
                << "type " << static_cast<int>(type) << " on " << withOn;
        }

    // SELECT lv, COUNT(*) FROM rl JOIN rr ON rl.k = rr.k GROUP BY lv
    TMRVFields lf = FieldList({"rl.k"}), rf = FieldList({"rr.k"});
    auto join =
        std::make_unique<TMRVAOJoin>(TableAO("rl"), TableAO("rr"), ajtInner, false, &lf, &rf, nullptr);
    std::vector<TMRVSelectListItem> all;
    // The join's columns are set before the grouping is built on it, so that lv can be found as
    // group field and as select item.
    join->SetResultFields(all, false);
    TMRVFields groups = FieldList({"lv"});
    std::vector<TMRVSelectListItem> items{Field("lv"), Computed("COUNT(*)")};
    TMRVAOGroupBy group(std::move(join), &groups, items);
    group.SetResultFields(items, false);
    // Counts the key matches per lv. A value of lv without any match gets no entry, just as an
    // inner join gives it no group. lv itself is not null in these rows, so it can be read
    // directly.
    std::map<AnsiString, int> counts;
    for (const TRow &l : left)
        for (const TRow &r : right)
            if (l[0] && r[0] && *l[0] == *r[0])
                ++counts[*l[1]];
    TRows expected;
    for (const auto &[value, count] : counts)
        expected.push_back({value, AnsiString(std::to_string(count))});
    EXPECT_EQ(Sorted(Run(group)), Sorted(expected));
}

} // namespace

namespace {

TEST_F(Join, CrossJoinRowCountRaisesTheOverflowErrorBeyondTheIntegerRange) {
    TRows rows;
    for (int i = 0; i < 100; ++i)
        rows.push_back({AnsiString(std::to_string(i))});
    CreateTable("hundred", {{"n", ftInteger}}, rows);
    std::unique_ptr<TMRVAO> product = TableAO("hundred", "h0");
    // Each pass moves the product so far into a new join as its left input, with a separate alias
    // for each use of the table. Four inputs of 100 rows give 100,000,000, which still fits a
    // 32-bit Integer.
    for (int i = 1; i <= 3; ++i)
        product =
            std::make_unique<TMRVAOJoin>(std::move(product), TableAO("hundred", "h" + std::to_string(i)),
                                         ajtCross, false, nullptr, nullptr, nullptr);
    EXPECT_EQ(product->GetRecordCount(), 100000000);
    TMRVAOJoin tooMany(std::move(product), TableAO("hundred", "h4"), ajtCross, false, nullptr, nullptr,
                       nullptr);
    // The fifth input makes the count 10,000,000,000, above 2,147,483,647. Constructing the join
    // succeeds and the error comes from asking for the count; the test never runs the join, so no
    // rows are produced.
    EXPECT_THROW(tooMany.GetRecordCount(), EIntOverflow);
}

} // namespace
