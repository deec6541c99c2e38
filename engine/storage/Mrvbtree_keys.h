// B-tree keys: the key references that know how short and full keys are laid out and ordered (record
// keys built from indexed fields, page keys built from page numbers), and TMRVKeyPath, the
// root-to-leaf position of an entry with the two numberings that the table engine derives from it.
#pragma once

#include <array>
#include <vector>

#include "Mrvbaseengine_types.h"
#include "Mrvtypes.h"
#include "Mrvtypesroutines.h"
#include "Rtltypes.h"

class TMRVFieldDefs;
class TMRVIndexDef;

// The deepest tree a key path can describe; deeper (or cyclic) trees are damage.
constexpr Integer MRVMaxKeyPathDepth = 32;

// What a record key reference needs of its table: the field definitions and the reading of a record
// by its ID (to build a full key when short keys tie). The record index adapts its table data.
class IMRVKeyRecordSource {
public:
    virtual ~IMRVKeyRecordSource() = default;
    // Nil when the table has no field definitions.
    virtual TMRVFieldDefs *GetKeyFieldDefs() = 0;
    // Reads the memory form of the record into buffer (GetKeyFieldDefs' memory record size); false
    // when the record cannot be read.
    virtual bool ReadRecordForKey(Integer sessionID, const TMRVPageItemID &recordID, Byte *buffer) = 0;
};

struct TMRVKeyPart {
    Integer ShortOffset = 0;
    Integer FullOffset = 0;
    Integer RecordOffset = 0;
    Cardinal FieldNo = 0;
    Integer ShortSize = 0;
    Integer FullSize = 0;
    Integer ShortExtra = 0;
    TMRVBaseFieldType FieldType = bftUnknown;
    bool Descending = false;
    bool CaseInsensitive = false;
};

class TMRVBTreeKeyRef {
public:
    virtual ~TMRVBTreeKeyRef() = default;

    virtual void SetPartCount(Integer count);
    Integer GetPartCount() const { return static_cast<Integer>(Parts.size()); }

    // -1, 0 or 1. recordID1 / recordID2 are 6-byte record IDs or nil.
    virtual Integer CompareShortKeys(Byte *key1, const Byte *key2, bool useFullKeys, Integer sessionID,
                                     const Byte *recordID1, const Byte *recordID2) = 0;
    virtual Integer CompareFullKeys(const Byte *key1, const Byte *key2) = 0;
    // Whether CompareShortKeys now compares one integer part of 4 or 8 bytes that is stored whole (a
    // null byte at offset, then the value): the position search then compares such keys in place.
    struct TIntegerShape {
        Integer Offset = 0;
        Integer Width = 0;
        bool Descending = false;
    };
    virtual bool ComparesOneInteger(TIntegerShape &) const { return false; }

    // Zero-filled blocks from the engine memory manager.
    Byte *AllocShortKeyBuffer() const;
    Byte *AllocFullKeyBuffer() const;
    static void FreeAndNilKeyBuffer(Byte *&buffer);
    // Size 6: signed page numbers, then unsigned item numbers; otherwise unsigned bytes.
    static Integer CompareReferences(const Byte *a, const Byte *b, Integer size);

    Integer ShortKeySize = 0;
    Integer FullKeySize = 0;
    Word ReferenceSize = 0;
    Integer ComparedPartCount = 0;
    std::vector<TMRVKeyPart> Parts;
};

// A zero-filled key block for the length of a scope. Every insert, delete and search makes some:
// the keys of ordinary indexes are held in place, longer ones come from the engine memory manager
// and go back on every path out.
class TMRVKeyBuffer {
public:
    explicit TMRVKeyBuffer(Integer size);
    ~TMRVKeyBuffer();
    TMRVKeyBuffer(const TMRVKeyBuffer &) = delete;
    TMRVKeyBuffer &operator=(const TMRVKeyBuffer &) = delete;
    Byte *Get() const { return Buffer; }

private:
    static constexpr Integer InPlaceSize = 256;
    Byte InPlace[InPlaceSize];
    Byte *Buffer = nullptr;
};

class TMRVRecordKeyRef : public TMRVBTreeKeyRef {
public:
    void SetPartCount(Integer count) override;
    Integer CompareShortKeys(Byte *key1, const Byte *key2, bool useFullKeys, Integer sessionID,
                             const Byte *recordID1, const Byte *recordID2) override;
    Integer CompareFullKeys(const Byte *key1, const Byte *key2) override;
    bool ComparesOneInteger(TIntegerShape &shape) const override;

    // 20044 without a source, 20045 without field definitions, 20043 for an unknown column,
    // 20295 for a BLOB column.
    void Assign(const TMRVIndexDef &indexDef, IMRVKeyRecordSource *source);
    void MakeShortKeyFromRecordBuffer(const Byte *record, Byte *key);
    void MakeFullKeyFromRecordBuffer(const Byte *record, Byte *key) const;
    // True when the compared parts hold the same bytes in both records (nulls alike): the keys are
    // then equal without being built. False says nothing.
    bool HaveSameKeyBytes(const Byte *record1, const Byte *record2) const;
    // 20170 when the record cannot be read.
    void RetrieveFullKeyByRecordID(const Byte *recordID, Byte *key, Integer sessionID);
    // Prefix comparison of the text parts over the lengths of the record's values; off: whole values.
    void SetPartialCompare(const Byte *record, bool on);

    const Byte *CurrentRecordBuffer = nullptr;  // borrowed
    IMRVKeyRecordSource *TableData = nullptr;   // borrowed
    std::vector<Integer> PartialLengths;

private:
    bool IsWeakPrefixDifference(const TMRVKeyPart &part, const Byte *p1, const Byte *p2, Integer partialLength) const;
    // The collation test of two prefixes of x bytes that both fill it (IsWeakPrefixDifference's slow part).
    bool PrefixesHaveSameLetters(const TMRVKeyPart &part, const Byte *a, const Byte *b, Integer x, bool wide) const;
    Integer ComparePartValues(const TMRVKeyPart &part, const Byte *p1, const Byte *p2, Integer valueSize,
                              Integer partialLength) const;
};

class TMRVPageKeyRef : public TMRVBTreeKeyRef {
public:
    TMRVPageKeyRef();
    Integer CompareShortKeys(Byte *key1, const Byte *key2, bool useFullKeys, Integer sessionID,
                             const Byte *recordID1, const Byte *recordID2) override;
    Integer CompareFullKeys(const Byte *key1, const Byte *key2) override;
};

struct TMRVKeyPathItem {
    Integer PageNo = -1;
    Integer EntryNo = 0;
    Integer EntryCount = 0;
};

class TMRVKeyPath {
public:
    void Clear() {
        Count = 0;
        Level = 0;
    }
    void Assign(const TMRVKeyPath &other);
    // Writes item Level, then Level and Count grow by one; 20026 past the deepest level.
    void AddItem(Integer pageNo, Integer entryNo, Integer entryCount);
    void DeleteLastItem();
    void IncLevel();
    void DecLevel();
    Integer GetCurrentPageNo() const;
    void SetCurrentPageNo(Integer pageNo);
    bool PageExists(Integer pageNo) const;
    // 20051 for another depth, 20052 for other pages on a level; then the entry indexes decide.
    Integer Compare(const TMRVKeyPath &other) const;
    double GetApproxRecNoInPercents() const;
    Int64 GetBitmapRecNoByIndexPosition(Integer maxEntriesPerPage) const;
    void FillItemsByBitmapRecNo(Int64 number, Integer maxEntriesPerPage);

    TMRVKeyPathItem &Last() { return Items[static_cast<std::size_t>(Count - 1)]; }
    const TMRVKeyPathItem &Last() const { return Items[static_cast<std::size_t>(Count - 1)]; }

    std::array<TMRVKeyPathItem, MRVMaxKeyPathDepth> Items{};
    Integer Count = 0;
    Integer Level = 0;
};

// The last position found for a cursor in an index, and the tree it was found in.
class TMRVIndexPositionCache : public TMRVIndexPositionCacheOf<TMRVKeyPath> {
public:
    Int64 TreeNumber = -1; // as the index numbers its trees
};
