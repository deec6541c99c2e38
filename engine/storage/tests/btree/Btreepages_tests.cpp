// B-tree pages, controllers, splits and merges: capacity and the root split, duplicates, merges and
// depth decrease, searches by condition (with shortened keys and prefixes), the integrity check
// against hand-damaged pages, and the refusal of over-deep and cyclic trees.
#include <algorithm>
#include <climits>
#include <cstring>
#include <random>

#include "Btreetestutil.h"
#include "Collation.h"
#include "Mrvdiskbytes.h"

namespace {

// An int32-keyed tree; keys given, record IDs made by the table.
struct TIntTree : TTreeFixture {
    Integer Field;
    // Each row keeps its record buffer together with its ID, since a delete needs both the key and
    // the exact reference to find its entry.
    std::vector<std::pair<std::vector<Byte>, TMRVPageItemID>> Rows;
    // The field has to exist before Build, because the index definition names it as "K".
    explicit TIntTree(Word pageSize = 4096) : TTreeFixture(pageSize) {
        Field = Table.AddField("K", bftSignedInt32);
        Build(*MakeIndexDef({{"K"}}));
    }
    TMRVPageItemID Add(Integer value) {
        auto record = Table.NewRecord();
        Table.SetInt(record, Field, value);
        const TMRVPageItemID id = Table.Store(record);
        Insert(record, id);
        Rows.emplace_back(record, id);
        return id;
    }
    std::vector<Integer> Keys() {
        std::vector<Integer> keys;
        for (const TMRVPageItemID &id : Scan())
            keys.push_back(Table.GetInt(Table.Records.at({id.PageNo, id.ItemNo}), Field));
        return keys;
    }
};

// The page object lives only for this expression, so nothing stays held once the count has been
// returned.
Integer PageEntryCount(TTreeFixture &t, Integer pageNo) { return t.Tree.GetIndexPage(0, pageNo)->GetEntryCount(); }

} // namespace

TEST(BTreePages, RootLeafFillsThenSplitsKeepingTheRootNumber) {
    // 4056 data bytes, as a 4096-byte page of a database file: int32 leaf entries of 11 bytes.
    TIntTree t(4056);
    const Integer root = t.Tree.RootPageNo;
    // The header takes 18 bytes and a leaf entry 11 (a 5-byte key and a 6-byte reference): (4056 -
    // 18) div 11 = 367, so this loop fills the root leaf to its last place without a split.
    for (Integer i = 0; i < 367; ++i)
        t.Add(i);
    {
        TMRVBTreePagePtr page = t.Tree.GetRootPage(0);
        EXPECT_TRUE(page->GetIsLeaf());
        EXPECT_EQ(page->GetEntryCount(), 367);
        EXPECT_EQ(page->GetEntrySize(), 11);
    }
    // The 368th entry forces the split. The root keeps its page number, because the tree is found
    // by it, and becomes a node over two leaves that share the 368 entries evenly, 184 each.
    t.Add(367);
    TMRVBTreePagePtr page = t.Tree.GetRootPage(0);
    EXPECT_EQ(page->GetPageNo(), root);
    EXPECT_FALSE(page->GetIsLeaf());
    ASSERT_EQ(page->GetEntryCount(), 2);
    // A node entry holds the 5-byte key and a 4-byte child page number, hence 9 bytes where a leaf
    // entry has 11.
    EXPECT_EQ(page->GetEntrySize(), 9);
    const Byte zeros[5] = {};
    EXPECT_EQ(std::memcmp(page->GetPKey(0), zeros, 5), 0);
    const Integer left = DiskGetI32(page->GetPReference(0)), right = DiskGetI32(page->GetPReference(1));
    page.reset();
    EXPECT_EQ(PageEntryCount(t, left), 184);
    EXPECT_EQ(PageEntryCount(t, right), 184);
    // The two leaves must name each other as neighbours; both directions are checked, as a split
    // has to set each link separately.
    EXPECT_EQ(t.Tree.GetIndexPage(0, left)->GetRightPageNo(), right);
    EXPECT_EQ(t.Tree.GetIndexPage(0, right)->GetLeftPageNo(), left);
    t.Tree.CheckIntegrity(0);
    t.Apply();
}

TEST(BTreePages, EmptyTreeAndSingleEntryPositions) {
    TIntTree t;
    TMRVKeyPath path;
    Byte key[5] = {};
    EXPECT_FALSE(t.Tree.GetRootPage(0)->FindByCondition(0, true, key, scGreaterEqual, path));
    // The search in an empty root leaf must not leave a path item behind, since there is no entry
    // it could point to.
    EXPECT_EQ(path.Count, 0);
    t.Add(7);
    for (bool first : {true, false}) {
        // The path is reused for both directions and has to be cleared, or the second descent
        // would add to the first one's items.
        path.Clear();
        TMRVBTreePagePtr root = t.Tree.GetRootPage(0);
        ASSERT_TRUE(first ? root->GetFirstPosition(0, path) : root->GetLastPosition(0, path));
        EXPECT_EQ(path.Count, 1);
        EXPECT_EQ(path.Items[0].EntryNo, 0);
    }
}

TEST(BTreePages, LeavesRefuseNodeOperationsAndEmptyPagesRefuseDeletes) {
    TIntTree t;
    TMRVKeyPath path;
    TMRVBTreePagePtr root = t.Tree.GetRootPage(0);
    // The root of a new tree is an empty leaf, so calls meant for node pages are refused, and so
    // is deleting entry 0, which does not exist.
    EXPECT_MRV_CODE(root->InsertNodeEntry(0, nullptr, 1, path), 20020);
    EXPECT_MRV_CODE(root->DeleteNodeEntry(0, path, true), 20024);
    EXPECT_MRV_CODE(root->DeleteEntry(0), 20025);
}

TEST(BTreePages, EqualKeysOrderByReferenceAndDeleteNeedsTheExactEntry) {
    TIntTree t;
    auto record = t.Table.NewRecord();
    t.Table.SetInt(record, t.Field, 5);
    // The references arrive out of order on purpose. Equal keys are ordered by page number and
    // then by item number, so {1, 1} comes before {1, 2} although it is inserted last.
    const TMRVPageItemID ids[] = {{3, 0}, {1, 2}, {2, 0}, {1, 1}};
    for (const auto &id : ids)
        t.Insert(record, id);
    t.Insert(record, {2, 0});  // the same entry twice is stored twice
    const std::vector<TMRVPageItemID> expected = {{1, 1}, {1, 2}, {2, 0}, {2, 0}, {3, 0}};
    EXPECT_EQ(t.Scan(), expected);
    // A delete must match key and reference together: here the key exists without this reference,
    // and below {1, 1} exists but under key 5, not 6. Neither call may remove anything.
    EXPECT_FALSE(t.Delete(record, {9, 9}));
    auto other = t.Table.NewRecord();
    t.Table.SetInt(other, t.Field, 6);
    EXPECT_FALSE(t.Delete(other, {1, 1}));
    EXPECT_EQ(t.Scan().size(), 5u);
    // Each delete takes out one of the two identical entries, so two succeed and the third finds
    // nothing.
    EXPECT_TRUE(t.Delete(record, {2, 0}));
    EXPECT_TRUE(t.Delete(record, {2, 0}));
    EXPECT_FALSE(t.Delete(record, {2, 0}));
    const std::vector<TMRVPageItemID> rest = {{1, 1}, {1, 2}, {3, 0}};
    EXPECT_EQ(t.Scan(), rest);
}

TEST(BTreePages, InsertsOnTheRightEdgeKeepKeyAndReferenceOrder) {
    // Ascending keys, each with references that come in falling order and past the key's others:
    // the right edge's last entry answers some inserts, the search the rest.
    TIntTree t(150);
    std::vector<TMRVPageItemID> expected;
    for (Word k = 0; k < 150; ++k) {
        auto record = t.Table.NewRecord();
        t.Table.SetInt(record, t.Field, k);
        // For each key, reference 4 goes past everything in the tree, 2 must go before it, 3
        // between the two, and 9 past the end again. A shortcut that looked only at the key and
        // not at the reference would put 2 or 3 in the wrong place.
        for (const TMRVPageItemID id : {TMRVPageItemID{4, k}, {2, k}, {3, k}, {9, k}})
            t.Insert(record, id);
        for (const TMRVPageItemID id : {TMRVPageItemID{2, k}, {3, k}, {4, k}, {9, k}})
            expected.push_back(id);
    }
    EXPECT_EQ(t.Scan(), expected);
    TMRVKeyPath path;
    ASSERT_TRUE(t.Tree.GetRootPage(0)->GetLastPosition(0, path));
    // A leaf holds 12 entries and a node (150 - 18) div 9 = 14, so the 600 entries cannot fit
    // under a root that stands directly above the leaves.
    EXPECT_GE(path.Count, 3) << "the right edge runs through nodes below the root";
    t.Tree.CheckIntegrity(0);
}

TEST(BTreePages, NonRootSplitGivesTheNewRightPageTheLargerHalf) {
    // Leaves of 12 entries at 150 data bytes: (150 - 18) div 11.
    TIntTree t(150);
    for (Integer i = 0; i < 13; ++i)  // root split: 6 + 7
        t.Add(i * 10);
    // The right leaf starts with 7 entries; six more make 13, one over the limit of 12. The left
    // leaf takes no part, since all the new keys are greater than its own.
    for (Integer i = 13; i < 19; ++i)  // the right leaf reaches 13 entries and splits: 6 stay, 7 move
        t.Add(i * 10);
    TMRVBTreePagePtr root = t.Tree.GetRootPage(0);
    ASSERT_EQ(root->GetEntryCount(), 3);
    std::vector<Integer> counts;
    // The children are read through the root's references in order, so the counts come out from
    // left to right: 6 untouched, 6 that stayed, 7 that moved.
    for (Integer i = 0; i < 3; ++i)
        counts.push_back(PageEntryCount(t, DiskGetI32(root->GetPReference(i))));
    EXPECT_EQ(counts, (std::vector<Integer>{6, 6, 7}));
    root.reset();
    t.Tree.CheckIntegrity(0);
}

TEST(BTreePages, UnderfullLeafMergesIntoItsLeftNeighbourFirst) {
    TIntTree t(150);
    for (Integer i = 0; i < 19; ++i)
        t.Add(i * 10);  // leaves 6, 6, 7 as above
    // The page numbers are noted before the delete, since afterwards they are the only way to tell
    // which leaf survived and which one went.
    Integer leaves[3];
    {
        TMRVBTreePagePtr root = t.Tree.GetRootPage(0);
        for (Integer i = 0; i < 3; ++i)
            leaves[i] = DiskGetI32(root->GetPReference(i));
    }
    // Half of the entry area is 66 bytes = 6 entries: the middle leaf underflows at 5 entries and
    // both neighbours could take it; the left one does.
    ASSERT_TRUE(t.Delete(t.Rows[6].first, t.Rows[6].second));
    // Rows[6] holds key 60, the first entry of the middle leaf. Its remaining 5 entries join the 6
    // on the left, giving 11, and the root loses the separator of the page that went.
    TMRVBTreePagePtr root = t.Tree.GetRootPage(0);
    ASSERT_EQ(root->GetEntryCount(), 2);
    EXPECT_EQ(DiskGetI32(root->GetPReference(0)), leaves[0]);
    EXPECT_EQ(DiskGetI32(root->GetPReference(1)), leaves[2]);
    root.reset();
    EXPECT_EQ(PageEntryCount(t, leaves[0]), 11);
    // The merged page must also be taken out of the chain of leaves, so that its old neighbours
    // now name each other.
    EXPECT_EQ(t.Tree.GetIndexPage(0, leaves[0])->GetRightPageNo(), leaves[2]);
    EXPECT_EQ(t.Tree.GetIndexPage(0, leaves[2])->GetLeftPageNo(), leaves[0]);
    t.Tree.CheckIntegrity(0);
    t.Apply();
    // The emptied page is really freed: once the changes are applied, the store no longer holds
    // its number.
    EXPECT_EQ(t.Pages.Stored.count(leaves[1]), 0u);
}

TEST(BTreePages, PagesThatExactlyFillOnePageAreNotMerged) {
    TTestPageManager pages(150);
    // This tree serves only to lend its key definition, which gives the entry size; the two pages
    // under test belong to the separate 150-byte manager.
    TIntTree owner;
    TMRVPage *a = pages.AddPage(0, MRVBTreePageType), *b = pages.AddPage(0, MRVBTreePageType);
    TMRVBTreePage pa(a, &owner.Key, &pages, true), pb(b, &owner.Key, &pages, true);
    pa.InitAsRoot();
    pb.InitAsRoot();
    // Only the counts in the headers are set and no entries are written, as the answer depends on
    // the sizes alone.
    pa.SetEntryCount(5);
    pb.SetEntryCount(7);  // 18 + 12 x 11 = 150: exactly full
    EXPECT_FALSE(pa.CanMergeWithPage(pb));
    // 5 + 6 = 11 entries need 18 + 11 x 11 = 139 bytes, which leaves room to spare, unlike the
    // exact fit of 150 above.
    pb.SetEntryCount(6);
    EXPECT_TRUE(pa.CanMergeWithPage(pb));
    // An empty page adds nothing to its neighbour, so the rule about the exact fit does not hold
    // it back: 0 + 12 entries is accepted where 5 + 7 was not.
    pa.SetEntryCount(0);
    pb.SetEntryCount(12);
    EXPECT_TRUE(pa.CanMergeWithPage(pb));  // an empty page always goes
}

TEST(BTreePages, DeletingEverythingShrinksToAnEmptyRootLeaf) {
    TIntTree t(256);
    std::mt19937 rng(7);
    // 3000 rows over 500 possible keys give about six entries a key, so the deletes below depend
    // on the reference as well as on the key.
    for (Integer i = 0; i < 3000; ++i)
        t.Add(static_cast<Integer>(rng() % 500));
    EXPECT_GE(t.Depth(), 3);
    t.Tree.CheckIntegrity(0);
    // The pages are stored before the deletes begin; the check on the store at the end therefore
    // shows that stored pages are removed too, not just pages that never left memory.
    t.Apply();
    std::vector<std::size_t> order(t.Rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // A random order makes leaves run low all over the tree, not only at one edge.
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t k = 0; k < order.size(); ++k) {
        ASSERT_TRUE(t.Delete(t.Rows[order[k]].first, t.Rows[order[k]].second)) << k;
        // The whole tree is checked at k = 0, 500, 1000 and so on, which catches it at several
        // depths on its way down.
        if (k % 500 == 0)
            t.Tree.CheckIntegrity(0);
    }
    TMRVBTreePagePtr root = t.Tree.GetRootPage(0);
    EXPECT_TRUE(root->GetIsLeaf());
    EXPECT_EQ(root->GetEntryCount(), 0);
    // As levels disappear the root takes over the last page's contents; it must end as a leaf
    // without neighbours.
    EXPECT_EQ(root->GetLeftPageNo(), -1);
    root.reset();
    t.Apply();
    EXPECT_EQ(t.Pages.Stored.size(), 1u);
    // The page left is the one the tree began with: the root number must hold through growth and
    // shrinking.
    EXPECT_EQ(t.Pages.Stored.begin()->first, t.Tree.RootPageNo);
}

TEST(BTreePages, FreeAllPagesKeepsOrDropsTheRoot) {
    TIntTree t(256);
    for (Integer i = 0; i < 400; ++i)
        t.Add(i);
    t.Apply();
    ASSERT_GT(t.Pages.Stored.size(), 3u);
    // With true the root page stays as an empty leaf that accepts inserts again, as Add shows
    // next; with false it is freed as well and nothing remains in the store.
    t.Tree.FreeTree(0, true);
    t.Apply();
    EXPECT_EQ(t.Pages.Stored.size(), 1u);
    EXPECT_TRUE(t.Scan().empty());
    t.Add(1);
    t.Tree.FreeTree(0, false);
    t.Apply();
    EXPECT_TRUE(t.Pages.Stored.empty());
}

// Every condition, first and last, against a sorted reference, over a three-level tree of shortened
// text keys (4 stored characters) that share long prefixes, with and without prefix comparison.
TEST(BTreePages, FindByConditionMatchesASortedReference) {
    TTreeFixture t(512);
    const Integer field = t.Table.AddField("T", bftChar, 12);
    // The stored key keeps only 4 characters, while the texts have up to 8. "aaaa" and "aaaaa"
    // therefore look the same in the tree, and searches on whole values must still tell them
    // apart.
    t.Build(*MakeIndexDef({{"T", false, false, 4}}));
    std::mt19937 rng(11);
    auto randomText = [&] {
        // Three letters and lengths from 1 to 8 make short prefixes very common, so many texts
        // share their first four characters.
        std::string s(1 + rng() % 8, 'a');
        for (char &c : s)
            c = static_cast<char>('a' + rng() % 3);
        return s;
    };
    struct TRow {
        std::string Text;
        TMRVPageItemID ID;
    };
    std::vector<TRow> rows;
    for (Integer i = 0; i < 2500; ++i) {
        auto record = t.Table.NewRecord();
        const std::string text = randomText();
        t.Table.SetText(record, field, text);
        const TMRVPageItemID id = t.Table.Store(record);
        t.Insert(record, id);
        rows.push_back({text, id});
    }
    ASSERT_GE(t.Depth(), 3);
    t.Tree.CheckIntegrity(0);
    // This is the tree's own order for equal keys: page number first, then item number.
    auto idLess = [](const TMRVPageItemID &a, const TMRVPageItemID &b) {
        return a.PageNo != b.PageNo ? a.PageNo < b.PageNo : a.ItemNo < b.ItemNo;
    };
    // The reference list uses the full texts under the same collation, not the cut keys, with the
    // ID deciding between equal texts. The first and last matching rows in it are what the tree
    // has to find.
    std::sort(rows.begin(), rows.end(), [&](const TRow &a, const TRow &b) {
        const int c = CollateCompare(a.Text, b.Text, false);
        return c != 0 ? c < 0 : idLess(a.ID, b.ID);
    });
    const TMRVSearchCondition conditions[] = {scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
    std::vector<std::string> probes = {"a", "b", "c", "aaaa", "aaaaa", "abcab", "ccccccc", "bbbbbbbb", "ca", ""};
    for (Integer i = 0; i < 30; ++i)
        probes.push_back(randomText());
    Integer checked = 0;
    for (bool partial : {false, true})
        for (const std::string &probe : probes) {
            auto search = t.Table.NewRecord();
            t.Table.SetText(search, field, probe);
            // With partial comparison both sides are cut to the length of the probe; npos leaves
            // both whole.
            const std::size_t n = partial ? probe.size() : std::string::npos;
            auto compare = [&](const std::string &stored) {  // search key against a stored key
                return CollateCompare(probe.substr(0, n), stored.substr(0, n), false);
            };
            for (TMRVSearchCondition condition : conditions)
                for (bool first : {true, false}) {
                    // The sign is that of the probe against the stored text, so c > 0 means that
                    // the stored text is lower. That is why scLower asks for c > 0 and scGreater
                    // for c < 0.
                    auto meets = [&](const TRow &row) {
                        const int c = compare(row.Text);
                        switch (condition) {
                        case scNone: return true;
                        case scEqual: return c == 0;
                        case scLower: return c > 0;
                        case scGreater: return c < 0;
                        case scLowerEqual: return c >= 0;
                        default: return c <= 0;
                        }
                    };
                    const TRow *expected = nullptr;
                    // Looking for the first match keeps the earliest row; looking for the last
                    // lets each later match replace the one before.
                    for (const TRow &row : rows)
                        if (meets(row) && (!first || !expected))
                            expected = &row;
                    TMRVKeyBuffer key(t.Key.ShortKeySize);
                    t.Key.MakeShortKeyFromRecordBuffer(search.data(), key.Get());
                    // The full search record goes along with the short key, so that ties on the 4
                    // stored characters can be settled. The setting lives in the key object that
                    // the whole tree shares, which is why it is reset straight after the search.
                    t.Key.SetPartialCompare(search.data(), partial);
                    TMRVKeyPath path;
                    const bool found = t.Tree.GetRootPage(0)->FindByCondition(0, first, key.Get(), condition, path);
                    t.Key.SetPartialCompare(nullptr, false);
                    const std::string label = "probe '" + probe + "' condition " + std::to_string(condition) +
                                              (first ? " first" : " last") + (partial ? " partial" : "");
                    ASSERT_EQ(found, expected != nullptr) << label;
                    if (found) {
                        Byte ref[6];
                        t.Tree.ReadEntry(0, path, nullptr, ref, 20068);
                        EXPECT_EQ(MRVReadPageItemID(ref), expected->ID) << label;
                        // A hit must be described from the root to the leaf, one item a level, or
                        // later reads by this path would land on the wrong page.
                        EXPECT_EQ(path.Count, t.Depth()) << label;
                    }
                    ++checked;
                }
        }
    // 2 comparison modes x 40 probes (10 fixed and 30 random) x 6 conditions x 2 directions = 960
    // searches; the count shows that no combination was skipped.
    EXPECT_EQ(checked, 2 * 40 * 6 * 2);
}

// ---------------------------------------------------------------------------------------------
// Damage

namespace {

// A damaged copy of a tree's stored pages, read through a fresh page cache.
struct TDamagedCopy {
    TTestPageManager Pages;
    TMRVBTree Tree;
    // The tree borrows the key of the source, so the source must outlive the copy. Only stored
    // pages are copied, which means the source has to apply its changes before a copy is made.
    TDamagedCopy(TTreeFixture &source) : Pages(source.Pages.PageSize), Tree(&source.Key, &Pages) {
        Pages.Stored = source.Pages.Stored;
        Tree.RootPageNo = source.Tree.RootPageNo;
    }
    // This points into the stored bytes themselves; damage has to be done before the copy's tree
    // first reads the page.
    Byte *Data(Integer pageNo) { return Pages.Stored.at(pageNo).data(); }
};

Integer ChildOf(TTreeFixture &t, Integer pageNo, Integer i) {
    return DiskGetI32(t.Tree.GetIndexPage(0, pageNo)->GetPReference(i));
}

} // namespace

TEST(BTreeIntegrity, HandDamagedPagesAreCaught) {
    TIntTree t(256);
    for (Integer i = 0; i < 1500; ++i)
        t.Add(i * 3);
    ASSERT_EQ(t.Depth(), 3);
    t.Tree.CheckIntegrity(0);
    t.Apply();
    const Integer root = t.Tree.RootPageNo;
    const Integer node = ChildOf(t, root, 0);  // a node on the middle level
    const Integer leaf0 = ChildOf(t, node, 0), leaf1 = ChildOf(t, node, 1);
    const Integer nodeCount = PageEntryCount(t, node);
    // Four entries keep entry 1 and the last entry apart, with entries between them, so the cases
    // below can damage a separator with a successor and one without.
    ASSERT_GE(nodeCount, 4);
    // Entries start at byte 18; int32 node entries are 9 bytes (key 5, child 4), leaf entries 11.

    using TDamage = void (*)(TDamagedCopy &, Integer, Integer, Integer, Integer);
    struct TCase {
        const char *Name;
        TDamage Damage;
        Integer Code;
    };
    const TCase cases[] = {
        {"leaf keys swapped",
         [](TDamagedCopy &c, Integer, Integer l0, Integer, Integer) {
             // Swapping the 5-byte keys of the first two entries and leaving their references in
             // place puts key 3 before key 0.
             Byte *e = c.Data(l0) + 18;
             Byte tmp[5];
             std::memcpy(tmp, e, 5);
             std::memcpy(e, e + 11, 5);
             std::memcpy(e + 11, tmp, 5);
         },
         20028},
        {"node keys out of order",
         [](TDamagedCopy &c, Integer n, Integer, Integer, Integer) {
             // The offset skips the 18-byte header, the 9-byte entry 0 and the first byte of the
             // key, and so reaches the integer of entry 1. Its new value is greater than the key
             // of entry 2.
             DiskSetI32(c.Data(n) + 18 + 1 * 9 + 1, INT_MAX - 1);
         },
         20029},
        {"left child's last key above the separator",
         [](TDamagedCopy &c, Integer n, Integer, Integer, Integer) {
             // The same separator now lies below the keys of the child on its left, which the
             // check sees by comparing the left child's last key with it.
             DiskSetI32(c.Data(n) + 18 + 1 * 9 + 1, INT_MIN);
         },
         20030},
        {"right child's first key below the separator",
         [](TDamagedCopy &c, Integer n, Integer, Integer, Integer count) {
             // The last separator has no entry after it, so raising it breaks no order inside the
             // node; only the comparison with its own child's first key shows the damage.
             DiskSetI32(c.Data(n) + 18 + (count - 1) * 9 + 1, INT_MAX);
         },
         20031},
        {"left link", [](TDamagedCopy &c, Integer, Integer, Integer l1, Integer) { DiskSetI32(c.Data(l1) + 2, 999); },
         20033},
        {"right link", [](TDamagedCopy &c, Integer, Integer l0, Integer, Integer) { DiskSetI32(c.Data(l0) + 6, 999); },
         20034},
        {"child pointing back to an ancestor",
         [](TDamagedCopy &c, Integer n, Integer, Integer, Integer) {
             // Behind the 5-byte key of entry 0 stands the child number; pointing it at the root
             // turns the descent into a loop.
             DiskSetI32(c.Data(n) + 18 + 5, c.Tree.RootPageNo);
         },
         20032},
        {"entry count beyond the page",
         [](TDamagedCopy &c, Integer, Integer l0, Integer, Integer) { DiskSetU16(c.Data(l0) + 14, 60000); }, 20023},
        {"key size of another tree",
         [](TDamagedCopy &c, Integer, Integer, Integer l1, Integer) { DiskSetU16(c.Data(l1) + 12, 9); }, 20023},
        {"node without entries", [](TDamagedCopy &c, Integer n, Integer, Integer, Integer) { DiskSetU16(c.Data(n) + 14, 0); },
         20023},
    };
    for (const TCase &k : cases) {
        TDamagedCopy copy(t);
        copy.Tree.CheckIntegrity(0);  // intact before the damage
        SCOPED_TRACE(k.Name);
        // A second copy is needed, since the first has already read its pages through its cache.
        // Each case thus starts from intact bytes and damages them before the first read.
        TDamagedCopy damaged(t);
        k.Damage(damaged, node, leaf0, leaf1, nodeCount);
        EXPECT_MRV_CODE(damaged.Tree.CheckIntegrity(0), k.Code);
    }
}

// A key look-up goes down by its own page objects: every page it passes is checked as the integrity
// check's descent checks it, and a damaged one on its way is refused, also when it is read again.
TEST(BTreeIntegrity, KeyLookUpsRefuseDamagedPagesOnTheirWay) {
    TIntTree t(256);
    for (Integer i = 0; i < 1500; ++i)
        t.Add(i * 3);
    ASSERT_EQ(t.Depth(), 3);
    t.Apply();
    const Integer node = ChildOf(t, t.Tree.RootPageNo, 0);
    const Integer leaf0 = ChildOf(t, node, 0);
    using TDamage = void (*)(TDamagedCopy &, Integer, Integer);
    struct TCase {
        const char *Name;
        TDamage Damage;
        Integer Code;
    };
    const TCase cases[] = {
        {"root without its flag", [](TDamagedCopy &c, Integer, Integer) { c.Data(c.Tree.RootPageNo)[0] = 0; }, 20023},
        {"root flag out of range", [](TDamagedCopy &c, Integer, Integer) { c.Data(c.Tree.RootPageNo)[0] = 7; }, 20023},
        {"node key size of another tree", [](TDamagedCopy &c, Integer n, Integer) { DiskSetU16(c.Data(n) + 12, 9); },
         20023},
        {"node without entries", [](TDamagedCopy &c, Integer n, Integer) { DiskSetU16(c.Data(n) + 14, 0); }, 20023},
        {"node entry count beyond the page", [](TDamagedCopy &c, Integer n, Integer) { DiskSetU16(c.Data(n) + 14, 60000); },
         20023},
        {"node child pointing back to the root",
         [](TDamagedCopy &c, Integer n, Integer) { DiskSetI32(c.Data(n) + 18 + 5, c.Tree.RootPageNo); }, 20032},
        {"node child below zero", [](TDamagedCopy &c, Integer n, Integer) { DiskSetI32(c.Data(n) + 18 + 5, -5); },
         20023},
        {"leaf entry count beyond the page",
         [](TDamagedCopy &c, Integer, Integer l0) { DiskSetU16(c.Data(l0) + 14, 60000); }, 20023},
        {"leaf with suffixes", [](TDamagedCopy &c, Integer, Integer l0) { c.Data(l0)[11] = 1; }, 20023},
    };
    Byte key[5] = {};  // 0, the first key: its way goes through the node and leaf0
    for (const TCase &k : cases) {
        SCOPED_TRACE(k.Name);
        TDamagedCopy intact(t);
        TMRVKeyPath path;
        // The look-up on the intact copy proves that the way is sound before the damage, and its
        // path is kept for the second part of the test.
        ASSERT_TRUE(intact.Tree.FindByCondition(0, true, key, scEqual, path));
        TDamagedCopy damaged(t);
        k.Damage(damaged, node, leaf0);
        TMRVKeyPath damagedPath;
        EXPECT_MRV_CODE(damaged.Tree.FindByCondition(0, true, key, scEqual, damagedPath), k.Code);
        // The leaf's entry read again by the path the intact tree gave.
        ASSERT_EQ(path.Last().PageNo, leaf0);
        Byte reference[6];
        // The start of the case name decides whether this part runs, so a case that damages the
        // leaf must keep a name beginning with "leaf". The entry is read by an existing path,
        // without a descent, and the leaf must be checked on that route too.
        if (std::strncmp(k.Name, "leaf", 4) == 0)
            EXPECT_MRV_CODE(damaged.Tree.ReadEntry(0, path, nullptr, reference, 20068), k.Code);
    }
}

namespace {

// Hand-built chains of node pages (one entry each) ending in a leaf, or looping back.
struct THandTree {
    TTestPageManager Pages;
    // The owner tree only lends its key definition; the hand-built pages and the tree over them
    // use the separate manager above.
    TIntTree Owner;
    TMRVBTree Tree{&Owner.Key, &Pages};
    std::vector<Integer> Numbers;
    // The result has nodes + 1 pages: without a cycle that many nodes and one leaf, with a cycle
    // all of them nodes, the last pointing to the first.
    void Build(Integer nodes, bool cycle) {
        // All pages are created first, because each one must store the number of the next, which
        // is not known until that page exists.
        for (Integer i = 0; i <= nodes; ++i) {
            TMRVBTreePage page(Pages.AddPage(0, MRVBTreePageType), &Owner.Key, &Pages, true);
            Numbers.push_back(page.GetPageNo());
        }
        for (Integer i = 0; i <= nodes; ++i) {
            TMRVBTreePage page(Pages.GetPage(0, Numbers[static_cast<std::size_t>(i)], true, MRVBTreePageType),
                               &Owner.Key, &Pages, true);
            // InitAsRoot gives every page a valid header as an empty root leaf; the root flag is
            // then taken back from all but the first.
            page.InitAsRoot();
            page.SetIsRoot(i == 0);
            page.SetIsDirty(true);
            if (i == nodes && !cycle)
                continue;  // the leaf at the bottom, empty
            // The page has to become a node before the insert, since a node entry carries a 4-byte
            // child number where a leaf entry carries a 6-byte reference.
            page.SetIsLeaf(false);
            Byte child[4];
            DiskSetI32(child, i == nodes ? Numbers[0] : Numbers[static_cast<std::size_t>(i + 1)]);
            page.InsertEntry(nullptr, child, 0);
        }
        Tree.RootPageNo = Numbers[0];
    }
    void Apply() { Pages.ApplyChanges(0); }
};

} // namespace

TEST(BTreeIntegrity, TreesDeeperThan32LevelsAreRefused) {
    THandTree ok;
    ok.Build(30, false);  // 31 levels: described
    TMRVKeyPath path;
    // The leaf at the bottom is empty, so there is no first position, but the path still lists all
    // 31 pages passed.
    EXPECT_FALSE(ok.Tree.GetRootPage(0)->GetFirstPosition(0, path));
    EXPECT_EQ(path.Count, 31);

    THandTree deep;
    // 40 nodes and a leaf make 41 levels. Each way into the tree that follows, be it search,
    // insert, check, freeing or reading the first key, has to stop with the depth code and not run
    // past the end of its path.
    deep.Build(40, false);
    Byte key[5] = {};
    const auto ref = IDBytes({1, 1});
    path.Clear();
    EXPECT_MRV_CODE(deep.Tree.GetRootPage(0)->GetFirstPosition(0, path), 20026);
    path.Clear();
    EXPECT_MRV_CODE(deep.Tree.GetRootPage(0)->FindByCondition(0, true, key, scGreaterEqual, path), 20026);
    path.Clear();
    EXPECT_MRV_CODE(deep.Tree.FindByCondition(0, true, key, scEqual, path), 20026);
    path.Clear();
    EXPECT_MRV_CODE(deep.Tree.GetRootPage(0)->InsertLeafEntry(0, key, ref.data(), path), 20026);
    EXPECT_MRV_CODE(deep.Tree.CheckIntegrity(0), 20026);
    EXPECT_MRV_CODE(deep.Tree.FreeTree(0, true), 20026);
    Byte first[5];
    EXPECT_MRV_CODE(deep.Tree.GetRootPage(0)->GetFirstKey(0, first), 20026);
    deep.Apply();
}

TEST(BTreeIntegrity, CyclicNodeLinksAreRefused) {
    THandTree cyclic;
    // Four nodes follow one another and the last points back to the first, so no descent can ever
    // reach a leaf.
    cyclic.Build(3, true);
    Byte key[5] = {};
    const auto ref = IDBytes({1, 1});
    TMRVKeyPath path;
    EXPECT_MRV_CODE(cyclic.Tree.GetRootPage(0)->GetFirstPosition(0, path), 20032);
    path.Clear();
    EXPECT_MRV_CODE(cyclic.Tree.GetRootPage(0)->FindEntry(0, key, ref.data(), path), 20032);
    path.Clear();
    // The delete compares with the first entry below the tied separator first: the descent for it
    // runs round the loop until it is too deep.
    EXPECT_MRV_CODE(cyclic.Tree.GetRootPage(0)->DeleteLeafEntry(0, key, ref.data(), path), 20026);
    EXPECT_MRV_CODE(cyclic.Tree.CheckIntegrity(0), 20032);
    Byte last[5];
    // GetLastKey takes no path; it meets the loop only as a descent that grows too deep, hence
    // 20026 here and not the 20032 that the calls above give for a repeated page.
    EXPECT_MRV_CODE(cyclic.Tree.GetRootPage(0)->GetLastKey(0, last), 20026);
    cyclic.Apply();
}
