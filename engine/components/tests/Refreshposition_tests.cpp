// Refresh of a filtered, ordered table component after its current row was deleted or changed by
// another component: wherever the view's filter is answered (by the ordering index, by another index
// or by reading the records), the component stands where the plain reading puts it and walks the
// same rows both ways. The plain reading is a twin component whose filter names copies of the
// columns that no index covers. The change is made by a component of the same session, of another
// session and of a second process on a multi-user file (this test program run again with only the
// child test selected).

#include "Componentstestutil.h"

#include "Childprocess.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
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

// What another component does to the table meanwhile.
enum TChange { DeleteCurrent, UpdateOutOfView, ChangeAnotherRow };

// Makes the change on the row with the given id through Writer (a component of any session).
void MakeChange(TMRVTable &writer, TChange change, Integer id) {
    ASSERT_TRUE(writer.Locate("id", Variant(id), {}));
    if (change == DeleteCurrent) {
        writer.Delete();
        return;
    }
    writer.Edit();
    if (change == UpdateOutOfView)
        SetEvent(writer, 900, 900);
    else
        SetEvent(writer, -20, 450);
    writer.Post();
}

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

// As RefreshAndWalk, or the message of the error that stopped it.
std::string RefreshAndWalkOrFailure(TMRVTable &table) {
    try {
        return RefreshAndWalk(table);
    } catch (const Exception &e) {
        return e.Message();
    }
}

class RefreshPositionTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        Db->MultiUser = MultiUserFile;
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

    // Deletes every row (other sessions may have the table open, so it is not emptied whole).
    void DeleteRows() {
        for (Writer->First(); !Writer->IsEmpty();)
            Writer->Delete();
    }

    void FillRows() {
        DeleteRows();
        for (const auto &[id, ts, k] : Rows)
            AppendEvent(*Writer, id, ts, k);
    }

    // Every view beside its twin, standing on its first, a middle or its last row while Change
    // changes the table; after Refresh both stand on the same row and walk the same rows, and after a
    // delete of that row they stand on the row that followed it in the view (the one before it when it
    // was the last).
    void CheckEveryCase(const std::function<void(TChange, Integer)> &change) {
        enum TWhere { AtFirst, InMiddle, AtLast };
        for (const auto &[view, twin] : Views)
            for (TChange kind : {DeleteCurrent, UpdateOutOfView, ChangeAnotherRow})
                for (TWhere where : {AtFirst, InMiddle, AtLast}) {
                    SCOPED_TRACE(std::string(view.Name) + ", change " + std::to_string(kind) + ", place " +
                                 std::to_string(where));
                    FillRows();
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
                    std::vector<Integer> order;
                    {
                        auto fresh = MakeEvents("orders_db");
                        ShowView(*fresh, twin);
                        for (fresh->First(); !fresh->Eof(); fresh->Next())
                            order.push_back(fresh->FieldByName("id")->AsInteger());
                    }
                    change(kind, kind == ChangeAnotherRow ? 2 : current);
                    const std::string expected = RefreshAndWalk(*plain);
                    EXPECT_EQ(RefreshAndWalkOrFailure(*viewed), expected);
                    // A deleted row's place in the order is where its key was: the view goes on from it.
                    if (kind == DeleteCurrent) {
                        const auto at = std::find(order.begin(), order.end(), current);
                        ASSERT_NE(at, order.end());
                        const Integer next = at + 1 != order.end() ? *(at + 1) : *(at - 1);
                        EXPECT_EQ(expected.substr(0, expected.find(' ')), std::to_string(next));
                    }
                }
    }

    bool MultiUserFile = false;
    std::unique_ptr<TMRVTable> Writer;
};

class MultiUserRefreshPositionTest : public RefreshPositionTest {
protected:
    MultiUserRefreshPositionTest() { MultiUserFile = true; }
};

} // namespace

TEST_F(RefreshPositionTest, ChangesByAComponentOfTheSameSession) {
    CheckEveryCase([&](TChange change, Integer id) { MakeChange(*Writer, change, id); });
}

TEST_F(RefreshPositionTest, ChangesByAnotherSessionOfTheProcess) {
    TMRVSession otherSession;
    otherSession.SetSessionName("other_session");
    auto other = MakeDatabase("other_db", Dir.Path("orders.mrv"), false);
    other->SetSessionName("other_session");
    other->Open();
    TMRVTable writer;
    writer.SetSessionName("other_session");
    writer.SetDatabaseName("other_db");
    writer.SetTableName("events");
    writer.Open();
    CheckEveryCase([&](TChange change, Integer id) {
        writer.Refresh();
        MakeChange(writer, change, id);
    });
    writer.Close();
    other->Close();
}

// The second process of the multi-user test: makes one change on the shared file and ends.
TEST(MultiUserRefreshPositionChild, MakesTheChange) {
    const char *file = std::getenv("MRV_REFRESH_POSITION_FILE");
    const char *change = std::getenv("MRV_REFRESH_POSITION_CHANGE");
    const char *id = std::getenv("MRV_REFRESH_POSITION_ID");
    if (file == nullptr || change == nullptr || id == nullptr)
        GTEST_SKIP() << "runs only as the second process of the multi-user refresh test";
    auto db = OpenDatabase("shared_db", file, true);
    TMRVTable writer;
    writer.SetDatabaseName("shared_db");
    writer.SetTableName("events");
    writer.Open();
    MakeChange(writer, static_cast<TChange>(std::atoi(change)), std::atoi(id));
    writer.Close();
    db->Close();
}

TEST_F(MultiUserRefreshPositionTest, ChangesByAnotherProcess) {
    CheckEveryCase([&](TChange change, Integer id) {
        EXPECT_EQ(RunChildTests("MultiUserRefreshPositionChild.MakesTheChange",
                                {{"MRV_REFRESH_POSITION_FILE", Dir.Path("orders.mrv")},
                                 {"MRV_REFRESH_POSITION_CHANGE", std::to_string(change)},
                                 {"MRV_REFRESH_POSITION_ID", std::to_string(id)}}),
                  0);
    });
}

// Random deletes, updates and inserts between Refreshes: the view whose filter another index or the
// ordering index answers stands and walks as its twin that reads the records.
TEST_F(RefreshPositionTest, RandomChangesAnswerAsThePlainReading) {
    const std::vector<std::pair<TView, TView>> views = {
        {{"filter by another index", "by_ts", "k <= 0", {}, {}}, {"", "by_ts", "kp <= 0", {}, {}}},
        {{"filter by the ordering index", "by_k", "k <= 0", {}, {}}, {"", "by_k", "kp <= 0", {}, {}}},
    };
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        const auto &[view, twin] = views[seed % views.size()];
        DeleteRows();
        Integer nextID = 1;
        for (; nextID <= 40; ++nextID)
            AppendEvent(*Writer, nextID, pick(-20, 20), pick(-10, 10));
        auto viewed = MakeEvents("orders_db");
        auto plain = MakeEvents("orders_db");
        ShowView(*viewed, view);
        ShowView(*plain, twin);
        for (int step = 0; step < 25; ++step) {
            SCOPED_TRACE(std::string(view.Name) + ", seed " + std::to_string(seed) + ", step " +
                         std::to_string(step));
            const int distance = pick(0, 12);
            for (TMRVTable *table : {viewed.get(), plain.get()}) {
                table->First();
                table->MoveBy(distance);
            }
            if (viewed->IsEmpty())
                AppendEvent(*Writer, nextID++, pick(-20, 20), pick(-10, 0));
            else {
                ASSERT_EQ(plain->FieldByName("id")->AsInteger(), viewed->FieldByName("id")->AsInteger());
                // The current row or another one: deleted, moved, or another row added.
                const Integer current = viewed->FieldByName("id")->AsInteger();
                const Integer id = pick(0, 1) == 0 ? current : pick(1, nextID - 1);
                switch (pick(0, 2)) {
                case 0:
                    if (Writer->Locate("id", Variant(id), {}))
                        Writer->Delete();
                    break;
                case 1:
                    if (Writer->Locate("id", Variant(id), {})) {
                        Writer->Edit();
                        SetEvent(*Writer, pick(-20, 20), pick(-10, 10));
                        Writer->Post();
                    }
                    break;
                default:
                    AppendEvent(*Writer, nextID++, pick(-20, 20), pick(-10, 10));
                }
            }
            const std::string expected = RefreshAndWalk(*plain);
            ASSERT_EQ(RefreshAndWalkOrFailure(*viewed), expected);
        }
    }
}
