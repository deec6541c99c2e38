// Randomized B-tree test: tens of thousands of inserts and deletes over several key shapes (texts in
// the collation with shortened parts, integers with many duplicates, multi-column, descending,
// case-insensitive), checking order and integrity against a sorted reference after every batch.
#include <algorithm>
#include <cstring>
#include <random>

#include "Btreetestutil.h"
#include "Soak.h"
#include "Collation.h"
#include "Cp1250.h"

namespace {

// Drives a B-tree and a plain list of rows through the same random inserts and deletes, and treats
// the list as the truth. After each batch the leaf scan must match the list sorted by column
// rules, the integrity check must pass, and descents from the root must agree with a linear walk
// of the leaves. The choices within a run come from one generator, so a seed repeats a run, and
// adding or dropping a draw changes what follows it. Rows, table records and tree entries must
// change together, or the comparisons fail.
struct TColumnSpec {
    TMRVBaseFieldType Type;
    // Goes to AddField and also caps the length of generated texts; the integer cases pass 0.
    Cardinal Size;
    bool Descending;
    bool CaseInsensitive;
    // Handed on to the index definition. Where it is below Size, as with 8 of 40, texts that
    // differ only further on can share a key.
    Integer MaxIndexedSize;
    // Compared with a draw from 0 to 99, so 0 gives no nulls and 10 gives about one in ten.
    Integer NullPercent;
};

struct TStressCase {
    const char *Name;
    Word PageSize;
    std::vector<TColumnSpec> Columns;
};

struct TRow {
    std::vector<Byte> Record;
    // Comes from Store. It tells rows with equal keys apart, both when deleting and as the last
    // step of the sort order.
    TMRVPageItemID ID;
};

class TStress {
public:
    TStress(const TStressCase &c, unsigned seed) : Case(c), Tree(c.PageSize), Rng(seed) {
        std::vector<TTestColumn> columns;
        for (std::size_t i = 0; i < c.Columns.size(); ++i) {
            const std::string name = "F" + std::to_string(i);
            // Fields[i] keeps the table's index for column i, and the other methods reach a
            // column's data through it.
            Fields.push_back(Tree.Table.AddField(name, c.Columns[i].Type, c.Columns[i].Size));
            columns.push_back({name, c.Columns[i].Descending, c.Columns[i].CaseInsensitive,
                               c.Columns[i].MaxIndexedSize});
        }
        // Must follow the loop, because Build lays out the table and assigns the key from the
        // fields added so far.
        Tree.Build(*MakeIndexDef(columns));
    }

    std::string RandomText(Cardinal maxLength) {
        // Long shared stems make shortened keys tie; accented letters and case exercise the collation.
        static const AnsiString stems[] = {"Budapesti Önkormányzat"_a, "budapesti önkormányzat"_a,
                                           "Árvíztűrő tükörfúrógép"_a, "árvíztűrő"_a, "Szeged"_a, "SZEGED"_a,
                                           "csomag"_a, "cukor"_a, "zsák"_a, "Zsolt"_a, ""};
        // The empty stem allows texts made of the extra letters alone, and an empty text that is
        // not null when no letter is added.
        std::string s = stems[Rng() % std::size(stems)];
        const Integer extra = static_cast<Integer>(Rng() % 6);
        static const AnsiString letters = "aAáÁbcCdeéEÉfgioóöőuúüűzZ"_a;
        for (Integer i = 0; i < extra; ++i)
            s += letters[Rng() % letters.size()];
        // The longest stem has 22 characters and at most 5 are added, so of the column sizes in
        // use only 20 is ever cut here.
        if (s.size() > maxLength)
            s.resize(maxLength);
        return s;
    }

    // A 64-bit value whose 32-bit halves alone would order it otherwise.
    void SetLarge(std::vector<Byte> &record, Integer field, Int64 value) const {
        SetNullFlag(false, field, record.data());
        MRVStore(record.data() + Tree.Table.Fields.GetFieldDef(field)->MemoryOffset, value);
    }
    Int64 GetLarge(const std::vector<Byte> &record, Integer field) const {
        return MRVLoad<Int64>(record.data() + Tree.Table.Fields.GetFieldDef(field)->MemoryOffset);
    }

    // Draws one number per column for the null decision, even at 0 percent, and more for the
    // value. Plain integers fall in -1000 to 999, so there are at most 2000 distinct values and a
    // few thousand rows must contain duplicates.
    std::vector<Byte> RandomRecord() {
        auto record = Tree.Table.NewRecord();
        for (std::size_t i = 0; i < Case.Columns.size(); ++i) {
            const TColumnSpec &col = Case.Columns[i];
            if (static_cast<Integer>(Rng() % 100) < col.NullPercent)
                Tree.Table.SetNull(record, Fields[i]);
            else if (col.Type == bftChar)
                Tree.Table.SetText(record, Fields[i], RandomText(col.Size));
            else if (col.Type == bftSignedInt64)
                SetLarge(record, Fields[i], (static_cast<Int64>(Rng() % 2000) - 1000) * 3000000001);
            else
                Tree.Table.SetInt(record, Fields[i], static_cast<Integer>(Rng() % 2000) - 1000);
        }
        return record;
    }

    // The expected order, written from the column rules: nulls first, numbers, texts in the
    // collation, descending columns reversed, then the record ID.
    bool Less(const TRow &a, const TRow &b) const {
        const TTestTable &t = Tree.Table;
        for (std::size_t i = 0; i < Case.Columns.size(); ++i) {
            const TColumnSpec &col = Case.Columns[i];
            const bool na = CheckNullFlag(Fields[i], a.Record.data()), nb = CheckNullFlag(Fields[i], b.Record.data());
            int c;
            // Two nulls tie and leave the decision to the next column. The null rule is applied
            // before the reversal below, so nulls come last in a descending column.
            if (na || nb)
                c = na == nb ? 0 : (na ? -1 : 1);
            else if (col.Type == bftChar)
                c = CollateCompare(t.GetText(a.Record, Fields[i]), t.GetText(b.Record, Fields[i]), col.CaseInsensitive);
            else if (col.Type == bftSignedInt64) {
                const Int64 x = GetLarge(a.Record, Fields[i]), y = GetLarge(b.Record, Fields[i]);
                c = x < y ? -1 : (x > y ? 1 : 0);
            } else {
                const Integer x = t.GetInt(a.Record, Fields[i]), y = t.GetInt(b.Record, Fields[i]);
                c = x < y ? -1 : (x > y ? 1 : 0);
            }
            // Reduces the result to -1, 0 or 1, so the negation does not depend on the size of the
            // number CollateCompare returns.
            c = c < 0 ? -1 : (c > 0 ? 1 : 0);
            if (col.Descending)
                c = -c;
            if (c != 0)
                return c < 0;
        }
        // Descending columns do not reverse the ID. As Store gives each row a new ID, two
        // different rows never tie, so the sorted order is unique and can be compared position by
        // position.
        return a.ID.PageNo != b.ID.PageNo ? a.ID.PageNo < b.ID.PageNo : a.ID.ItemNo < b.ID.ItemNo;
    }

    // Searches Live from the start, which is acceptable because the assertion message is built
    // only on failure. An ID that no live row has, such as one left behind by a delete, gives the
    // question mark.
    std::string Describe(const TMRVPageItemID &id) const {
        for (const TRow &row : Live)
            if (row.ID == id) {
                std::string text;
                for (std::size_t i = 0; i < Case.Columns.size(); ++i)
                    text += CheckNullFlag(Fields[i], row.Record.data())
                                ? std::string("<null>")
                                : (Case.Columns[i].Type == bftChar ? "'" + Tree.Table.GetText(row.Record, Fields[i]) + "'"
                                                                   : std::to_string(Tree.Table.GetInt(row.Record, Fields[i])));
                return " [" + AnsiToUtf8(text) + "]";
            }
        return " [?]";
    }

    void Run(Integer batches, Integer batchSize) {
        for (Integer batch = 0; batch < batches; ++batch) {
            for (Integer op = 0; op < batchSize; ++op) {
                // The empty check comes first because the delete branch takes a remainder by
                // Live.size(). With 62 inserts to 38 deletes per hundred, a batch of 700 adds
                // about 168 rows, or about 4200 over 25 batches.
                if (Live.empty() || Rng() % 100 < 62) {
                    TRow row{RandomRecord(), {}};
                    // The row is stored before it is inserted, so ReadRecordForKey can already
                    // find it under its ID.
                    row.ID = Tree.Table.Store(row.Record);
                    Tree.Insert(row.Record, row.ID);
                    Live.push_back(std::move(row));
                } else {
                    const std::size_t k = Rng() % Live.size();
                    ASSERT_TRUE(Tree.Delete(Live[k].Record, Live[k].ID)) << Case.Name << " batch " << batch;
                    // Erased only after the tree delete, since ReadRecordForKey returns false for
                    // an ID that is gone from Records.
                    Tree.Table.Records.erase({Live[k].ID.PageNo, Live[k].ID.ItemNo});
                    // Fills the gap with the last row instead of shifting the rest. The order of
                    // Live does not matter, as the check sorts a copy.
                    Live[k] = std::move(Live.back());
                    Live.pop_back();
                }
                ++Operations;
            }
            std::vector<TRow> sorted = Live;
            std::sort(sorted.begin(), sorted.end(), [this](const TRow &a, const TRow &b) { return Less(a, b); });
            const std::vector<TMRVPageItemID> scanned = Tree.Scan();
            // The sizes must match first, because the loop below uses positions of sorted to index
            // scanned.
            ASSERT_EQ(scanned.size(), sorted.size()) << Case.Name << " batch " << batch;
            for (std::size_t i = 0; i < sorted.size(); ++i)
                ASSERT_EQ(scanned[i], sorted[i].ID) << Case.Name << " batch " << batch << " position " << i
                                                    << Describe(scanned[i]) << " / " << Describe(sorted[i].ID);
            ASSERT_NO_THROW(Tree.Tree.CheckIntegrity(0)) << Case.Name << " batch " << batch;
            CheckDescents(batch);
            ASSERT_NO_THROW(Tree.Apply()) << Case.Name << " batch " << batch;
            // Taken after every batch, so a tree that later shrinks still counts with its greatest
            // depth.
            MaxDepth = std::max(MaxDepth, Tree.Depth());
        }
    }

    // The entries whose key equals a probe, as the leaf level walked in order gives them: the first
    // and the last of them must be what a descent from the root finds for the probe.
    void CheckDescents(Integer batch) {
        TMRVKeyBuffer probe(Tree.Key.ShortKeySize), key(Tree.Key.ShortKeySize);
        // Holds copies of whole entries, key bytes first, so the probes can compare against them
        // without fetching the leaves again.
        std::vector<std::pair<std::vector<Byte>, TMRVPageItemID>> walk;
        TMRVKeyPath start;
        if (Tree.Tree.GetRootPage(0)->GetFirstPosition(0, start))
            for (Integer leafNo = start.Last().PageNo; leafNo != -1;) {
                TMRVBTreePagePtr leaf = Tree.Tree.GetIndexPage(0, leafNo);
                for (Integer i = 0; i < leaf->GetEntryCount(); ++i)
                    walk.emplace_back(std::vector<Byte>(leaf->GetPKey(i), leaf->GetPKey(i) + leaf->GetEntrySize()),
                                      MRVReadPageItemID(leaf->GetPReference(i)));
                leafNo = leaf->GetRightPageNo();
            }
        for (Integer n = 0; n < 40; ++n) {
            // Half the probes are keys the tree holds, half random ones it may not hold.
            const std::vector<Byte> record =
                n % 2 == 0 && !Live.empty() ? Live[Rng() % Live.size()].Record : RandomRecord();
            Tree.Key.MakeShortKeyFromRecordBuffer(record.data(), probe.Get());
            // Set again for each probe, from the same record as the probe key, before any
            // comparison is made.
            Tree.Key.SetPartialCompare(record.data(), false);
            std::vector<TMRVPageItemID> equal;
            // Compares every entry instead of searching, so the result does not rely on the
            // descent under test. Matches are collected in leaf order, which makes front and back
            // the expected first and last.
            for (auto &[entry, id] : walk) {
                std::memcpy(key.Get(), entry.data(), static_cast<std::size_t>(Tree.Key.ShortKeySize));
                if (Tree.Key.CompareShortKeys(probe.Get(), key.Get(), true, 0, nullptr,
                                              entry.data() + Tree.Key.ShortKeySize) == 0)
                    equal.push_back(id);
            }
            for (const bool first : {true, false}) {
                TMRVKeyPath path;
                Byte reference[MRVPageItemIDSize] = {};
                const bool found = Tree.Tree.FindByCondition(0, first, probe.Get(), scEqual, path, reference);
                ASSERT_EQ(found, !equal.empty()) << Case.Name << " batch " << batch << " probe " << n;
                if (!found)
                    continue;
                // Counts each direction separately, so a probe that is found adds two.
                ++DescentHits;
                TMRVBTreePagePtr leaf = Tree.Tree.GetIndexPage(0, path.Last().PageNo);
                ASSERT_EQ(MRVReadPageItemID(leaf->GetPReference(path.Last().EntryNo)),
                          first ? equal.front() : equal.back())
                    << Case.Name << " batch " << batch << " probe " << n;
                // The reference handed back by the search is checked apart from the entry the path
                // points to; both must name the same record.
                ASSERT_EQ(MRVReadPageItemID(reference), first ? equal.front() : equal.back())
                    << Case.Name << " batch " << batch << " probe " << n;
            }
        }
    }

    // A reference, so the case must outlive this object; the test's array does.
    const TStressCase &Case;
    TTreeFixture Tree;
    std::mt19937 Rng;
    std::vector<Integer> Fields;
    // Between operations this holds the same rows as Tree.Table.Records and the tree.
    std::vector<TRow> Live;
    Integer Operations = 0;
    Integer MaxDepth = 0;
    Integer DescentHits = 0;
};

} // namespace

// A campaign: one pass over the cases with fixed seeds in the test command, passes with new seeds
// for the asked minutes in scripts/soak.
TEST(BTreeStressSoak, RandomInsertsAndDeletesKeepOrderAndIntegrity) {
    // Small pages make the tree split after fewer rows, while the larger ones leave room for
    // longer keys.
    const TStressCase cases[] = {
        {"text in the collation, shortened", 1024, {{bftChar, 40, false, false, 8, 3}}},
        {"integers with duplicates", 512, {{bftSignedInt32, 0, false, false, 20, 2}}},
        {"descending integers with nulls", 512, {{bftSignedInt32, 0, true, false, 20, 10}}},
        {"64-bit integers", 512, {{bftSignedInt64, 0, false, false, 20, 5}}},
        {"descending 64-bit integers", 1024, {{bftSignedInt64, 0, true, false, 20, 5}}},
        {"multi-column", 1024, {{bftSignedInt32, 0, true, false, 20, 5}, {bftChar, 20, false, true, 20, 5}}},
        {"descending text", 2048, {{bftChar, 30, true, false, 12, 4}}},
        {"case-insensitive text", 4096, {{bftChar, 30, false, true, 6, 0}}},
        {"long keys", 4096, {{bftChar, 300, false, false, 280, 3}}},
    };
    const IveldaSoak::TRounds passes(1);
    for (int pass = 0; passes.More(pass); ++pass) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const auto seed = IveldaSoak::Seed("BTreeStressSoak " + std::string(cases[i].Name), 1234 + i);
            // Each case in each pass starts with an empty tree and its own generator.
            TStress stress(cases[i], static_cast<unsigned>(seed));
            stress.Run(25, 700);
            // A fatal assertion only returns from the method it stands in, so the test has to ask
            // before it judges the counters.
            if (HasFatalFailure())
                return;
            EXPECT_EQ(stress.Operations, 25 * 700);
            EXPECT_GT(stress.Live.size(), 3000u) << cases[i].Name;
            // Two levels mean the root no longer holds the entries itself, so inserts have split
            // pages.
            EXPECT_GE(stress.MaxDepth, 2) << cases[i].Name;
            // The 20 probes per batch taken from live rows give 40 hits, or 1000 over 25 batches.
            // Exceeding that takes random probes that also match.
            EXPECT_GT(stress.DescentHits, 25 * 40) << cases[i].Name;
        }
    }
}
