// B-tree key references and key paths: short and full record keys (shortened text parts, prefix
// comparison, full-key tie-break by reading the record), page keys, and the path numberings.
#include "Mrvbtree_keys.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "Collation.h"
#include "Mrvbase.h"
#include "Mrvconverts.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"

// ---------------------------------------------------------------------------------------------
// TMRVBTreeKeyRef

void TMRVBTreeKeyRef::SetPartCount(Integer count) { Parts.resize(static_cast<std::size_t>(std::max(count, 0))); }

// Asks for at least one byte, so a layout whose ShortKeySize is still 0 also gets a buffer. The
// object keeps no pointer to it: the caller holds the buffer and must release it.
Byte *TMRVBTreeKeyRef::AllocShortKeyBuffer() const {
    return static_cast<Byte *>(MemoryManager->AllocMem(std::max(ShortKeySize, 1)));
}

Byte *TMRVBTreeKeyRef::AllocFullKeyBuffer() const {
    return static_cast<Byte *>(MemoryManager->AllocMem(std::max(FullKeySize, 1)));
}

// A null pointer is skipped, so a buffer that was not allocated may be passed too.
void TMRVBTreeKeyRef::FreeAndNilKeyBuffer(Byte *&buffer) {
    if (buffer)
        MemoryManager->FreeAndNillMem(buffer);
}

Integer TMRVBTreeKeyRef::CompareReferences(const Byte *a, const Byte *b, Integer size) {
    // Record IDs are ordered as numbers, page first and item second, which a byte comparison would
    // not give on a little-endian machine. Page 1 item 9 sorts before page 2 item 0. References of
    // another size are compared as bytes, and a negative size compares as equal.
    if (size == static_cast<Integer>(MRVPageItemIDSize)) {
        const TMRVPageItemID x = MRVReadPageItemID(a), y = MRVReadPageItemID(b);
        if (x.PageNo != y.PageNo)
            return x.PageNo < y.PageNo ? -1 : 1;
        if (x.ItemNo != y.ItemNo)
            return x.ItemNo < y.ItemNo ? -1 : 1;
        return 0;
    }
    const int c = std::memcmp(a, b, static_cast<std::size_t>(std::max(size, 0)));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TMRVKeyBuffer::TMRVKeyBuffer(Integer size) {
    // Small keys live inside the object and cost no heap allocation. A size of zero or less also
    // takes this way and clears one byte.
    if (size <= InPlaceSize) {
        std::memset(InPlace, 0, static_cast<std::size_t>(std::max(size, 1)));
        Buffer = InPlace;
    } else
        Buffer = static_cast<Byte *>(MemoryManager->AllocMem(size));
}

TMRVKeyBuffer::~TMRVKeyBuffer() {
    // The address alone tells whether the memory came from the manager, so Buffer must not be
    // redirected after construction.
    if (Buffer != InPlace)
        MemoryManager->FreeMem(Buffer);
}

// ---------------------------------------------------------------------------------------------
// TMRVRecordKeyRef

void TMRVRecordKeyRef::SetPartCount(Integer count) {
    TMRVBTreeKeyRef::SetPartCount(count);
    // The comparisons index Parts and PartialLengths with the same number, so both must have the
    // same length. -1 means that the part is compared without a prefix limit.
    PartialLengths.assign(Parts.size(), -1);
}

// Lays out the short and the full key side by side: each part starts where the sizes summed so far
// end. The source is kept, because later comparisons may read whole records through it, so it must
// stay valid while this object compares keys.
void TMRVRecordKeyRef::Assign(const TMRVIndexDef &indexDef, IMRVKeyRecordSource *source) {
    TableData = source;
    SetPartCount(indexDef.GetColumnCount());
    ComparedPartCount = GetPartCount();
    ShortKeySize = 0;
    FullKeySize = 0;
    if (!source)
        throw EMRVException(20044, "Pointer is nil");
    TMRVFieldDefs *fieldDefs = source->GetKeyFieldDefs();
    if (!fieldDefs)
        throw EMRVException(20045, "Pointer is nil");
    for (Integer i = 0; i < GetPartCount(); ++i) {
        const TMRVIndexColumn *column = indexDef.GetIndexColumn(i);
        TMRVKeyPart &part = Parts[static_cast<std::size_t>(i)];
        part.ShortOffset = ShortKeySize;
        part.FullOffset = FullKeySize;
        const Integer fieldNo = fieldDefs->GetDefNumberByName(column->FieldName);
        if (fieldNo < 0)
            throw EMRVException(20043, "Cannot find index field '%s'", column->FieldName);
        const TMRVFieldDef *field = fieldDefs->GetFieldDef(fieldNo);
        if (IsBLOBFieldType(field->BaseFieldType))
            throw EMRVException(20295,
                                "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported "
                                "yet, please use CAST(blob_field, string) function to convert BLOB field to a "
                                "string expression before indexing.",
                                column->FieldName);
        part.RecordOffset = field->MemoryOffset;
        part.FieldNo = static_cast<Cardinal>(fieldNo);
        part.FieldType = field->BaseFieldType;
        part.Descending = column->Descending;
        part.CaseInsensitive = column->CaseInsensitive;
        const Integer m = field->MemorySize;
        const Integer x = column->MaxIndexedSize;
        // Only texts and byte strings are cut: a cut number cannot be compared as a number.
        const bool cuttable = IsStringFieldType(part.FieldType) || IsBytesFieldType(part.FieldType);
        // A cut part stores a null byte, x value bytes and two extra bytes. For a text of 41 bytes
        // in memory indexed over 20, ShortSize is 23 and FullSize is 42. A negative x, or one not
        // below the field's size, stores the whole value without extra bytes.
        if (cuttable && x >= 0 && x < m) {
            part.ShortExtra = 2;
            part.ShortSize = x + 3;
        } else {
            part.ShortExtra = 0;
            part.ShortSize = m + 1;
        }
        part.FullSize = m + 1;
        ShortKeySize += part.ShortSize;
        FullKeySize += part.FullSize;
    }
}

void TMRVRecordKeyRef::MakeShortKeyFromRecordBuffer(const Byte *record, Byte *key) {
    // Only the pointer is kept. CompareShortKeys builds the full key 1 from it when it gets no ID
    // for that key, so the record must stay alive and unchanged until those comparisons are done.
    CurrentRecordBuffer = record;
    for (const TMRVKeyPart &part : Parts) {
        if (CheckNullFlag(static_cast<Integer>(part.FieldNo), record)) {
            // The value bytes of a null part are left as they were, so two null parts may differ
            // in memory. The comparison decides by the flag and does not look further.
            key[part.ShortOffset] = 1;
            continue;
        }
        key[part.ShortOffset] = 0;
        // The extra bytes are not written here. With ShortSize 23 and ShortExtra 2 this copies 20
        // bytes. The two after them must already be zero, because they end a cut text and
        // CompareShortKeys probes there.
        std::memcpy(key + part.ShortOffset + 1, record + part.RecordOffset,
                    static_cast<std::size_t>(part.ShortSize - part.ShortExtra - 1));
    }
}

// Takes whole values, also for the parts that the short key cuts, and leaves CurrentRecordBuffer
// alone, so building another record's key does not disturb the current one.
void TMRVRecordKeyRef::MakeFullKeyFromRecordBuffer(const Byte *record, Byte *key) const {
    for (const TMRVKeyPart &part : Parts) {
        if (CheckNullFlag(static_cast<Integer>(part.FieldNo), record)) {
            key[part.FullOffset] = 1;
            continue;
        }
        key[part.FullOffset] = 0;
        std::memcpy(key + part.FullOffset + 1, record + part.RecordOffset,
                    static_cast<std::size_t>(part.FullSize - 1));
    }
}

// A byte test that is stricter than CompareFullKeys. False does not prove that the keys order
// differently: "a" and "A" differ here even in a case-insensitive part. Two nulls count as the
// same whatever their value bytes hold.
bool TMRVRecordKeyRef::HaveSameKeyBytes(const Byte *record1, const Byte *record2) const {
    const Integer count = std::min(ComparedPartCount, GetPartCount());
    for (Integer i = 0; i < count; ++i) {
        const TMRVKeyPart &part = Parts[static_cast<std::size_t>(i)];
        const bool null1 = CheckNullFlag(static_cast<Integer>(part.FieldNo), record1);
        if (null1 != CheckNullFlag(static_cast<Integer>(part.FieldNo), record2))
            return false;
        if (!null1 && std::memcmp(record1 + part.RecordOffset, record2 + part.RecordOffset,
                                  static_cast<std::size_t>(part.FullSize - 1)) != 0)
            return false;
    }
    return true;
}

void TMRVRecordKeyRef::RetrieveFullKeyByRecordID(const Byte *recordID, Byte *key, Integer sessionID) {
    TMRVFieldDefs *fieldDefs = TableData ? TableData->GetKeyFieldDefs() : nullptr;
    if (!fieldDefs)
        throw EMRVException(20170, "Cannot retrieve record for index");
    TMRVKeyBuffer record(fieldDefs->GetMemoryRecordBufferSize());
    // A failed read raises instead of returning, as the caller would otherwise compare a key that
    // was not filled in.
    if (!TableData->ReadRecordForKey(sessionID, MRVReadPageItemID(recordID), record.Get()))
        throw EMRVException(20170, "Cannot retrieve record for index");
    MakeFullKeyFromRecordBuffer(record.Get(), key);
}

void TMRVRecordKeyRef::SetPartialCompare(const Byte *record, bool on) {
    // Limits from an earlier call are dropped first, so passing off or no record returns every
    // part to full comparison.
    PartialLengths.assign(Parts.size(), -1);
    if (!on || !record)
        return;
    for (std::size_t i = 0; i < Parts.size(); ++i) {
        const TMRVKeyPart &part = Parts[i];
        // Null and non-text parts keep -1. A text gets its own length as the limit: "abc" gives 3
        // and then ties with "abcdef", while an empty text gives 0 and ties with every text that
        // is not null.
        if (!IsStringFieldType(part.FieldType) || CheckNullFlag(static_cast<Integer>(part.FieldNo), record))
            continue;
        const Byte *value = record + part.RecordOffset;
        const Integer size = part.FullSize - 1;
        Integer n = 0;
        if (IsWideStringFieldType(part.FieldType)) {
            // n counts two-byte units, not bytes, and a unit ends the text only when both its
            // bytes are zero. The test on 2 * n + 1 keeps the second byte inside the part.
            while (2 * n + 1 < size && (value[2 * n] != 0 || value[2 * n + 1] != 0))
                ++n;
        } else {
            while (n < size && value[n] != 0)
                ++n;
        }
        PartialLengths[i] = n;
    }
}

// Compares the values after the null bytes at p1 and p2. valueSize bounds every read to the part:
// texts are compared over at most the characters that fit it (prefix comparison when partialLength
// is not negative), byte strings over valueSize bytes.
Integer TMRVRecordKeyRef::ComparePartValues(const TMRVKeyPart &part, const Byte *p1, const Byte *p2,
                                            Integer valueSize, Integer partialLength) const {
    // The kinds that fill almost every index take the direct road here; the generic comparison below
    // gives the same answers (nulls first, texts by the collation over at most the part's bytes).
    const bool null1 = p1[0] != 0, null2 = p2[0] != 0;
    // Two nulls tie and a null sorts before a value. Callers reverse the result for a descending
    // part, which puts its nulls last.
    if (null1 || null2)
        return null1 == null2 ? 0 : (null1 ? -1 : 1);
    switch (part.FieldType) {
    case bftChar:
    case bftVarchar: {
        // For a cut part of a short key valueSize includes the two extra bytes, 22 for 20 stored
        // ones. That is what makes the probe byte of CompareShortKeys visible, unless
        // partialLength ends the comparison earlier.
        const auto limit = static_cast<std::size_t>(partialLength >= 0 ? std::min(valueSize, partialLength) : valueSize);
        const char *a = reinterpret_cast<const char *>(p1 + 1), *b = reinterpret_cast<const char *>(p2 + 1);
        const int r = CollateCompare(std::string_view(a, strnlen(a, limit)),
                                     std::string_view(b, strnlen(b, limit)), part.CaseInsensitive);
        // Reduced to -1, 0 or 1, so that callers can negate it for a descending part without
        // overflow.
        return (r > 0) - (r < 0);
    }
    case bftSignedInt32:
    case bftDate:
    case bftTime: {
        // The value follows a one-byte flag, so its address may be unaligned and it is loaded
        // rather than dereferenced. The two are compared, not subtracted, since a difference such
        // as the lowest integer minus 1 would overflow.
        const Integer x = MRVLoad<Integer>(p1 + 1), y = MRVLoad<Integer>(p2 + 1);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    case bftSignedInt64: {
        const Int64 x = MRVLoad<Int64>(p1 + 1), y = MRVLoad<Int64>(p2 + 1);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    default:
        break;
    }
    Integer length = -1;
    Integer size = -1;
    if (IsStringFieldType(part.FieldType)) {
        // Length is counted in characters, so the byte size is halved for wide texts. Types that
        // are neither text nor byte string keep -1 for both length and size.
        length = IsWideStringFieldType(part.FieldType) ? valueSize / 2 : valueSize;
        if (partialLength >= 0)
            length = std::min(length, partialLength);
    } else if (IsBytesFieldType(part.FieldType)) {
        size = valueSize;
        length = partialLength;
    }
    switch (CompareValueBuffersSized(p1 + 1, size, p2 + 1, size, part.FieldType, part.FieldType, p1[0] != 0,
                                     p2[0] != 0, length, part.CaseInsensitive)) {
    case cmprLower:
    case cmprLeftNull:
        return -1;
    case cmprGreater:
    case cmprRightNull:
        return 1;
    default:
        return 0;
    }
}

// Texts compare letters first, then accents, then case. Two cut values that both fill their stored
// prefix and differ there only in accents or case may still differ in letters further on, which
// would decide the other way: such a difference is no answer, the values tie on the prefix. The
// test: with a low and a high letter appended crosswise, the two orders disagree exactly when the
// prefixes have the same letters.
inline bool TMRVRecordKeyRef::IsWeakPrefixDifference(const TMRVKeyPart &part, const Byte *p1, const Byte *p2,
                                              Integer partialLength) const {
    bool wide;
    switch (part.FieldType) {
    case bftChar:
    case bftVarchar:
        wide = false;
        break;
    case bftWideChar:
    case bftWideVarchar:
        wide = true;
        break;
    default:
        return false;
    }
    if (p1[0] != 0 || p2[0] != 0)
        return false;
    // The stored value bytes without the flag and the extra bytes: 23 - 2 - 1 = 20, which is 10
    // characters in a wide text.
    const Integer x = part.ShortSize - part.ShortExtra - 1;
    const Integer chars = wide ? x / 2 : x;
    // A prefix limit below the stored characters means that the sought text lies wholly inside the
    // short key. Nothing past the cut can matter then, and the difference stands.
    if (chars <= 0 || (partialLength >= 0 && partialLength < chars))
        return false;
    const Byte *a = p1 + 1, *b = p2 + 1;
    // A zero last character already answers (the value ends inside the prefix): the common case of
    // values shorter than the prefix, settled without a search.
    const Integer last = wide ? 2 * chars - 2 : x - 1;
    // In a wide text both bytes of the last character must be zero. With 10 characters these are
    // bytes 18 and 19; one zero byte alone also occurs in ordinary characters.
    if ((a[last] == 0 && (!wide || a[last + 1] == 0)) || (b[last] == 0 && (!wide || b[last + 1] == 0)))
        return false;
    return PrefixesHaveSameLetters(part, a, b, x, wide);
}

// For prefixes "re" and "ré" the appended character decides: "re" with the low one sorts before
// "ré" with z, and "re" with z sorts after "ré" with the low one. The answers differ, so the
// letters are the same. For "ra" and "rb" the first text is lower both times, and the result is
// false.
bool TMRVRecordKeyRef::PrefixesHaveSameLetters(const TMRVKeyPart &part, const Byte *a, const Byte *b, Integer x,
                                               bool wide) const {
    const Integer chars = wide ? x / 2 : x;
    if (wide) {
        std::u16string sa(static_cast<std::size_t>(chars), u'\0'), sb(sa);
        std::memcpy(sa.data(), a, static_cast<std::size_t>(2 * chars));
        std::memcpy(sb.data(), b, static_cast<std::size_t>(2 * chars));
        // A zero inside the prefix means that the value ends there and was not cut, so its
        // difference is final.
        if (sa.find(u'\0') != std::u16string::npos || sb.find(u'\0') != std::u16string::npos)
            return false;
        return CollateCompareW(sa + u'\x01', sb + u'z', part.CaseInsensitive) !=
               CollateCompareW(sa + u'z', sb + u'\x01', part.CaseInsensitive);
    }
    const std::string_view va(reinterpret_cast<const char *>(a), static_cast<std::size_t>(x));
    const std::string_view vb(reinterpret_cast<const char *>(b), static_cast<std::size_t>(x));
    if (va.find('\0') != std::string_view::npos || vb.find('\0') != std::string_view::npos)
        return false;
    char la[256], ha[256], lb[256], hb[256];
    // Stack buffers spare an allocation on this path. They take prefixes of up to 255 bytes plus
    // the appended letter; from 256 bytes on strings are used.
    if (x + 1 > static_cast<Integer>(sizeof la)) {
        const std::string sa(va), sb(vb);
        return CollateCompare(sa + '\x01', sb + 'z', part.CaseInsensitive) !=
               CollateCompare(sa + 'z', sb + '\x01', part.CaseInsensitive);
    }
    for (char *buffer : {la, ha})
        std::memcpy(buffer, va.data(), va.size());
    for (char *buffer : {lb, hb})
        std::memcpy(buffer, vb.data(), vb.size());
    la[x] = lb[x] = '\x01';
    ha[x] = hb[x] = 'z';
    const auto n = static_cast<std::size_t>(x + 1);
    // The first call gives the low letter to a and the high one to b, and the second swaps them.
    return CollateCompare(std::string_view(la, n), std::string_view(hb, n), part.CaseInsensitive) !=
           CollateCompare(std::string_view(ha, n), std::string_view(lb, n), part.CaseInsensitive);
}

// The first part that differs decides, with its sign turned for a descending part. The prefix
// limits of SetPartialCompare apply here too. No test for weak differences is needed, as full keys
// hold uncut values.
Integer TMRVRecordKeyRef::CompareFullKeys(const Byte *key1, const Byte *key2) {
    const Integer count = std::min(ComparedPartCount, GetPartCount());
    for (Integer i = 0; i < count; ++i) {
        const TMRVKeyPart &part = Parts[static_cast<std::size_t>(i)];
        Integer r = ComparePartValues(part, key1 + part.FullOffset, key2 + part.FullOffset, part.FullSize - 1,
                                      PartialLengths[static_cast<std::size_t>(i)]);
        if (part.Descending)
            r = -r;
        if (r != 0)
            return r;
    }
    return 0;
}

// Tells whether the short keys can be compared as a single integer. The shape is meaningful only
// when the result is true, since Width may be set before a later test fails.
bool TMRVRecordKeyRef::ComparesOneInteger(TIntegerShape &shape) const {
    if (std::min(ComparedPartCount, GetPartCount()) != 1)
        return false;
    const TMRVKeyPart &part = Parts[0];
    switch (part.FieldType) {
    case bftSignedInt32:
    case bftDate:
    case bftTime:
        shape.Width = 4;
        break;
    case bftSignedInt64:
        shape.Width = 8;
        break;
    default:
        return false;
    }
    // The stored part must be exactly a flag and the integer, otherwise reading Width bytes would
    // not match the layout.
    if (part.ShortExtra != 0 || part.ShortSize != shape.Width + 1)
        return false;
    // This is the offset of the null flag; the integer starts one byte after it.
    shape.Offset = part.ShortOffset;
    shape.Descending = part.Descending;
    return true;
}

// Compares the stored prefixes and reads records only when a cut part ties and may differ past its
// cut. Key 1 is not const because a probe byte is written into it for a moment, so nothing else
// may use that buffer during the call.
Integer TMRVRecordKeyRef::CompareShortKeys(Byte *key1, const Byte *key2, bool useFullKeys, Integer sessionID,
                                           const Byte *recordID1, const Byte *recordID2) {
    const Integer count = std::min(ComparedPartCount, GetPartCount());
    for (Integer i = 0; i < count; ++i) {
        const TMRVKeyPart &part = Parts[static_cast<std::size_t>(i)];
        const Integer partial = PartialLengths[static_cast<std::size_t>(i)];
        const Integer valueSize = part.ShortSize - 1;
        Integer r = ComparePartValues(part, key1 + part.ShortOffset, key2 + part.ShortOffset, valueSize, partial);
        if (r != 0 && part.ShortExtra > 0 &&
            IsWeakPrefixDifference(part, key1 + part.ShortOffset, key2 + part.ShortOffset, partial))
            r = 0;
        if (r == 0 && part.ShortExtra > 0) {
            // A tie on a cut part settles nothing about the rest of its value, so later parts must
            // not decide the order. The keys are reported equal as far as the prefixes show.
            if (!useFullKeys)
                return 0;
            if (recordID2) {
                // Does key 1's value fill the whole stored prefix? Then the keys may differ beyond it.
                Byte *probe = key1 + part.ShortOffset + part.ShortSize - part.ShortExtra;
                *probe = 1;
                // With ShortSize 23 the flag is byte 0, the value bytes 1 to 20, and the probe
                // byte 21. If the text fills its 20 bytes, it is now one character longer than
                // before and no longer ties. If it is shorter, its own terminator hides the probe
                // and the tie is real, so no record is read.
                Integer probed;
                try {
                    probed = ComparePartValues(part, key1 + part.ShortOffset, key2 + part.ShortOffset, valueSize,
                                               partial);
                } catch (...) {
                    *probe = 0;
                    // The zero is put back before the exception leaves, so key 1 is unchanged on
                    // this path as well.
                    throw;
                }
                *probe = 0;
                if (probed != 0) {
                    // Key 1 may belong to a record that has no ID to pass; its full key then comes
                    // from the buffer last given to MakeShortKeyFromRecordBuffer. Key 2 is read by
                    // its ID.
                    TMRVKeyBuffer full1(FullKeySize), full2(FullKeySize);
                    if (recordID1)
                        RetrieveFullKeyByRecordID(recordID1, full1.Get(), sessionID);
                    else if (CurrentRecordBuffer)
                        MakeFullKeyFromRecordBuffer(CurrentRecordBuffer, full1.Get());
                    else
                        throw EMRVException(20170, "Cannot retrieve record for index");
                    RetrieveFullKeyByRecordID(recordID2, full2.Get(), sessionID);
                    // Compares from the first part again and covers those after the cut one.
                    // CompareFullKeys has already turned descending parts, so its result must not
                    // be turned again below.
                    return CompareFullKeys(full1.Get(), full2.Get());
                }
            }
        }
        if (part.Descending)
            r = -r;
        if (r != 0)
            return r;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// TMRVPageKeyRef

TMRVPageKeyRef::TMRVPageKeyRef() {
    // The key is one bare four-byte integer without a null flag, so the flag-first layout of
    // ComparePartValues does not fit it and this class compares by itself.
    SetPartCount(1);
    TMRVKeyPart &part = Parts[0];
    part.ShortOffset = 0;
    part.FullOffset = 0;
    part.ShortSize = 4;
    part.FullSize = 4;
    part.ShortExtra = 0;
    part.FieldType = bftSignedInt32;
    part.Descending = false;
    ShortKeySize = 4;
    FullKeySize = 4;
    ReferenceSize = 2;
    ComparedPartCount = 1;
}

Integer TMRVPageKeyRef::CompareShortKeys(Byte *key1, const Byte *key2, bool, Integer, const Byte *, const Byte *) {
    // Short and full page keys have the same layout, so no record read is needed to break a tie
    // and key 1 is not modified.
    return CompareFullKeys(key1, key2);
}

Integer TMRVPageKeyRef::CompareFullKeys(const Byte *key1, const Byte *key2) {
    const Integer a = MRVLoad<Integer>(key1), b = MRVLoad<Integer>(key2);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// TMRVKeyPath

void TMRVKeyPath::Assign(const TMRVKeyPath &other) {
    Count = other.Count;
    Level = other.Level;
    // Only the entries in use are copied, and the clamp keeps the copy inside the array. Entries
    // past Count keep their old contents.
    std::copy_n(other.Items.begin(), std::clamp(Count, 0, MRVMaxKeyPathDepth), Items.begin());
}

void TMRVKeyPath::AddItem(Integer pageNo, Integer entryNo, Integer entryCount) {
    if (Level < 0 || Level >= MRVMaxKeyPathDepth)
        throw EMRVException(MRVErrorIndexTreeTooDeep,
                            "Index error: the tree is deeper than %d levels. Possible index corruption",
                            MRVMaxKeyPathDepth);
    // The entry goes to Level, not to Count, so Level must stand at the end of the path for the
    // new entry to become its last.
    Items[static_cast<std::size_t>(Level)] = {pageNo, entryNo, entryCount};
    ++Level;
    ++Count;
}

void TMRVKeyPath::DeleteLastItem() {
    // Deleting from an empty path does nothing, which keeps Level and Count from being taken below
    // zero here.
    if (Count > 0) {
        --Level;
        --Count;
    }
}

// Neither step checks a bound; the methods that use Level do so. After AddItem, Level is one past
// the new entry, so a DecLevel must come before GetCurrentPageNo can read it.
void TMRVKeyPath::IncLevel() { ++Level; }
void TMRVKeyPath::DecLevel() { --Level; }

Integer TMRVKeyPath::GetCurrentPageNo() const {
    if (Level < 0 || Level >= MRVMaxKeyPathDepth)
        throw EMRVException(20069, "Index error: invalid position");
    return Items[static_cast<std::size_t>(Level)].PageNo;
}

void TMRVKeyPath::SetCurrentPageNo(Integer pageNo) {
    if (Level < 0 || Level >= MRVMaxKeyPathDepth)
        throw EMRVException(20069, "Index error: invalid position");
    Items[static_cast<std::size_t>(Level)].PageNo = pageNo;
}

bool TMRVKeyPath::PageExists(Integer pageNo) const {
    for (Integer i = 0; i < Count && i < MRVMaxKeyPathDepth; ++i)
        if (Items[static_cast<std::size_t>(i)].PageNo == pageNo)
            return true;
    return false;
}

// Positions on different leaves differ in their lower page numbers: the paths must start at the same
// root, and wherever they passed through the same entry they must have reached the same page.
Integer TMRVKeyPath::Compare(const TMRVKeyPath &other) const {
    if (Count != other.Count)
        throw EMRVException(20051, "Invalid index key path");
    for (Integer i = 0; i < Count; ++i) {
        const TMRVKeyPathItem &a = Items[static_cast<std::size_t>(i)];
        const TMRVKeyPathItem &b = other.Items[static_cast<std::size_t>(i)];
        // Entries are compared from the root down, and the first difference decides. With (page
        // 10, entry 2), (31, 5) against (10, 4), (38, 0) the root answers -1, and pages 31 and 38
        // are not compared.
        if (a.PageNo != b.PageNo)
            throw EMRVException(20052, "Invalid index key path");
        if (a.EntryNo != b.EntryNo)
            return a.EntryNo < b.EntryNo ? -1 : 1;
    }
    return 0;
}

double TMRVKeyPath::GetApproxRecNoInPercents() const {
    // Long double holds every 64-bit product exactly and does not wrap on deep trees.
    long double a = 1, b = 0;
    // Works from the leaf up. Entry 1 of 4 in the root and entry 5 of 10 in the leaf give b = 5, a
    // = 10, then b = 15, a = 40. The result is the fraction 0.375, not 37.5.
    for (Integer l = Count - 1; l >= 0; --l) {
        b += a * Items[static_cast<std::size_t>(l)].EntryNo;
        a *= Items[static_cast<std::size_t>(l)].EntryCount;
    }
    // An entry count of zero, as FillItemsByBitmapRecNo leaves it, makes the product zero. The
    // answer is then 0 instead of a division by zero.
    if (Count == 0 || a == 0)
        return 0;
    return static_cast<double>(b / a);
}

Int64 TMRVKeyPath::GetBitmapRecNoByIndexPosition(Integer maxEntriesPerPage) const {
    // The path is written as a number with the leaf as its lowest digit, each digit being the
    // entry number plus one. With at most 9 entries the base is 10, and entries 2, 0, 4 give 315.
    // Adding one keeps entry 0 at the root from vanishing as a leading zero, so the depth can be
    // recovered.
    const Int64 base = static_cast<Int64>(maxEntriesPerPage) + 1;
    Int64 result = 0, power = 1;
    for (Integer i = 0; i < Count; ++i) {
        const Int64 digit = static_cast<Int64>(Items[static_cast<std::size_t>(Count - 1 - i)].EntryNo) + 1;
        Int64 term;
        // The power is raised just before a digit needs it. Raising it after the last digit could
        // report an overflow for a number that still fits.
        if (i > 0 && __builtin_mul_overflow(power, base, &power))
            throw EMRVException(MRVErrorInvalidIndexPosition, "Index error: invalid position");
        if (__builtin_mul_overflow(digit, power, &term) || __builtin_add_overflow(result, term, &result))
            throw EMRVException(MRVErrorInvalidIndexPosition, "Index error: invalid position");
    }
    return result;
}

void TMRVKeyPath::FillItemsByBitmapRecNo(Int64 number, Integer maxEntriesPerPage) {
    Clear();
    const Int64 base = static_cast<Int64>(maxEntriesPerPage) + 1;
    // A base of 1 would keep the digit loop below from ending, and a base of 0 would divide by
    // zero. The path is already cleared when this raises.
    if (base < 2 || number < 0)
        throw EMRVException(MRVErrorInvalidIndexPosition, "Index error: invalid position");
    Integer digits = 0;
    // The digits are counted first because they come out leaf first while the path is stored root
    // first. Number 0 has no digits and gives an empty path.
    for (Int64 n = number; n > 0; n /= base)
        ++digits;
    if (digits > MRVMaxKeyPathDepth)
        throw EMRVException(MRVErrorIndexTreeTooDeep,
                            "Index error: the tree is deeper than %d levels. Possible index corruption",
                            MRVMaxKeyPathDepth);
    Count = digits;
    Level = digits;
    Int64 n = number;
    for (Integer i = digits - 1; i >= 0; --i) {
        // Undoes GetBitmapRecNoByIndexPosition: 315 in base 10 gives entries 4, 0 and 2 from the
        // leaf up. The number carries neither page numbers nor entry counts, so these are set to
        // -1 and 0. A digit of 0 becomes entry -1.
        Items[static_cast<std::size_t>(i)] = {-1, static_cast<Integer>(n % base) - 1, 0};
        n /= base;
    }
}
