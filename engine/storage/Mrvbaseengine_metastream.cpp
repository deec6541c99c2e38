// The byte-exact stream form of table definitions and the most-updated record. Every length,
// count and kind read from a stream is checked against what the stream can still deliver, so a
// truncated or damaged stream raises the element's read code and never reads past a buffer.
#include "Mrvbaseengine_metastream.h"

#include <cstring>

#include "Mrvexcept.h"
#include "Mrvstreams.h"
#include "Mrvvariant.h"

namespace {

// The four arguments follow this order: position, size, block size, bytes read. RaiseDamaged below
// supplies them in the same order.
constexpr const char *ReadErrorText =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
// True is written as 255 and false as 0, while GetBool takes a nonzero byte as true, so a 1 in the
// stream also loads as true.
constexpr Byte BoolTrue = 255;

// Reports a value that was read but cannot be right. The position in the message is the one after
// the offending value, since the stream is not moved back. blockSize carries the rejected number
// itself, which is a count in some callers and a type byte in others, and the bytes read are given
// as 0.
[[noreturn]] void RaiseDamaged(TMRVStream *stream, Integer code, Int64 blockSize) {
    throw EMRVException(code, ReadErrorText, stream->Position(), stream->Size(), blockSize, 0);
}

// Compared against counts before anything is allocated or looped over. The result is an Int64, so
// callers can compare it with wide products without narrowing.
Int64 Remaining(TMRVStream *stream) {
    return stream->Size() - stream->Position();
}

// Writes the raw memory of the value, so T decides how many bytes the stream gets. Callers spell T
// out for that reason: Put<Byte> of an enum writes one byte whatever the size of the enum.
// Changing T at a call changes the stream format and must be matched in the corresponding Get.
template <class T> void Put(const T &value, TMRVStream *stream, Integer code) {
    SaveDataToStream(&value, sizeof(T), stream, code);
}
// The mirror of Put: T must be the type the writer used, or the elements after it are read from
// the wrong offset.
template <class T> T Get(TMRVStream *stream, Integer code) {
    T value{};
    LoadDataFromStream(&value, sizeof(T), stream, code);
    return value;
}
void PutBool(bool value, TMRVStream *stream, Integer code) {
    Put<Byte>(value ? BoolTrue : 0, stream, code);
}
bool GetBool(TMRVStream *stream, Integer code) {
    return Get<Byte>(stream, code) != 0;
}

// The name bytes written after a form B / C count: the length byte and the characters.
AnsiString CutName(const AnsiString &value, std::size_t limit) {
    // A name at the limit is kept whole; a longer one is shortened without an error, so the
    // shortened name is what loads back.
    return value.size() > limit ? value.substr(0, limit) : value;
}

// Reads count bytes (length byte + characters) of form B / C and takes the embedded length.
AnsiString LoadEmbeddedName(TMRVStream *stream, Int64 count, Integer code) {
    // The smallest block is 1 byte, a length byte of 0 for an empty name, and the largest is 256,
    // a length byte plus 255 characters. That upper bound is also the size of the local buffer, so
    // the two must change together.
    if (count < 1 || count > 256 || count > Remaining(stream))
        RaiseDamaged(stream, code, count);
    Byte bytes[256];
    // The whole block is consumed even when the embedded length is smaller than count - 1, which
    // leaves the stream at the next element.
    LoadDataFromStream(bytes, static_cast<Integer>(count), stream, code);
    const Integer length = bytes[0];
    // With a count of 4 the characters can number at most 3, so an embedded length of 3 passes and
    // 4 raises.
    if (length > count - 1)
        RaiseDamaged(stream, code, count);
    return AnsiString(reinterpret_cast<const char *>(bytes + 1), static_cast<std::size_t>(length));
}

// Name and object number start field, index and constraint definitions alike. The matching
// LoadHeader has to run before the rest of a definition is read.
void SaveHeader(const TMRVMetaObjectDef &def, TMRVStream *stream) {
    SaveShortStringA(def.Name, stream, 10164, 10165);
    Put<Integer>(def.ObjectID, stream, 10168);
}

void LoadHeader(TMRVMetaObjectDef &def, TMRVStream *stream) {
    def.Name = LoadShortStringA(stream, 10166, 10167);
    def.ObjectID = Get<Integer>(stream, 10169);
}

// Decides whether three extra elements are present in a field definition. Saving and loading both
// ask this function, so the layout stays the same on both sides; a type added here changes the
// stream form of its fields.
bool HasBlobSettings(TMRVBaseFieldType type) {
    return type == bftBlob || type == bftClob || type == bftWideClob;
}

// A count read from a stream whose elements take at least minSize bytes each.
Integer CheckedCount(TMRVStream *stream, Integer count, Integer minSize, Integer code) {
    // The product is formed in 64 bits because a damaged count could overflow 32: 2,000,000,000
    // elements of 9 bytes make 18,000,000,000. Three elements of 7 bytes pass with 21 bytes left
    // and raise with 20. minSize must not exceed the smallest real element, or valid streams would
    // be refused.
    if (count < 0 || static_cast<Int64>(count) * minSize > Remaining(stream))
        RaiseDamaged(stream, code, count);
    return count;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Names

void SaveShortStringA(const AnsiString &value, TMRVStream *stream, Integer lengthCode, Integer charsCode) {
    // Form A is one length byte and then the characters, so 255 is the longest length it can hold.
    // An empty name is the single byte 0.
    const AnsiString name = CutName(value, 255);
    Put<Byte>(static_cast<Byte>(name.size()), stream, lengthCode);
    if (!name.empty())
        SaveDataToStream(name.data(), static_cast<Integer>(name.size()), stream, charsCode);
}

// The length byte cannot exceed 255, so the string is allocated without a check against the
// stream; a short stream shows up when the characters are read. Length 0 skips that read.
AnsiString LoadShortStringA(TMRVStream *stream, Integer lengthCode, Integer charsCode) {
    const Integer length = Get<Byte>(stream, lengthCode);
    AnsiString result(static_cast<std::size_t>(length), '\0');
    if (length > 0)
        LoadDataFromStream(result.data(), length, stream, charsCode);
    return result;
}

void SaveShortStringB(const AnsiString &value, TMRVStream *stream, Integer lengthCode, Integer charsCode) {
    // The count byte holds L + 1, so a form B name keeps at most 254 characters.
    const AnsiString name = CutName(value, 254);
    // Form B is a one-byte count followed by a complete form A name. The count includes the inner
    // length byte, so "abc" is stored as 4, 3, then the three characters, and 254 characters give
    // the largest count, 255.
    Put<Byte>(static_cast<Byte>(name.size() + 1), stream, lengthCode);
    SaveShortStringA(name, stream, charsCode, charsCode);
}

AnsiString LoadShortStringB(TMRVStream *stream, Integer lengthCode, Integer charsCode) {
    const Integer count = Get<Byte>(stream, lengthCode);
    // The inner length byte and the characters are read as one block under charsCode, which
    // matches the writer passing charsCode for both.
    return LoadEmbeddedName(stream, count, charsCode);
}

// Form C differs from form B in the width of its count, an Integer instead of a byte. A count of
// 256 therefore fits, and the full 255 characters of form A are kept.
void SaveShortStringC(const AnsiString &value, TMRVStream *stream, Integer lengthCode, Integer charsCode) {
    const AnsiString name = CutName(value, 255);
    Put<Integer>(static_cast<Integer>(name.size() + 1), stream, lengthCode);
    SaveShortStringA(name, stream, charsCode, charsCode);
}

AnsiString LoadShortStringC(TMRVStream *stream, Integer lengthCode, Integer charsCode) {
    const Integer count = Get<Integer>(stream, lengthCode);
    // The count comes from four bytes and may be negative or huge; LoadEmbeddedName rejects values
    // outside 1 to 256 before it touches its buffer.
    return LoadEmbeddedName(stream, count, charsCode);
}

// ---------------------------------------------------------------------------------------------
// Definitions

void SaveFieldDefToStream(const TMRVFieldDef &def, TMRVStream *stream) {
    // The order of the calls below is the stream layout, and LoadFieldDefFromStream repeats it
    // step by step. An element added, dropped or moved on one side shifts what the other side
    // reads after it.
    SaveHeader(def, stream);
    Put<Byte>(def.BaseFieldType, stream, 10170);
    Put<Byte>(def.AdvancedFieldType, stream, 10171);
    Put<Cardinal>(def.FieldSize, stream, 10172);
    if (HasBlobSettings(def.BaseFieldType)) {
        Put<Byte>(def.BLOBCompressionAlgorithm, stream, 10175);
        Put<Byte>(def.BLOBCompressionMode, stream, 10176);
        Put<Cardinal>(def.BLOBBlockSize, stream, 10177);
    }
    Put<Int64>(def.AutoincIncrement, stream, 30412);
    Put<Int64>(def.AutoincInitialValue, stream, 30413);
    Put<Int64>(def.AutoincMinValue, stream, 30414);
    Put<Int64>(def.AutoincMaxValue, stream, 30415);
    PutBool(def.AutoincCycled, stream, 30416);
    // A default value is written in either case, because the loader reads one unconditionally. A
    // missing default becomes an empty variant of the field's base type.
    if (def.DefaultValue)
        def.DefaultValue->SaveToStream(stream);
    else
        TMRVVariant(def.BaseFieldType).SaveToStream(stream);
}

void LoadFieldDefFromStream(TMRVFieldDef &def, TMRVStream *stream) {
    LoadHeader(def, stream);
    // Both type bytes are read as plain bytes and checked before the casts to the enums, so an
    // out-of-range value does not reach def. The base type is stored before the BLOB test below,
    // which depends on it.
    const Byte base = Get<Byte>(stream, 10187);
    const Byte advanced = Get<Byte>(stream, 10188);
    // Types the engine does not know (or that have no record size) are damage, not a crash later.
    if (base == bftUnknown || base >= bftBFile)
        RaiseDamaged(stream, 10187, base);
    if (advanced == aftUnknown || advanced > aftGuid)
        RaiseDamaged(stream, 10188, advanced);
    def.BaseFieldType = static_cast<TMRVBaseFieldType>(base);
    def.AdvancedFieldType = static_cast<TMRVAdvancedFieldType>(advanced);
    def.FieldSize = Get<Cardinal>(stream, 10189);
    // The limit lies 15 below the largest signed 32-bit value, so an accepted size stays positive
    // when held in a signed Integer.
    if (def.FieldSize > 0x7FFFFFF0u)
        RaiseDamaged(stream, 10189, def.FieldSize);
    // For other types the stream holds no BLOB settings, and those members of def keep the values
    // they had before the call.
    if (HasBlobSettings(def.BaseFieldType)) {
        def.BLOBCompressionAlgorithm = Get<Byte>(stream, 10192);
        def.BLOBCompressionMode = Get<Byte>(stream, 10193);
        def.BLOBBlockSize = Get<Cardinal>(stream, 10194);
    }
    def.AutoincIncrement = Get<Int64>(stream, 30407);
    def.AutoincInitialValue = Get<Int64>(stream, 30408);
    def.AutoincMinValue = Get<Int64>(stream, 30409);
    def.AutoincMaxValue = Get<Int64>(stream, 30410);
    def.AutoincCycled = GetBool(stream, 30411);
    // DefaultValue is set after a load even if it was null when saved. The variant is created with
    // the base type just read, so this must follow the type checks.
    def.DefaultValue = std::make_unique<TMRVVariant>(def.BaseFieldType);
    def.DefaultValue->LoadFromStream(stream);
    // These two calls work on the finished definition, so they come after the last element has
    // been read.
    def.CreateDefaultValueExprIfNeeded();
    def.RecalcInternalSizes();
}

void SaveIndexDefToStream(const TMRVIndexDef &def, TMRVStream *stream) {
    SaveHeader(def, stream);
    Put<Byte>(def.IndexType, stream, 10344);
    PutBool(def.Unique, stream, 10345);
    PutBool(def.Primary, stream, 10346);
    // The column count precedes the root page number, and the columns come after both. The loader
    // relies on this when it measures the bytes left for the columns.
    Put<Integer>(def.GetColumnCount(), stream, 10347);
    Put<Integer>(def.RootPageNo, stream, 10348);
    // Columns are written in the order of def.Columns and loaded back in that order, which the
    // stream marks by position alone.
    for (const auto &column : def.Columns) {
        SaveShortStringA(column->FieldName, stream, 10354, 10355);
        PutBool(column->Descending, stream, 10356);
        PutBool(column->CaseInsensitive, stream, 10357);
        Put<Integer>(column->MaxIndexedSize, stream, 20169);
    }
}

void LoadIndexDefFromStream(TMRVIndexDef &def, TMRVStream *stream) {
    LoadHeader(def, stream);
    const Byte type = Get<Byte>(stream, 10349);
    if (type > itAnotherOne)
        RaiseDamaged(stream, 10349, type);
    def.IndexType = static_cast<TMRVIndexType>(type);
    def.Unique = GetBool(stream, 10350);
    def.Primary = GetBool(stream, 10351);
    const Integer count = Get<Integer>(stream, 10352);
    // Read before the count is checked, so that the bytes remaining at the check are those
    // available to the columns and what follows them.
    def.RootPageNo = Get<Integer>(stream, 10353);
    // A column takes at least 7 bytes (empty name, two flags, size).
    CheckedCount(stream, count, 7, 10352);
    // The temporary flag has no place in the stream. SaveIndexDefsToStream leaves temporary
    // indexes out, so a loaded definition is a persistent one.
    def.Temporary = false;
    def.Columns.clear();
    for (Integer i = 0; i < count; ++i) {
        auto column = std::make_unique<TMRVIndexColumn>();
        column->FieldName = LoadShortStringA(stream, 10358, 10359);
        column->Descending = GetBool(stream, 10360);
        column->CaseInsensitive = GetBool(stream, 10361);
        column->MaxIndexedSize = Get<Integer>(stream, 20168);
        def.Columns.push_back(std::move(column));
    }
}

namespace {

// The codes of one NotNull / Check definition: object IDs, then the three form B names.
struct TNamedConstraintCodes {
    Integer Reserved, Table, Target, ReservedCount, ReservedChars, TableCount, TableChars, TargetCount,
        TargetChars;
};
// The initializers are matched to the members by position, so the order in TNamedConstraintCodes
// must stay as it is or the errors would carry the wrong codes. Write and read tables differ so
// that a code tells the direction of the failure.
constexpr TNamedConstraintCodes NotNullWrite{10240, 10241, 10242, 10243, 10244, 10245, 10246, 10247, 10248};
constexpr TNamedConstraintCodes NotNullRead{10249, 10250, 10251, 10252, 10253, 10254, 10255, 10256, 10257};
constexpr TNamedConstraintCodes CheckWrite{10227, 10228, 10229, 10221, 10222, 10223, 10224, 10225, 10226};
constexpr TNamedConstraintCodes CheckRead{10230, 10231, 10232, 10233, 10234, 10235, 10236, 10237, 10238};

// One layout serves NotNull and Check; the code table is what varies. Check definitions add their
// two limits after it in SaveConstraintDefToStream.
void SaveFieldConstraint(const TMRVConstraintDef &def, TMRVStream *stream, const TNamedConstraintCodes &c) {
    Put<Integer>(def.ReservedObjectID, stream, c.Reserved);
    Put<Integer>(def.TableObjectID, stream, c.Table);
    Put<Integer>(def.TargetObjectID, stream, c.Target);
    SaveShortStringB(def.ReservedName, stream, c.ReservedCount, c.ReservedChars);
    SaveShortStringB(def.TableName, stream, c.TableCount, c.TableChars);
    SaveShortStringB(def.TargetName, stream, c.TargetCount, c.TargetChars);
}

void LoadFieldConstraint(TMRVConstraintDef &def, TMRVStream *stream, const TNamedConstraintCodes &c) {
    def.ReservedObjectID = Get<Integer>(stream, c.Reserved);
    def.TableObjectID = Get<Integer>(stream, c.Table);
    def.TargetObjectID = Get<Integer>(stream, c.Target);
    def.ReservedName = LoadShortStringB(stream, c.ReservedCount, c.ReservedChars);
    def.TableName = LoadShortStringB(stream, c.TableCount, c.TableChars);
    def.TargetName = LoadShortStringB(stream, c.TargetCount, c.TargetChars);
}

// Shared by primary key and unique constraints. Names take form C here, not form B as in the field
// constraints, so the two layouts are not interchangeable even where they hold the same members.
void SaveKeyConstraint(const TMRVConstraintDefUnique &def, TMRVStream *stream) {
    Put<Integer>(def.ReservedObjectID, stream, 30313);
    Put<Integer>(def.TableObjectID, stream, 30314);
    Put<Integer>(def.TargetObjectID, stream, 30318);
    SaveShortStringC(def.ReservedName, stream, 30315, 30316);
    SaveShortStringC(def.TableName, stream, 30317, 30318);
    SaveShortStringC(def.TargetName, stream, 30323, 30324);
    Put<Integer>(static_cast<Integer>(def.ColumnRefs.size()), stream, 30319);
    for (const auto &column : def.ColumnRefs) {
        Put<Integer>(column.FieldObjectID, stream, 30320);
        SaveShortStringC(column.FieldName, stream, 30321, 30322);
    }
}

void LoadKeyConstraint(TMRVConstraintDefUnique &def, TMRVStream *stream) {
    def.ReservedObjectID = Get<Integer>(stream, 30303);
    def.TableObjectID = Get<Integer>(stream, 30304);
    def.TargetObjectID = Get<Integer>(stream, 30317);
    def.ReservedName = LoadShortStringC(stream, 30305, 30306);
    def.TableName = LoadShortStringC(stream, 30307, 30308);
    def.TargetName = LoadShortStringC(stream, 30321, 30322);
    const Integer count = Get<Integer>(stream, 30309);
    // A column takes at least 9 bytes (object number, count, length byte).
    CheckedCount(stream, count, 9, 30309);
    def.ColumnRefs.clear();
    for (Integer i = 0; i < count; ++i) {
        TMRVConstraintColumnRef column;
        column.FieldObjectID = Get<Integer>(stream, 30310);
        column.FieldName = LoadShortStringC(stream, 30311, 30312);
        def.ColumnRefs.push_back(std::move(column));
    }
}

[[noreturn]] void RaiseUnknownConstraintType(Integer kind) {
    throw EMRVException(30316, "Unknown Constraint Type: '%d'", kind);
}

} // namespace

// The constraint type itself is not written here; SaveConstraintDefsToStream puts it in front. The
// type also selects the static_cast, so it must agree with the real class of def, as nothing
// checks the cast at run time.
void SaveConstraintDefToStream(const TMRVConstraintDef &def, TMRVStream *stream) {
    SaveHeader(def, stream);
    switch (def.ConstraintType) {
    case ctNotNull:
        SaveFieldConstraint(def, stream, NotNullWrite);
        break;
    case ctCheck: {
        SaveFieldConstraint(def, stream, CheckWrite);
        const auto &check = static_cast<const TMRVConstraintDefCheck &>(def);
        // The minimum goes first, then the maximum. A missing limit is written as an empty variant
        // to keep two values in the stream, since the loader reads two without asking.
        for (const TMRVVariant *value : {check.MinValue.get(), check.MaxValue.get()}) {
            if (value)
                value->SaveToStream(stream);
            else
                TMRVVariant().SaveToStream(stream);
        }
        break;
    }
    case ctPK:
    case ctUnique:
        SaveKeyConstraint(static_cast<const TMRVConstraintDefUnique &>(def), stream);
        break;
    default:
        RaiseUnknownConstraintType(def.ConstraintType);
    }
}

// ConstraintType must already be set on def, because it chooses the layout and the cast and is not
// read here. LoadConstraintDefsFromStream meets this by creating the object from the kind byte
// first.
void LoadConstraintDefFromStream(TMRVConstraintDef &def, TMRVStream *stream) {
    LoadHeader(def, stream);
    switch (def.ConstraintType) {
    case ctNotNull:
        LoadFieldConstraint(def, stream, NotNullRead);
        break;
    case ctCheck: {
        LoadFieldConstraint(def, stream, CheckRead);
        auto &check = static_cast<TMRVConstraintDefCheck &>(def);
        // After a load both limits are set, including one that was null when saved.
        check.MinValue = std::make_unique<TMRVVariant>();
        check.MinValue->LoadFromStream(stream);
        check.MaxValue = std::make_unique<TMRVVariant>();
        check.MaxValue->LoadFromStream(stream);
        break;
    }
    case ctPK:
    case ctUnique:
        LoadKeyConstraint(static_cast<TMRVConstraintDefUnique &>(def), stream);
        break;
    default:
        RaiseUnknownConstraintType(def.ConstraintType);
    }
}

// ---------------------------------------------------------------------------------------------
// Lists

void SaveFieldDefsToStream(const TMRVFieldDefs &defs, TMRVStream *stream) {
    // The count shares code 10170 with the base type of a field, so that code alone does not tell
    // which of the two writes failed. The loader does the same with 10187.
    Put<Integer>(defs.GetCount(), stream, 10170);
    for (Integer i = 0; i < defs.GetCount(); ++i)
        SaveFieldDefToStream(*defs.GetFieldDef(i), stream);
}

void LoadFieldDefsFromStream(TMRVFieldDefs &defs, TMRVStream *stream) {
    // The old definitions are dropped before the count is read, so an error further on does not
    // bring them back.
    defs.Clear();
    const Integer count = Get<Integer>(stream, 10187);
    // A field definition takes well over 40 bytes; 10 is a safe lower bound.
    CheckedCount(stream, count, 10, 10187);
    for (Integer i = 0; i < count; ++i)
        LoadFieldDefFromStream(*defs.AddCreated(), stream);
}

void SaveIndexDefsToStream(const TMRVIndexDefs &defs, TMRVStream *stream) {
    // The count stands in front of the elements, so the persistent indexes are counted in a first
    // pass. Both passes must use the same condition: with five indexes, two of them temporary, 3
    // is written and three definitions must follow.
    Integer persistent = 0;
    for (Integer i = 0; i < defs.GetCount(); ++i)
        if (!defs.GetIndexDef(i)->Temporary)
            ++persistent;
    Put<Integer>(persistent, stream, 10344);
    for (Integer i = 0; i < defs.GetCount(); ++i)
        if (!defs.GetIndexDef(i)->Temporary)
            SaveIndexDefToStream(*defs.GetIndexDef(i), stream);
}

void LoadIndexDefsFromStream(TMRVIndexDefs &defs, TMRVStream *stream) {
    defs.Clear();
    const Integer count = Get<Integer>(stream, 10349);
    // The smallest index definition is 16 bytes: 5 for the header, 3 for the type and flags, 8 for
    // the column count and root page. The bound of 10 therefore refuses no valid list.
    CheckedCount(stream, count, 10, 10349);
    for (Integer i = 0; i < count; ++i)
        LoadIndexDefFromStream(*defs.AddCreated(), stream);
}

void SaveConstraintDefsToStream(const TMRVConstraintDefs &defs, TMRVStream *stream) {
    Put<Integer>(defs.GetCount(), stream, 10219);
    for (Integer i = 0; i < defs.GetCount(); ++i) {
        const TMRVConstraintDef &def = *defs.GetConstraintDef(i);
        // Checked before the kind byte goes out, so an unsupported type raises without writing a
        // part of that element. The count and the earlier constraints are in the stream by then.
        if (def.ConstraintType != ctPK && def.ConstraintType != ctUnique && def.ConstraintType != ctNotNull &&
            def.ConstraintType != ctCheck)
            RaiseUnknownConstraintType(def.ConstraintType);
        // This byte is what lets the loader create the right class before it reads the definition.
        Put<Byte>(def.ConstraintType, stream, 10219);
        SaveConstraintDefToStream(def, stream);
    }
}

void LoadConstraintDefsFromStream(TMRVConstraintDefs &defs, TMRVStream *stream) {
    defs.Clear();
    const Integer count = Get<Integer>(stream, 10220);
    CheckedCount(stream, count, 10, 10220);
    for (Integer i = 0; i < count; ++i) {
        const Byte kind = Get<Byte>(stream, 10220);
        TMRVConstraintDef *def = nullptr;
        // The kind decides which class is created, and that class is what the casts in
        // LoadConstraintDefFromStream rely on. An unknown kind raises, so def is no longer null
        // after the switch.
        switch (kind) {
        case ctPK:
            def = defs.AddPK();
            break;
        case ctUnique:
            def = defs.AddUnique();
            break;
        case ctNotNull:
            def = defs.AddNotNull();
            break;
        case ctCheck:
            def = defs.AddCheck();
            break;
        default:
            RaiseUnknownConstraintType(kind);
        }
        LoadConstraintDefFromStream(*def, stream);
    }
}

void SaveMetadataRoot(Integer rootPageNo, TMRVStream *stream) {
    Put<Integer>(rootPageNo, stream, 20164);
}

Integer LoadMetadataRoot(TMRVStream *stream) {
    // Tested up front so that a stream too short for the page number reports invalid header data
    // instead of the general read error.
    if (Remaining(stream) < 4)
        throw EMRVException(20164, "Invalid table header data");
    return Get<Integer>(stream, 20164);
}

// ---------------------------------------------------------------------------------------------
// Most-updated record

Integer GetMostUpdatedSize(Integer fieldCount) {
    // A 4-byte count, 8 bytes for each autoincrement value, then 4 bytes each for table state and
    // record count. Three values take 36 bytes, none take 12.
    return 4 + 8 * fieldCount + 8;
}

// Appends to bytes and keeps what is already there. The limits are tested before the resize, so a
// raise leaves the vector unchanged.
void SaveMostUpdatedToBytes(const TMRVMostUpdatedData &data, std::vector<Byte> &bytes) {
    const Int64 n = static_cast<Int64>(data.LastAutoincValues.size());
    // The record must fit its buffer of 32 * n + 32 bytes, and the count its 32 bits.
    if (4 + 8 * n + 8 > 32 * n + 32 || n > INT32_MAX / 32 || data.RecordCount > INT32_MAX ||
        data.RecordCount < 0)
        throw EMRVException(20164, "Invalid table header data");
    const std::size_t start = bytes.size();
    bytes.resize(start + static_cast<std::size_t>(GetMostUpdatedSize(static_cast<Integer>(n))));
    // The pointer is taken after the resize, which may move the vector's memory. For two values
    // the count lands at offset 0, the values at 4 and 12, the table state at 20 and the record
    // count at 24, which fills the 28 bytes reserved.
    Byte *p = bytes.data() + start;
    MRVStore<Integer>(p, static_cast<Integer>(n));
    p += 4;
    for (Int64 value : data.LastAutoincValues) {
        MRVStore<Int64>(p, value);
        p += 8;
    }
    MRVStore<Integer>(p, data.TableState);
    MRVStore<Integer>(p + 4, static_cast<Integer>(data.RecordCount));
}

TMRVMostUpdatedData LoadMostUpdatedFromBytes(const Byte *buffer, Integer size) {
    // 12 bytes is the size of a record without autoincrement values, so the count can be read once
    // this test has passed.
    if (!buffer || size < 12)
        throw EMRVException(20164, "Invalid table header data");
    const Integer n = MRVLoad<Integer>(buffer);
    // Dividing the space instead of multiplying n avoids overflow with a damaged count. A size of
    // 28 allows (28 - 12) / 8 = 2 values. A smaller n is accepted too, and the bytes after the
    // record are ignored.
    if (n < 0 || n > (size - 12) / 8)
        throw EMRVException(20164, "Invalid table header data");
    TMRVMostUpdatedData data;
    data.LastAutoincValues.resize(static_cast<std::size_t>(n));
    const Byte *p = buffer + 4;
    for (Int64 &value : data.LastAutoincValues) {
        value = MRVLoad<Int64>(p);
        p += 8;
    }
    // The loop has left p just behind the last value, so the two closing fields are found relative
    // to n and not to the end of the buffer.
    data.TableState = MRVLoad<Integer>(p);
    data.RecordCount = MRVLoad<Integer>(p + 4); // sign-extended
    return data;
}
