// Grouping: every aggregate per group with null groups, the whole input as one group, the COUNT(*)
// shortcut, HAVING, DISTINCT over group rows and the checks of the select list.

#include "Sqltestutil.h"

#include "Mrvsqlquery.h"
#include "Numtext.h"

namespace {

class GroupBy : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        CreateTable("g", {{"k", ftString, 3}, {"v", ftInteger}, {"w", ftInteger}},
                    {{"b", "3", "1"}, {"a", "1", "1"}, {N(), "4", "1"}, {"a", "2", "2"}, {N(), N(), "2"}});
        CreateTable("empty", {{"k", ftString, 3}, {"v", ftInteger}}, {});
    }

    // SELECT items FROM table [GROUP BY groups] [HAVING having]
    TRows Group(const AnsiString &table, const std::vector<AnsiString> &groups,
                std::vector<TMRVSelectListItem> items, const AnsiString &having = {}, bool distinct = false) {
        TMRVFields groupFields = FieldList(groups);
        TMRVAOGroupBy group(TableAO(table), groups.empty() ? nullptr : &groupFields, items);
        group.SetResultFields(items, distinct);
        if (!having.empty())
            group.SetFilter(Condition(having));
        return Run(group);
    }
};

TEST_F(GroupBy, EveryAggregatePerGroupWithNullsFormingOneGroup) {
    TRows rows = Group("g", {"k"},
                       {Field("k"), Computed("COUNT(*)"), Computed("COUNT(v)"), Computed("SUM(v)"),
                        Computed("MIN(v)"), Computed("MAX(v)"), Computed("AVG(v)")});
    EXPECT_EQ(Sorted(rows), (TRows{{N(), "2", "1", "4", "4", "4", "4"},
                                   {"a", "2", "2", "3", "1", "2", FloatToStr(1.5)},
                                   {"b", "1", "1", "3", "3", "3", "3"}}));
}

TEST_F(GroupBy, WholeInputGivesOneRowAlsoWhenEmpty) {
    EXPECT_EQ(Group("g", {}, {Computed("COUNT(*)"), Computed("SUM(v)")}), (TRows{{"5", "10"}}));
    EXPECT_EQ(Group("empty", {}, {Computed("COUNT(*)"), Computed("SUM(v)")}), (TRows{{"0", N()}}));
    EXPECT_EQ(Group("g", {}, {Computed("COUNT(*)", "c1"), Computed("COUNT(*)", "c2")}), (TRows{{"5", "5"}}));
    EXPECT_EQ(Group("g", {}, {Computed("COUNT(*) + 1")}), (TRows{{"6"}}));
    EXPECT_TRUE(Group("empty", {"k"}, {Field("k"), Computed("COUNT(*)")}).empty());
}

TEST_F(GroupBy, HavingFiltersGroupsAndItsAggregatesAreAccumulated) {
    EXPECT_EQ(Sorted(Group("g", {"k"}, {Field("k")}, "COUNT(*) > 1")), (TRows{{N()}, {"a"}}));
    // HAVING without GROUP BY over one group; its SUM is accumulated beside the COUNT(*) column.
    EXPECT_EQ(Group("g", {}, {Computed("COUNT(*)")}, "SUM(v) > 5"), (TRows{{"5"}}));
    EXPECT_TRUE(Group("g", {}, {Computed("COUNT(*)")}, "SUM(v) > 50").empty());
}

TEST_F(GroupBy, DistinctRemovesRepeatedGroupRows) {
    EXPECT_EQ(Sorted(Group("g", {"k"}, {Computed("COUNT(*)", "c")}, {}, true)), (TRows{{"1"}, {"2"}}));
    EXPECT_EQ(Group("g", {"k"}, {Computed("COUNT(*)", "c")}).size(), 3u);
}

TEST_F(GroupBy, GroupsOfAFilteredTable) {
    TMRVFields groups = FieldList({"k"});
    auto table = TableAO("g");
    table->SetFilter(Condition("w = 1"));
    std::vector<TMRVSelectListItem> items{Field("k"), Computed("SUM(v)", "s")};
    TMRVAOGroupBy group(std::move(table), &groups, items);
    group.SetResultFields(items, false);
    EXPECT_EQ(Sorted(Run(group)), (TRows{{N(), "4"}, {"a", "1"}, {"b", "3"}}));

    // The COUNT(*) shortcut counts the rows the filter lets through.
    auto filtered = TableAO("g");
    filtered->SetFilter(Condition("w = 1"));
    std::vector<TMRVSelectListItem> count{Computed("COUNT(*)")};
    TMRVAOGroupBy whole(std::move(filtered), nullptr, count);
    whole.SetResultFields(count, false);
    EXPECT_EQ(Run(whole), (TRows{{"3"}}));
}

TEST_F(GroupBy, GroupByAPseudonymOfAPlainColumn) {
    EXPECT_EQ(Sorted(Group("g", {"kk"}, {Field("k", "kk"), Computed("SUM(w)")})),
              (TRows{{N(), "3"}, {"a", "3"}, {"b", "1"}}));
}

TEST_F(GroupBy, SelectListChecks) {
    EXPECT_EQ(ErrorCodeOf([&] { Group("g", {"k"}, {Field("k"), Field("v"), Computed("COUNT(*)")}); }), 10342);
    AnsiString text = ErrorTextOf([&] { Group("g", {"k"}, {Computed("v + 1", "x"), Computed("COUNT(*)")}); });
    EXPECT_EQ(
        text,
        "Expression (Name=\"x\", DisplayName=\"x\") cannot be used with GROUP BY. Possibly expression is "
        "not aggregate, but it uses fields not included into group fields - Native error: 20269");
    EXPECT_EQ(ErrorTextOf([&] { Group("g", {"nosuch"}, {Computed("COUNT(*)")}); }),
              "Invalid field for 'GROUP BY.' Table name = '', FieldName = 'nosuch', i = 0, FieldExists = 0 - "
              "Native "
              "error: 20245");
    EXPECT_EQ(ErrorCodeOf([&] { Group("g", {"c"}, {Computed("COUNT(*)", "c")}); }), 20245);
    EXPECT_EQ(ErrorCodeOf([&] { Group("g", {}, {Field("k"), Computed("COUNT(*)")}); }), 10342);
    // "*" over groups names the input's fields, which stay hidden in a grouping operator.
    AnsiString hidden = ErrorTextOf([&] { Group("g", {"k"}, {Field("*")}); });
    EXPECT_EQ(
        hidden.rfind(
            "Cannot access hidden field: table name = , field name = v, display name = v, FieldNo = 1", 0),
        0u)
        << hidden;
    EXPECT_NE(hidden.find("Native error: 10312"), AnsiString::npos);
}

} // namespace

// Groups summed in one pass over the table show their group fields from copies of their records:
// rows another session deletes after the pass, their places taken by its new rows, leave the group
// rows as the pass found them.
TEST_F(GroupBy, GroupRowsStandWhenTheirRowsGoAfterThePass) {
    CreateTable("n", {{"k", ftInteger}, {"v", ftInteger}}, {{"1", "5"}, {"2", "6"}, {"2", "7"}, {"3", "8"}});
    TMRVFields groups = FieldList({"k"});
    std::vector<TMRVSelectListItem> items{Field("k"), Computed("SUM(v)", "s")};
    TMRVAOGroupBy group(TableAO("n"), &groups, items);
    group.SetResultFields(items, false);
    group.Execute(false, nullptr, nullptr); // not materialised: each row is read as it is stepped onto
    auto column = [&](const char *name) {
        std::vector<Integer> found;
        EXPECT_GT(group.FieldExists(name, "", true, found), 0) << name;
        return found.at(0);
    };
    const Integer k = column("k"), s = column("s");
    TRows rows;
    auto readRow = [&] {
        TRow row;
        for (Integer c : {k, s}) {
            TMRVVariant value(bftUnknown);
            group.GetFieldValue(value, c);
            row.push_back(value.GetIsNull() ? N() : TCell(value.GetDataAsString()));
        }
        rows.push_back(row);
    };
    group.First();
    readRow();
    {
        // Another session of this process deletes the rows and adds others.
        TMRVSession session;
        session.SetSessionName("other");
        TMRVDatabase database;
        database.SetSessionName("other");
        database.SetDatabaseName("otherdb");
        database.SetDatabaseFileName(Db->DatabaseFileName());
        database.Open();
        TMRVQuery query;
        query.SetSessionName("other");
        query.SetDatabaseName("otherdb");
        for (const char *text :
             {"DELETE FROM n WHERE k > 1", "INSERT INTO n VALUES (9, 0), (9, 0), (9, 0)"}) {
            query.SQL().SetText(text);
            query.ExecSQL();
            query.Close();
        }
    }
    for (group.Next(); !group.GetEof(); group.Next())
        readRow();
    EXPECT_EQ(rows, (TRows{{"1", "5"}, {"2", "13"}, {"3", "8"}}));
}
