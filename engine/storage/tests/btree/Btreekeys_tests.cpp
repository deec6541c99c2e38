// Key references and key paths: key layout, shortened text parts with the full-key tie-break, nulls
// and descending parts, prefix comparison, reference order, and the path numberings.
#include <cmath>
#include <cstring>

#include "Btreetestutil.h"
#include "Collation.h"
#include "Cp1250.h"
#include "Mrvconverts.h"

namespace {

// A table with two texts, an integer and a clob, plus the field numbers the tests need for setting
// values. Layout runs after the last AddField, since record offsets depend on the complete field
// list. CODE keeps no number because it is reached by name.
struct TKeyFixture {
    TTestTable Table;
    Integer Name, Id, Memo;
    TKeyFixture() {
        Name = Table.AddField("NAME", bftChar, 50);
        Id = Table.AddField("ID", bftSignedInt32);
        Memo = Table.AddField("NOTES", bftClob);
        Table.AddField("CODE", bftChar, 20);
        Table.Layout();
    }
};

} // namespace

TEST(BTreeKeys, AssignLaysOutShortAndFullParts) {
    TKeyFixture f;
    TMRVRecordKeyRef key;
    // A column is given as name, descending, case-insensitive and, in other tests, the cut length
    // in bytes. The lower-case "name" must find the field NAME.
    key.Assign(*MakeIndexDef({{"name"}, {"ID", true}, {"CODE", false, true}}), &f.Table);
    ASSERT_EQ(key.GetPartCount(), 3);
    // Text of 50 (M = 51) cut at 20: 23 short bytes, 52 full; int32: 5 and 5; text of 20 (M = 21)
    // still counts as cut, so its short part (23) is larger than its full part (22).
    const Integer expected[3][5] = {{0, 0, 23, 52, 2}, {23, 52, 5, 5, 0}, {28, 57, 23, 22, 2}};
    // Rows hold short offset, full offset, short size, full size and extra bytes. Each part spends
    // one leading byte: the int32 takes 1 + 4 = 5, a text cut at 20 takes 1 + 20 + 2 = 23. Offsets
    // are the running sums of the sizes before them, such as 23 + 5 = 28 for the third short part.
    for (Integer i = 0; i < 3; ++i) {
        const TMRVKeyPart &p = key.Parts[static_cast<std::size_t>(i)];
        EXPECT_EQ(p.ShortOffset, expected[i][0]) << i;
        EXPECT_EQ(p.FullOffset, expected[i][1]) << i;
        EXPECT_EQ(p.ShortSize, expected[i][2]) << i;
        EXPECT_EQ(p.FullSize, expected[i][3]) << i;
        EXPECT_EQ(p.ShortExtra, expected[i][4]) << i;
    }
    // Sums over the parts: 23 + 5 + 23 = 51 short and 52 + 5 + 22 = 79 full.
    EXPECT_EQ(key.ShortKeySize, 51);
    EXPECT_EQ(key.FullKeySize, 79);
    EXPECT_EQ(key.Parts[0].FieldNo, 0u);
    EXPECT_TRUE(key.Parts[1].Descending);
    EXPECT_TRUE(key.Parts[2].CaseInsensitive);
    // After Assign the comparison covers all parts; a prefix search lowers this number itself.
    EXPECT_EQ(key.ComparedPartCount, 3);
}

TEST(BTreeKeys, AssignRefusesBadColumns) {
    TKeyFixture f;
    TMRVRecordKeyRef key;
    // Three separate refusals: a column the table lacks, a clob column, which cannot be a key
    // part, and a missing table.
    EXPECT_MRV_CODE(key.Assign(*MakeIndexDef({{"MISSING"}}), &f.Table), 20043);
    EXPECT_MRV_CODE(key.Assign(*MakeIndexDef({{"NOTES"}}), &f.Table), 20295);
    EXPECT_MRV_CODE(key.Assign(*MakeIndexDef({{"ID"}}), nullptr), 20044);
}

TEST(BTreeKeys, ShortenedTextsTieUntilTheFullKeysAreRead) {
    TKeyFixture f;
    TMRVRecordKeyRef key;
    key.Assign(*MakeIndexDef({{"NAME"}}), &f.Table);
    // Twenty equal characters fill the default cut exactly, so the two names differ from character
    // 21 on, outside the short key.
    const std::string prefix(20, 'k');
    auto r1 = f.Table.NewRecord(), r2 = f.Table.NewRecord();
    f.Table.SetText(r1, f.Name, prefix + std::string(30, 'b'));
    f.Table.SetText(r2, f.Name, prefix + std::string(30, 'a'));
    const auto id1 = IDBytes(f.Table.Store(r1)), id2 = IDBytes(f.Table.Store(r2));
    TMRVKeyBuffer k1(key.ShortKeySize), k2(key.ShortKeySize);
    // The order matters: r1 goes last so that it is the current record buffer. A null ID for key 1
    // means "take the full key from that buffer", and with r2 last the comparison would set r2
    // against itself.
    key.MakeShortKeyFromRecordBuffer(r2.data(), k2.Get());
    key.MakeShortKeyFromRecordBuffer(r1.data(), k1.Get());

    // With the third argument false, the full keys are left alone and the tie stands as 0.
    EXPECT_EQ(key.CompareShortKeys(k1.Get(), k2.Get(), false, 0, nullptr, id2.data()), 0);
    f.Table.Reads = 0;
    // Key 1 from the current record buffer, key 2 read by its ID.
    EXPECT_EQ(key.CompareShortKeys(k1.Get(), k2.Get(), true, 0, nullptr, id2.data()), 1);
    // Key 1 came from the buffer, so the one read was for key 2.
    EXPECT_EQ(f.Table.Reads, 1);
    // Both read by ID; the probe byte is restored.
    EXPECT_EQ(key.CompareShortKeys(k2.Get(), k1.Get(), true, 0, id2.data(), id1.data()), -1);
    // Byte 21 follows the leading byte and the 20 text bytes. The comparison may use it for a
    // moment, but the caller's key has to come back unchanged.
    EXPECT_EQ(k2.Get()[21], 0);
    // A shorter value does not fill the prefix: no record is read and it sorts first.
    auto r3 = f.Table.NewRecord();
    f.Table.SetText(r3, f.Name, "kkk");
    TMRVKeyBuffer k3(key.ShortKeySize);
    key.MakeShortKeyFromRecordBuffer(r3.data(), k3.Get());
    f.Table.Reads = 0;
    // "kkk" is complete within its 20 bytes, so the short keys already hold all that is needed and
    // the counter must stay at 0, even with the tie-break allowed.
    EXPECT_EQ(key.CompareShortKeys(k3.Get(), k1.Get(), true, 0, nullptr, id1.data()), -1);
    EXPECT_EQ(f.Table.Reads, 0);
    // A record that cannot be read is an error, not a silent tie.
    const auto missing = IDBytes({999, 0});
    // Equal prefixes force the tie-break to fetch the record, and nothing was stored under page
    // 999.
    EXPECT_MRV_CODE(key.CompareShortKeys(k1.Get(), k2.Get(), true, 0, nullptr, missing.data()), 20170);
}

// Letters outrank accents and case: cut values that differ only in case or accents within the
// stored prefix tie there, and the full values decide.
TEST(BTreeKeys, CaseOrAccentDifferencesInsideACutPrefixAreTies) {
    TKeyFixture f;
    TMRVRecordKeyRef key;
    // Cut at 8: r1 keeps "árvíztűr", r2 the same letters with a capital, and r3 "arviztür".
    key.Assign(*MakeIndexDef({{"NAME", false, false, 8}}), &f.Table);
    auto r1 = f.Table.NewRecord(), r2 = f.Table.NewRecord(), r3 = f.Table.NewRecord();
    f.Table.SetText(r1, f.Name, "árvíztűrőa"_a);
    f.Table.SetText(r2, f.Name, "Árvíztűrő tükör"_a);
    f.Table.SetText(r3, f.Name, "arviztürz"_a);
    const auto id2 = IDBytes(f.Table.Store(r2)), id3 = IDBytes(f.Table.Store(r3));
    TMRVKeyBuffer k1(key.ShortKeySize), k2(key.ShortKeySize), k3(key.ShortKeySize);
    key.MakeShortKeyFromRecordBuffer(r2.data(), k2.Get());
    key.MakeShortKeyFromRecordBuffer(r3.data(), k3.Get());
    // Made last because r1 serves as the current record buffer in the comparisons below; that is
    // also why it needs no stored copy or ID.
    key.MakeShortKeyFromRecordBuffer(r1.data(), k1.Get());
    // Whole values: the blank after "árvíztűrő" sorts before the letter 'a', so r2 < r1.
    EXPECT_EQ(key.CompareShortKeys(k1.Get(), k2.Get(), false, 0, nullptr, id2.data()), 0);
    EXPECT_EQ(key.CompareShortKeys(k1.Get(), k2.Get(), true, 0, nullptr, id2.data()), 1);
    // Accents only ("árvíztűr" / "arviztür") tie as well; the letters after them decide.
    EXPECT_EQ(key.CompareShortKeys(k1.Get(), k3.Get(), false, 0, nullptr, id3.data()), 0);
    // Behind the tied prefix r1 continues with "ő" and r3 with "z", and o comes before z.
    EXPECT_EQ(key.CompareShortKeys(k1.Get(), k3.Get(), true, 0, nullptr, id3.data()), -1);
}

// Wide texts cut at four characters: case differences tie only when both values fill the prefix; a
// value that ends inside it lets the prefix comparison answer.
TEST(BTreeKeys, WideTextsTieOnACutPrefixOnlyWhenBothFillIt) {
    TTestTable table;
    const Integer text = table.AddField("W", bftWideChar, 20);
    table.Layout();
    TMRVRecordKeyRef key;
    // The cut is in bytes: 8 bytes hold four UTF-16 units.
    key.Assign(*MakeIndexDef({{"W", false, false, 8}}), &table);
    // SetText takes bytes, so the text is handed over as its raw memory, two bytes for each unit.
    const auto wideBytes = [](std::u16string_view s) {
        return std::string(reinterpret_cast<const char *>(s.data()), 2 * s.size());
    };
    // In the first case neither text fills four characters, so the collation's own answer is
    // expected. "abcdef" and "ABCDxy" both fill the cut and tie on case; "abcd" against "abce" is
    // settled by a letter. "abc" ends inside the cut and sorts first as the shorter one.
    const struct {
        std::u16string_view First, Second;
        Integer Expected;
    } cases[] = {{u"ab", u"AB", CollateCompareW(u"ab", u"AB", false)},
                 {u"abcdef", u"ABCDxy", 0},
                 {u"abcdef", u"abceaa", -1},
                 {u"abc", u"ABCDEF", -1},
                 {u"abcd", u"abcd", 0}};
    TMRVKeyBuffer k1(key.ShortKeySize), k2(key.ShortKeySize);
    Integer caseNo = 0;
    for (const auto &c : cases) {
        auto r1 = table.NewRecord(), r2 = table.NewRecord();
        table.SetText(r1, text, wideBytes(c.First));
        table.SetText(r2, text, wideBytes(c.Second));
        key.MakeShortKeyFromRecordBuffer(r1.data(), k1.Get());
        key.MakeShortKeyFromRecordBuffer(r2.data(), k2.Get());
        // The tie-break is off and no IDs are given, so 0 means a tie of the prefixes, not equal
        // values.
        EXPECT_EQ(key.CompareShortKeys(k1.Get(), k2.Get(), false, 0, nullptr, nullptr), c.Expected) << caseNo++;
    }
    // Guards the first case: if the collation called "ab" and "AB" equal, the case would pass
    // without telling a tie from an ordered pair.
    EXPECT_NE(cases[0].Expected, 0);
}

TEST(BTreeKeys, NullsSortFirstAscendingAndLastDescending) {
    TKeyFixture f;
    for (bool descending : {false, true}) {
        TMRVRecordKeyRef key;
        key.Assign(*MakeIndexDef({{"ID", descending}}), &f.Table);
        auto rn = f.Table.NewRecord(), rv = f.Table.NewRecord();
        f.Table.SetNull(rn, f.Id);
        // A negative value shows that null is not taken for zero: as 0 it would sort after -5 in
        // the ascending run.
        f.Table.SetInt(rv, f.Id, -5);
        TMRVKeyBuffer kn(key.ShortKeySize), kv(key.ShortKeySize), kn2(key.ShortKeySize);
        key.MakeShortKeyFromRecordBuffer(rn.data(), kn.Get());
        key.MakeShortKeyFromRecordBuffer(rv.data(), kv.Get());
        key.MakeShortKeyFromRecordBuffer(rn.data(), kn2.Get());
        EXPECT_EQ(key.CompareShortKeys(kn.Get(), kv.Get(), true, 0, nullptr, nullptr), descending ? 1 : -1);
        // Short keys can be passed to the full comparison here because an int32 part takes the
        // same five bytes in both forms.
        EXPECT_EQ(key.CompareFullKeys(kv.Get(), kn.Get()), descending ? -1 : 1);
        // Descending turns unequal answers around; two nulls stay equal either way.
        EXPECT_EQ(key.CompareShortKeys(kn.Get(), kn2.Get(), true, 0, nullptr, nullptr), 0);
    }
}

TEST(BTreeKeys, PartialCompareMatchesPrefixesIgnoringCase) {
    TKeyFixture f;
    TMRVRecordKeyRef key;
    key.Assign(*MakeIndexDef({{"NAME", false, true}, {"ID"}}), &f.Table);
    auto search = f.Table.NewRecord();
    f.Table.SetText(search, f.Name, "ab");
    f.Table.SetInt(search, f.Id, 1);
    // Each text part notes the length of the search value, here 2 for "ab". The integer part gets
    // -1, which means it is compared whole.
    key.SetPartialCompare(search.data(), true);
    EXPECT_EQ(key.PartialLengths[0], 2);
    EXPECT_EQ(key.PartialLengths[1], -1);
    // Confines the comparison to NAME. Otherwise the ID would take part, and the stored records
    // below do not set one.
    key.ComparedPartCount = 1;
    TMRVKeyBuffer ks(key.ShortKeySize), kt(key.ShortKeySize);
    key.MakeShortKeyFromRecordBuffer(search.data(), ks.Get());
    const struct {
        const char *stored;
        Integer expected;
    } cases[] = {{"ABCDEF", 0}, {"abx", 0}, {"Ab", 0}, {"ac", -1}, {"a", 1}, {"", 1}};
    // The stored text is judged by its first two characters without case: "ABCDEF" and "abx"
    // match, "ac" lies above "ab". "a" and the empty text are too short to contain the prefix and
    // sort below it, hence 1.
    for (const auto &c : cases) {
        auto stored = f.Table.NewRecord();
        f.Table.SetText(stored, f.Name, c.stored);
        key.MakeShortKeyFromRecordBuffer(stored.data(), kt.Get());
        EXPECT_EQ(key.CompareShortKeys(ks.Get(), kt.Get(), false, 0, nullptr, nullptr), c.expected) << c.stored;
    }
    // Switching the mode off must clear the noted length, or a later search would still match
    // prefixes.
    key.SetPartialCompare(search.data(), false);
    EXPECT_EQ(key.PartialLengths[0], -1);
}

// The key comparison takes a direct road for texts and whole numbers; over a table of values (nulls,
// case, accents, common prefixes, extreme numbers), both directions and prefix comparison it must
// order full keys as the generic value comparison does.
TEST(BTreeKeys, FullKeyOrderMatchesTheGenericValueComparison) {
    TTestTable table;
    const Integer text = table.AddField("T", bftChar, 30), number = table.AddField("N", bftSignedInt32),
                  big = table.AddField("B", bftSignedInt64), day = table.AddField("D", bftDate);
    table.Layout();
    const std::vector<std::string> texts = {"", "a", "A", "á"_a, "ab", "aB", "abc", "abd", "ABC", "abc ",
                                            "b", "0", "9x", "ő"_a, "Ő"_a, std::string(30, 'z'),
                                            std::string(29, 'z') + "y"};
    const std::vector<Int64> numbers = {INT32_MIN, -1, 0, 1, INT32_MAX};
    // 4294967296 is 2 to the 32nd, whose low 32 bits are all zero. A comparison that looked at the
    // low half alone would take it and its negative for 0.
    const Int64 bigs[] = {INT64_MIN, -4294967296LL, 0, 4294967296LL, INT64_MAX};
    const auto record = [&](std::size_t i) {
        auto r = table.NewRecord();
        // Record 0 is null in all four fields and so meets each other record once as key 1 and
        // once as key 2.
        if (i == 0) { // the nulls
            for (Integer f : {text, number, big, day})
                table.SetNull(r, f);
            return r;
        }
        table.SetText(r, text, texts[i % texts.size()]);
        // The divisors differ on purpose: number changes with each i, day with every second and
        // big with every third, so the columns do not repeat the same pattern.
        table.SetInt(r, number, static_cast<Integer>(numbers[i % numbers.size()]));
        table.SetInt(r, day, static_cast<Integer>(numbers[(i / 2) % numbers.size()]));
        const Int64 b = bigs[(i / 3) % std::size(bigs)];
        // The 64-bit value is copied into the record directly, so its null flag has to be cleared
        // by hand as well.
        SetNullFlag(false, big, r.data());
        std::memcpy(r.data() + table.Fields.GetFieldDef(big)->MemoryOffset, &b, sizeof b);
        return r;
    };
    std::vector<std::vector<Byte>> records;
    // Record 0 uses up i = 0 for the nulls, so the empty text, index 0 of 17, first appears at i =
    // 17. Running to 34 gives each text twice, beside different numbers.
    for (std::size_t i = 0; i <= 2 * texts.size(); ++i)
        records.push_back(record(i));
    for (bool descending : {false, true})
        for (bool caseInsensitive : {false, true})
            for (const char *field : {"T", "N", "B", "D"})
                for (bool partial : {false, true}) {
                    TMRVRecordKeyRef key;
                    key.Assign(*MakeIndexDef({{field, descending, caseInsensitive}}), &table);
                    const TMRVKeyPart &part = key.Parts[0];
                    TMRVKeyBuffer k1(key.FullKeySize), k2(key.FullKeySize);
                    for (const auto &r1 : records) {
                        // The prefix length comes from r1, the search side, and must be set again
                        // for each r1 before its comparisons.
                        key.SetPartialCompare(r1.data(), partial);
                        const Integer length = key.PartialLengths[0];
                        for (const auto &r2 : records) {
                            key.MakeFullKeyFromRecordBuffer(r1.data(), k1.Get());
                            key.MakeFullKeyFromRecordBuffer(r2.data(), k2.Get());
                            // The generic comparison is told how much of a text to compare: the
                            // prefix length if one is set, otherwise FullSize - 1, the part
                            // without its leading byte. Other types pass -1.
                            Integer expected = CompareValueBuffersForOrder(
                                r1.data() + part.RecordOffset, r2.data() + part.RecordOffset, part.FieldType,
                                part.FieldType, CheckNullFlag(static_cast<Integer>(part.FieldNo), r1.data()),
                                CheckNullFlag(static_cast<Integer>(part.FieldNo), r2.data()),
                                part.FieldType == bftChar ? (length >= 0 ? length : part.FullSize - 1) : -1,
                                caseInsensitive);
                            // The generic comparison knows no direction, so its answer is negated,
                            // which leaves equality at 0.
                            if (descending)
                                expected = -expected;
                            ASSERT_EQ(key.CompareFullKeys(k1.Get(), k2.Get()), expected)
                                << field << " " << descending << caseInsensitive << partial;
                        }
                    }
                }
}

TEST(BTreeKeys, ReferencesAndPageKeysCompareAsSignedNumbers) {
    const auto a = IDBytes({-1, 7}), b = IDBytes({0, 1}), c = IDBytes({0, 65535});
    // Six bytes are a page number and an item number. Page -1 sorts below page 0, so the page is
    // read as signed. Item 65535 sorts above item 1, so the item is not.
    EXPECT_EQ(TMRVBTreeKeyRef::CompareReferences(a.data(), b.data(), 6), -1);
    EXPECT_EQ(TMRVBTreeKeyRef::CompareReferences(c.data(), b.data(), 6), 1);
    EXPECT_EQ(TMRVBTreeKeyRef::CompareReferences(b.data(), b.data(), 6), 0);
    const Byte x[2] = {0xFF, 0x00}, y[2] = {0x00, 0x01};
    // Read as little-endian numbers these would be 255 and 256 and the answer -1. The first byte
    // decides, FF against 00, so it is 1.
    EXPECT_EQ(TMRVBTreeKeyRef::CompareReferences(x, y, 2), 1);  // bytes from the first on
    TMRVPageKeyRef pageKey;
    // A page key is a bare four-byte number with no leading byte, unlike the record key parts, and
    // the short and full comparisons work on the same bytes.
    EXPECT_EQ(pageKey.ShortKeySize, 4);
    EXPECT_EQ(pageKey.ReferenceSize, 2);
    Byte k1[4], k2[4];
    MRVStore<Integer>(k1, -3);
    MRVStore<Integer>(k2, 2);
    EXPECT_EQ(pageKey.CompareShortKeys(k1, k2, true, 0, nullptr, nullptr), -1);
    EXPECT_EQ(pageKey.CompareFullKeys(k2, k1), 1);
}

TEST(BTreeKeyPath, FractionAndBitmapNumbering) {
    TMRVKeyPath path;
    path.AddItem(10, 1, 4);
    path.AddItem(11, 2, 5);
    // Each level narrows the share of the one above: 1/4 + 2/5 of 1/4 = 0.25 + 0.10 = 0.35.
    // Despite the method's name the result is a fraction of 1. An empty path gives 0.
    EXPECT_DOUBLE_EQ(path.GetApproxRecNoInPercents(), 0.35);
    EXPECT_DOUBLE_EQ(TMRVKeyPath().GetApproxRecNoInPercents(), 0.0);

    TMRVKeyPath p;
    p.AddItem(1, 0, 3);
    p.AddItem(2, 3, 9);
    EXPECT_EQ(p.GetBitmapRecNoByIndexPosition(9), 14);
    TMRVKeyPath back;
    back.FillItemsByBitmapRecNo(14, 9);
    // The leading entry is 0, yet the inverse must still return two items; a numbering that
    // dropped leading zeros would lose the upper level.
    ASSERT_EQ(back.Count, 2);
    EXPECT_EQ(back.Items[0].EntryNo, 0);
    EXPECT_EQ(back.Items[1].EntryNo, 3);
    // The number encodes entries and depth but no pages, so a path rebuilt from it has -1 there.
    EXPECT_EQ(back.Items[1].PageNo, -1);
    // A wide base on a deep path stays exact in 64 bits, and the inverse gives the path back.
    TMRVKeyPath deep;
    // Five levels with base 450 reach about 1.8e13, far beyond 32 bits yet well within 64.
    for (Integer i = 0; i < 5; ++i)
        deep.AddItem(i, 300 + i, 450);
    const Int64 n = deep.GetBitmapRecNoByIndexPosition(450);
    TMRVKeyPath deepBack;
    deepBack.FillItemsByBitmapRecNo(n, 450);
    ASSERT_EQ(deepBack.Count, 5);
    for (Integer i = 0; i < 5; ++i)
        EXPECT_EQ(deepBack.Items[static_cast<std::size_t>(i)].EntryNo, 300 + i);
    // A path whose number does not fit 64 bits is refused.
    TMRVKeyPath huge;
    // Twelve levels cannot fit: 450 to the 8th, about 1.7e21, already exceeds the 64-bit limit of
    // about 9.2e18. The call must raise an error, since a wrapped number would point at some other
    // record.
    for (Integer i = 0; i < 12; ++i)
        huge.AddItem(i, 100, 450);
    EXPECT_MRV_CODE(huge.GetBitmapRecNoByIndexPosition(450), 20035);
}

TEST(BTreeKeyPath, CompareAndDepthLimit) {
    TMRVKeyPath a, b, c;
    a.AddItem(1, 0, 3);
    a.AddItem(5, 2, 9);
    // Assign makes a separate copy: the change to b below leaves a as it was, so 2 against 4 on
    // the second level gives -1.
    b.Assign(a);
    EXPECT_EQ(a.Compare(b), 0);
    b.Items[1].EntryNo = 4;
    EXPECT_EQ(a.Compare(b), -1);
    EXPECT_EQ(b.Compare(a), 1);
    c.AddItem(1, 0, 3);
    // Paths of different depth have no order and are refused.
    EXPECT_MRV_CODE(a.Compare(c), 20051);
    c.AddItem(6, 2, 9);
    // The depth now matches and the upper items are equal, but the same entry leads to page 6 in
    // one path and page 5 in the other. Two paths through one tree cannot disagree like that, so
    // this is an error and not an order.
    EXPECT_MRV_CODE(a.Compare(c), 20052);
    EXPECT_TRUE(a.PageExists(5));
    EXPECT_FALSE(a.PageExists(6));

    TMRVKeyPath full;
    for (Integer i = 0; i < MRVMaxKeyPathDepth; ++i)
        full.AddItem(i, 0, 1);
    // Entry number limit plus one is refused before anything is stored, so the count stays at the
    // maximum.
    EXPECT_MRV_CODE(full.AddItem(99, 0, 1), 20026);
    EXPECT_EQ(full.Count, MRVMaxKeyPathDepth);
}
