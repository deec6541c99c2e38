// The dataset base class driven through the in-memory list dataset: scroll events, the pending-edit
// rules, deleting, bookmarks, filter and order across a reopen, calculated fields, and what data
// sources and links hear.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Db.h"
#include "Listdataset.h"

namespace {

// Every row gets the town Pecs and an age counted up from 20 in the order of the names, so
// {"Anna", "Bea"} gives Anna 20 and Bea 21. The dataset comes back closed, which lets a test set
// handlers, a filter or loading state before Open. An empty list gives the three columns and no
// rows.
std::unique_ptr<TListDataSet> MakePeople(std::vector<const char *> names) {
    auto ds = std::make_unique<TListDataSet>(
        std::vector<TListColumn>{{"nev", ftString, 10}, {"varos", ftString, 10}, {"kor", ftInteger, 0}});
    Integer age = 20;
    for (const char *name : names)
        ds->AddRow({Variant(name), Variant("Pecs"), Variant(age++)});
    return ds;
}

// Reads through the field, so the answer comes from whatever record the fields show at that
// moment: the edit buffer while editing, or the row a link has made active. With no current row it
// is an empty string.
AnsiString CurrentName(TDataSet &ds) {
    return ds.FieldByName("nev")->AsString();
}

// Walks the dataset itself, so the current row is lost: it stands at the end afterwards. First
// also ends a pending edit, and the moves fire AfterScroll, so a test that counts scrolls attaches
// its counter after calling this.
std::vector<AnsiString> AllNames(TDataSet &ds) {
    std::vector<AnsiString> names;
    for (ds.First(); !ds.Eof(); ds.Next())
        names.push_back(CurrentName(ds));
    return names;
}

// The fixed text for the case without an exception makes a missing error fail as a plain text
// mismatch. Exceptions other than EDatabaseError pass through and fail the test by themselves.
template <class F> AnsiString MessageOf(F action) {
    try {
        action();
    } catch (const EDatabaseError &e) {
        return e.Message();
    }
    return "(nothing raised)";
}

// A link that writes down what it hears.
class TRecordingLink : public TDataLink {
public:
    // One list for the different kinds of event, so a test can compare their order among each
    // other and not just their number.
    std::vector<AnsiString> Log;

protected:
    // Active() is asked during the call, so the entry shows the state the link already sees while
    // it is being notified. EditingChanged does the same with Editing().
    void ActiveChanged() override { Log.push_back(Active() ? "Active:1" : "Active:0"); }
    void CheckBrowseMode() override { Log.push_back("Check"); }
    void DataSetChanged() override { Log.push_back("Changed"); }
    void DataSetScrolled(Integer distance) override { Log.push_back("Scrolled:" + std::to_string(distance)); }
    void EditingChanged() override { Log.push_back(Editing() ? "Editing:1" : "Editing:0"); }
    // A null field means that the record as a whole changed and is logged as "-".
    void RecordChanged(TField *field) override {
        Log.push_back("Record:" + (field ? field->FieldName() : "-"));
    }
    void UpdateData() override { Log.push_back("Update"); }
};

} // namespace

// On an empty dataset Bof and Eof are both true after Open; with one row just Bof is.
TEST(DataSetScroll, OpenFiresAfterScrollOnlyForARecord) {
    for (bool withRows : {true, false}) {
        // Both arms name the vector type because a bare {} cannot be an operand of the conditional
        // operator.
        auto ds = MakePeople(withRows ? std::vector<const char *>{"Anna"} : std::vector<const char *>{});
        int scrolls = 0;
        ds->AfterScroll = [&](TDataSet *) { ++scrolls; };
        ds->Open();
        EXPECT_EQ(scrolls, withRows ? 1 : 0);
        EXPECT_EQ(ds->IsEmpty(), !withRows);
        EXPECT_TRUE(ds->Bof());
        EXPECT_EQ(ds->Eof(), !withRows);
    }
}

TEST(DataSetScroll, AFailedOpenLeavesTheDatasetClosed) {
    auto ds = MakePeople({"Anna"});
    TDataSource source;
    source.SetDataSet(ds.get());
    int afterOpen = 0;
    ds->AfterOpen = [&](TDataSet *) { ++afterOpen; };
    // A non-empty text here makes the list dataset refuse to open with that message; clearing it
    // further down lets the same object open.
    ds->RefuseOpen = "Cannot open database";
    EXPECT_THROW(ds->Open(), EDatabaseError);
    EXPECT_FALSE(ds->Active());
    EXPECT_EQ(source.State(), dsInactive);
    // Default fields made on the way to opening must be gone again after the failure, or the
    // second Open would meet leftovers.
    EXPECT_EQ(ds->FieldCount(), 0);
    EXPECT_EQ(afterOpen, 0);
    ds->RefuseOpen.clear();
    // The second attempt on the same object shows that the failure left nothing behind that blocks
    // opening, and that AfterOpen runs for the successful attempt alone.
    ds->Open();
    EXPECT_EQ(afterOpen, 1);
    EXPECT_EQ(source.State(), dsBrowse);
    EXPECT_EQ(CurrentName(*ds), "Anna");
}

// Each case starts on Anna in a fresh dataset of three rows and runs one action. Expected is the
// number of AfterScroll calls, Current the name shown afterwards.
TEST(DataSetScroll, EveryMoveFiresAfterScrollAndAFailedLocateNothing) {
    struct Case {
        const char *Name;
        std::function<void(TListDataSet &, const TBookmark &)> Action;
        int Expected;
        const char *Current;
    };
    // First counts as a move even though Anna is already current. The missed Locate looks for
    // "cili" with no options, so case matters, and it must neither fire nor leave Anna. After
    // Append the name is empty because the new record is blank; after Delete, Bea takes Anna's
    // place.
    const Case cases[] = {
        {"First", [](TListDataSet &ds, const TBookmark &) { ds.First(); }, 1, "Anna"},
        {"Next", [](TListDataSet &ds, const TBookmark &) { ds.Next(); }, 1, "Bea"},
        {"Last", [](TListDataSet &ds, const TBookmark &) { ds.Last(); }, 1, "Cili"},
        {"Locate hit",
         [](TListDataSet &ds, const TBookmark &) { EXPECT_TRUE(ds.Locate("nev", Variant("Cili"), {})); }, 1,
         "Cili"},
        {"Locate miss",
         [](TListDataSet &ds, const TBookmark &) { EXPECT_FALSE(ds.Locate("nev", Variant("cili"), {})); }, 0,
         "Anna"},
        {"FindLast", [](TListDataSet &ds, const TBookmark &) { EXPECT_TRUE(ds.FindLast()); }, 1, "Cili"},
        {"GotoBookmark", [](TListDataSet &ds, const TBookmark &bm) { ds.GotoBookmark(bm); }, 1, "Bea"},
        {"Append", [](TListDataSet &ds, const TBookmark &) { ds.Append(); }, 1, ""},
        {"Delete", [](TListDataSet &ds, const TBookmark &) { ds.Delete(); }, 1, "Bea"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        auto ds = MakePeople({"Anna", "Bea", "Cili"});
        ds->Open();
        // The bookmark has to point at a row other than the starting one. Going there and back
        // happens before the counter is attached, so these moves are not counted.
        ds->Next();
        TBookmark bea = ds->GetBookmark();
        ds->First();
        int scrolls = 0;
        ds->AfterScroll = [&](TDataSet *) { ++scrolls; };
        c.Action(*ds, bea);
        EXPECT_EQ(scrolls, c.Expected);
        EXPECT_EQ(CurrentName(*ds), c.Current);
    }
}

// MoveBy returns the distance really covered, not the one asked for: from the second of two rows,
// -5 gives -1 and sets Bof, and 1 gives 0 without an event.
TEST(DataSetScroll, NextAtTheEndMovesNothing) {
    auto ds = MakePeople({"Anna", "Bea"});
    ds->Open();
    ds->Last();
    int scrolls = 0;
    ds->AfterScroll = [&](TDataSet *) { ++scrolls; };
    EXPECT_EQ(ds->MoveBy(1), 0);
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(ds->MoveBy(-5), -1);
    EXPECT_TRUE(ds->Bof());
    EXPECT_EQ(AllNames(*ds), (std::vector<AnsiString>{"Anna", "Bea"}));
}

// With no row to edit, Edit turns into an insert. The name typed in makes the record modified, so
// the following First posts it instead of dropping it, and the store grows from 0 to 1.
TEST(DataSetEdit, EditOnAnEmptyDatasetAppendsAndFirstStoresIt) {
    auto ds = MakePeople({});
    ds->Open();
    ds->Edit();
    EXPECT_EQ(ds->State(), dsInsert);
    ds->FieldByName("nev")->SetAsString("Dora");
    ds->First();
    EXPECT_EQ(ds->State(), dsBrowse);
    ASSERT_EQ(ds->StoredCount(), 1);
    EXPECT_EQ(ds->StoredText(0, "nev"), "Dora");
    EXPECT_EQ(CurrentName(*ds), "Dora");
}

TEST(DataSetEdit, APendingEditEndsBeforeEveryMove) {
    // Each move posts a changed record and cancels an append that nothing filled.
    struct Case {
        const char *Name;
        std::function<void(TListDataSet &, const TBookmark &)> Move;
    };
    const Case moves[] = {
        {"First", [](TListDataSet &ds, const TBookmark &) { ds.First(); }},
        {"Locate", [](TListDataSet &ds, const TBookmark &) { ds.Locate("nev", Variant("Anna"), {}); }},
        {"GotoBookmark", [](TListDataSet &ds, const TBookmark &bm) { ds.GotoBookmark(bm); }},
    };
    for (const Case &c : moves) {
        SCOPED_TRACE(c.Name);
        auto ds = MakePeople({"Anna", "Bea"});
        ds->Open();
        // The bookmark is on row 0 and the edit on row 1, so the three moves all leave the edited
        // row. StoredText(1, ...) then reads the stored row itself, which proves that the change
        // was posted and did not just stay in a buffer.
        TBookmark anna = ds->GetBookmark();
        ds->Next();
        ds->Edit();
        ds->FieldByName("varos")->SetAsString("Gyor");
        c.Move(*ds, anna);
        EXPECT_EQ(ds->State(), dsBrowse);
        EXPECT_EQ(ds->StoredText(1, "varos"), "Gyor");

        ds->Append();
        ASSERT_EQ(ds->State(), dsInsert);
        // The edit above has already raised the counter, so the value before the move is kept for
        // comparison. An unchanged counter shows that the untouched append was cancelled, not
        // posted and then lost.
        Integer posts = ds->InternalPostCount;
        c.Move(*ds, anna);
        EXPECT_EQ(ds->State(), dsBrowse);
        EXPECT_EQ(ds->StoredCount(), 2);
        EXPECT_EQ(ds->InternalPostCount, posts);
    }
}

// Defaults set in OnNewRecord leave Modified false, so moving away discards such a record: the
// count stays 1. Once the name is set, Modified becomes true and the whole record is stored, the
// default town included.
TEST(DataSetEdit, ValuesFromOnNewRecordDoNotCountAsAChange) {
    auto ds = MakePeople({"Anna"});
    ds->OnNewRecord = [](TDataSet *d) { d->FieldByName("varos")->SetAsString("Gyor"); };
    ds->Open();
    ds->Append();
    EXPECT_EQ(ds->FieldByName("varos")->AsString(), "Gyor");
    EXPECT_FALSE(ds->Modified());
    ds->First();
    EXPECT_EQ(ds->StoredCount(), 1);
    ds->Insert();
    ds->FieldByName("nev")->SetAsString("Bea");
    EXPECT_TRUE(ds->Modified());
    ds->First();
    ASSERT_EQ(ds->StoredCount(), 2);
    // The record was inserted while Anna was current, yet it is stored row 1: the list puts new
    // rows at the end of its store.
    EXPECT_EQ(ds->StoredText(1, "varos"), "Gyor");
}

TEST(DataSetEdit, EditWhileEditingChangesNothingAndClosedDatasetsRefuse) {
    auto ds = MakePeople({"Anna"});
    // Edit and Post refuse a closed dataset with different messages: Edit complains about the
    // closed dataset, Post about the missing edit state.
    EXPECT_EQ(MessageOf([&] { ds->Edit(); }), "Cannot perform this operation on a closed dataset");
    EXPECT_EQ(MessageOf([&] { ds->Post(); }), "Dataset not in edit or insert mode");
    ds->Open();
    ds->Edit();
    ds->FieldByName("nev")->SetAsString("Anita");
    // A second Edit must not reload the record from the store, or the pending "Anita" would be
    // lost and Modified would fall back to false.
    ds->Edit();
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_TRUE(ds->Modified());
    ds->Post();
    EXPECT_EQ(ds->StoredText(0, "nev"), "Anita");
    // Post has returned the dataset to browse state, where assigning to a field is refused.
    EXPECT_EQ(MessageOf([&] { ds->FieldByName("nev")->SetAsString("x"); }),
              "Dataset not in edit or insert mode");
}

// The stored count goes 3, 2, 1, stays at 1 when the pending insert is dropped, and ends at 0.
// What Delete does depends on the state it is called in, so the order of these steps matters.
TEST(DataSetEdit, DeleteRules) {
    auto ds = MakePeople({"Anna", "Bea", "Cili"});
    ds->Open();
    ds->Next();
    ds->Delete(); // the next row becomes current
    EXPECT_EQ(CurrentName(*ds), "Cili");
    ds->Edit();
    ds->FieldByName("nev")->SetAsString("X");
    ds->Delete(); // from edit state the edited row goes
    EXPECT_EQ(ds->StoredCount(), 1);
    // The deleted row was the last one, so with nothing after it the row before it becomes
    // current.
    EXPECT_EQ(CurrentName(*ds), "Anna");
    ds->Insert();
    ds->FieldByName("nev")->SetAsString("Uj");
    ds->Delete(); // in insert state: cancel
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->StoredCount(), 1);
    ds->Delete();
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_EQ(MessageOf([&] { ds->Delete(); }), "Cannot perform this operation on an empty dataset");
}

TEST(DataSetEdit, ARefusedPostKeepsTheEditAndTheStoredRow) {
    auto ds = MakePeople({"Anna"});
    ds->Open();
    ds->Edit();
    ds->FieldByName("nev")->SetAsString("Anita");
    // Set after Edit and the assignment, so that the posting step alone fails.
    ds->RefusePost = "Record is locked";
    EXPECT_EQ(MessageOf([&] { ds->Post(); }), "Record is locked");
    EXPECT_EQ(ds->State(), dsEdit);
    // The two reads differ on purpose: StoredText looks at the stored row, still "Anna", while the
    // field shows the edit buffer, still "Anita". The user can correct and post again, or cancel
    // as below.
    EXPECT_EQ(ds->StoredText(0, "nev"), "Anna");
    EXPECT_EQ(CurrentName(*ds), "Anita");
    ds->Cancel();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(CurrentName(*ds), "Anna");
}

// The handler removes the cause before it asks for a retry; otherwise the second attempt would be
// refused like the first. With daRetry the error does not reach the caller of Post.
TEST(DataSetEdit, PostErrorEventMayRetry) {
    auto ds = MakePeople({"Anna"});
    ds->Open();
    ds->OnPostError = [](TDataSet *d, EDatabaseError &e, TDataAction &action) {
        EXPECT_EQ(e.Message(), "Table is locked");
        // The handler is given the base class; the cast holds because the dataset that raised the
        // event is the TListDataSet made above.
        static_cast<TListDataSet *>(d)->RefusePost.clear();
        action = daRetry;
    };
    ds->Edit();
    ds->FieldByName("kor")->SetAsInteger(33);
    ds->RefusePost = "Table is locked";
    ds->Post();
    // The counter includes the refused attempt, so one refusal and one success make 2.
    EXPECT_EQ(ds->InternalPostCount, 2);
    EXPECT_EQ(ds->StoredText(0, "kor"), "33");
}

// Values go to the fields by position: name, town, age. Each call inserts and posts in one step,
// so AfterPost runs twice and the dataset is back in browse state.
TEST(DataSetEdit, InsertAndAppendRecordWithValues) {
    auto ds = MakePeople({"Anna"});
    ds->Open();
    int afterPost = 0;
    ds->AfterPost = [&](TDataSet *) { ++afterPost; };
    ds->AppendRecord({Variant("Bea"), Variant(), Variant(41)});
    ds->InsertRecord({Variant("Cili"), Variant::Null(), Variant(7)});
    EXPECT_EQ(afterPost, 2);
    EXPECT_EQ(ds->State(), dsBrowse);
    ASSERT_EQ(ds->StoredCount(), 3);
    EXPECT_EQ(ds->StoredText(1, "kor"), "41");
    EXPECT_EQ(ds->StoredText(2, "varos"), "");
    // InsertRecord also ends up at the end, because the list stores new rows there and no index
    // orders them otherwise.
    EXPECT_EQ(AllNames(*ds), (std::vector<AnsiString>{"Anna", "Bea", "Cili"}));
}

TEST(DataSetFields, FieldLookupTruncationAndNulls) {
    auto ds = MakePeople({"Anna"});
    ds->Open();
    EXPECT_EQ(MessageOf([&] { ds->FieldByName("x"); }), "Field 'x' not found");
    // A named dataset puts its name before the message, while an unnamed one gives the bare text
    // as above.
    ds->SetName("PF1Table");
    EXPECT_EQ(MessageOf([&] { ds->FieldByName("x"); }), "PF1Table: Field 'x' not found");
    // Compares pointers: both spellings must find the same field object, not merely an equal one.
    EXPECT_EQ(ds->FieldByName("NEV"), ds->FieldByName("nev")); // names ignore case

    ds->Edit();
    ds->FieldByName("nev")->SetAsString("Abcdefghijklmnop"); // 16 characters into 10
    ds->FieldByName("varos")->Clear();
    ds->Post();
    EXPECT_EQ(CurrentName(*ds), "Abcdefghij");
    EXPECT_EQ(ds->StoredText(0, "nev"), "Abcdefghij");
    // A null reads as an empty text through AsString, but Value still tells it apart from an empty
    // string by returning a Null variant.
    EXPECT_TRUE(ds->FieldByName("varos")->IsNull());
    EXPECT_EQ(ds->FieldByName("varos")->AsString(), "");
    EXPECT_TRUE(VarIsNull(ds->FieldByName("varos")->Value()));

    // The dataset is now empty. Reading its fields must not raise: text gives "" and the number
    // gives 0.
    ds->Delete();
    EXPECT_EQ(CurrentName(*ds), ""); // no current row
    EXPECT_EQ(ds->FieldByName("kor")->AsInteger(), 0);
}

// The result is about the positions of the rows in the order in force, not about the order in
// which they were stored or bookmarked. Stored order is Bea, Anna, so the first answer is -1;
// ascending by name turns it to 1, descending back to -1. The same bookmarks stay usable across
// the changes of index.
TEST(DataSetBookmarks, CompareFollowsTheCurrentOrderAndDeletedRowsAreInvalid) {
    auto ds = MakePeople({"Bea", "Anna", "Cili"});
    ds->Open();
    TBookmark bea = ds->GetBookmark();
    ds->Next();
    TBookmark anna = ds->GetBookmark();
    EXPECT_EQ(ds->CompareBookmarks(bea, anna), -1);
    EXPECT_EQ(ds->CompareBookmarks(anna, anna), 0);
    ds->SetIndexName("nev_ASC");
    EXPECT_EQ(ds->CompareBookmarks(bea, anna), 1);
    ds->SetIndexName("nev_DES");
    EXPECT_EQ(ds->CompareBookmarks(bea, anna), -1);
    // An empty bookmark equals another empty one and sorts after a real one, from whichever side
    // it is given.
    EXPECT_EQ(ds->CompareBookmarks(TBookmark{}, TBookmark{}), 0);
    EXPECT_EQ(ds->CompareBookmarks(TBookmark{}, anna), 1);
    EXPECT_EQ(ds->CompareBookmarks(anna, TBookmark{}), -1);

    EXPECT_TRUE(ds->BookmarkValid(anna));
    // Delete works on the current row, so the dataset has to stand on Anna first. Bea's bookmark
    // must survive the removal of another row.
    ds->GotoBookmark(anna);
    ds->Delete();
    EXPECT_FALSE(ds->BookmarkValid(anna));
    EXPECT_TRUE(ds->BookmarkValid(bea));
    // A stale bookmark is a database error and leaves the current row alone.
    AnsiString current = CurrentName(*ds);
    // Two failures with two messages: a well-formed bookmark whose row is gone gives "Record not
    // found", one that this dataset did not make gives "Bookmark not found".
    EXPECT_EQ(MessageOf([&] { ds->GotoBookmark(anna); }), "Record not found");
    EXPECT_EQ(CurrentName(*ds), current);
    EXPECT_EQ(MessageOf([&] { ds->GotoBookmark(TBookmark{1, 2}); }), "Bookmark not found");
}

TEST(DataSetFilter, FilterAndIndexSurviveCloseAndOpen) {
    auto ds = MakePeople({"Cili", "Anna", "Bea", "Dora"});
    // Ede lives in Gyor and is the one row the filter hides, so 4 of the 5 stored rows remain.
    ds->AddRow({Variant("Ede"), Variant("Gyor"), Variant(50)});
    ds->Open();
    ds->SetFilter("varos='Pecs'");
    ds->SetFiltered(true);
    ds->SetIndexName("nev_DES");
    EXPECT_EQ(AllNames(*ds), (std::vector<AnsiString>{"Dora", "Cili", "Bea", "Anna"}));
    int scrolls = 0;
    // Attached after AllNames, whose moves would otherwise count. Closing and reopening must then
    // give one call, for the first record in the restored order, Dora.
    ds->AfterScroll = [&](TDataSet *) { ++scrolls; };
    ds->Close();
    ds->Open();
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(ds->Filter(), "varos='Pecs'");
    EXPECT_TRUE(ds->Filtered());
    EXPECT_EQ(ds->IndexName(), "nev_DES");
    EXPECT_EQ(CurrentName(*ds), "Dora");
    EXPECT_EQ(ds->RecordCount(), 4);
    // Changing the filter text of an open, filtered dataset takes effect at once, without a
    // reopen.
    ds->SetFilter("varos='Szeged'");
    EXPECT_TRUE(ds->IsEmpty());
}

// An error raised in the filter handler goes to the application's exception handler, and neither
// Open nor the moves are broken off. Bea throws before accept is assigned, and her row stays
// visible; Cili is turned down in the normal way.
TEST(DataSetFilter, FilterRecordHandlerErrorsAreShownNotRaised) {
    auto ds = MakePeople({"Anna", "Bea", "Cili"});
    std::vector<AnsiString> shown;
    // This handler is shared by the whole application and its lambda refers to the local list, so
    // it has to be taken off again before the test ends. The error arrives as an exception_ptr and
    // is rethrown here to get at its message.
    SetApplicationExceptionHandler([&](TObject *, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const Exception &e) {
            shown.push_back(e.Message());
        }
    });
    ds->SetOnFilterRecord([](TDataSet *d, bool &accept) {
        AnsiString name = d->FieldByName("nev")->AsString();
        if (name == "Bea")
            throw EDatabaseError("bad row");
        accept = name != "Cili";
    });
    ds->SetFiltered(true);
    ds->Open();
    EXPECT_EQ(AllNames(*ds), (std::vector<AnsiString>{"Anna", "Bea"}));
    // How often the filter ran for Bea is left open; the test asks just that her error was
    // reported and came first.
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "bad row");
    SetApplicationExceptionHandler(nullptr);
}

TEST(DataSetCalcFields, CalculatedAndLookupFieldsAreComputedPerRecord) {
    // Declared before the people dataset, so it is destroyed after it: the lookup field keeps a
    // plain pointer to this dataset. It is opened first because the lookup searches it.
    auto towns = std::make_unique<TListDataSet>(
        std::vector<TListColumn>{{"varos", ftString, 10}, {"megye", ftString, 10}});
    towns->AddRow({Variant("Pecs"), Variant("Baranya")});
    towns->Open();

    auto ds = MakePeople({"Anna", "Bea"});
    // Fields added by hand replace the automatic ones, so the stored columns need fields of their
    // own here too, with types and sizes matching the columns.
    for (const char *name : {"nev", "varos", "kor"}) {
        auto field = CreateFieldOfType(AnsiString(name) == "kor" ? ftInteger : ftString);
        if (AnsiString(name) != "kor")
            field->SetSize(10);
        field->SetFieldName(name);
        ds->AddField(std::move(field));
    }
    auto label = std::make_unique<TStringField>();
    label->SetFieldName("cimke");
    label->SetFieldKind(fkCalculated);
    ds->AddField(std::move(label));
    // The lookup takes the row's own varos, finds it in the varos of the towns dataset and returns
    // megye from there: Pecs gives Baranya.
    auto county = std::make_unique<TStringField>();
    county->SetFieldName("megye");
    county->SetSize(10);
    county->SetFieldKind(fkLookup);
    county->KeyFields = "varos";
    county->LookupDataSet = towns.get();
    county->LookupKeyFields = "varos";
    county->LookupResultField = "megye";
    ds->AddField(std::move(county));
    // Runs per record and may assign to the calculated field although the dataset is in browse
    // state, where other assignments are refused. With ages counted from 20, Anna gives "Anna/20"
    // and Bea "Bea/21".
    ds->OnCalcFields = [](TDataSet *d) {
        d->FieldByName("cimke")->SetAsString(d->FieldByName("nev")->AsString() + "/" +
                                             d->FieldByName("kor")->AsString());
    };
    ds->Open();
    EXPECT_FALSE(ds->DefaultFields());
    EXPECT_GT(ds->CalcFieldsSize(), 0);
    EXPECT_EQ(ds->FieldByName("cimke")->AsString(), "Anna/20");
    EXPECT_EQ(ds->FieldByName("megye")->AsString(), "Baranya");
    ds->Next();
    EXPECT_EQ(ds->FieldByName("cimke")->AsString(), "Bea/21");
    ds->Close();
    // Three stored columns, one calculated and one lookup field. Unlike default fields, they
    // outlive Close.
    EXPECT_EQ(ds->FieldCount(), 5); // persistent fields stay
}

// DisableControls calls are counted, so the first EnableControls still leaves the links silent.
// The two moves made meanwhile are not replayed as scrolls; the last enable sends one "Changed",
// from which a link reads the state anew.
TEST(DataSetLinks, ControlsStaySilentUntilTheLastEnable) {
    auto ds = MakePeople({"Anna", "Bea", "Cili"});
    TDataSource source;
    TRecordingLink link;
    link.SetDataSource(&source);
    source.SetDataSet(ds.get());
    ds->Open();
    // Drops what Open reported, so the log holds just the events after this point.
    link.Log.clear();
    ds->DisableControls();
    ds->DisableControls();
    ds->Next();
    ds->Next();
    ds->EnableControls();
    EXPECT_TRUE(link.Log.empty());
    EXPECT_TRUE(ds->ControlsDisabled());
    ds->EnableControls();
    EXPECT_FALSE(ds->ControlsDisabled());
    EXPECT_EQ(link.Log, (std::vector<AnsiString>{"Changed"}));
}

TEST(DataSetLinks, LinksHearEventsInTheDatasetsOrder) {
    auto ds = MakePeople({"Anna", "Bea"});
    TDataSource source;
    std::vector<AnsiString> sourceLog;
    source.OnStateChange = [&](TObject *) { sourceLog.push_back("State"); };
    TRecordingLink link;
    link.SetDataSource(&source);
    source.SetDataSet(ds.get());
    // Attaching a closed dataset changes nothing a link could show, so nothing is reported.
    EXPECT_TRUE(link.Log.empty());
    ds->Open();
    ds->Next();
    ds->Edit();
    ds->FieldByName("nev")->SetAsString("Berta");
    ds->Post();
    ds->Close();
    // Open gives "Active:1"; Next gives "Check" and "Scrolled:1"; Edit gives "Check", "Editing:1"
    // and "Record:-"; the assignment gives "Record:nev"; Post gives "Update" to "Changed"; Close
    // gives "Active:0". "Update" has to come before "Editing:0", because a link can hand over a
    // pending value only while the record is still in edit state.
    EXPECT_EQ(link.Log,
              (std::vector<AnsiString>{"Active:1", "Check", "Scrolled:1", "Check", "Editing:1", "Record:-",
                                       "Record:nev", "Update", "Check", "Editing:0", "Changed", "Active:0"}));
    EXPECT_EQ(sourceLog.size(), 4u); // browse, edit, browse, inactive
}

TEST(DataSetLinks, ALinkSeesAWindowOfRecords) {
    auto ds = MakePeople({"Anna", "Bea", "Cili", "Dora", "Ede"});
    TDataSource source;
    source.SetDataSet(ds.get());
    TRecordingLink grid;
    grid.SetBufferCount(3);
    grid.SetDataSource(&source);
    ds->Open();
    // Reads the window by moving the link's active record over its rows, which shifts what the
    // fields show without moving the dataset. The saved position must be put back, or later reads
    // would come from the wrong row.
    auto rows = [&] {
        std::vector<AnsiString> names;
        Integer saved = grid.ActiveRecord();
        for (Integer i = 0; i < grid.RecordCount(); ++i) {
            grid.SetActiveRecord(i);
            names.push_back(CurrentName(*ds));
        }
        grid.SetActiveRecord(saved);
        return names;
    };
    EXPECT_EQ(rows(), (std::vector<AnsiString>{"Anna", "Bea", "Cili"}));
    ds->Next();
    ds->Next();
    // Two moves reach the last of the three slots. The next one has no slot left, so the window
    // slides by one row: Anna drops out, Dora comes in, and the active slot stays 2.
    EXPECT_EQ(grid.ActiveRecord(), 2);
    ds->Next();
    EXPECT_EQ(grid.ActiveRecord(), 2);
    EXPECT_EQ(CurrentName(*ds), "Dora");
    EXPECT_EQ(rows(), (std::vector<AnsiString>{"Bea", "Cili", "Dora"}));
    ds->Last();
    EXPECT_EQ(rows(), (std::vector<AnsiString>{"Cili", "Dora", "Ede"}));
    EXPECT_EQ(ds->RecNo(), 5);
    ds->Locate("nev", Variant("Anna"), {});
    EXPECT_EQ(CurrentName(*ds), "Anna");
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(rows().front(), "Anna");

    // An insert opens a row above the current one; cancelling it restores the window.
    ds->First();
    ds->Next();
    ds->Insert();
    // A record that is not stored yet has no number, so RecNo is -1 while the insert is pending.
    // The blank row takes slot 1 and pushes Cili out of the window.
    EXPECT_EQ(ds->RecNo(), -1);
    EXPECT_EQ(rows(), (std::vector<AnsiString>{"Anna", "", "Bea"}));
    EXPECT_EQ(grid.ActiveRecord(), 1);
    ds->Cancel();
    EXPECT_EQ(rows(), (std::vector<AnsiString>{"Anna", "Bea", "Cili"}));
    EXPECT_EQ(CurrentName(*ds), "Bea");
    EXPECT_EQ(grid.ActiveRecord(), 1);

    // A smaller window keeps the current record; a larger one fills up around it.
    ds->Last();
    // Ede is current in slot 2, which a window of two does not have; the rows shift so that Ede
    // lands in slot 1.
    grid.SetBufferCount(2);
    EXPECT_EQ(rows(), (std::vector<AnsiString>{"Dora", "Ede"}));
    EXPECT_EQ(CurrentName(*ds), "Ede");
    // Nothing follows Ede, so the two added slots are filled with rows before the window, and the
    // active slot moves from 1 to 3.
    grid.SetBufferCount(4);
    EXPECT_EQ(rows(), (std::vector<AnsiString>{"Bea", "Cili", "Dora", "Ede"}));
    EXPECT_EQ(grid.ActiveRecord(), 3);
    ds->Prior();
    EXPECT_EQ(CurrentName(*ds), "Dora");
}

// While the component is loading, setting Active is only remembered; Loaded then carries out the
// Open.
TEST(DataSetScroll, ActiveSetWhileLoadingOpensWhenLoaded) {
    auto ds = MakePeople({"Anna"});
    ds->SetLoading(true);
    ds->SetActive(true);
    EXPECT_FALSE(ds->Active());
    ds->Loaded();
    EXPECT_TRUE(ds->Active());
    EXPECT_EQ(CurrentName(*ds), "Anna");
}

namespace {

// A dataset that follows a master through a data source.
class TDetailList : public TListDataSet {
public:
    using TListDataSet::TListDataSet;
    // Set directly by the test, so a dataset can also be pointed at a source that it is about to
    // feed itself, which makes the loop tested below.
    TDataSource *Master = nullptr;
    TDataSource *GetDataSource() override { return Master; }
};

} // namespace

TEST(DataSetLinks, MasterLinkFollowsTheMasterAndCircularLinksAreRefused) {
    auto master = MakePeople({"Anna", "Bea"});
    TDataSource masterSource;
    masterSource.SetDataSet(master.get());
    TDetailList detail(std::vector<TListColumn>{{"nev", ftString, 10}});
    detail.Master = &masterSource;
    TMasterDataLink link(&detail);
    int changes = 0, disables = 0;
    link.OnMasterChange = [&](TObject *) { ++changes; };
    link.OnMasterDisable = [&](TObject *) { ++disables; };
    // The names are given while the master is still closed, so they can be turned into fields only
    // when it opens. The link then holds the master's own field object, as the pointer comparison
    // shows.
    link.SetFieldNames("nev");
    link.SetDataSource(&masterSource);
    // Opening the detail does not count as a change of the master. The count goes to 1 when the
    // master opens, to 2 when it moves, and closing it reports a disable instead.
    detail.Open();
    master->Open();
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(link.Fields().size(), 1u);
    EXPECT_EQ(link.Fields()[0], master->FieldByName("nev"));
    master->Next();
    EXPECT_EQ(changes, 2);
    master->Close();
    EXPECT_EQ(disables, 1);
    EXPECT_EQ(link.GetDetailDataSet(), &detail);

    TDataSource detailSource;
    EXPECT_TRUE(detail.IsLinkedTo(&masterSource) == false);
    detailSource.SetDataSet(&detail);
    master->Close();
    TDetailList loop(std::vector<TListColumn>{{"nev", ftString, 10}});
    TDataSource loopSource;
    // The loop must exist before SetDataSet is called: the dataset takes its master from
    // loopSource, and loopSource would then take its data from that dataset. The refusal leaves
    // the source without a dataset.
    loop.Master = &loopSource;
    EXPECT_EQ(MessageOf([&] { loopSource.SetDataSet(&loop); }), "Circular datalinks are not allowed");
    EXPECT_EQ(loopSource.DataSet(), nullptr);

    // Rebinding a source at run time reaches the links.
    TRecordingLink grid;
    // Attaching to a source whose dataset is already open makes the link active at once. Swapping
    // in the closed master turns it inactive without touching the link itself.
    grid.SetDataSource(&detailSource);
    EXPECT_TRUE(grid.Active());
    detailSource.SetDataSet(master.get());
    EXPECT_FALSE(grid.Active());
}
