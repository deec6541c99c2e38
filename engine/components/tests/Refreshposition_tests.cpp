// Refresh of a filtered, ordered table component after its current row was deleted or changed by
// another component: wherever the view's filter is answered (by the ordering index, by another index
// or by reading the records), the component stands where the plain reading puts it and walks the
// same rows both ways. The plain reading is a twin component whose filter names copies of the
// columns that no index covers.

#include "Componentstestutil.h"

#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Columns: id, the order and filter columns ts and k, and their unindexed copies tsp and kp.
std::unique_ptr<TMRVTable> MakeEvents(const AnsiString &databaseName) {
    auto table = std::make_unique<TMRVTable>();
    table->SetDatabaseName(databaseName);
    table->SetTableName("events");
    table->FieldDefs().Add("id", ftInteger);
    table->FieldDefs().Add("ts", ftInteger);
    table->FieldDefs().Add("tsp", ftInteger);
    table->FieldDefs().Add("k", ftInteger);
    table->FieldDefs().Add("kp", ftInteger);
    return table;
}

void SetEvent(TMRVTable &table, Integer ts, Integer k) {
    table.FieldByName("ts")->SetAsInteger(ts);
    table.FieldByName("tsp")->SetAsInteger(ts);
    table.FieldByName("k")->SetAsInteger(k);
    table.FieldByName("kp")->SetAsInteger(k);
}

void AppendEvent(TMRVTable &table, Integer id, Integer ts, Integer k) {
    table.Append();
    table.FieldByName("id")->SetAsInteger(id);
    SetEvent(table, ts, k);
    table.Post();
}

// How a component shows a view: its index and either a filter or a range on that index.
struct TView {
    const char *Name;
    const char *Index;
    const char *Filter;
    std::vector<Variant> RangeStart, RangeEnd;
};

void ShowView(TMRVTable &table, const TView &view) {
    table.SetIndexName(view.Index);
    table.Open();
    if (view.Filter != nullptr) {
        table.SetFilter(view.Filter);
        table.SetFiltered(true);
    } else {
        table.SetRange(view.RangeStart, view.RangeEnd);
    }
}

// The row a component stands on, or where it is when it stands on none.
std::string Place(TMRVTable &table) {
    if (table.IsEmpty())
        return "empty";
    std::string place = std::to_string(table.FieldByName("id")->AsInteger());
    if (table.Bof())
        place += " bof";
    if (table.Eof())
        place += " eof";
    return place;
}

// The place after Refresh, then after each of a few steps forward and then backward.
std::string RefreshAndWalk(TMRVTable &table) {
    std::ostringstream walk;
    table.Refresh();
    walk << Place(table);
    for (int i = 0; i < 3; ++i) {
        table.Next();
        walk << " > " << Place(table);
    }
    for (int i = 0; i < 5; ++i) {
        table.Prior();
        walk << " < " << Place(table);
    }
    return walk.str();
}

class RefreshPositionTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        Db->Open();
        Writer = MakeEvents("orders_db");
        Writer->CreateTable();
        Writer->AddIndex("by_ts", "ts");
        Writer->AddIndex("by_k", "k");
        Writer->Open();
    }
    void TearDown() override {
        Writer.reset();
        ComponentsTest::TearDown();
    }

    // Puts the writer on the row with the given id.
    void Find(Integer id) { ASSERT_TRUE(Writer->Locate("id", Variant(id), {})); }

    std::unique_ptr<TMRVTable> Writer;
};

// The view's rows in ts order are ids 1 3 5 7 8 with k <= 300, in k order 1 7 3 8 5; ts runs
// through 0, so a search for a deleted row's neighbour by an empty key would land mid-view.
const std::vector<std::array<Integer, 3>> Rows = {{1, -35, 100}, {2, -25, 400}, {3, -15, 200}, {4, -5, 500},
                                                  {5, 5, 300},   {6, 15, 600},  {7, 25, 150},  {8, 35, 250}};

// Each view beside its twin that reads the same rows without an index to answer the filter.
const std::vector<std::pair<TView, TView>> Views = {
    {{"filter by another index", "by_ts", "k <= 300", {}, {}}, {"", "by_ts", "kp <= 300", {}, {}}},
    {{"filter by the ordering index", "by_k", "k <= 300", {}, {}}, {"", "by_k", "kp <= 300", {}, {}}},
    {{"range", "by_ts", nullptr, {Variant(-25)}, {Variant(25)}},
     {"", "by_ts", "tsp >= -25 AND tsp <= 25", {}, {}}},
    {{"filter by the ordering index", "by_ts", "ts >= -25 AND ts <= 25", {}, {}},
     {"", "by_ts", "tsp >= -25 AND tsp <= 25", {}, {}}},
};

} // namespace

TEST_F(RefreshPositionTest, RefreshStandsWhereThePlainReadingStands) {
    enum TChange { DeleteCurrent, UpdateOutOfView, ChangeAnotherRow };
    enum TWhere { AtFirst, InMiddle, AtLast };
    for (const auto &[view, twin] : Views)
        for (TChange change : {DeleteCurrent, UpdateOutOfView, ChangeAnotherRow})
            for (TWhere where : {AtFirst, InMiddle, AtLast}) {
                SCOPED_TRACE(std::string(view.Name) + ", change " + std::to_string(change) + ", place " +
                             std::to_string(where));
                Writer->Close();
                Writer->EmptyTable();
                Writer->Open();
                for (const auto &[id, ts, k] : Rows)
                    AppendEvent(*Writer, id, ts, k);
                auto viewed = MakeEvents("orders_db");
                auto plain = MakeEvents("orders_db");
                ShowView(*viewed, view);
                ShowView(*plain, twin);
                for (TMRVTable *table : {viewed.get(), plain.get()}) {
                    if (where == AtLast) {
                        table->Last();
                    } else {
                        table->First();
                        if (where == InMiddle)
                            table->MoveBy(2);
                    }
                }
                const Integer current = viewed->FieldByName("id")->AsInteger();
                ASSERT_EQ(plain->FieldByName("id")->AsInteger(), current);
                switch (change) {
                case DeleteCurrent:
                    Find(current);
                    Writer->Delete();
                    break;
                case UpdateOutOfView:
                    Find(current);
                    Writer->Edit();
                    SetEvent(*Writer, 900, 900);
                    Writer->Post();
                    break;
                case ChangeAnotherRow:
                    Find(2);
                    Writer->Edit();
                    SetEvent(*Writer, -20, 450);
                    Writer->Post();
                    break;
                }
                const std::string expected = RefreshAndWalk(*plain);
                std::string got;
                try {
                    got = RefreshAndWalk(*viewed);
                } catch (const Exception &e) {
                    got = e.Message();
                }
                EXPECT_EQ(got, expected);
            }
}
