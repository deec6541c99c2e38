// Runs of inserts into a record index: a copy's records ordered as the tree orders their entries,
// checked for keys a unique index already holds or holds twice, and entered leaf by leaf. The rule of
// what a run may trust is in docs/storage-format.md ("Copies enter their index keys in order").
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Mrvbtree_recordindex.h"
#include "Mrvexcept.h"
#include "Rtltypes.h"

namespace {

// The kinds whose keys sort as their values do in a byte string: fixed-size signed integers (dates
// and times are day and millisecond counts). Their order is built once per record instead of being
// compared part by part at every step of the sort.
Integer ByteOrderWidth(TMRVBaseFieldType type) {
    switch (type) {
    case bftSignedInt32:
    case bftDate:
    case bftTime:
        return 4;
    case bftSignedInt64:
        return 8;
    default:
        return 0;
    }
}

// A part's place in the byte order as a number of 1 + width bytes: its null mark (0 for a null, 1
// otherwise), then its value big-endian with the sign bit flipped (unsigned byte order is then signed
// numeric order), all inverted for a descending part, so that its nulls come last, as the tree's
// comparison turned round puts them.
unsigned __int128 OrderedPart(const TMRVKeyPart &part, const Byte *record, Integer width) {
    unsigned __int128 value = 0;
    if (!CheckNullFlag(static_cast<Integer>(part.FieldNo), record)) {
        std::uint64_t bits;
        if (width == 4) {
            Integer v;
            std::memcpy(&v, record + part.RecordOffset, 4);
            bits = static_cast<std::uint32_t>(v) ^ 0x80000000u;
        } else {
            Int64 v;
            std::memcpy(&v, record + part.RecordOffset, 8);
            bits = static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
        }
        value = (static_cast<unsigned __int128>(1) << (8 * width)) | bits;
    }
    if (part.Descending)
        value ^= (static_cast<unsigned __int128>(1) << (8 * (width + 1))) - 1;
    return value;
}

// A key of at most this many bytes in byte order is compared as one unsigned number.
constexpr Integer PackedKeyWidth = 16;

// The order of a run whose byte-order keys fit one 128-bit number: each record's key, its tie (the
// record ID as the tree orders it, signed page number then item number, or else its place in the run)
// and its place, sorted as numbers. Every (key, tie) is distinct, so the order is the one comparing
// the keys' bytes and then the tie gives; a run already in order (a copy of a table in its key's
// order) is only read through.
std::vector<Integer> OrderOfPackedKeys(const std::vector<TMRVKeyPart> &parts,
                                       const std::vector<TMRVRunRecord> &run, bool byID) {
    struct TPacked {
        unsigned __int128 Key;
        std::uint64_t Tie;
        Integer Place;
        bool operator<(const TPacked &other) const {
            return Key != other.Key ? Key < other.Key : Tie < other.Tie;
        }
    };
    std::vector<TPacked> packed(run.size());
    for (std::size_t i = 0; i < run.size(); ++i) {
        unsigned __int128 key = 0;
        for (const TMRVKeyPart &part : parts) {
            const Integer w = ByteOrderWidth(part.FieldType);
            key = (key << (8 * (w + 1))) | OrderedPart(part, run[i].Record, w);
        }
        const TMRVPageItemID &id = run[i].ID;
        const std::uint64_t tie =
            byID ? (std::uint64_t{static_cast<std::uint32_t>(id.PageNo) ^ 0x80000000u} << 16) | id.ItemNo : i;
        packed[i] = {key, tie, static_cast<Integer>(i)};
    }
    if (!std::is_sorted(packed.begin(), packed.end()))
        std::sort(packed.begin(), packed.end());
    std::vector<Integer> order(run.size());
    for (std::size_t i = 0; i < run.size(); ++i)
        order[i] = packed[i].Place;
    return order;
}

} // namespace

std::vector<Integer> TMRVBTreeRecordIndex::OrderOfRun(const std::vector<TMRVRunRecord> &run, bool byID) {
    const auto n = static_cast<Integer>(run.size());
    std::vector<Integer> order(run.size());
    for (Integer i = 0; i < n; ++i)
        order[static_cast<std::size_t>(i)] = i;
    // Equal keys: the tree orders them by record ID (signed page number, then item number).
    const auto tie = [&](Integer a, Integer b) {
        if (!byID)
            return a < b;
        const TMRVPageItemID &x = run[static_cast<std::size_t>(a)].ID,
                             &y = run[static_cast<std::size_t>(b)].ID;
        return x.PageNo != y.PageNo ? x.PageNo < y.PageNo : x.ItemNo < y.ItemNo;
    };

    Integer width = 0;
    for (const TMRVKeyPart &part : KeyRef->Parts) {
        const Integer w = ByteOrderWidth(part.FieldType);
        if (w == 0 || part.ShortExtra != 0) {
            width = 0;
            break;
        }
        width += 1 + w;
    }
    if (width > 0 && width <= PackedKeyWidth)
        return OrderOfPackedKeys(KeyRef->Parts, run, byID);
    if (width > 0) {
        // Per part its place in the byte order (OrderedPart), big-endian.
        std::vector<Byte> keys(run.size() * static_cast<std::size_t>(width));
        for (Integer i = 0; i < n; ++i) {
            const Byte *record = run[static_cast<std::size_t>(i)].Record;
            Byte *out = keys.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width);
            for (const TMRVKeyPart &part : KeyRef->Parts) {
                const Integer w = ByteOrderWidth(part.FieldType);
                unsigned __int128 value = OrderedPart(part, record, w);
                for (Integer k = w; k >= 0; --k, value >>= 8)
                    out[k] = static_cast<Byte>(value & 0xFF);
                out += 1 + w;
            }
        }
        const auto keyOf = [&](Integer i) {
            return keys.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width);
        };
        std::sort(order.begin(), order.end(), [&](Integer a, Integer b) {
            const int r = std::memcmp(keyOf(a), keyOf(b), static_cast<std::size_t>(width));
            return r != 0 ? r < 0 : tie(a, b);
        });
        return order;
    }

    // Any other kind: the full keys compared as the tree compares them once short keys tie.
    KeyRef->ComparedPartCount = KeyRef->GetPartCount();
    const auto size = static_cast<std::size_t>(KeyRef->FullKeySize);
    std::vector<Byte> keys(run.size() * size);
    for (Integer i = 0; i < n; ++i)
        KeyRef->MakeFullKeyFromRecordBuffer(run[static_cast<std::size_t>(i)].Record,
                                            keys.data() + static_cast<std::size_t>(i) * size);
    std::sort(order.begin(), order.end(), [&](Integer a, Integer b) {
        const Integer r = KeyRef->CompareFullKeys(keys.data() + static_cast<std::size_t>(a) * size,
                                                  keys.data() + static_cast<std::size_t>(b) * size);
        return r != 0 ? r < 0 : tie(a, b);
    });
    return order;
}

bool TMRVBTreeRecordIndex::RunHasEqualKeys(const std::vector<TMRVRunRecord> &run,
                                           const std::vector<Integer> &order) {
    for (std::size_t i = 1; i < order.size(); ++i)
        if (CompareRecordBuffersByIndex(run[static_cast<std::size_t>(order[i - 1])].Record,
                                        run[static_cast<std::size_t>(order[i])].Record,
                                        KeyRef->GetPartCount()) == 0)
            return true;
    return false;
}

bool TMRVBTreeRecordIndex::IsPastLastEntry(Integer s, Byte *key) {
    TMRVKeyPath path;
    if (!GetLastPosition(s, path))
        return false;
    TMRVKeyBuffer lastKey(KeyRef->ShortKeySize);
    Byte lastReference[MRVPageItemIDSize];
    Tree().ReadEntry(s, path, lastKey.Get(), lastReference, 20122);
    return KeyRef->CompareShortKeys(key, lastKey.Get(), true, s, nullptr, lastReference) > 0;
}

bool TMRVBTreeRecordIndex::HoldsKeyOfRun(Integer s, const std::vector<TMRVRunRecord> &run,
                                         const std::vector<Integer> &order) {
    if (order.empty())
        return false;
    CheckRoot(20126);
    // A first key past every entry: so is each key after it, and none can be held.
    TMRVKeyBuffer key(KeyRef->ShortKeySize);
    KeyRef->MakeShortKeyFromRecordBuffer(run[static_cast<std::size_t>(order.front())].Record, key.Get());
    if (IsPastLastEntry(s, key.Get()))
        return false;
    for (Integer i : order)
        if (!CanInsertRecord(s, run[static_cast<std::size_t>(i)].Record))
            return true;
    return false;
}

void TMRVBTreeRecordIndex::InsertRun(Integer s, const std::vector<TMRVRunRecord> &run,
                                     const std::vector<Integer> &order) {
    CheckRoot(20127);
    TMRVKeyBuffer key(KeyRef->ShortKeySize);
    Byte reference[MRVPageItemIDSize];
    // The key of a record, with its record as the one the comparisons take a full key from.
    const auto take = [&](std::size_t i) {
        const TMRVRunRecord &record = run[static_cast<std::size_t>(order[i])];
        KeyRef->MakeShortKeyFromRecordBuffer(record.Record, key.Get());
        MRVWritePageItemID(reference, record.ID);
    };
    // The entries bound for one leaf, gathered before they are put in with one move of its entries,
    // and their places among the entries it held.
    std::vector<Byte> gathered;
    std::vector<Integer> places;
    std::size_t i = 0;
    while (i < order.size()) {
        take(i);
        TMRVBTreePagePtr leaf = InsertHintLeafFor(s, key.Get(), reference);
        // A leaf without room splits: that needs the path from the root.
        if (!leaf || !leaf->CanAddEntry()) {
            leaf.reset();
            InsertThroughTree(s, key.Get(), reference);
            ++i;
            continue;
        }
        TMRVBTreeLeafController &entries = leaf->LeafController;
        const bool lastLeaf = leaf->GetRightPageNo() == -1;
        const Integer count = leaf->GetEntryCount();
        const Integer keySize = leaf->GetKeyPrefixSize(), entrySize = leaf->GetEntrySize();
        // The key against an entry: the gathered one at offset, or the leaf's own last.
        const auto compareWith = [&](const Byte *entry) {
            const Integer r = KeyRef->CompareShortKeys(key.Get(), entry, true, s, nullptr, entry + keySize);
            return r == 0
                       ? TMRVBTreeKeyRef::CompareReferences(reference, entry + keySize, entrySize - keySize)
                       : r;
        };
        gathered.clear();
        places.clear();
        // The leaf does not change while its entries are gathered: every place is searched for among
        // the entries it held, past the place of the entry gathered before, which is where the
        // search among the entries put one by one would go on.
        Integer from = 0;
        for (;;) {
            TMRVKeyPagePosition kind;
            const Integer place = entries.GetInsertPosition(true, s, key.Get(), reference, from, kind);
            places.push_back(place);
            const std::size_t at = gathered.size();
            gathered.resize(at + static_cast<std::size_t>(entrySize));
            std::memcpy(&gathered[at], key.Get(), static_cast<std::size_t>(keySize));
            std::memcpy(&gathered[at + static_cast<std::size_t>(keySize)], reference,
                        static_cast<std::size_t>(entrySize - keySize));
            if (++i == order.size() || !leaf->CanHoldEntries(count + static_cast<Integer>(places.size()) + 1))
                break;
            take(i);
            // The next place is on this leaf when it lies after the entry just gathered (so after the
            // leaf's first) and before the leaf's last entry, or anywhere after it on the last leaf.
            if (compareWith(&gathered[at]) <= 0 || (!lastLeaf && compareWith(leaf->GetPKey(count - 1)) >= 0))
                break;
            from = place;
        }
        leaf->InsertEntries(gathered.data(), places);
        leaf->SetIsDirty(true);
    }
}
