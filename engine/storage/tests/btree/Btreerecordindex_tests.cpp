// The B-tree record index on a table of the table-engine core's test doubles: building over existing
// rows, navigation in index order, record numbers, distinct, condition scans, range estimates,
// unique checks and entry upkeep.
#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "../baseengine/Baseenginetestutil.h"
#include "Btreetestutil.h"
#include "Cp1250.h"
#include "Mrvbtree_recordindex.h"

namespace {

// The page manager outlives the table data (a base destroyed after the core's fixture).
struct TIndexPages {
    // Tests that compare two ways of working give each its own manager. Both start empty and go
    // through the same steps, so even the page numbers must agree and the stores can be compared
    // as they are.
    TTestPageManager Pages{4056};
    TTestPageManager OtherPages{4056};
};

class BTreeRecordIndexTest : public TIndexPages, public BaseEngineTest {
protected:
    void SetUp() override {
        BaseEngineTest::SetUp();
        // The factory must be in place before a table makes its first index, or AddIndex would not
        // get the B-tree type its cast expects.
        InstallMRVBTreeRecordIndexFactory();
    }

    // A table "T" (A int32, B varchar(30)) holding the rows, with its indexes on the memory pages.
    TTestCursor *Table(const std::vector<std::pair<Integer, const char *>> &rows,
                       const AnsiString &name = "T", TTestPageManager *pages = nullptr) {
        TMRVFieldDefs fields;
        AddField(fields, "A", aftInteger);
        AddField(fields, "B", aftString, 30);
        TTestCursor *c = CreateAndOpen(fields, nullptr, nullptr, name);
        if (!pages)
            pages = &Pages;
        // The managers are exchanged while the table is still empty and has no index, so every
        // page made later lands in the memory pages, those of temporary indexes included.
        c->TableData->PageManager = pages;
        c->TableData->IndexManager->PageManager = pages;
        c->TableData->IndexManager->TemporaryPageManager = pages;
        for (const auto &[a, b] : rows) {
            const TMRVVariant va = IntValue(a), vb = TextValue(b ? b : "");
            // A null pointer stands for a null field: Null in A or a null text in B. The variant
            // made for such a field exists but is not passed on.
            c->InsertValues({a == Null ? nullptr : &va, b ? &vb : nullptr});
            EXPECT_EQ(c->ResultCode, 0) << c->ResultMessage;
        }
        return c;
    }

    TMRVBTreeRecordIndex *AddIndex(TTestCursor *c, const std::vector<AnsiString> &fields, bool unique = false,
                                   const AnsiString &name = "IDX") {
        TMRVIndexDefs defs;
        TMRVIndexDef *def = AddIndexDef(defs, name, fields, unique, false);
        c->AddIndex(*def);
        // The local definition has served its purpose once the cursor has added the index; the ID
        // needed for opening it stands in the cursor's own copy, which is looked up by name.
        const auto *stored = static_cast<const TMRVIndexDef *>(c->IndexDefs.GetDefByName(name));
        auto *index =
            dynamic_cast<TMRVBTreeRecordIndex *>(c->TableData->IndexManager->OpenIndex(stored->ObjectID));
        EXPECT_NE(index, nullptr);
        return index;
    }

    // A memory record of the table with the given values (nullptr: null).
    std::vector<Byte> Record(TTestCursor *c, const TMRVVariant *a, const TMRVVariant *b) {
        // The record exists only in this buffer and is not stored in the table, so it can serve as
        // a search key or as a candidate for a unique check.
        std::vector<Byte> buffer(static_cast<std::size_t>(c->RecordBufferSize), 0);
        c->InternalInitRecord(buffer.data(), false);
        if (a)
            c->SetFieldValue(*a, 0, true, buffer.data());
        if (b)
            c->SetFieldValue(*b, 1, true, buffer.data());
        return buffer;
    }

    // condition: equality with the first field of key (a record of the table).
    static void SetEqualOnFirstField(TMRVScanSearchCondition &condition, std::vector<Byte> &key) {
        // The condition keeps a bare pointer into the key buffer. The caller must keep that vector
        // alive and unchanged in size for as long as the condition is used.
        condition.KeyRecordBuffer = key.data();
        condition.KeyFieldCount = 1;
        condition.SearchCondition = scEqual;
    }

    // The A values of the rows in index order, through the index's navigation.
    // The A values met walking the index; ids, when given, takes the records' IDs in that order.
    std::vector<Integer> WalkA(TTestCursor *c, TMRVBTreeRecordIndex *index, bool forward,
                               std::vector<TMRVPageItemID> *ids = nullptr) {
        std::vector<Integer> values;
        std::vector<Byte> buffer(static_cast<std::size_t>(c->RecordBufferSize), 0);
        TMRVNavigationInfo info;
        info.GetRecordMode = forward ? grmNext : grmPrior;
        // A forward walk starts before the first record and a backward one after the last; the
        // flags say so, since no record ID is set yet.
        info.IsBOF = forward;
        info.IsEOF = !forward;
        info.RecordBuffer = buffer.data();
        // The same cache is handed to each step, so a step can start from the position of the one
        // before. It is passed with the table state, by which a stale position can be told.
        TMRVIndexPositionCacheHolder cache = MakeEmptyIndexPositionCacheHolder();
        // The guard ends a walk that goes round in circles. Its last result would then be grrOK,
        // and the check after the loop would report it.
        for (Integer guard = 0; guard < 100000; ++guard) {
            index->GetRecordBuffer(Session.SessionID, info, cache, c->TableData->RecordManager->TableState);
            if (info.GetRecordResult != grrOK)
                break;
            values.push_back(
                MRVLoad<Integer>(buffer.data() + c->TableFieldDefs.GetFieldDef(0)->MemoryOffset));
            if (ids)
                ids->push_back(info.RecordID);
        }
        // Stopping is not enough: the walk has to end because the records ran out in its
        // direction, and not with an error halfway.
        EXPECT_EQ(info.GetRecordResult, forward ? grrEOF : grrBOF);
        EXPECT_EQ(forward ? info.IsEOF : info.IsBOF, true);
        return values;
    }

    // This value marks a null in the row lists, so it cannot be used there as a number in A.
    static constexpr Integer Null = INT32_MIN;
};

} // namespace

TEST_F(BTreeRecordIndexTest, BuildsOverExistingRowsAndNavigatesInKeyOrder) {
    std::vector<std::pair<Integer, const char *>> rows;
    // 7919 shares no factor with 1000, so the first 1000 rows take every value from 0 to 999 once
    // in scattered order, and the last 200 repeat the first 200. The index thus has both disorder
    // and duplicates to deal with.
    for (Integer i = 0; i < 1200; ++i)
        rows.emplace_back((i * 7919) % 1000, "x");
    TTestCursor *c = Table(rows);
    TMRVBTreeRecordIndex *index = AddIndex(c, {"A"});
    EXPECT_EQ(index->GetMaxEntriesPerPage(), 450); // 4056 div (5 + 4)
    // The index was built over rows that were already there, so its structure is checked before
    // the walks rely on it.
    index->CheckIntegrity(Session.SessionID);
    std::vector<Integer> expected;
    for (const auto &row : rows)
        expected.push_back(row.first);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(WalkA(c, index, true), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(WalkA(c, index, false), expected);
    // The cursor uses it once the index is set.
    c->SetIndexName("IDX");
    // With the index set, the cursor's first record is the one with the lowest key, 0, and no
    // longer merely the first in the table.
    c->InternalFirst();
    ASSERT_EQ(c->GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(c->IntField(0), 0);
    c->TableData->ApplyChanges(Session.SessionID, false);
}

TEST_F(BTreeRecordIndexTest, NavigationOverRemovedRecordsUsesTheClosestKey) {
    TTestCursor *c = Table({{10, "a"}, {20, "b"}, {30, "c"}});
    TMRVBTreeRecordIndex *index = AddIndex(c, {"A"});
    std::vector<Byte> buffer(static_cast<std::size_t>(c->RecordBufferSize), 0);
    TMRVNavigationInfo info;
    info.GetRecordMode = grmNext;
    info.IsBOF = true;
    info.RecordBuffer = buffer.data();
    TMRVIndexPositionCacheHolder cache = MakeEmptyIndexPositionCacheHolder();
    // The first call reaches 10 and the second 20, both through the same cache, which then
    // describes the record with 20.
    index->GetRecordBuffer(Session.SessionID, info, cache, 0);
    index->GetRecordBuffer(Session.SessionID, info, cache, 0); // on 20
    ASSERT_EQ(info.GetRecordResult, grrOK);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->RecordID, info.RecordID);
    // 20 is removed from the index: the next record is the first with a greater key, the prior
    // the last with a smaller one.
    const TMRVPageItemID removed = info.RecordID;
    // The index takes the entry to delete from the cursor, its ID and its record buffer, so both
    // have to be set to the record with 20 before the call.
    c->CurrentRecordID = removed;
    std::memcpy(c->CurrentRecordBuffer, buffer.data(), buffer.size());
    index->DeleteRecord(c);
    // The entry has gone, and a second delete must say so instead of quietly doing nothing.
    EXPECT_MRV_ERROR(index->DeleteRecord(c), 20027);
    for (TMRVGetRecordMode mode : {grmNext, grmPrior}) {
        // Each direction starts from its own copy of the navigation state and of the buffer;
        // otherwise the second search would start from the record the first one found.
        TMRVNavigationInfo closest = info;
        closest.GetRecordMode = mode;
        std::vector<Byte> copy = buffer;
        closest.RecordBuffer = copy.data();
        index->GetClosestRecordBuffer(Session.SessionID, closest, cache, 0);
        ASSERT_EQ(closest.GetRecordResult, grrOK);
        EXPECT_EQ(MRVLoad<Integer>(copy.data() + c->TableFieldDefs.GetFieldDef(0)->MemoryOffset),
                  mode == grmNext ? 30 : 10);
    }
    info.RecordID = removed;
    // The state 99 differs from the 0 the cache was filled under. Without the cache the record has
    // to be looked up in the tree, where it no longer exists, so the plain step ends in grrError;
    // only GetClosestRecordBuffer can go on from it.
    index->GetRecordBuffer(Session.SessionID, info, cache, 99); // the stale cache is not used
    EXPECT_EQ(info.GetRecordResult, grrError);
    // Reading the current record again cannot fall back on a neighbour, so the missing entry
    // raises an error.
    info.GetRecordMode = grmCurrent;
    EXPECT_MRV_ERROR(index->GetRecordBuffer(Session.SessionID, info, cache, 0), 20053);
}

TEST_F(BTreeRecordIndexTest, RecordNumbersAndPositions) {
    std::vector<std::pair<Integer, const char *>> rows;
    // Values go in falling, from 999 to 0, so index order is the reverse of table order. Record
    // numbers of an index start at 1, and number n must therefore hold the value n - 1.
    for (Integer i = 0; i < 1000; ++i)
        rows.emplace_back(999 - i, "r");
    TTestCursor *c = Table(rows);
    TMRVBTreeRecordIndex *index = AddIndex(c, {"A"});
    const Integer s = Session.SessionID;
    for (Int64 n : {Int64(1), Int64(2), Int64(451), Int64(1000)}) {
        const TMRVPageItemID id = index->GetRecordIDByRecNo(s, n);
        std::vector<Byte> record(static_cast<std::size_t>(c->RecordBufferSize));
        ASSERT_TRUE(c->TableData->ReadRecord(s, id, record.data()));
        EXPECT_EQ(MRVLoad<Integer>(record.data() + c->TableFieldDefs.GetFieldDef(0)->MemoryOffset), n - 1);
        // The way back from record to number must give the same n, including the two ends, 1 and
        // 1000.
        EXPECT_EQ(index->GetRecNoByRecordID(s, id, record.data()), n);
        // The bitmap number of the position leads back to the same record.
        TMRVKeyPath path;
        ASSERT_TRUE(index->GetIndexPosition(s, id, record.data(), path));
        TMRVKeyPath rebuilt;
        // The position becomes a single number and that number a position again; reading the
        // record ID there shows that nothing was lost on the way.
        index->GetIndexPositionByBitmapRecNo(rebuilt, index->GetBitmapRecNoByIndexPosition(path));
        TMRVPageItemID back;
        index->GetRecordIDByIndexPosition(s, rebuilt, back);
        EXPECT_EQ(back, id);
    }
    EXPECT_MRV_ERROR(index->GetRecordIDByRecNo(s, 1001), 20075);
    std::vector<Byte> other = Record(c, nullptr, nullptr);
    // A record that is not in the index yields -1, while a number past the end, as above, is an
    // error.
    EXPECT_EQ(index->GetRecNoByRecordID(s, {5000, 0}, other.data()), -1);
}

TEST_F(BTreeRecordIndexTest, EmptyIndexAndMissingTree) {
    TTestCursor *c = Table({});
    TMRVBTreeRecordIndex *index = AddIndex(c, {"A"});
    const Integer s = Session.SessionID;
    // An empty index has its own code, 20074, apart from the 20075 for a number past the end of an
    // index with entries.
    EXPECT_MRV_ERROR(index->GetRecordIDByRecNo(s, 1), 20074);
    for (TMRVGetRecordMode mode : {grmNext, grmPrior}) {
        TMRVNavigationInfo info;
        info.GetRecordMode = mode;
        info.IsBOF = mode == grmNext;
        info.IsEOF = mode == grmPrior;
        TMRVIndexPositionCacheHolder cache = MakeEmptyIndexPositionCacheHolder();
        // On an empty index the very first step ends the walk in its own direction: a forward one
        // at the end, a backward one at the beginning.
        index->GetRecordBuffer(s, info, cache, 0);
        EXPECT_EQ(info.GetRecordResult, mode == grmNext ? grrEOF : grrBOF);
    }
    index->DropIndex(s);
    // Once the tree is dropped, dropping it again, emptying it, inserting and checking are all
    // refused, each with a code that tells which operation met the missing tree.
    EXPECT_MRV_ERROR(index->DropIndex(s), 20119);
    EXPECT_MRV_ERROR(index->EmptyIndex(s), 20120);
    EXPECT_MRV_ERROR(index->InsertRecord(c), 20127);
    std::vector<Byte> record = Record(c, nullptr, nullptr);
    EXPECT_MRV_ERROR(index->CanInsertRecord(s, record.data()), 20126);
    // The table never held a row and its only tree is gone, so nothing may remain in the store
    // after the changes are applied.
    c->TableData->ApplyChanges(s, false);
    EXPECT_TRUE(Pages.Stored.empty());
}

TEST_F(BTreeRecordIndexTest, UniqueIndexRefusesEqualKeysAndNulls) {
    TTestCursor *c = Table({{1, "a"}, {Null, "b"}});
    TMRVBTreeRecordIndex *index = AddIndex(c, {"A"}, true);
    const Integer s = Session.SessionID;
    const TMRVVariant one = IntValue(1), two = IntValue(2);
    const auto dup = Record(c, &one, nullptr), fresh = Record(c, &two, nullptr),
               null = Record(c, nullptr, nullptr);
    EXPECT_FALSE(index->CanInsertRecord(s, dup.data()));
    EXPECT_FALSE(index->CanInsertRecord(s, null.data())); // two null keys count as equal
    EXPECT_TRUE(index->CanInsertRecord(s, fresh.data()));
    // Old and new record have the same key, so the entry that is found is the record's own and
    // does not count as a duplicate.
    EXPECT_TRUE(index->CanUpdateRecord(s, dup.data(), dup.data()));    // the key did not change
    EXPECT_FALSE(index->CanUpdateRecord(s, fresh.data(), dup.data())); // changed onto an existing key
    // Cut text keys tie on their prefix; the full values decide.
    TMRVBTreeRecordIndex *text = AddIndex(c, {"B"}, true, "TEXT");
    // The two texts differ only in their last character, beyond the part that the cut key keeps.
    // The tree alone cannot tell them apart, and the check has to compare the full values.
    const TMRVVariant longA = TextValue("Budapesti Önkormányzat 1"_a),
                      longB = TextValue("Budapesti Önkormányzat 2"_a);
    const TMRVVariant three = IntValue(3);
    auto ra = Record(c, &three, &longA);
    // A is 3 because the index on A is unique as well and already holds 1 and a null; the insert
    // must get past both indexes.
    c->InsertValues({&three, &longA});
    ASSERT_EQ(c->ResultCode, 0) << c->ResultMessage;
    EXPECT_FALSE(text->CanInsertRecord(s, ra.data()));
    // The 3 in A would clash by now, but the question goes only to the index on B, which looks at
    // its own key and nothing else.
    auto rb = Record(c, &three, &longB);
    EXPECT_TRUE(text->CanInsertRecord(s, rb.data()));
}

TEST_F(BTreeRecordIndexTest, UpdatesMoveEntriesOnlyWhenTheKeyChanges) {
    TTestCursor *c = Table({{5, "a"}, {6, "b"}, {7, "c"}});
    TMRVBTreeRecordIndex *index = AddIndex(c, {"A"});
    // Record 6 becomes 9: the old entry goes out, the new one in.
    c->InternalFirst();
    ASSERT_EQ(c->GetRecordBuffer(grmNext), grrOK);
    ASSERT_EQ(c->GetRecordBuffer(grmNext), grrOK);
    ASSERT_EQ(c->IntField(0), 6);
    c->InternalEdit();
    c->SetFieldValue(IntValue(9), 0, true);
    c->InternalPost(false);
    ASSERT_EQ(c->ResultCode, 0) << c->ResultMessage;
    EXPECT_EQ(WalkA(c, index, true), (std::vector<Integer>{5, 7, 9}));
    // A change outside the key leaves the tree alone.
    c->InternalEdit();
    c->SetFieldValue(TextValue("zz"), 1, true);
    // The edit is open, but everything before it is applied first, so that the snapshot below
    // holds the finished pages. Any difference after the post could then only come from that post.
    c->TableData->ApplyChanges(Session.SessionID, false);
    const auto applied = Pages.Stored;
    c->InternalPost(false);
    c->TableData->ApplyChanges(Session.SessionID, false);
    EXPECT_EQ(Pages.Stored, applied);
    EXPECT_EQ(WalkA(c, index, true), (std::vector<Integer>{5, 7, 9}));
    // An old entry that is missing is an error.
    c->InternalEdit();
    const TMRVVariant gone = IntValue(77);
    const auto goneRecord = Record(c, &gone, nullptr);
    // The old record is replaced by one with the key 77, which the tree never held. The update has
    // to remove the old entry first and must not add the new one as if nothing were wrong.
    std::memcpy(c->OldRecordBuffer, goneRecord.data(), goneRecord.size());
    EXPECT_MRV_ERROR(index->UpdateRecord(c, true), 20250);
}

// Deletes taken from the leaf the previous delete left change the pages exactly as deletes that
// descend from the root: in table order, with inserts that split leaves in between, in the index's
// own order over runs of equal keys, and down to leaves that empty, merge and leave the tree.
TEST_F(BTreeRecordIndexTest, DeletesFromTheHintedLeafChangeThePagesAsADescentDoes) {
    // Zeros in front bring every number to six digits, so the texts sort as the numbers do. The
    // largest number used is below 13000 and fits.
    const auto text = [](Integer i) {
        std::string digits = std::to_string(i);
        return std::string(6 - digits.size(), '0') + digits;
    };
    // The outer index is the hints flag, 0 without and 1 with; each inner vector gets a copy of
    // all stored pages after each phase.
    std::vector<std::map<Integer, std::vector<Byte>>> after[2];
    std::vector<Integer> walked[2];
    for (bool hints : {false, true}) {
        TTestCursor *c = Table({}, hints ? "H" : "T", hints ? &OtherPages : &Pages);
        TTestPageManager &pages = hints ? OtherPages : Pages;
        const auto insert = [&](Integer a, Integer b) {
            const TMRVVariant va = IntValue(a), vb = TextValue(text(b).c_str());
            c->InsertValues({&va, &vb});
            ASSERT_EQ(c->ResultCode, 0) << c->ResultMessage;
        };
        // 37 shares no factor with 500, so each value of A comes up once in every 500 rows. 3000
        // rows give six entries a key, with B numbers 500 apart.
        for (Integer i = 0; i < 3000; ++i)
            insert((i * 37) % 500, i);
        TMRVBTreeRecordIndex *byA = AddIndex(c, {"A"}, false, "A" + AnsiString(hints ? "H" : "T"));
        TMRVBTreeRecordIndex *byB = AddIndex(c, {"B"}, true, "B" + AnsiString(hints ? "H" : "T"));
        c->TableData->ApplyChanges(Session.SessionID, false);
        // Deletes, in table order (or in the order of index A), the rows whose B number passes; after
        // each one the step runs.
        const auto deleteWhere = [&](const std::function<bool(Integer)> &pass,
                                     const std::function<void(Integer)> &step, bool inOrderOfA = false) {
            // The rows are collected before the first delete, so the deletes and the inserts made
            // by the step cannot disturb the scan that picks them. Rows added by the step are not
            // in the list either.
            std::vector<std::pair<TMRVPageItemID, Integer>> doomed;
            c->InternalFirst();
            while (c->GetRecordBuffer(grmNext) == grrOK) {
                const auto *b = reinterpret_cast<const char *>(
                    c->CurrentRecordBuffer + c->TableFieldDefs.GetFieldDef(1)->MemoryOffset);
                const Integer number = std::stoi(std::string(b));
                if (pass(number))
                    doomed.push_back({c->CurrentRecordID, number});
            }
            if (inOrderOfA) {
                std::vector<TMRVPageItemID> order;
                // The index walk gives all IDs in the order of A; the rows to delete are picked
                // from it in that order, and the size check makes sure that none was lost.
                WalkA(c, byA, true, &order);
                std::vector<std::pair<TMRVPageItemID, Integer>> sorted;
                for (const TMRVPageItemID &id : order)
                    for (const auto &row : doomed)
                        if (row.first == id)
                            sorted.push_back(row);
                ASSERT_EQ(sorted.size(), doomed.size());
                doomed = sorted;
            }
            // The hints are switched on only for the run of deletes itself; in the first pass the
            // same call leaves them off, so both passes run through the same code.
            byA->SetLeafHints(hints);
            byB->SetLeafHints(hints);
            for (const auto &[id, number] : doomed) {
                // InternalDelete removes the record the cursor stands on. Setting the ID and
                // reading again with grmCurrent puts the cursor there, wherever the previous
                // delete or insert left it.
                c->CurrentRecordID = id;
                ASSERT_EQ(c->GetRecordBuffer(grmCurrent), grrOK);
                c->InternalDelete();
                ASSERT_EQ(c->ResultCode, 0) << number;
                step(number);
            }
            // The hints go off before the changes are applied and the trees checked, so no leaf
            // kept from the run is still held when the pages are written and read.
            byA->SetLeafHints(false);
            byB->SetLeafHints(false);
            c->TableData->ApplyChanges(Session.SessionID, false);
            byA->CheckIntegrity(Session.SessionID);
            byB->CheckIntegrity(Session.SessionID);
            after[hints].push_back(pages.Stored);
        };
        // The first phase deletes every third row in table order. The B keys then rise steadily,
        // so neighbouring deletes often meet on one leaf of that index, while the A keys jump
        // about.
        deleteWhere([](Integer b) { return b % 3 == 0; }, [](Integer) {});
        deleteWhere([](Integer b) { return b % 3 == 1; },
                    [&](Integer b) { insert((b * 11) % 500, 10000 + b); });
        // In A's order: runs of equal keys deleted whole, and runs whose other entries stay (one key
        // holds rows 500 apart, and the rows added above).
        deleteWhere([](Integer b) { return b < 10000 && (b * 37) % 500 % 2 == 0 && b / 500 % 2 == 0; },
                    [](Integer) {}, true);
        // The last phase leaves only those of the rows added in the second phase whose number
        // divides by 7, so nearly all leaves empty, merge and leave the tree.
        deleteWhere([](Integer b) { return b < 10000 || b % 7 != 0; }, [](Integer) {});
        walked[hints] = WalkA(c, byA, true);
    }
    ASSERT_EQ(after[0].size(), 4u);
    for (std::size_t phase = 0; phase < after[0].size(); ++phase)
        EXPECT_TRUE(after[0][phase] == after[1][phase]) << "phase " << phase;
    EXPECT_EQ(walked[0], walked[1]);
    // The rows left have the numbers 10000 + b with b mod 3 = 1 and a sum divisible by 7. As 10000
    // mod 7 = 4, b mod 7 must be 3, so b = 10, 31, 52 and so on up to 2992: 143 rows.
    EXPECT_EQ(walked[1].size(), std::size_t{143});
}

// Seeded runs of deletes that keep their hinted leaf borrowed from one record to the next change the
// pages exactly as the same deletes without hints: random keys with many duplicates, rows in table
// order, in reverse, in the order of the duplicate key and shuffled, inserts inside a run (a split
// beside the kept leaf) and the changes applied inside a run (the leaf given back first).
TEST_F(BTreeRecordIndexTest, SeededRunsOfDeletesFromAKeptLeafChangeThePagesAsSingleDeletes) {
    for (const unsigned seed : {5u, 77u, 4242u}) {
        std::vector<std::map<Integer, std::vector<Byte>>> stored[2];
        std::vector<Integer> walked[2];
        for (bool hints : {false, true}) {
            // One test makes a table for each seed and pass, so the names carry both the pass and
            // the seed to stay apart.
            const AnsiString suffix =
                AnsiString(hints ? "H" : "T") + AnsiString(std::to_string(seed).c_str());
            TTestPageManager &pages = hints ? OtherPages : Pages;
            TTestCursor *c = Table({}, "D" + suffix, &pages);
            // Both passes draw from a generator with the same seed. They must make the same draws
            // in the same order; a draw made in only one pass would change all that follows and
            // the pages would differ for no fault of the hints.
            std::mt19937 random(seed);
            Integer next = 0;
            const auto insert = [&] {
                std::string digits = std::to_string(next++);
                digits = std::string(8 - digits.size(), '0') + digits;
                // A has only 120 values, about 21 rows each at the start, while B counts up and
                // never repeats, as its index is unique.
                const TMRVVariant va = IntValue(static_cast<Integer>(random() % 120)),
                                  vb = TextValue(digits.c_str());
                c->InsertValues({&va, &vb});
                ASSERT_EQ(c->ResultCode, 0) << c->ResultMessage.c_str();
            };
            for (Integer i = 0; i < 2500; ++i)
                insert();
            TMRVBTreeRecordIndex *byA = AddIndex(c, {"A"}, false, "A" + suffix);
            TMRVBTreeRecordIndex *byB = AddIndex(c, {"B"}, true, "B" + suffix);
            c->TableData->ApplyChanges(Session.SessionID, false);
            for (Integer round = 0; round < 8; ++round) {
                std::vector<TMRVPageItemID> doomed;
                // Between 5 and 34 percent of the rows go in one round, so short and long runs
                // both occur.
                const unsigned share = 5 + static_cast<unsigned>(random() % 30);
                c->InternalFirst();
                while (c->GetRecordBuffer(grmNext) == grrOK)
                    if (random() % 100 < share)
                        doomed.push_back(c->CurrentRecordID);
                switch (random() % 4) {
                case 0:
                    break;
                case 1:
                    std::reverse(doomed.begin(), doomed.end());
                    break;
                case 2: { // in A's order
                    std::vector<TMRVPageItemID> order;
                    WalkA(c, byA, true, &order);
                    // Page number first and item number second give the strict order that the set
                    // needs; it serves only for looking up IDs.
                    const auto less = [](const TMRVPageItemID &x, const TMRVPageItemID &y) {
                        return x.PageNo != y.PageNo ? x.PageNo < y.PageNo : x.ItemNo < y.ItemNo;
                    };
                    const std::set<TMRVPageItemID, decltype(less)> wanted(doomed.begin(), doomed.end(), less);
                    doomed.clear();
                    // Going through the index order and keeping the wanted IDs gives the chosen
                    // rows sorted by A and, within one value, as the tree holds them. Runs of
                    // equal keys then come off one leaf after another.
                    std::copy_if(order.begin(), order.end(), std::back_inserter(doomed),
                                 [&](const TMRVPageItemID &id) { return wanted.count(id) > 0; });
                    break;
                }
                default:
                    std::shuffle(doomed.begin(), doomed.end(), random);
                    break;
                }
                byA->SetLeafHints(hints);
                byB->SetLeafHints(hints);
                for (const TMRVPageItemID &id : doomed) {
                    c->CurrentRecordID = id;
                    ASSERT_EQ(c->GetRecordBuffer(grmCurrent), grrOK);
                    c->InternalDelete();
                    ASSERT_EQ(c->ResultCode, 0) << c->ResultMessage.c_str();
                    // After a delete, 0 to 2 inserts a row (3 percent) and 3 or 4 applies the
                    // changes (2 percent). Both happen while the hints are on, so a kept leaf has
                    // to survive a split nearby and being given back.
                    const unsigned other = static_cast<unsigned>(random() % 100);
                    if (other < 3)
                        insert();
                    else if (other < 5)
                        c->TableData->ApplyChanges(Session.SessionID, false);
                }
                byA->SetLeafHints(false);
                byB->SetLeafHints(false);
                c->TableData->ApplyChanges(Session.SessionID, false);
                byA->CheckIntegrity(Session.SessionID);
                byB->CheckIntegrity(Session.SessionID);
                // The pages are kept after each of the eight rounds and not only at the end, so a
                // difference shows up in the round that caused it.
                stored[hints].push_back(pages.Stored);
            }
            walked[hints] = WalkA(c, byA, true);
        }
        ASSERT_EQ(stored[0].size(), stored[1].size());
        for (std::size_t round = 0; round < stored[0].size(); ++round)
            EXPECT_TRUE(stored[0][round] == stored[1][round]) << "seed " << seed << ", round " << round;
        EXPECT_EQ(walked[0], walked[1]) << "seed " << seed;
        // Enough rows must be left at the end; two empty trees would agree without proving much.
        EXPECT_GT(walked[1].size(), std::size_t{100}) << "seed " << seed;
    }
}

// A run's order is the tree's: by key (nulls first in an ascending part, last in a descending one),
// equal keys by record ID or by place. Seeded runs over integer keys of one, two and three parts
// (the widest sorted part by part), ascending and descending, with many equal keys and nulls, in
// order, reversed and shuffled, against that rule written from the values.
TEST_F(BTreeRecordIndexTest, RunsAreOrderedAsTheTreeOrdersTheirEntries) {
    TMRVFieldDefs fields;
    // One 32-bit field and two 64-bit ones make it possible to build keys of one, two and three
    // parts with different widths.
    AddField(fields, "A", aftInteger);
    AddField(fields, "L", aftLargeint);
    AddField(fields, "M", aftLargeint);
    TTestCursor *c = CreateAndOpen(fields, nullptr, nullptr, "R");
    c->TableData->PageManager = &Pages;
    c->TableData->IndexManager->PageManager = &Pages;
    c->TableData->IndexManager->TemporaryPageManager = &Pages;
    // Orders runs parallel to Fields: entry i gives the direction of part i.
    struct TShape {
        std::vector<AnsiString> Fields;
        std::vector<AnsiString> Orders;
    };
    // The four shapes cover a single narrow part, a single wide one falling, two parts in opposite
    // directions, and three parts, the widest key.
    const TShape shapes[] = {{{"A"}, {"ASC"}},
                             {{"L"}, {"DESC"}},
                             {{"A", "L"}, {"DESC", "ASC"}},
                             {{"L", "A", "M"}, {"ASC", "ASC", "DESC"}}};
    std::mt19937 random(31);
    for (std::size_t s = 0; s < std::size(shapes); ++s) {
        const TShape &shape = shapes[s];
        TMRVIndexDefs defs;
        TMRVIndexDef *def = defs.AddCreated();
        def->Name = AnsiString(("R" + std::to_string(s)).c_str());
        def->AssignByNames(shape.Fields, shape.Orders, std::vector<AnsiString>(shape.Fields.size(), "CASE"));
        c->AddIndex(*def);
        auto *index = dynamic_cast<TMRVBTreeRecordIndex *>(c->TableData->IndexManager->OpenIndex(
            static_cast<const TMRVIndexDef *>(c->IndexDefs.GetDefByName(def->Name))->ObjectID));
        ASSERT_NE(index, nullptr);
        // The parts of a key may stand in another order than the fields of the table; this list
        // leads from the part to the table's column, in which the values are kept.
        std::vector<Integer> columns;
        for (const AnsiString &name : shape.Fields)
            columns.push_back(name == "A" ? 0 : (name == "L" ? 1 : 2));
        for (Integer trial = 0; trial < 12; ++trial) {
            // The first two trials have runs of one and two records, the smallest there are to
            // order; the others have 50 to 749.
            const auto n = static_cast<std::size_t>(trial < 2 ? trial + 1 : 50 + random() % 700);
            // In every third trial the base values lie between -5 and 4, so equal keys abound;
            // otherwise they spread over a range of two million.
            const Int64 spread = trial % 3 == 0 ? 5 : 1000000;
            std::vector<std::vector<Byte>> records(
                n, std::vector<Byte>(static_cast<std::size_t>(c->RecordBufferSize)));
            std::vector<std::vector<std::optional<Int64>>> values(n);
            std::vector<TMRVRunRecord> run(n);
            for (std::size_t i = 0; i < n; ++i) {
                c->InternalInitRecord(records[i].data(), false);
                for (Integer f = 0; f < 3; ++f) {
                    std::optional<Int64> value;
                    // One value in ten stays empty and stands for a null. The 64-bit columns also
                    // get 0, 3 or 6 thousand million added, which takes them beyond 32 bits, so an
                    // order that looked at only half of the number would fail.
                    if (random() % 10 != 0)
                        value = static_cast<Int64>(random() % (2 * spread)) - spread +
                                (f == 0 ? 0 : static_cast<Int64>(random() % 3) * 3000000000LL);
                    Byte *at = records[i].data() + c->TableFieldDefs.GetFieldDef(f)->MemoryOffset;
                    SetNullFlag(!value, f, records[i].data());
                    if (value && f == 0)
                        MRVStore(at, static_cast<Integer>(*value % 2000000000));
                    else if (value)
                        MRVStore(at, *value);
                    // The model takes the same remainder as the store above, so that both hold one
                    // number. With values of at most a million in size it changes nothing.
                    if (value && f == 0)
                        value = *value % 2000000000;
                    values[i].push_back(value);
                }
                // Page numbers run from -100 to 3899 and item numbers over the whole 16-bit range,
                // so the order by ID is tried with negative pages and with items above 32767.
                run[i] = {records[i].data(),
                          {static_cast<Integer>(random() % 4000) - 100, static_cast<Word>(random() % 65536)}};
            }
            // Every fourth trial arranges the run by the addresses of its records. From then on
            // place i of the run need not hold record i, so the values have to be found through
            // the record pointer.
            if (trial % 4 == 1)
                std::sort(run.begin(), run.end(),
                          [](const TMRVRunRecord &x, const TMRVRunRecord &y) { return x.Record < y.Record; });
            for (const bool byID : {false, true}) {
                std::vector<Integer> expected(n);
                // The expected order is a list of places in the run, as OrderOfRun returns it;
                // sorting moves the numbers and leaves the run itself alone.
                std::iota(expected.begin(), expected.end(), 0);
                // The record is recognised by its address. Every place of the run points to one of
                // the buffers, so the loop finds it.
                const auto valuesOf = [&](Integer place) {
                    const Byte *record = run[static_cast<std::size_t>(place)].Record;
                    for (std::size_t i = 0; i < n; ++i)
                        if (records[i].data() == record)
                            return values[i];
                    return values[0];
                };
                // The values are looked up once for each place, outside the comparison, which
                // would otherwise search through all records again and again while sorting.
                std::vector<std::vector<std::optional<Int64>>> placed(n);
                for (std::size_t i = 0; i < n; ++i)
                    placed[i] = valuesOf(static_cast<Integer>(i));
                std::sort(expected.begin(), expected.end(), [&](Integer a, Integer b) {
                    for (std::size_t p = 0; p < columns.size(); ++p) {
                        const std::optional<Int64>
                            &x = placed[static_cast<std::size_t>(a)][static_cast<std::size_t>(columns[p])],
                            &y = placed[static_cast<std::size_t>(b)][static_cast<std::size_t>(columns[p])];
                        if (x == y)
                            continue;
                        // The parts differ here, so at most one of them is null, and a null counts
                        // as the lowest. Turning the answer round for a falling part also moves
                        // the nulls to its end.
                        const bool less = !x || (y && *x < *y);
                        return shape.Orders[p] == "DESC" ? !less : less;
                    }
                    // Records with equal keys keep their places in the run or, with byID, follow
                    // their IDs. Either way the order is fixed completely, so the lists can be
                    // compared exactly.
                    if (!byID)
                        return a < b;
                    const TMRVPageItemID &x = run[static_cast<std::size_t>(a)].ID,
                                         &y = run[static_cast<std::size_t>(b)].ID;
                    return x.PageNo != y.PageNo ? x.PageNo < y.PageNo : x.ItemNo < y.ItemNo;
                });
                EXPECT_EQ(index->OrderOfRun(run, byID), expected)
                    << "shape " << s << ", trial " << trial << ", by ID " << byID;
            }
        }
    }
}

// A run entered into the tree (InsertRun: the entries bound for one leaf put in with one move of its
// entries) leaves the pages exactly as its entries entered one by one in the same order with the
// insert hint on: seeded runs of keys with many duplicates, ascending, falling, random and in the
// tree's order, into a tree of several levels whose leaves fill and split.
TEST_F(BTreeRecordIndexTest, ARunLeavesThePagesOfItsEntriesEnteredOneByOne) {
    for (const unsigned seed : {9u, 10u}) {
        std::vector<std::map<Integer, std::vector<Byte>>> stored[2];
        // The first pass enters the entries one by one and the second hands each run to InsertRun;
        // the rest is the same in both.
        for (const bool runs : {false, true}) {
            const AnsiString suffix = AnsiString(runs ? "R" : "O") + AnsiString(std::to_string(seed).c_str());
            TTestPageManager &pages = runs ? OtherPages : Pages;
            TTestCursor *c = Table({}, "E" + suffix, &pages);
            std::mt19937 random(seed);
            Integer next = 0;
            const auto text = [&] {
                // The last four bits count up, so 16 texts made in succession always differ, while
                // the random part spreads them over the key range. The largest number is
                // 143999999, which just fills the nine digits.
                std::string digits =
                    std::to_string(static_cast<Integer>(random() % 9000000) * 16 + next++ % 16);
                return std::string(9 - digits.size(), '0') + digits;
            };
            // 800 rows are there before the indexes, so the runs go into trees that already have
            // entries, with keys of A from the same range as most of the runs.
            for (Integer i = 0; i < 800; ++i) {
                const TMRVVariant va = IntValue(static_cast<Integer>(random() % 60)),
                                  vb = TextValue(text().c_str());
                c->InsertValues({&va, &vb});
                ASSERT_EQ(c->ResultCode, 0) << c->ResultMessage.c_str();
            }
            TMRVBTreeRecordIndex *byA = AddIndex(c, {"A"}, false, "A" + suffix);
            TMRVBTreeRecordIndex *byB = AddIndex(c, {"B"}, true, "B" + suffix);
            c->TableData->ApplyChanges(Session.SessionID, false);
            for (Integer round = 0; round < 6; ++round) {
                const auto n = static_cast<std::size_t>(1 + random() % 900);
                const unsigned shape = static_cast<unsigned>(random() % 4);
                std::vector<std::vector<Byte>> records;
                std::vector<TMRVRunRecord> run(n);
                for (std::size_t i = 0; i < n; ++i) {
                    // Shape 0 gives rising keys, seven records each; shape 1 falls through 60
                    // values again and again; the other two draw at random.
                    const Integer a = shape == 0   ? static_cast<Integer>(i / 7)
                                      : shape == 1 ? static_cast<Integer>(n - i) % 60
                                                   : static_cast<Integer>(random() % 60);
                    const TMRVVariant va = IntValue(a), vb = TextValue(text().c_str());
                    records.push_back(Record(c, &va, &vb));
                    // The item number is the place in the run, so no two entries of a run have the
                    // same ID. These records go into the indexes only; no row of the table stands
                    // behind them.
                    run[i].ID = {static_cast<Integer>(5000 + random() % 3000), static_cast<Word>(i)};
                }
                // The pointers are taken once all the records are in the list, so its growth
                // cannot affect them.
                for (std::size_t i = 0; i < n; ++i)
                    run[i].Record = records[i].data();
                for (TMRVBTreeRecordIndex *index : {byA, byB}) {
                    // Both passes start from the same order. Shape 3 then shuffles it, so a run
                    // whose neighbours belong to different leaves is tried as well, and the
                    // shuffle draws equally in both passes.
                    std::vector<Integer> order = index->OrderOfRun(run, true);
                    if (shape == 3)
                        std::shuffle(order.begin(), order.end(), random);
                    // The insert hint is on in both passes: the pages of a run are compared with
                    // single inserts made in the hinted way, not with plain descents.
                    index->SetInsertHints(true);
                    if (runs) {
                        index->InsertRun(Session.SessionID, run, order);
                    } else {
                        // The cursor's buffer pointer is turned to each record in turn instead of
                        // copying it. The cursor's own buffer has to be put back afterwards, since
                        // the records are gone at the end of the round.
                        Byte *const own = c->CurrentRecordBuffer;
                        for (const Integer k : order) {
                            c->CurrentRecordBuffer = records[static_cast<std::size_t>(k)].data();
                            c->CurrentRecordID = run[static_cast<std::size_t>(k)].ID;
                            index->InsertRecord(c);
                        }
                        c->CurrentRecordBuffer = own;
                    }
                    index->SetInsertHints(false);
                    index->CheckIntegrity(Session.SessionID);
                }
                c->TableData->ApplyChanges(Session.SessionID, false);
                stored[runs].push_back(pages.Stored);
            }
        }
        ASSERT_EQ(stored[0].size(), stored[1].size());
        for (std::size_t round = 0; round < stored[0].size(); ++round)
            EXPECT_TRUE(stored[0][round] == stored[1][round]) << "seed " << seed << ", round " << round;
    }
}

// Unique checks and inserts made on the leaf the previous insert ended on answer and change the pages
// exactly as checks and inserts that descend from the root: seeded random keys in ascending runs, in
// random order, runs of equal keys in the non-unique index, keys the unique index refuses, and deletes
// in between that merge leaves away.
TEST_F(BTreeRecordIndexTest, InsertsOnTheHintedLeafAnswerAndChangeThePagesAsADescentDoes) {
    for (const unsigned seed : {7u, 1234u, 99991u}) {
        std::map<Integer, std::vector<Byte>> stored[2];
        // Every insert leaves its result code and message here, so the passes must agree on which
        // rows are refused and also on what is said.
        std::vector<std::string> outcomes[2];
        std::vector<Integer> walked[2];
        for (bool hints : {false, true}) {
            const AnsiString suffix =
                AnsiString(hints ? "H" : "T") + AnsiString(std::to_string(seed).c_str());
            TTestPageManager &pages = hints ? OtherPages : Pages;
            TTestCursor *c = Table({}, suffix, &pages);
            // The indexes are made on the empty table, so each entry arrives through an insert and
            // none through the building over existing rows.
            TMRVBTreeRecordIndex *byA = AddIndex(c, {"A"}, false, "A" + suffix);
            TMRVBTreeRecordIndex *byB = AddIndex(c, {"B"}, true, "B" + suffix);
            byA->SetInsertHints(hints);
            byB->SetInsertHints(hints);
            std::mt19937 random(seed);
            // Used for picking keys that are sure to clash; only inserts that succeeded add to it.
            std::vector<Integer> taken; // the B numbers in the table
            const auto insert = [&](Integer a, Integer b) {
                std::string digits = std::to_string(b);
                digits = std::string(8 - digits.size(), '0') + digits;
                const TMRVVariant va = IntValue(a), vb = TextValue(digits.c_str());
                c->InsertValues({&va, &vb});
                outcomes[hints].push_back(std::to_string(c->ResultCode) + " " +
                                          std::string(c->ResultMessage.c_str()));
                if (c->ResultCode == 0)
                    taken.push_back(b);
            };
            // The counter goes on from round to round, so a later ascending run starts where the
            // last one ended and does not repeat its numbers.
            Integer next = 0;
            for (Integer round = 0; round < 12; ++round) {
                switch (random() % 4) {
                case 0: // an ascending run on both keys, past everything in the table
                    for (Integer i = 0, n = 200 + static_cast<Integer>(random() % 800); i < n; ++i, ++next)
                        insert(next, 1000000 + next);
                    break;
                case 1: // random keys, A from a small range
                    // A is drawn from 50 values, which makes long runs of equal keys; B may happen
                    // to hit a number that is already taken, and then the refusal is part of the
                    // comparison.
                    for (Integer i = 0; i < 600; ++i)
                        insert(static_cast<Integer>(random() % 50), static_cast<Integer>(random() % 2000000));
                    break;
                case 2: // an ascending run inside the range already held, A one value
                {
                    // B starts somewhere in the range and grows by 1 to 3 a step, so the inserts
                    // crowd into a few neighbouring leaves of that index, while A always adds to
                    // the same run of equal keys.
                    Integer b = static_cast<Integer>(random() % 1000000);
                    for (Integer i = 0; i < 500; ++i, b += 1 + static_cast<Integer>(random() % 3))
                        insert(17, b);
                    break;
                }
                default: // keys the unique index refuses, then deletes that merge leaves away
                    for (Integer i = 0; i < 100 && !taken.empty(); ++i)
                        insert(static_cast<Integer>(random() % 50),
                               taken[static_cast<std::size_t>(random() % taken.size())]);
                    c->InternalFirst();
                    // One row in three is deleted while the cursor goes on through the table. The
                    // insert hints stay on meanwhile, so a leaf they remember may be merged away
                    // before the next insert.
                    while (c->GetRecordBuffer(grmNext) == grrOK)
                        if (random() % 3 == 0) {
                            c->InternalDelete();
                            ASSERT_EQ(c->ResultCode, 0) << c->ResultMessage.c_str();
                        }
                    // The list does not know which rows were deleted, and a deleted number would
                    // be accepted again. It therefore starts afresh, and later clashes are picked
                    // only from rows inserted after this point.
                    taken.clear();
                    break;
                }
            }
            byA->SetInsertHints(false);
            byB->SetInsertHints(false);
            c->TableData->ApplyChanges(Session.SessionID, false);
            byA->CheckIntegrity(Session.SessionID);
            byB->CheckIntegrity(Session.SessionID);
            stored[hints] = pages.Stored;
            walked[hints] = WalkA(c, byA, true);
        }
        EXPECT_TRUE(stored[0] == stored[1]) << "seed " << seed;
        EXPECT_EQ(outcomes[0], outcomes[1]) << "seed " << seed;
        EXPECT_EQ(walked[0], walked[1]) << "seed " << seed;
        // The refusals were met: some inserts failed on the unique key, most went in.
        EXPECT_NE(std::count_if(outcomes[1].begin(), outcomes[1].end(),
                                [](const std::string &o) { return o[0] != '0'; }),
                  0)
            << "seed " << seed;
        EXPECT_GT(walked[1].size(), std::size_t{1000}) << "seed " << seed;
    }
}

TEST_F(BTreeRecordIndexTest, RecordBuffersCompareByTheirKeyValuesNotTheirBytes) {
    TTestCursor *c = Table({});
    TMRVBTreeRecordIndex *index = AddIndex(c, {"A", "B"});
    const TMRVVariant one = IntValue(1), two = IntValue(2), ab = TextValue("ab"), ac = TextValue("ac");
    const Integer b = c->TableFieldDefs.GetFieldDef(1)->MemoryOffset;
    const auto base = Record(c, &one, &ab);
    auto tail = base; // the same text with other bytes after its end
    // The text "ab" takes the first two bytes and its end the third, so the byte at offset 5 lies
    // behind the end and has no part in the value.
    tail[static_cast<std::size_t>(b + 5)] = 'x';
    auto null1 = Record(c, &one, nullptr), null2 = null1; // nulls over other value bytes
    // The field is null in both records; what its value bytes hold must not count.
    null2[static_cast<std::size_t>(b)] = 'q';
    // Null stands before any text, hence -1 against "ab". The last case differs only in B, and
    // with a field count of 1 the records are equal.
    const struct {
        std::vector<Byte> Left, Right;
        Integer FieldCount, Expected;
    } cases[] = {
        {base, base, 2, 0},
        {base, tail, 2, 0},
        {null1, null2, 2, 0},
        {null1, base, 2, -1},
        {base, Record(c, &one, &ac), 2, -1},
        {Record(c, &two, &ab), base, 2, 1},
        {base, Record(c, &one, &ac), 1, 0},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(index->CompareRecordBuffersByIndex(k.Left.data(), k.Right.data(), k.FieldCount),
                  k.Expected);
        // With the sides exchanged the sign must turn, and equal must stay equal.
        EXPECT_EQ(index->CompareRecordBuffersByIndex(k.Right.data(), k.Left.data(), k.FieldCount),
                  -k.Expected);
    }
}

TEST_F(BTreeRecordIndexTest, DistinctKeepsTheFirstOfEachRun) {
    TTestCursor *c = Table({{1, "x"}, {2, "z"}, {1, "y"}});
    TMRVBTreeRecordIndex *index = AddIndex(c, {"A", "B"});
    TMRVRecordBitmap bitmap(c->TableData);
    // All bits are set at the start, so whatever is missing later was taken out by the distinct
    // step.
    bitmap.SetSize(10000);
    bitmap.SetAllBits();
    // The bits stand for positions in the index and not in the table; the visibility check below
    // asks by index position too.
    bitmap.IsIndexOrdered = true;
    // The 1 limits the comparison to A, though the index has two parts. In index order the rows
    // are (1, x), (1, y) and (2, z): y repeats the 1 before it and goes, x and z stay.
    index->ApplyDistinctToRecordBitmap(Session.SessionID, &bitmap, 1);
    // The key object is shared by every use of the index, so the narrowed comparison must be back
    // at both parts when the call returns.
    EXPECT_EQ(index->KeyRef->ComparedPartCount, 2);
    std::vector<std::string> visible;
    TMRVKeyPath path;
    const Integer s = Session.SessionID;
    for (Int64 n = 1; n <= 3; ++n) {
        const TMRVPageItemID id = index->GetRecordIDByRecNo(s, n);
        std::vector<Byte> record(static_cast<std::size_t>(c->RecordBufferSize));
        ASSERT_TRUE(c->TableData->ReadRecord(s, id, record.data()));
        ASSERT_TRUE(index->GetIndexPosition(s, id, record.data(), path));
        if (bitmap.IsRecordVisible(index->Definition->ObjectID, path))
            visible.push_back(reinterpret_cast<const char *>(record.data() +
                                                             c->TableFieldDefs.GetFieldDef(1)->MemoryOffset));
    }
    EXPECT_EQ(visible, (std::vector<std::string>{"x", "z"}));
    EXPECT_MRV_ERROR(index->ApplyDistinctToRecordBitmap(s, nullptr, 1), 20076);
}

namespace {

struct TScan {
    TMRVBTreeRecordIndex *Index;
    Integer Session;
    TMRVBTreeSearchInfo *Info;
    // The search information comes from the index and goes back to it in the destructor, so a test
    // that stops early at an ASSERT still frees it. The index has to outlive the scan.
    explicit TScan(TMRVBTreeRecordIndex *index, Integer session)
        : Index(index), Session(session), Info(index->CreateSearchInfo()) {}
    ~TScan() { Index->FreeSearchInfo(Info); }
};

} // namespace

TEST_F(BTreeRecordIndexTest, ConditionScansRunBetweenTheirBounds) {
    std::vector<std::pair<Integer, const char *>> rows;
    // Each value from 0 to 499 occurs three times; the range from 100 to 119 has 20 values and so
    // 60 records.
    for (Integer i = 0; i < 1500; ++i)
        rows.emplace_back(i % 500, "v");
    TTestCursor *c = Table(rows);
    TMRVBTreeRecordIndex *index = AddIndex(c, {"A"});
    const Integer s = Session.SessionID;
    const TMRVVariant lowValue = IntValue(100), highValue = IntValue(119);
    auto lowKey = Record(c, &lowValue, nullptr), highKey = Record(c, &highValue, nullptr);
    TMRVScanSearchCondition low(true), high(true);
    low.KeyRecordBuffer = lowKey.data();
    low.KeyFieldCount = 1;
    low.SearchCondition = scGreaterEqual;
    high.KeyRecordBuffer = highKey.data();
    high.KeyFieldCount = 1;
    high.SearchCondition = scLowerEqual;
    const Integer aOffset = c->TableFieldDefs.GetFieldDef(0)->MemoryOffset;
    for (bool forward : {true, false}) {
        TScan scan(index, s);
        std::vector<Byte> record(static_cast<std::size_t>(c->RecordBufferSize));
        TMRVPageItemID id;
        std::vector<Integer> seen;
        // A scan begins at the bound that comes first in its direction: the lower one going
        // forward, the upper one going backward.
        TMRVScanSearchCondition *start = forward ? &low : &high, *end = forward ? &high : &low;
        bool restart = true;
        // Only the first call restarts. Each later one goes on from the record and ID that the
        // previous call and the read after it left in these variables.
        while (index->FindRecord(s, restart, forward, start, end, record.data(), id, scan.Info)) {
            ASSERT_TRUE(c->TableData->ReadRecord(s, id, record.data()));
            seen.push_back(MRVLoad<Integer>(record.data() + aOffset));
            restart = false;
        }
        ASSERT_EQ(seen.size(), 60u);
        EXPECT_EQ(seen.front(), forward ? 100 : 119);
        EXPECT_EQ(seen.back(), forward ? 119 : 100);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(),
                                   [forward](Integer a, Integer b) { return forward ? a < b : a > b; }));
        // The search information has already been used for a scan, and asking it to restart is
        // refused; a new scan needs a new one, which is why each direction makes its own.
        EXPECT_MRV_ERROR(index->FindRecord(s, true, forward, start, end, record.data(), id, scan.Info),
                         20078);
    }
    TMRVPageItemID id;
    EXPECT_MRV_ERROR(index->FindRecord(s, true, true, &low, &high, lowKey.data(), id, nullptr), 20077);

    // Estimates: near the true count (60) for a range, from the two positions' fractions of the
    // tree; 0 for a range whose lower bound lies past its upper.
    const Int64 estimate = index->GetApproxRangeRecordCount(s, 1500, &low, &high);
    // The estimate does not count the records, so the test allows a band around the true 60
    // instead of one exact number.
    EXPECT_GE(estimate, 40);
    EXPECT_LE(estimate, 80);
    EXPECT_EQ(index->GetApproxRangeRecordCount(s, 1500, &high, &low), estimate); // either order
    low.SearchCondition = scGreater;
    const TMRVVariant past = IntValue(300);
    auto pastKey = Record(c, &past, nullptr);
    low.KeyRecordBuffer = pastKey.data();
    // More than 300 and at most 119 cannot both hold. The estimate must be 0 here, even though the
    // two bounds may be given in either order.
    EXPECT_EQ(index->GetApproxRangeRecordCount(s, 1500, &low, &high), 0);
}

// An equality range finds its first hit before its other end is looked up; a scan that goes on
// still stops at the last equal key, in both directions, with or without the end named again.
TEST_F(BTreeRecordIndexTest, EqualityScansStopAtTheLastEqualKey) {
    std::vector<std::pair<Integer, const char *>> rows;
    for (Integer i = 0; i < 1500; ++i)
        rows.emplace_back(i % 500, "v");
    TTestCursor *c = Table(rows);
    TMRVBTreeRecordIndex *index = AddIndex(c, {"A"});
    const Integer s = Session.SessionID;
    const Integer aOffset = c->TableFieldDefs.GetFieldDef(0)->MemoryOffset;
    // 0 and 499 are the lowest and highest keys, where a scan runs into the edge of the tree; 777
    // is not there at all and must give nothing.
    for (const Integer value : {0, 100, 499, 777}) {
        const TMRVVariant keyValue = IntValue(value);
        auto key = Record(c, &keyValue, nullptr);
        TMRVScanSearchCondition equal(true);
        SetEqualOnFirstField(equal, key);
        for (bool forward : {true, false})
            for (bool endNamed : {false, true}) {
                SCOPED_TRACE(std::to_string(value) + (forward ? " forward" : " backward") +
                             (endNamed ? ", end named" : ""));
                TScan scan(index, s);
                std::vector<Byte> record(static_cast<std::size_t>(c->RecordBufferSize));
                TMRVPageItemID id;
                std::vector<Integer> seen;
                bool restart = true;
                // The end is either left out or given as the same condition. With an equality both
                // mean the same, and the scan must not run on into the next key.
                while (index->FindRecord(s, restart, forward, &equal, endNamed ? &equal : nullptr,
                                         record.data(), id, scan.Info)) {
                    ASSERT_TRUE(c->TableData->ReadRecord(s, id, record.data()));
                    seen.push_back(MRVLoad<Integer>(record.data() + aOffset));
                    restart = false;
                }
                EXPECT_EQ(seen, value < 500 ? std::vector<Integer>(3, value) : std::vector<Integer>{});
            }
    }
}

// Taking the rest of each leaf after a hit gives the records of a range step by step would, in the
// same order: ranges across many leaves, within one, without an end, to the tree's last entry,
// equalities (whose end is found only at the second step), empty ones; and backward, where it takes
// nothing.
TEST_F(BTreeRecordIndexTest, TheRestOfALeafIsTheRangeTheStepsWouldGive) {
    std::vector<std::pair<Integer, const char *>> rows;
    // 7 shares no factor with 500, so every value still occurs three times, but neighbouring keys
    // belong to rows that lie far apart in the table.
    for (Integer i = 0; i < 1500; ++i)
        rows.emplace_back(i * 7 % 500, "v");
    TTestCursor *c = Table(rows);
    TMRVBTreeRecordIndex *index = AddIndex(c, {"A"});
    const Integer s = Session.SessionID;
    const struct {
        Integer Low, High; // -1: no such bound
        TMRVSearchCondition LowCondition;
    } cases[] = {{100, 400, scGreaterEqual}, {10, 12, scGreaterEqual}, {300, -1, scGreater},
                 {0, -1, scGreaterEqual},    {250, 250, scEqual},      {499, 499, scEqual},
                 {450, 420, scGreaterEqual}};
    Integer batched = 0;
    for (const auto &range : cases)
        for (bool forward : {true, false}) {
            SCOPED_TRACE(std::to_string(range.Low) + ".." + std::to_string(range.High) +
                         (forward ? " forward" : " backward"));
            const TMRVVariant lowValue = IntValue(range.Low), highValue = IntValue(range.High);
            auto lowKey = Record(c, &lowValue, nullptr), highKey = Record(c, &highValue, nullptr);
            TMRVScanSearchCondition low(true), high(true);
            low.KeyRecordBuffer = lowKey.data();
            low.KeyFieldCount = 1;
            low.SearchCondition = range.LowCondition;
            high.KeyRecordBuffer = highKey.data();
            high.KeyFieldCount = 1;
            high.SearchCondition = scLowerEqual;
            // A bound of -1 is passed as no condition at all, which leaves the scan open to the
            // end of the tree.
            TMRVScanSearchCondition *lowEnd = &low, *highEnd = range.High == -1 ? nullptr : &high;
            if (range.LowCondition == scEqual)
                highEnd = &low;
            TMRVScanSearchCondition *start = forward ? lowEnd : highEnd, *end = forward ? highEnd : lowEnd;
            // Going backward, an open range has no condition to start from, so that combination is
            // left out.
            if (!start)
                continue;
            // The first list is made by single steps alone and the second with the rest of the
            // leaf taken after each hit.
            std::vector<TMRVPageItemID> stepped[2];
            Integer steps = 0;
            for (bool rest : {false, true}) {
                TScan scan(index, s);
                std::vector<Byte> record(static_cast<std::size_t>(c->RecordBufferSize));
                TMRVPageItemID id;
                for (bool restart = true;
                     index->FindRecord(s, restart, forward, start, end, record.data(), id, scan.Info);
                     restart = false) {
                    stepped[rest].push_back(id);
                    if (rest) {
                        ++steps;
                        // The callback receives the IDs that follow the hit on the same leaf
                        // within the range. The next FindRecord must go on behind the last of
                        // them, or the list would hold records twice.
                        index->TakeRestOfLeaf(s, *scan.Info, [&](const TMRVPageItemID &next) {
                            stepped[rest].push_back(next);
                        });
                    }
                }
            }
            EXPECT_EQ(stepped[1], stepped[0]);
            // For a long range forward, fewer than one record in ten may need a step of its own;
            // otherwise the leaves were not really taken as a whole.
            if (forward && stepped[0].size() > 100) {
                EXPECT_LT(steps * 10, static_cast<Integer>(stepped[0].size()));
            }
            batched += steps < static_cast<Integer>(stepped[0].size());
        }
    // The four ranges that are neither empty nor equalities each save steps going forward, so at
    // least four cases must have done so.
    EXPECT_GE(batched, 4);
}

TEST_F(BTreeRecordIndexTest, TheRangeEndUsesItsOwnPrefixFlag) {
    TTestCursor *c = Table({{1, "alma"}, {2, "b"}, {3, "bor"}, {4, "c"}, {5, "cukor"}, {6, "dzseki"}});
    TMRVBTreeRecordIndex *index = AddIndex(c, {"B"});
    const Integer s = Session.SessionID;
    const TMRVVariant b = TextValue("b"), cc = TextValue("c");
    // A is left null in both keys, since the index begins with B and one key field is all that is
    // compared.
    auto lowKey = Record(c, nullptr, &b), highKey = Record(c, nullptr, &cc);
    TMRVScanSearchCondition low(true), high(true);
    low.KeyRecordBuffer = lowKey.data();
    low.KeyFieldCount = 1;
    low.SearchCondition = scGreaterEqual;
    high.KeyRecordBuffer = highKey.data();
    high.KeyFieldCount = 1;
    high.SearchCondition = scLowerEqual;
    high.PartialCompare = true; // everything beginning with "c", the start compares whole values
    TScan scan(index, s);
    std::vector<Byte> record(static_cast<std::size_t>(c->RecordBufferSize));
    TMRVPageItemID id;
    std::vector<Integer> seen;
    bool restart = true;
    while (index->FindRecord(s, restart, true, &low, &high, record.data(), id, scan.Info)) {
        ASSERT_TRUE(c->TableData->ReadRecord(s, id, record.data()));
        seen.push_back(MRVLoad<Integer>(record.data() + c->TableFieldDefs.GetFieldDef(0)->MemoryOffset));
        restart = false;
    }
    // "cukor" is greater than "c" as a whole value and comes in only through the prefix flag of
    // the end; "dzseki" lies beyond it. "alma" is lower than the start and stays out.
    EXPECT_EQ(seen, (std::vector<Integer>{2, 3, 4, 5}));
}

TEST_F(BTreeRecordIndexTest, AScanContinuesFromAGivenRecord) {
    TTestCursor *c = Table({{1, "alma"}, {2, "b"}, {3, "bor"}, {4, "c"}, {5, "cukor"}});
    TMRVBTreeRecordIndex *index = AddIndex(c, {"B"});
    const Integer s = Session.SessionID;
    const TMRVVariant b = TextValue("b");
    auto startKey = Record(c, nullptr, &b);
    TMRVScanSearchCondition start(true);
    start.KeyRecordBuffer = startKey.data();
    start.KeyFieldCount = 1;
    start.SearchCondition = scGreaterEqual;
    const Integer aOffset = c->TableFieldDefs.GetFieldDef(0)->MemoryOffset;
    // The records are tried in index order until A matches. The buffer then holds the very record
    // whose ID is returned, and the scan needs the two to belong together.
    auto idOf = [&](Integer a, std::vector<Byte> &record) {
        for (Int64 n = 1; n <= 5; ++n) {
            const TMRVPageItemID id = index->GetRecordIDByRecNo(s, n);
            c->TableData->ReadRecord(s, id, record.data());
            if (MRVLoad<Integer>(record.data() + aOffset) == a)
                return id;
        }
        return TMRVPageItemID{-1, 0};
    };
    // From a record before the range: the range's first record; from one inside: the next one.
    const struct { Integer From, Expected; } cases[] = {{1, 2}, {3, 4}, {5, -1}};
    for (const auto &k : cases) {
        TScan scan(index, s);
        std::vector<Byte> record(static_cast<std::size_t>(c->RecordBufferSize));
        TMRVPageItemID id = idOf(k.From, record);
        // The search information is new, yet restart is false: the scan has to take its place from
        // the given record and ID instead of from a step of its own.
        const bool found = index->FindRecord(s, false, true, &start, nullptr, record.data(), id, scan.Info);
        ASSERT_EQ(found, k.Expected != -1) << k.From;
        if (found) {
            ASSERT_TRUE(c->TableData->ReadRecord(s, id, record.data()));
            EXPECT_EQ(MRVLoad<Integer>(record.data() + aOffset), k.Expected) << k.From;
        }
    }
}

// A key look-up that starts on the leaf its previous look-up ended on answers as one from the root:
// seeded random keys, present and absent, over trees that inserts split and deletes merge between
// runs of look-ups; the hint is dropped at each change, as its caller drops it when the table's state
// moves.
TEST_F(BTreeRecordIndexTest, LookUpsFromALeafHintAnswerAsTheDescent) {
    for (const unsigned seed : {3u, 4242u}) {
        SCOPED_TRACE(seed);
        TTestCursor *c = Table({}, AnsiString("L") + AnsiString(std::to_string(seed).c_str()));
        TMRVBTreeRecordIndex *index =
            AddIndex(c, {"A"}, true, AnsiString("U") + AnsiString(std::to_string(seed).c_str()));
        const Integer s = Session.SessionID;
        const Integer aOffset = c->TableFieldDefs.GetFieldDef(0)->MemoryOffset;
        std::mt19937 random(seed);
        // The model holds exactly the keys that are in the index, so whether a look-up should
        // succeed is known without asking the tree.
        std::set<Integer> model;
        // The hint is passed by reference: a look-up starts from the leaf it names and leaves its
        // own leaf there for the next one. With -1 there is no hint and the look-up goes down from
        // the root.
        auto lookUp = [&](Integer value, Integer &hint, TMRVPageItemID &id) {
            const TMRVVariant keyValue = IntValue(value);
            auto key = Record(c, &keyValue, nullptr);
            TMRVScanSearchCondition equal(true);
            SetEqualOnFirstField(equal, key);
            return index->FindKeyFromLeafHint(s, equal, hint, id);
        };
        auto insert = [&](Integer value) {
            // The index is unique, so a key that is already in the model is not inserted again;
            // the insert would be refused.
            if (!model.insert(value).second)
                return;
            const TMRVVariant va = IntValue(value), vb = TextValue("h");
            c->InsertValues({&va, &vb});
            ASSERT_EQ(c->ResultCode, 0) << c->ResultMessage;
        };
        for (Integer i = 0; i < 3000; ++i)
            insert(static_cast<Integer>(random() % 20000));
        Integer hint = -1;
        std::vector<Byte> record(static_cast<std::size_t>(c->RecordBufferSize));
        for (Integer round = 0; round < 3000; ++round) {
            const unsigned action = random() % 10;
            if (action == 0) {
                // A run of deletes from one place in the key order: leaves shrink and merge.
                auto from = model.lower_bound(static_cast<Integer>(random() % 20000));
                for (Integer n = 0; n < 60 && from != model.end(); ++n) {
                    // Each look-up in the run starts without a hint, because the delete before it
                    // may have merged the leaf away.
                    Integer noHint = -1;
                    TMRVPageItemID id;
                    ASSERT_TRUE(lookUp(*from, noHint, id));
                    c->CurrentRecordID = id;
                    ASSERT_EQ(c->GetRecordBuffer(grmCurrent), grrOK);
                    c->InternalDelete();
                    ASSERT_EQ(c->ResultCode, 0);
                    // erase returns the next greater key, so the run takes up to 60 neighbours in
                    // key order and empties the same few leaves.
                    from = model.erase(from);
                }
            } else if (action == 1) {
                // A run of inserts into one gap: leaves split.
                const Integer base = static_cast<Integer>(random() % 20000);
                // Keys from base to base + 79 fall next to one another; those already present are
                // passed over by insert.
                for (Integer n = 0; n < 80; ++n)
                    insert(base + n);
            }
            // Only rounds that may have changed the tree drop the hint. In the others it lives on
            // from one random key to the next, so most look-ups begin on a leaf that may lie far
            // from their key.
            if (action <= 1)
                hint = -1;
            // The range goes a little beyond the largest key that can be inserted, so look-ups
            // past the end of the tree are tried too.
            const Integer value = static_cast<Integer>(random() % 20100);
            Integer noHint = -1;
            TMRVPageItemID hinted, descended;
            const bool viaHint = lookUp(value, hint, hinted);
            const bool viaDescent = lookUp(value, noHint, descended);
            // The answer is compared first with the model and then with the look-up from the root.
            // That way an error the two look-ups shared would still be seen.
            ASSERT_EQ(viaHint, model.count(value) == 1) << value;
            ASSERT_EQ(viaDescent, viaHint) << value;
            if (!viaHint)
                continue;
            // The key is unique, so both ways must give the same record; the read below makes sure
            // that it really holds the value.
            ASSERT_TRUE(hinted == descended) << value;
            ASSERT_TRUE(c->TableData->ReadRecord(s, hinted, record.data()));
            ASSERT_EQ(MRVLoad<Integer>(record.data() + aOffset), value);
        }
        index->CheckIntegrity(s);
    }
}
