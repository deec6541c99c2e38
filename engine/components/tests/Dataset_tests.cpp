// The dataset over a real table: filters, Locate and Lookup, grid-sort indexes, key search and
// ranges, bookmarks and record numbers.

#include "Componentstestutil.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "Datetime.h"
#include "Mrvexcept.h"
#include "Mrvplanner.h"

namespace {

class DatasetTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        Db->Open();
        Orders = MakeOrders("orders_db");
        Orders->CreateTable();
        Orders->Open();
        AppendOrder(*Orders, "Kovács", "Y", 3);
        AppendOrder(*Orders, "ábel", "N", 1);
        AppendOrder(*Orders, "KOVÁCS", "y", 2);
        AppendOrder(*Orders, "Zoltán", "Y", 5);
        AppendOrder(*Orders, "Bence", "N", 4);
    }
    void TearDown() override {
        Orders.reset();
        ComponentsTest::TearDown();
    }

    std::vector<AnsiString> Names() {
        std::vector<AnsiString> names;
        Orders->First();
        while (!Orders->Eof()) {
            names.push_back(Orders->FieldByName("nev")->AsString());
            Orders->Next();
        }
        return names;
    }

    std::unique_ptr<TMRVTable> Orders;
};

// A table of the walk tests: key k, g and h (the filters' fields), t a wide text that leaves a few
// records per page.
std::unique_ptr<TMRVTable> MakeWalkTable(const AnsiString &name) {
    auto table = std::make_unique<TMRVTable>();
    table->SetDatabaseName("orders_db");
    table->SetTableName(name);
    table->FieldDefs().Add("k", ftInteger);
    table->FieldDefs().Add("g", ftString, 1);
    table->FieldDefs().Add("h", ftString, 1);
    table->FieldDefs().Add("t", ftString, 400);
    return table;
}

} // namespace

TEST_F(DatasetTest, FilterOnPrintedFlagWithAndWithoutCase) {
    Orders->SetFilter("nyomtatva = 'Y'");
    Orders->SetFiltered(true);
    EXPECT_EQ(Names(), (std::vector<AnsiString>{"Kovács", "Zoltán"}));
    EXPECT_EQ(Orders->RecordCount(), 2);
    Orders->SetFiltered(false);
    Orders->SetFilterOptions(TFilterOptions{foCaseInsensitive});
    Orders->SetFiltered(true);
    EXPECT_EQ(Orders->RecordCount(), 3);
    Orders->SetFiltered(false);
    EXPECT_EQ(Orders->RecordCount(), 5);
}

// A filter over the table's own order converts only the fields it reads from each stored record,
// page by page as they come from the file: over every field kind, with nulls in each and deleted
// records between, the rows it shows (both ways), their count and their other fields are those a
// test of the whole rows gives.
TEST_F(DatasetTest, FilterReadingAFewFieldsShowsTheRowsOfAWholeRowTest) {
    struct TRow {
        Integer K;
        std::optional<std::string> S, M;
        std::optional<Integer> I;
        std::optional<double> F;
        std::optional<bool> B;
        bool DateNull;
    };
    TMRVTable mixed;
    mixed.SetDatabaseName("orders_db");
    mixed.SetTableName("mixed");
    mixed.FieldDefs().Add("k", ftInteger);
    mixed.FieldDefs().Add("s", ftString, 12);
    mixed.FieldDefs().Add("i", ftInteger);
    mixed.FieldDefs().Add("f", ftFloat);
    mixed.FieldDefs().Add("b", ftBoolean);
    mixed.FieldDefs().Add("d", ftDate);
    mixed.FieldDefs().Add("m", ftMemo);
    mixed.FieldDefs().Add("t", ftString, 400); // a few records per page
    mixed.CreateTable();
    mixed.Open();
    std::vector<TRow> rows;
    for (Integer k = 0; k < 300; ++k) {
        TRow row{k, {}, {}, {}, {}, {}, k % 4 == 0};
        if (k % 11)
            row.S = std::string(1, static_cast<char>('a' + k % 5));
        if (k % 6)
            row.M = "memo " + std::to_string(k % 30);
        if (k % 13)
            row.I = k % 40;
        if (k % 17)
            row.F = (k % 10) * 0.5;
        if (k % 19)
            row.B = k % 3 == 0;
        mixed.Append();
        mixed.FieldByName("k")->SetAsInteger(k);
        if (row.S)
            mixed.FieldByName("s")->SetAsString(row.S->c_str());
        if (row.M)
            mixed.FieldByName("m")->SetAsString(row.M->c_str());
        if (row.I)
            mixed.FieldByName("i")->SetAsInteger(*row.I);
        if (row.F)
            mixed.FieldByName("f")->SetAsFloat(*row.F);
        if (row.B)
            mixed.FieldByName("b")->SetAsBoolean(*row.B);
        if (!row.DateNull)
            mixed.FieldByName("d")->SetAsDateTime(EncodeDate(2020, 1, 1 + k % 28));
        mixed.FieldByName("t")->SetAsString(("t" + std::to_string(k)).c_str());
        mixed.Post();
        rows.push_back(row);
    }
    std::vector<TRow> kept;
    for (const TRow &row : rows) {
        if (row.K % 7 == 3) {
            ASSERT_TRUE(mixed.Locate("k", Variant(row.K), {}));
            mixed.Delete();
        } else {
            kept.push_back(row);
        }
    }
    // Reopened, so that the scans read the pages from the file (ahead of the records).
    mixed.Close();
    Orders->Close();
    Db->Close();
    Db->Open();
    mixed.Open();
    const struct {
        const char *Filter;
        std::function<bool(const TRow &)> Holds;
    } cases[] = {
        {"s = 'b'", [](const TRow &r) { return r.S == "b"; }},
        {"s > 'c'", [](const TRow &r) { return r.S && *r.S > "c"; }},
        {"s IS NULL", [](const TRow &r) { return !r.S; }},
        {"i >= 10 AND i < 20", [](const TRow &r) { return r.I && *r.I >= 10 && *r.I < 20; }},
        {"f < 2.5", [](const TRow &r) { return r.F && *r.F < 2.5; }},
        {"b = True", [](const TRow &r) { return r.B == true; }},
        {"d IS NULL AND i IS NOT NULL", [](const TRow &r) { return r.DateNull && r.I; }},
        {"m LIKE 'memo 1%'", [](const TRow &r) { return r.M && r.M->rfind("memo 1", 0) == 0; }},
        {"s = 'e' OR i IS NULL", [](const TRow &r) { return r.S == "e" || !r.I; }},
        // A filter's <> holds for a null (the filter's own rule).
        {"k > 250 AND s <> 'a'", [](const TRow &r) { return r.K > 250 && r.S != "a"; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Filter);
        std::vector<AnsiString> expected;
        for (const TRow &row : kept)
            if (c.Holds(row))
                expected.push_back(AnsiString("t" + std::to_string(row.K)));
        ASSERT_FALSE(expected.empty());
        mixed.SetFilter(c.Filter);
        mixed.SetFiltered(true);
        std::vector<AnsiString> forward, backward;
        for (mixed.First(); !mixed.Eof(); mixed.Next())
            forward.push_back(mixed.FieldByName("t")->AsString());
        for (mixed.Last(); !mixed.Bof(); mixed.Prior())
            backward.insert(backward.begin(), mixed.FieldByName("t")->AsString());
        EXPECT_EQ(forward, expected);
        EXPECT_EQ(backward, expected);
        EXPECT_EQ(mixed.RecordCount(), static_cast<Integer>(expected.size()));
        mixed.SetFiltered(false);
    }
}

TEST_F(DatasetTest, UnparsableFilterRaisesWithPositionAndLeavesFilteredOff) {
    Orders->SetFilter("nyomtatva = = 'Y'");
    try {
        Orders->SetFiltered(true);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_NE(std::string(e.Message()).find("at line 1, column "), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(Orders->Filtered());
    EXPECT_EQ(Orders->RecordCount(), 5);
}

TEST_F(DatasetTest, LocateOverTwoFieldsAndLookup) {
    Variant keys = VarArrayOf({Variant(AnsiString("KOVÁCS")), Variant(AnsiString("y"))});
    EXPECT_TRUE(Orders->Locate("nev;nyomtatva", keys, {}));
    EXPECT_EQ(Orders->FieldByName("sorszam")->AsInteger(), 2);
    Variant lower = VarArrayOf({Variant(AnsiString("kovács")), Variant(AnsiString("y"))});
    EXPECT_FALSE(Orders->Locate("nev;nyomtatva", lower, {}));
    EXPECT_EQ(Orders->FieldByName("sorszam")->AsInteger(), 2); // unchanged
    EXPECT_TRUE(Orders->Locate("nev;nyomtatva", lower, TLocateOptions{loCaseInsensitive}));
    EXPECT_EQ(Orders->FieldByName("sorszam")->AsInteger(), 3);

    Variant found = Orders->Lookup("nev", Variant(AnsiString("Bence")), "sorszam");
    EXPECT_EQ(found.AsInteger(), 4);
    EXPECT_EQ(Orders->FieldByName("sorszam")->AsInteger(), 3); // the current record stays
    EXPECT_TRUE(Orders->Lookup("nev", Variant(AnsiString("Senki")), "sorszam").IsNull());

    Orders->Close();
    try {
        Orders->Locate("nev", Variant(AnsiString("Bence")), {});
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 10271);
    }
}

// A cursor keeps the expression of its last Locate for the next one on the same fields: every
// Locate of a sequence (new values, other options, other shapes, nulls, partial keys, a new index, an
// edit) answers as the first Locate of a fresh dataset does.
TEST_F(DatasetTest, RepeatedLocateAnswersAsAFreshDataset) {
    Orders->Append();
    Orders->FieldByName("sorszam")->SetAsInteger(6); // no name: a null key
    Orders->Post();
    // The sorszam found, -1 for none, or the error's code.
    auto fresh = [&](const AnsiString &fields, const Variant &values, TLocateOptions options) {
        std::unique_ptr<TMRVTable> table = MakeOrders("orders_db");
        table->Open();
        Integer code = 0;
        bool found = false;
        try {
            found = table->Locate(fields, values, options);
        } catch (const EMRVException &e) {
            code = e.NativeError;
        }
        return code != 0 ? code : found ? table->FieldByName("sorszam")->AsInteger() : -1;
    };
    auto reused = [&](const AnsiString &fields, const Variant &values, TLocateOptions options) {
        const Integer before = Orders->FieldByName("sorszam")->AsInteger();
        try {
            if (Orders->Locate(fields, values, options))
                return Orders->FieldByName("sorszam")->AsInteger();
        } catch (const EMRVException &e) {
            EXPECT_EQ(Orders->FieldByName("sorszam")->AsInteger(), before);
            return e.NativeError;
        }
        EXPECT_EQ(Orders->FieldByName("sorszam")->AsInteger(), before); // a miss moves nothing
        return -1;
    };
    const Variant kovacsY = VarArrayOf({Variant(AnsiString("KOVÁCS")), Variant(AnsiString("y"))});
    const Variant kovacsLower = VarArrayOf({Variant(AnsiString("kovács")), Variant(AnsiString("y"))});
    struct TStep {
        const char *Fields;
        Variant Values;
        TLocateOptions Options;
        Integer Expected;
    };
    const std::vector<TStep> steps = {
        {"nev", Variant(AnsiString("Bence")), {}, 4},
        {"nev", Variant(AnsiString("Zoltán")), {}, 5},
        {"nev", Variant(AnsiString("kovács")), {}, -1},
        {"nev", Variant(AnsiString("kovács")), TLocateOptions{loCaseInsensitive}, 3},
        {"nev", Variant(AnsiString("KOV")), TLocateOptions{loPartialKey}, 2},
        {"nev", Variant(AnsiString("Kov")), TLocateOptions{loPartialKey}, 3},
        {"nev", Variant::Null(), {}, fresh("nev", Variant::Null(), {})},
        {"nev", Variant(AnsiString("ábel")), {}, 1},
        {"nev", VarArrayOf({Variant(AnsiString("Bence"))}), {}, 4},
        {"nev;nyomtatva", kovacsY, {}, 2},
        {"nev;nyomtatva", kovacsLower, {}, -1},
        {"nev;nyomtatva", kovacsLower, TLocateOptions{loCaseInsensitive}, 3},
        {"nev;nyomtatva", Variant(AnsiString("Bence")), {}, 30112},
        {"nev;nyomtatva", VarArrayOf({Variant(AnsiString("Bence")), Variant::Null()}), {}, -1},
        {"sorszam", Variant(3), {}, 3},
        {"sorszam", Variant(AnsiString("4")), {}, 4},
        {"sorszam", Variant(5.0), {}, 5},
        {"sorszam", Variant(7), {}, -1},
    };
    auto run = [&](const char *when) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const TStep &step = steps[i];
            SCOPED_TRACE(std::string(when) + ", step " + std::to_string(i));
            EXPECT_EQ(fresh(step.Fields, step.Values, step.Options), step.Expected);
            EXPECT_EQ(reused(step.Fields, step.Values, step.Options), step.Expected);
        }
    };
    run("no index");
    Orders->AddIndex("nev_idx", "nev");
    Orders->AddIndex("sorszam_idx", "sorszam");
    run("with indexes");

    // An edit between two Locates on the same fields: the old value is gone, the new one found.
    ASSERT_EQ(reused("nev", Variant(AnsiString("Bence")), {}), 4);
    Orders->Edit();
    Orders->FieldByName("nev")->SetAsString("Béla");
    Orders->Post();
    EXPECT_EQ(reused("nev", Variant(AnsiString("Bence")), {}), -1);
    EXPECT_EQ(reused("nev", Variant(AnsiString("Béla")), {}), 4);
    EXPECT_EQ(fresh("nev", Variant(AnsiString("Béla")), {}), 4);
}

// Repeated Locate and FindKey calls keep their plan (conditions and chosen index) and put only the
// new values in: a sequence of both, alternating shapes and options, under other indexes and filters
// and after edits, inserts and deletes made through the same dataset, answers as a fresh dataset
// does (the record found and its number in the view, or the miss that leaves the position).
TEST_F(DatasetTest, RepeatedLookUpsAnswerAsAFreshDataset) {
    Orders->AddIndex("sorszam_pk", "sorszam", TIndexOptions{ixUnique});
    Orders->AddIndex("nev_idx", "nev");
    Orders->AddIndex("nev_ci", "nev", TIndexOptions{ixCaseInsensitive}, "", "nev");
    AnsiString indexName, filter;
    auto view = [&](TMRVTable &table) {
        table.SetIndexName(indexName);
        table.SetFilter(filter);
        table.SetFiltered(!filter.empty());
    };
    struct TStep {
        bool ByKey; // FindKey on the current index with Values, else Locate
        const char *Fields;
        Variant Values;
        TLocateOptions Options;
    };
    // sorszam * 100 + the record number, -1 for a miss, the error's code, or -2 for another error.
    auto lookUp = [](TMRVTable &table, const TStep &step) -> Integer {
        const Integer before = table.IsEmpty() ? 0 : table.FieldByName("sorszam")->AsInteger();
        try {
            const bool found = step.ByKey ? table.FindKey({step.Values})
                                          : table.Locate(step.Fields, step.Values, step.Options);
            if (found)
                return table.FieldByName("sorszam")->AsInteger() * 100 + table.RecNo();
        } catch (const EMRVException &e) {
            return e.NativeError;
        } catch (const Exception &) {
            return -2;
        }
        EXPECT_EQ(table.IsEmpty() ? 0 : table.FieldByName("sorszam")->AsInteger(), before);
        return -1;
    };
    auto fresh = [&](const TStep &step) {
        std::unique_ptr<TMRVTable> table = MakeOrders("orders_db");
        view(*table);
        table->Open();
        return lookUp(*table, step);
    };
    const std::vector<TStep> steps = {
        {false, "sorszam", Variant(3), {}},
        {false, "sorszam", Variant(4), {}},
        {false, "sorszam", Variant(9), {}},
        {false, "sorszam", Variant(AnsiString("5")), {}},
        {false, "sorszam", Variant::Null(), {}},
        {true, "", Variant(2), {}},
        {true, "", Variant(AnsiString("Bence")), {}},
        {false, "nev", Variant(AnsiString("Bence")), {}},
        {false, "nev", Variant(AnsiString("kovács")), {}},
        {false, "nev", Variant(AnsiString("kovács")), TLocateOptions{loCaseInsensitive}},
        {false, "nev", Variant(AnsiString("KOV")), TLocateOptions{loPartialKey}},
        {false, "nev", Variant(AnsiString(std::string(40, 'x').c_str())), {}},
        {false, "nev", Variant(AnsiString("Zoltán")), {}},
        {false, "nev;sorszam", VarArrayOf({Variant(AnsiString("KOVÁCS")), Variant(2)}), {}},
        {false, "sorszam;nev", VarArrayOf({Variant(1), Variant(AnsiString("ÁBEL"))}), {}},
        {false, "sorszam;nev", VarArrayOf({Variant(1), Variant(AnsiString("ÁBEL"))}),
         TLocateOptions{loCaseInsensitive}},
        {true, "", Variant(5), {}},
        {false, "sorszam", Variant(1), {}},
    };
    auto run = [&](const char *when) {
        view(*Orders);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const TStep &step = steps[i];
            if (step.ByKey && indexName.empty())
                continue;
            SCOPED_TRACE(std::string(when) + ", step " + std::to_string(i));
            EXPECT_EQ(lookUp(*Orders, step), fresh(step));
        }
    };
    // One view after the other, each through the same dataset.
    const std::vector<std::pair<const char *, const char *>> views = {{"", ""},
                                                                      {"sorszam_pk", ""},
                                                                      {"nev_idx", ""},
                                                                      {"nev_ci", ""},
                                                                      {"nev_ci", "nyomtatva = 'Y'"},
                                                                      {"sorszam_pk", "nyomtatva = 'Y'"},
                                                                      {"sorszam_pk", "sorszam > 2"},
                                                                      {"", ""}};
    for (const auto &[index, filterText] : views) {
        indexName = index;
        filter = filterText;
        run((std::string("index '") + index + "', filter '" + filterText + "'").c_str());
    }

    // Records changed through the dataset between look-ups of one shape: a plan holds no values.
    ASSERT_TRUE(Orders->Locate("sorszam", Variant(4), {}));
    Orders->Edit();
    Orders->FieldByName("sorszam")->SetAsInteger(8);
    Orders->Post();
    EXPECT_FALSE(Orders->Locate("sorszam", Variant(4), {}));
    EXPECT_TRUE(Orders->Locate("sorszam", Variant(8), {}));
    AppendOrder(*Orders, "Cecil", "N", 4);
    ASSERT_TRUE(Orders->Locate("sorszam", Variant(3), {}));
    Orders->Delete();
    run("after an edit, an insert and a delete");
    EXPECT_EQ(lookUp(*Orders, {false, "sorszam", Variant(4), {}}) / 100, 4);
    EXPECT_EQ(lookUp(*Orders, {false, "sorszam", Variant(3), {}}), -1);
}

// The plan of a Locate on a unique key is kept for the next one, and dropped when the view changes
// (another index, a filter, a range) or the fields are read again.
TEST_F(DatasetTest, LookUpPlanIsDroppedWhenTheViewChanges) {
    Orders->AddIndex("sorszam_pk", "sorszam", TIndexOptions{ixUnique});
    TMRVCursor *cursor = Orders->Cursor();
    auto kept = [&] {
        EXPECT_TRUE(Orders->Locate("sorszam", Variant(2), {}));
        return cursor->LocatePlan != nullptr;
    };
    EXPECT_TRUE(kept());
    // Writes between look-ups keep it: it holds no record and no value.
    Orders->Edit();
    Orders->FieldByName("nev")->SetAsString("Ábel");
    Orders->Post();
    EXPECT_NE(cursor->LocatePlan, nullptr);
    AppendOrder(*Orders, "Cecil", "N", 6);
    ASSERT_TRUE(Orders->Locate("sorszam", Variant(6), {}));
    Orders->Delete();
    EXPECT_NE(cursor->LocatePlan, nullptr);
    EXPECT_FALSE(Orders->Locate("sorszam", Variant(6), {}));
    Orders->SetIndexName("sorszam_pk");
    EXPECT_EQ(cursor->LocatePlan, nullptr);
    EXPECT_TRUE(Orders->FindKey({Variant(2)}));
    EXPECT_NE(cursor->FindKeyPlan, nullptr);
    EXPECT_TRUE(kept());
    Orders->SetFilter("nyomtatva = 'N'");
    Orders->SetFiltered(true);
    EXPECT_EQ(cursor->LocatePlan, nullptr);
    EXPECT_EQ(cursor->FindKeyPlan, nullptr);
    EXPECT_FALSE(Orders->Locate("sorszam", Variant(2), {}));
    EXPECT_TRUE(Orders->Locate("sorszam", Variant(1), {}));
    Orders->SetFiltered(false);
    EXPECT_TRUE(kept());
    // A range puts the dataset's keys into the search: such a plan is not kept.
    Orders->SetRange({Variant(2)}, {Variant(4)});
    EXPECT_EQ(cursor->LocatePlan, nullptr);
    EXPECT_FALSE(kept());
    EXPECT_FALSE(Orders->Locate("sorszam", Variant(5), {}));
    Orders->CancelRange();
    EXPECT_TRUE(kept());
    // An index added through another dataset: the kept plan no longer fits and is made afresh.
    auto fits = [&] {
        return cursor->LocatePlan->Fits(cursor, cursor->TableData, cursor->LookupExpression, nullptr, true,
                                        true);
    };
    EXPECT_TRUE(fits());
    auto other = MakeOrders("orders_db");
    other->Open();
    other->AddIndex("nev_idx", "nev");
    EXPECT_FALSE(fits());
    EXPECT_TRUE(kept());
    EXPECT_TRUE(fits());
    Orders->Close();
    Orders->Open();
    EXPECT_EQ(Orders->Cursor()->LocatePlan, nullptr);
}

// Equal keys of an index read past the first one: by a filter whose other test refuses the first
// hit, by the filtered count, and after an edit gives the key to one more record.
TEST_F(DatasetTest, FilterOnEqualIndexKeysReadsTheWholeRange) {
    Orders->AddIndex("nyomtatva_idx", "nyomtatva");
    auto filtered = [&](const char *filter) {
        Orders->SetFilter(filter);
        Orders->SetFiltered(true);
        std::vector<Integer> rows;
        for (Orders->First(); !Orders->Eof(); Orders->Next())
            rows.push_back(Orders->FieldByName("sorszam")->AsInteger());
        EXPECT_EQ(Orders->RecordCount(), static_cast<Integer>(rows.size())) << filter;
        Orders->SetFiltered(false);
        return rows;
    };
    EXPECT_EQ(filtered("nyomtatva = 'Y'"), (std::vector<Integer>{3, 5}));
    EXPECT_EQ(filtered("nyomtatva = 'Y' AND sorszam > 3"), (std::vector<Integer>{5}));
    EXPECT_EQ(filtered("nyomtatva = 'N' AND sorszam <> 1"), (std::vector<Integer>{4}));
    ASSERT_TRUE(Orders->Locate("sorszam", Variant(1), {}));
    Orders->Edit();
    Orders->FieldByName("nyomtatva")->SetAsString("Y");
    Orders->Post();
    EXPECT_EQ(filtered("nyomtatva = 'Y' AND sorszam > 2"), (std::vector<Integer>{3, 5}));
    EXPECT_EQ(filtered("nyomtatva = 'Y' AND sorszam < 5"), (std::vector<Integer>{3, 1}));
    EXPECT_EQ(filtered("nyomtatva = 'N'"), (std::vector<Integer>{4}));
}

TEST_F(DatasetTest, GridSortIndexesPersistAcrossReopen) {
    Orders->AddIndex("nev_ASC", "nev", TIndexOptions{ixCaseInsensitive}, "", "nev");
    Orders->AddIndex("nev_DES", "nev", TIndexOptions{ixCaseInsensitive, ixDescending}, "nev", "nev");
    try {
        Orders->AddIndex("nev_ASC", "nev", TIndexOptions{ixCaseInsensitive});
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 20022);
    }
    Orders->Close();
    Db->Close();
    Db->Open();
    Orders->IndexDefs().SetUpdated(false);
    Orders->IndexDefs().Update();
    EXPECT_NE(Orders->IndexDefs().FindIndex("nev_DES"), nullptr);
    Orders->SetIndexName("nev_ASC");
    Orders->Open();
    std::vector<AnsiString> ascending = Names();
    ASSERT_EQ(ascending.size(), 5u);
    EXPECT_EQ(ascending.front(), "ábel");
    EXPECT_EQ(ascending.back(), "Zoltán");
    Orders->SetIndexName("nev_DES");
    EXPECT_EQ(Names().front(), "Zoltán");
}

TEST_F(DatasetTest, KeySearchAndRangeOnAnIntegerIndex) {
    Orders->AddIndex("sorszam_ASC", "sorszam");
    Orders->SetIndexName("sorszam_ASC");
    EXPECT_TRUE(Orders->FindKey({Variant(4)}));
    EXPECT_EQ(Orders->FieldByName("nev")->AsString(), "Bence");
    EXPECT_FALSE(Orders->FindKey({Variant(9)}));
    EXPECT_EQ(Orders->FieldByName("nev")->AsString(), "Bence"); // unchanged
    Orders->FindNearest({Variant(0)});
    EXPECT_EQ(Orders->FieldByName("sorszam")->AsInteger(), 1);
    Orders->FindNearest({Variant(9)});
    EXPECT_EQ(Orders->FieldByName("sorszam")->AsInteger(), 5); // beyond the last key: the last record
    Orders->SetRange({Variant(2)}, {Variant(4)});
    EXPECT_EQ(Orders->RecordCount(), 3);
    EXPECT_EQ(Orders->FieldByName("sorszam")->AsInteger(), 2);
    Orders->CancelRange();
    EXPECT_EQ(Orders->RecordCount(), 5);
}

// The ordinary way to pick an index hands over a name that lives in IndexDefs, which choosing the
// index refreshes; the sanitizer build catches a read of the freed definition.
TEST_F(DatasetTest, IndexChosenByTheNameOrFieldsOfItsOwnDefinition) {
    Orders->AddIndex("sorszam_ASC", "sorszam");
    Orders->AddIndex("nev_DES", "nev", TIndexOptions{ixDescending}, "nev");
    Orders->UpdateIndexDefs();
    const TIndexDef *byNumber = Orders->IndexDefs().FindIndex("sorszam_ASC");
    ASSERT_NE(byNumber, nullptr);
    Orders->SetIndexName(byNumber->Name);
    EXPECT_EQ(Orders->IndexName(), "sorszam_ASC");
    EXPECT_EQ((Names()), (std::vector<AnsiString>{"ábel", "KOVÁCS", "Kovács", "Bence", "Zoltán"}));

    Orders->UpdateIndexDefs();
    Orders->SetIndexFieldNames(Orders->IndexDefs().FindIndex("nev_DES")->Fields);
    EXPECT_EQ(Orders->IndexFieldNames(), "nev");
    EXPECT_EQ(Names().front(), "Zoltán");
    Orders->SetIndexFieldNames(Orders->IndexFieldNames());
    EXPECT_EQ(Orders->IndexFieldNames(), "nev");

    // A closed table whose field list is out of date reads it afresh before adding the index.
    Orders->Close();
    Orders->FieldDefs().SetUpdated(false);
    Orders->AddIndex("szamla_ASC", Orders->FieldDefs()[1]->Name());
    Orders->UpdateIndexDefs();
    EXPECT_NE(Orders->IndexDefs().FindIndex("szamla_ASC"), nullptr);
}

TEST_F(DatasetTest, BookmarksAndRecordNumbers) {
    Orders->First();
    Orders->Next();
    EXPECT_EQ(Orders->RecNo(), 2);
    TBookmark second = Orders->GetBookmark();
    Orders->Next();
    TBookmark third = Orders->GetBookmark();
    EXPECT_EQ(Orders->CompareBookmarks(second, third), -1);
    EXPECT_EQ(Orders->CompareBookmarks(third, second), 1);
    EXPECT_EQ(Orders->CompareBookmarks(second, second), 0);
    EXPECT_EQ(Orders->CompareBookmarks(TBookmark{}, second), 1);
    EXPECT_EQ(Orders->CompareBookmarks(TBookmark{}, TBookmark{}), 0);
    Orders->GotoBookmark(second);
    EXPECT_EQ(Orders->FieldByName("nev")->AsString(), "ábel");
    Orders->Append();
    EXPECT_EQ(Orders->RecNo(), -1);
    Orders->Cancel();

    // Another dataset deletes the record: the bookmark is no longer valid.
    auto other = MakeOrders("orders_db");
    other->Open();
    ASSERT_TRUE(other->Locate("nev", Variant(AnsiString("ábel")), {}));
    other->Delete();
    EXPECT_FALSE(Orders->BookmarkValid(second));
    EXPECT_TRUE(Orders->BookmarkValid(third));
}

TEST_F(DatasetTest, ProjectionNarrowsTheFieldsAndAFailedOneRestoresThem) {
    Orders->ApplyProjection({"sorszam", "nev"}, {"szam", ""});
    ASSERT_EQ(Orders->FieldCount(), 2);
    EXPECT_EQ(Orders->Fields()[0]->FieldName(), "szam");
    Orders->First();
    EXPECT_EQ(Orders->FieldByName("szam")->AsInteger(), 3);
    EXPECT_EQ(Orders->FieldByName("nev")->AsString(), "Kovács");

    try {
        Orders->ApplyProjection({"nincs"}, {""});
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 10323);
    }
    EXPECT_TRUE(Orders->Active());
    ASSERT_EQ(Orders->FieldCount(), 2);
    Orders->Next();
    EXPECT_EQ(Orders->FieldByName("nev")->AsString(), "ábel");
}

TEST_F(DatasetTest, DetailFollowsTheMastersCurrentRecord) {
    auto items = MakeOrders("orders_db", "items");
    items->CreateTable();
    items->Open();
    AppendOrder(*items, "tétel a", "N", 3);
    AppendOrder(*items, "tétel b", "N", 4);
    AppendOrder(*items, "tétel c", "N", 3);
    items->AddIndex("sorszam_ASC", "sorszam");
    items->SetIndexName("sorszam_ASC");

    TDataSource source;
    source.SetDataSet(Orders.get());
    items->SetMasterFields("sorszam");
    items->SetMasterSource(&source);
    Orders->First(); // sorszam 3
    EXPECT_EQ(items->RecordCount(), 2);
    EXPECT_EQ(items->FieldByName("sorszam")->AsInteger(), 3);
    Orders->Last(); // sorszam 4
    EXPECT_EQ(items->RecordCount(), 1);
    EXPECT_EQ(items->FieldByName("nev")->AsString(), "tétel b");
    items->Append(); // a new detail record takes the master's key
    EXPECT_EQ(items->FieldByName("sorszam")->AsInteger(), 4);
    items->Cancel();

    TDataSource own;
    own.SetDataSet(items.get());
    EXPECT_THROW(items->SetMasterSource(&own), EDatabaseError); // circular
}

// A dataset stepping through a filtered view in the table's order goes on from where its scan
// stopped, with the matches it found ahead. Between its steps (Next and Prior mixed, bookmarks,
// record numbers) rows are inserted, edited into and out of the filter and deleted, through the
// dataset itself and through another one: every step lands where a walk over a fresh dataset's rows
// says, for filters on an unindexed field (with and without nulls) and on an indexed one.
TEST_F(DatasetTest, WalkThroughAFilteredViewAnswersAsAFreshDataset) {
    auto makeWalk = [] { return MakeWalkTable("walk"); };
    {
        auto table = makeWalk();
        table->CreateTable();
        table->Open();
        table->AddIndex("h_idx", "h");
    }
    std::uint32_t seed = 12345;
    auto random = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    // g and h hold the same value: "x" (in the filters), "y", or null.
    auto setValue = [](TMRVTable &table, std::uint32_t kind) {
        for (const char *field : {"g", "h"}) {
            if (kind == 2)
                table.FieldByName(field)->Clear();
            else
                table.FieldByName(field)->SetAsString(kind == 0 ? "x" : "y");
        }
    };
    Integer nextK = 0;
    auto insert = [&](TMRVTable &table, std::uint32_t kind) {
        table.Append();
        table.FieldByName("k")->SetAsInteger(nextK);
        table.FieldByName("t")->SetAsString(("t" + std::to_string(nextK++)).c_str());
        setValue(table, kind);
        table.Post();
    };
    {
        auto table = makeWalk();
        table->Open();
        for (Integer i = 0; i < 160; ++i)
            insert(*table, random(3));
    }
    const struct {
        const char *Filter;
        bool WithNulls; // null rows are in the view
    } cases[] = {{"g = 'x'", false}, {"g = 'x' OR g IS NULL", true}, {"h = 'x'", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Filter);
        // The rows in table order, read by a fresh dataset: key and whether the filter holds.
        auto rows = [&] {
            auto table = makeWalk();
            table->Open();
            std::vector<std::pair<Integer, bool>> result;
            for (table->First(); !table->Eof(); table->Next()) {
                TField *g = table->FieldByName("g");
                result.emplace_back(table->FieldByName("k")->AsInteger(),
                                    g->IsNull() ? c.WithNulls : g->AsString() == "x");
            }
            return result;
        };
        // The key of the row a step from key lands on (-1: none), and its number in the view.
        auto expected = [&](Integer key, bool forward, Integer &recNo) {
            const auto all = rows();
            Integer at = -1, number = 0;
            for (Integer i = 0; i < static_cast<Integer>(all.size()); ++i)
                if (all[static_cast<std::size_t>(i)].first == key)
                    at = i;
            EXPECT_NE(at, -1);
            std::vector<std::pair<Integer, Integer>> view; // key, position in all
            for (Integer i = 0; i < static_cast<Integer>(all.size()); ++i)
                if (all[static_cast<std::size_t>(i)].second)
                    view.emplace_back(all[static_cast<std::size_t>(i)].first, i);
            for (const auto &[k, i] : forward ? view : decltype(view)(view.rbegin(), view.rend())) {
                ++number;
                if (forward ? i > at : i < at) {
                    recNo = forward ? number : static_cast<Integer>(view.size()) - number + 1;
                    return k;
                }
            }
            return Integer(-1);
        };
        auto walk = makeWalk();
        auto other = makeWalk();
        walk->SetFilter(c.Filter);
        walk->SetFiltered(true);
        walk->Open();
        other->Open();
        walk->First();
        ASSERT_FALSE(walk->Eof());
        TBookmark bookmark;
        Integer bookmarkKey = -1;
        Integer walked = 0; // steps after which the dataset kept a walk
        // A key of a row near the walk's current one in table order (ahead or behind), not its own.
        auto nearKey = [&] {
            const auto all = rows();
            const Integer current = walk->FieldByName("k")->AsInteger();
            std::size_t at = 0;
            while (at < all.size() && all[at].first != current)
                ++at;
            const std::size_t pick = std::min(all.size() - 1, at + 1 + random(6));
            const std::size_t back = at >= 2 ? at - 1 - random(2) : pick;
            const std::size_t chosen = random(4) == 0 ? back : pick;
            return all[chosen].first == current ? Integer(-1) : all[chosen].first;
        };
        for (Integer step = 0; step < 220; ++step) {
            SCOPED_TRACE(step);
            const std::uint32_t op = random(20);
            // At either end the dataset stays on its first or last row.
            if (walk->IsEmpty()) {
                walk->First();
                continue;
            }
            const Integer current = walk->FieldByName("k")->AsInteger();
            if (op < 10 || (op < 14 && step % 3)) {
                // A step, compared with a walk over the fresh rows.
                const bool forward = op < 10;
                Integer recNo = 0;
                // A dataset at its end does not look past it again (rows added behind stay unseen).
                const bool atEnd = forward ? walk->Eof() : walk->Bof();
                const Integer want = atEnd ? -1 : expected(current, forward, recNo);
                if (forward)
                    walk->Next();
                else
                    walk->Prior();
                walked += walk->Cursor()->ScanWalk != nullptr;
                if (want == -1) {
                    EXPECT_TRUE(forward ? walk->Eof() : walk->Bof());
                    EXPECT_EQ(walk->FieldByName("k")->AsInteger(), current);
                } else {
                    ASSERT_FALSE(forward ? walk->Eof() : walk->Bof());
                    EXPECT_EQ(walk->FieldByName("k")->AsInteger(), want);
                    if (step % 9 == 0) {
                        EXPECT_EQ(walk->RecNo(), recNo);
                    }
                }
            } else if (op == 14) {
                if (const Integer key = nearKey(); key != -1) {
                    ASSERT_TRUE(other->Locate("k", Variant(key), {}));
                    other->Edit();
                    setValue(*other, random(3));
                    other->Post();
                }
            } else if (op == 15) {
                if (const Integer key = nearKey(); key != -1 && key != bookmarkKey) {
                    ASSERT_TRUE(other->Locate("k", Variant(key), {}));
                    other->Delete();
                }
            } else if (op == 16) {
                insert(random(2) ? *other : *walk, random(3));
            } else if (op == 17 && current != bookmarkKey) {
                // The walk's own row: edited (it may leave the view) or deleted.
                if (random(2)) {
                    walk->Edit();
                    setValue(*walk, random(3));
                    walk->Post();
                } else {
                    walk->Delete();
                }
            } else if (op == 18) {
                bookmark = walk->GetBookmark();
                bookmarkKey = current;
            } else if (op == 19 && bookmarkKey != -1) {
                // Back to a bookmarked row still in the view, and the walk goes on from there.
                const auto all = rows();
                const bool inView = std::any_of(all.begin(), all.end(), [&](const auto &row) {
                    return row.first == bookmarkKey && row.second;
                });
                if (inView) {
                    walk->GotoBookmark(bookmark);
                    EXPECT_EQ(walk->FieldByName("k")->AsInteger(), bookmarkKey);
                }
            }
        }
        // The unindexed filters are walked (the indexed one may be, where the table's order is cheaper).
        if (c.Filter[0] == 'g') {
            EXPECT_GT(walked, 0);
        }
        walk->SetFiltered(false);
    }
}

// A filter that an index answers in part, shown in the table's order, is walked along the index
// range, or along the table where the range is wide: rows inserted into the range, edited in and out of it
// and of the further condition, and deleted while the dataset stands in the view, and every step still lands
// where a fresh dataset's rows say.
TEST_F(DatasetTest, WalkAlongAnIndexRangeAnswersAsAFreshDataset) {
    auto make = [] {
        auto table = std::make_unique<TMRVTable>();
        table->SetDatabaseName("orders_db");
        table->SetTableName("range");
        table->FieldDefs().Add("k", ftInteger);
        table->FieldDefs().Add("datum", ftString, 20);
        table->FieldDefs().Add("nyomtatva", ftString, 1);
        table->FieldDefs().Add("megjegyzes", ftString, 400); // wide rows, as the documents'
        return table;
    };
    Integer nextK = 0;
    auto dateOf = [](bool inRange, Integer k) {
        char date[16];
        std::snprintf(date, sizeof date, "%s.%02d.", inRange ? "2014.03" : "2014.05",
                      static_cast<int>(k % 28 + 1));
        return std::string(date);
    };
    auto insert = [&](TMRVTable &table, bool inRange, bool further) {
        table.Append();
        table.FieldByName("k")->SetAsInteger(nextK);
        table.FieldByName("datum")->SetAsString(dateOf(inRange, nextK++).c_str());
        table.FieldByName("nyomtatva")->SetAsString(further ? "" : "Y");
        table.Post();
    };
    {
        auto table = make();
        table->CreateTable();
        table->AddIndex("datum_idx", "datum");
        table->Open();
        Db->StartTransaction();
        for (Integer i = 0; i < 3000; ++i)
            insert(*table, i % 30 == 0, i % 60 == 0);
        Db->Commit(false);
    }
    // A month's range (a thirtieth of the table) is walked along the index; a range of half the
    // table or more is walked in the table's order, which finds a screen of matches sooner.
    const struct {
        const char *Filter;
        bool AlongIndex;
    } cases[] = {{"datum >= '2014.03.01.' AND datum <= '2014.03.31.' AND nyomtatva = ''", true},
                 {"datum >= '2014.01.01.' AND nyomtatva = ''", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Filter);
        const char *filter = c.Filter;
        // The keys of the view after key (from the start for -1), as a fresh filtered dataset reads them.
        auto freshAfter = [&](Integer key) {
            auto fresh = make();
            fresh->SetFilter(filter);
            fresh->SetFiltered(true);
            fresh->Open();
            std::vector<Integer> keys;
            bool past = key < 0;
            for (fresh->First(); !fresh->Eof(); fresh->Next()) {
                const Integer k = fresh->FieldByName("k")->AsInteger();
                if (past)
                    keys.push_back(k);
                past = past || k == key;
            }
            return keys;
        };
        auto grid = make();
        auto other = make();
        grid->Open();
        grid->SetFilter(filter);
        grid->SetFiltered(true);
        other->Open();
        grid->First();
        ASSERT_EQ(grid->FieldByName("k")->AsInteger(), freshAfter(-1).at(0));
        grid->Next();
        ASSERT_NE(grid->Cursor()->ScanWalk, nullptr);
        EXPECT_EQ(grid->Cursor()->ScanWalk->Candidates != nullptr, c.AlongIndex);
        auto change = [&](Integer key, bool inRange, bool further) {
            ASSERT_TRUE(other->Locate("k", Variant(key), {}));
            other->Edit();
            other->FieldByName("datum")->SetAsString(dateOf(inRange, key).c_str());
            other->FieldByName("nyomtatva")->SetAsString(further ? "" : "Y");
            other->Post();
        };
        for (Integer step = 0; step < 8; ++step) {
            SCOPED_TRACE(step);
            const Integer current = grid->FieldByName("k")->AsInteger();
            const std::vector<Integer> ahead = freshAfter(current);
            ASSERT_GE(ahead.size(), 3u);
            switch (step % 4) {
            case 0: // a row ahead leaves the view by the further condition, one enters by both
                change(ahead[0], true, false);
                change(current + 1, true, true);
                break;
            case 1: // a row ahead leaves the range, and a new row joins at the end
                change(ahead[1], false, true);
                insert(*other, true, true);
                break;
            case 2: // a row ahead is deleted
                ASSERT_TRUE(other->Locate("k", Variant(ahead[0]), {}));
                other->Delete();
                break;
            default: // nothing changes: the walk goes on
                break;
            }
            const std::vector<Integer> want = freshAfter(current);
            for (std::size_t i = 0; i < 3; ++i) {
                grid->Next();
                ASSERT_FALSE(grid->Eof());
                EXPECT_EQ(grid->FieldByName("k")->AsInteger(), want[i]);
            }
        }
    }
}

// A walk through a quarter of the table's date range begins in the table's order and, going on past
// its first screens, goes along the index range: every row of the view, also with rows edited in
// and out of it ahead of the walk, comes as a fresh dataset reads it.
TEST_F(DatasetTest, LongWalkGoesOnAlongTheIndexRange) {
    auto make = [] {
        auto table = std::make_unique<TMRVTable>();
        table->SetDatabaseName("orders_db");
        table->SetTableName("quarter");
        table->FieldDefs().Add("k", ftInteger);
        table->FieldDefs().Add("datum", ftString, 20);
        table->FieldDefs().Add("osszeg", ftInteger);
        table->FieldDefs().Add("megjegyzes", ftString, 400);
        return table;
    };
    const auto set = [](TMRVTable &table, Integer k) {
        table.FieldByName("datum")->SetAsString(k % 4 == 0 ? "2015.08.01." : "2015.01.01.");
        table.FieldByName("osszeg")->SetAsInteger(k % 3 == 0 ? 1000 : 10);
    };
    {
        auto table = make();
        table->CreateTable();
        table->AddIndex("datum_idx", "datum");
        table->Open();
        Db->StartTransaction();
        for (Integer k = 0; k < 4000; ++k) {
            table->Append();
            table->FieldByName("k")->SetAsInteger(k);
            set(*table, k);
            table->Post();
        }
        Db->Commit(false);
    }
    const char *filter = "datum >= '2015.07.01.' AND osszeg > 500";
    auto fresh = [&] {
        auto table = make();
        table->SetFilter(filter);
        table->SetFiltered(true);
        table->Open();
        std::vector<Integer> keys;
        for (table->First(); !table->Eof(); table->Next())
            keys.push_back(table->FieldByName("k")->AsInteger());
        return keys;
    };
    auto grid = make();
    auto other = make();
    grid->SetFilter(filter);
    grid->SetFiltered(true);
    grid->Open();
    other->Open();
    std::vector<Integer> walked;
    bool tableOrderFirst = false;
    for (grid->First(); !grid->Eof(); grid->Next()) {
        const Integer k = grid->FieldByName("k")->AsInteger();
        walked.push_back(k);
        if (walked.size() == 2)
            tableOrderFirst = grid->Cursor()->ScanWalk && !grid->Cursor()->ScanWalk->Candidates;
        // Halfway, a row ahead leaves the view and another one enters it.
        if (walked.size() == 150) {
            ASSERT_TRUE(other->Locate("k", Variant(k + 12), {}));
            other->Edit();
            other->FieldByName("osszeg")->SetAsInteger(1);
            other->Post();
            ASSERT_TRUE(other->Locate("k", Variant(k + 13), {}));
            other->Edit();
            other->FieldByName("datum")->SetAsString("2015.09.09.");
            other->FieldByName("osszeg")->SetAsInteger(9999);
            other->Post();
        }
    }
    EXPECT_TRUE(tableOrderFirst);
    ASSERT_NE(grid->Cursor()->ScanWalk, nullptr);
    EXPECT_NE(grid->Cursor()->ScanWalk->Candidates, nullptr);
    EXPECT_EQ(walked, fresh());
    // Along the range as before it, the rows come in the table's order (here the order of k).
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
}

// A rollback takes the table back to an earlier state whose later changes count up alike: a walk
// made inside the transaction is not gone on with after it.
TEST_F(DatasetTest, WalkDoesNotOutliveARollback) {
    auto makeTable = [] { return MakeWalkTable("roll"); };
    auto walk = makeTable();
    walk->CreateTable();
    walk->Open();
    for (Integer k = 0; k < 40; ++k) {
        walk->Append();
        walk->FieldByName("k")->SetAsInteger(k);
        walk->FieldByName("g")->SetAsString(k % 4 == 0 ? "x" : "y");
        walk->Post();
    }
    auto other = makeTable();
    other->Open();
    auto setG = [&](Integer k, const char *g) {
        ASSERT_TRUE(other->Locate("k", Variant(k), {}));
        other->Edit();
        other->FieldByName("g")->SetAsString(g);
        other->Post();
    };
    walk->SetFilter("g = 'x'");
    walk->SetFiltered(true);
    walk->First();
    walk->Next();
    ASSERT_EQ(walk->FieldByName("k")->AsInteger(), 4);
    Db->StartTransaction();
    setG(5, "x");
    walk->Next();
    ASSERT_EQ(walk->FieldByName("k")->AsInteger(), 5);
    Db->Rollback();
    setG(8, "y");
    ASSERT_EQ(walk->FieldByName("k")->AsInteger(), 5);
    walk->Next();
    EXPECT_EQ(walk->FieldByName("k")->AsInteger(), 12);
    walk->Next();
    EXPECT_EQ(walk->FieldByName("k")->AsInteger(), 16);
    walk->SetFiltered(false);
}

// A filter whose answer may change for the same record (the clock, RAND, ...) is tested on each
// step afresh: no walk keeps matches found ahead for it.
TEST_F(DatasetTest, FilterWithAVolatileValueKeepsNoWalk) {
    TMRVCursor *cursor = Orders->Cursor();
    for (const char *filter : {"nyomtatva = 'Y'", "nyomtatva = 'Y' AND RAND(1) = 0",
                               "nyomtatva = 'Y' AND SYSDATE > CAST('2000-01-01' AS DATE)"}) {
        SCOPED_TRACE(filter);
        Orders->SetFilter(filter);
        Orders->SetFiltered(true);
        EXPECT_EQ(Names(), (std::vector<AnsiString>{"Kovács", "Zoltán"}));
        Orders->First();
        Orders->Next();
        EXPECT_EQ(cursor->ScanWalk != nullptr, std::string(filter) == "nyomtatva = 'Y'");
        Orders->SetFiltered(false);
    }
}
