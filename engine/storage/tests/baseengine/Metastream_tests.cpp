// The stream form of table definitions and of the most-updated record: exact bytes, round trips
// over every field type and constraint kind, and damaged or truncated streams.
#include <cstring>
#include <vector>

#include "Baseenginetestutil.h"
#include "Mrvstreams.h"

namespace {

// Copies the whole stream from its start, whatever the current position is.
std::vector<Byte> Bytes(TMRVMemoryStream &stream) {
    return std::vector<Byte>(stream.GetMemory(), stream.GetMemory() + stream.Size());
}

std::vector<Byte> Concat(std::initializer_list<std::vector<Byte>> parts) {
    std::vector<Byte> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Copies the value as it lies in memory, so the result is little-endian on a little-endian
// machine. The template argument fixes the width and should be spelled out: LE<Integer>(1) gives
// 1, 0, 0, 0, while LE<Int64>(1) gives eight bytes.
template <class T> std::vector<Byte> LE(T value) {
    std::vector<Byte> b(sizeof(T));
    std::memcpy(b.data(), &value, sizeof(T));
    return b;
}

// A table with one field of every storable type, a default value, indexes and every constraint kind.
struct TFullMetadata {
    TMRVFieldDefs Fields;
    TMRVIndexDefs Indexes;
    TMRVConstraintDefs Constraints;

    TFullMetadata() {
        const TMRVAdvancedFieldType types[] = {
            aftChar,     aftString,  aftWideChar, aftWideString, aftShortint, aftSmallint, aftInteger,
            aftLargeint, aftByte,    aftWord,     aftTolvanor,   aftAutoInc,  aftSingle,   aftDouble,
            aftExtended, aftBoolean, aftCurrency, aftDate,       aftTime,     aftDateTime, aftBytes,
            aftVarBytes, aftBlob,    aftGraphic,  aftMemo,       aftWideMemo, aftGuid};
        Integer n = 0;
        for (TMRVAdvancedFieldType type : types) {
            // Types that take a size get 12, the others 0.
            TMRVFieldDef *def =
                AddField(Fields, "F" + std::to_string(n), type, IsSizebleFieldType(type) ? 12 : 0);
            // Object IDs are 100 plus the field number, so F1 has 101 and F6 has 106. The
            // constraints below refer to these numbers.
            def->ObjectID = 100 + n++;
            if (IsBLOBFieldType(type)) {
                def->BLOBCompressionAlgorithm = 1;
                def->BLOBCompressionMode = 6;
                def->BLOBBlockSize = 4096;
            }
        }
        // Field 6 is the aftInteger one, counting the type list from 0. The settings differ from
        // the defaults, so that a value lost in the stream would be noticed.
        TMRVFieldDef *withDefault = Fields.GetFieldDef(6);
        withDefault->DefaultValue->SetDataAsSignedInt32(42);
        withDefault->AutoincIncrement = -3;
        withDefault->AutoincMaxValue = 77;
        withDefault->AutoincCycled = true;

        TMRVIndexDef *index = AddIndexDef(Indexes, "IX", {"F6", "F1"}, true, false);
        index->ObjectID = 7;
        index->RootPageNo = 12;
        // Just the second column is changed; flags written for the index as a whole or for the
        // wrong column would then show.
        index->Columns[1]->Descending = true;
        index->Columns[1]->CaseInsensitive = true;
        // Present to be left out: saving must skip it, and the count it writes must skip it too.
        TMRVIndexDef *temporary = AddIndexDef(Indexes, "TEMPORARY_INDEX_X", {"F6"});
        temporary->Temporary = true;

        TMRVConstraintDefNotNull *notNull = Constraints.AddNotNull();
        notNull->Name = "NN";
        // No field is called NAME. The stream routines carry names as text and do not look them up
        // in the field list.
        notNull->SetNames("NAME", "T");
        notNull->TargetObjectID = 101;
        TMRVConstraintDefCheck *check = Constraints.AddCheck();
        check->Name = "CK";
        check->SetNames("F6", "T");
        check->MinValue->SetDataAsSignedInt32(-5);
        TMRVConstraintDefUnique *unique = Constraints.AddUnique();
        unique->Name = "C_Unique$F6";
        unique->TargetName = "IX";
        unique->TableName = "T";
        unique->ColumnRefs.push_back({"F6", 106});
        TMRVConstraintDefPrimary *pk = Constraints.AddPK();
        pk->Name = "C_PK$F6$F1";
        pk->ColumnRefs.push_back({"F6", 106});
        // A column known by its object ID alone; the empty name has to survive the round trip as
        // well.
        pk->ColumnRefs.push_back({"", 101});
    }

    // The sections follow one another in a fixed order, and LoadAll must read them in the same
    // one. The two roots at the end cover a positive and a negative number.
    std::vector<Byte> Save() const {
        TMRVMemoryStream stream;
        SaveFieldDefsToStream(Fields, &stream);
        SaveIndexDefsToStream(Indexes, &stream);
        SaveConstraintDefsToStream(Constraints, &stream);
        SaveMetadataRoot(5, &stream);
        SaveMetadataRoot(-1, &stream);
        return Bytes(stream);
    }
};

void LoadAll(const std::vector<Byte> &bytes, TMRVFieldDefs &fields, TMRVIndexDefs &indexes,
             TMRVConstraintDefs &constraints) {
    TMRVMemoryStream stream;
    stream.Write(bytes.data(), static_cast<Integer>(bytes.size()));
    // Writing leaves the position at the end, so it has to go back before anything can be read.
    stream.Seek(0, soFromBeginning);
    LoadFieldDefsFromStream(fields, &stream);
    LoadIndexDefsFromStream(indexes, &stream);
    LoadConstraintDefsFromStream(constraints, &stream);
    EXPECT_EQ(LoadMetadataRoot(&stream), 5);
    EXPECT_EQ(LoadMetadataRoot(&stream), -1);
    // The loaders must use up exactly the bytes that were written; a field read too short or too
    // long would leave the position elsewhere.
    EXPECT_EQ(stream.Position(), stream.Size());
}

} // namespace

TEST(MetadataStream, SingleIntegerFieldIsByteExact) {
    TMRVFieldDefs fields;
    TMRVFieldDef *id = AddField(fields, "ID", aftInteger);
    id->ObjectID = 9;
    TMRVIndexDefs indexes;
    TMRVConstraintDefs constraints;
    TMRVMemoryStream stream;
    SaveFieldDefsToStream(fields, &stream);
    SaveIndexDefsToStream(indexes, &stream);
    SaveConstraintDefsToStream(constraints, &stream);
    SaveMetadataRoot(3, &stream);
    SaveMetadataRoot(-1, &stream);
    // After the 4-byte field count, this one field takes 48 bytes: 3 for the name, 4 for the
    // object ID, 2 for the types, 4 for the size, 32 for four Int64 values, 1 flag and 2 for the
    // default value. The two zeros after it are the counts of the empty index and constraint
    // lists, which are written all the same, and the roots come last.
    const std::vector<Byte> expected = Concat({LE<Integer>(1),
                                               {2, 'I', 'D'},
                                               LE<Integer>(9),
                                               {bftSignedInt32, aftInteger},
                                               LE<Cardinal>(0),
                                               LE<Int64>(1),
                                               LE<Int64>(0),
                                               LE<Int64>(0),
                                               LE<Int64>(INT64_MAX),
                                               {0},
                                               {bftSignedInt32, 255},
                                               LE<Integer>(0),
                                               LE<Integer>(0),
                                               LE<Integer>(3),
                                               LE<Integer>(-1)});
    EXPECT_EQ(Bytes(stream), expected);
}

TEST(MetadataStream, NameFormsAreByteExact) {
    // Form A is a length byte and the text. Form B puts a one-byte count of form A's size in
    // front, and form C writes that count in four bytes. NAME takes 5 bytes in form A, so B and C
    // begin with 5; the empty name still counts 1, for its length byte.
    struct TCase {
        const char *Name;
        std::vector<Byte> A, B, C;
    };
    const TCase cases[] = {
        {"NAME", {4, 'N', 'A', 'M', 'E'}, {5, 4, 'N', 'A', 'M', 'E'}, {5, 0, 0, 0, 4, 'N', 'A', 'M', 'E'}},
        {"T", {1, 'T'}, {2, 1, 'T'}, {2, 0, 0, 0, 1, 'T'}},
        {"", {0}, {1, 0}, {1, 0, 0, 0, 0}},
    };
    for (const TCase &c : cases) {
        TMRVMemoryStream a, b, cc;
        // The last two arguments are error codes for the caller to choose. Nothing fails here, so
        // their values do not matter.
        SaveShortStringA(c.Name, &a, 1, 2);
        SaveShortStringB(c.Name, &b, 1, 2);
        SaveShortStringC(c.Name, &cc, 1, 2);
        EXPECT_EQ(Bytes(a), c.A) << c.Name;
        EXPECT_EQ(Bytes(b), c.B) << c.Name;
        EXPECT_EQ(Bytes(cc), c.C) << c.Name;
        for (TMRVMemoryStream *s : {&a, &b, &cc})
            s->Seek(0, soFromBeginning);
        EXPECT_EQ(LoadShortStringA(&a, 1, 2), c.Name);
        EXPECT_EQ(LoadShortStringB(&b, 1, 2), c.Name);
        EXPECT_EQ(LoadShortStringC(&cc, 1, 2), c.Name);
    }
}

TEST(MetadataStream, RoundTripsEveryFieldTypeAndConstraintKind) {
    const TFullMetadata source;
    const std::vector<Byte> bytes = source.Save();
    TMRVFieldDefs fields;
    TMRVIndexDefs indexes;
    TMRVConstraintDefs constraints;
    LoadAll(bytes, fields, indexes, constraints);

    // Saving what was loaded gives the same bytes.
    TFullMetadata again;
    // Starts out as a full set of its own, so Assign has to replace the contents; anything merely
    // added to them would change the saved bytes.
    again.Fields.Assign(fields);
    again.Indexes.Assign(indexes);
    again.Constraints.Assign(constraints);
    // Comparing all the bytes also covers the settings that are not checked one by one below.
    EXPECT_EQ(again.Save(), bytes);

    ASSERT_EQ(fields.GetCount(), source.Fields.GetCount());
    for (Integer i = 0; i < fields.GetCount(); ++i) {
        const TMRVFieldDef *a = source.Fields.GetFieldDef(i), *b = fields.GetFieldDef(i);
        EXPECT_EQ(b->Name, a->Name);
        EXPECT_EQ(b->ObjectID, a->ObjectID);
        EXPECT_EQ(b->AdvancedFieldType, a->AdvancedFieldType);
        EXPECT_EQ(b->MemorySize, a->MemorySize);
        EXPECT_EQ(b->DiskSize, a->DiskSize);
        EXPECT_EQ(b->BLOBBlockSize, a->BLOBBlockSize);
    }
    EXPECT_EQ(fields.GetFieldDef(6)->DefaultValue->GetDataAsSignedInt32(), 42);
    EXPECT_EQ(fields.GetFieldDef(6)->AutoincIncrement, -3);
    EXPECT_TRUE(fields.GetFieldDef(6)->AutoincCycled);

    ASSERT_EQ(indexes.GetCount(), 1); // the temporary index is not stored
    const TMRVIndexDef *index = indexes.GetIndexDef(0);
    EXPECT_EQ(index->Name, "IX");
    EXPECT_TRUE(index->Unique);
    EXPECT_EQ(index->RootPageNo, 12);
    EXPECT_FALSE(index->Temporary);
    EXPECT_TRUE(index->Columns[1]->Descending);
    EXPECT_TRUE(index->Columns[1]->CaseInsensitive);

    // Constraints keep the order in which they were added: not null, check, unique, primary key.
    // The indexes used below depend on that.
    ASSERT_EQ(constraints.GetCount(), 4);
    EXPECT_EQ(constraints.GetConstraintDef(0)->ConstraintType, ctNotNull);
    EXPECT_EQ(constraints.GetConstraintDef(0)->TargetName, "NAME");
    const auto *check = static_cast<const TMRVConstraintDefCheck *>(constraints.GetConstraintDef(1));
    EXPECT_EQ(check->MinValue->GetDataAsSignedInt32(), -5);
    // The maximum was never set and has to come back as null, not as zero.
    EXPECT_TRUE(check->MaxValue->GetIsNull());
    const auto *pk = static_cast<const TMRVConstraintDefPrimary *>(constraints.GetConstraintDef(3));
    EXPECT_EQ(pk->ConstraintType, ctPK);
    ASSERT_EQ(pk->ColumnRefs.size(), 2u);
    // The second column was saved without a name, so its object ID is what identifies it.
    EXPECT_EQ(pk->ColumnRefs[1].FieldObjectID, 101);
}

TEST(MetadataStream, BlobSettingsOnlyForBlobTypes) {
    TMRVFieldDefs blob, text;
    AddField(blob, "B", aftBlob);
    AddField(text, "C", aftChar, 10);
    TMRVMemoryStream a, b;
    SaveFieldDefsToStream(blob, &a);
    SaveFieldDefsToStream(text, &b);
    // Both names are one character long and neither field has a default, so the rest of the two
    // streams is equally long. The declared size 10 does not matter, since it takes the same 4
    // bytes as any other size.
    EXPECT_EQ(a.Size() - b.Size(), 6); // algorithm, mode, int32 block size
}

TEST(MetadataStream, EveryTruncationRaisesAndNeverOverruns) {
    const std::vector<Byte> bytes = TFullMetadata().Save();
    // Tries every shorter length, from the empty stream to one that lacks just the last byte of
    // the final root. Each must end in the engine's own exception; another type, such as a failed
    // allocation, would fail the test.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        std::vector<Byte> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        // New lists for each length, because a load that fails may leave them partly filled.
        TMRVFieldDefs fields;
        TMRVIndexDefs indexes;
        TMRVConstraintDefs constraints;
        EXPECT_THROW(LoadAll(cut, fields, indexes, constraints), EMRVException) << "length " << length;
    }
}

TEST(MetadataStream, DamagedLengthsAndKindsRaise) {
    struct TCase {
        std::vector<Byte> Bytes;
        Integer Code;
    };
    // The count covers the length byte and the text, so it is at least 1, and the length must be
    // smaller than the count. A count of 0 has no room for the length byte, and a count of 3 holds
    // two characters at most, not 5.
    const TCase cases[] = {
        {{1, 0, 0, 0, 0x2C, 1, 0, 0}, 30306}, // form C count 300
        {{0, 0, 0, 0, 0}, 30306},             // form C count 0
        {{3, 0, 0, 0, 5, 'A', 'B'}, 30306},   // embedded length beyond its count
    };
    for (const TCase &c : cases) {
        TMRVMemoryStream stream;
        stream.Write(c.Bytes.data(), static_cast<Integer>(c.Bytes.size()));
        stream.Seek(0, soFromBeginning);
        // The loader raises the code handed in by its caller; damaged lengths use the second of
        // the two.
        EXPECT_MRV_ERROR(LoadShortStringC(&stream, 30305, 30306), c.Code);
    }
    // A constraint list with the foreign-key kind byte.
    const std::vector<Byte> foreign = {1, 0, 0, 0, ctFK, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The bytes are a count of 1, the kind byte and eleven zeros. The zeros keep the stream from
    // ending right after the kind, so that the kind itself is what gets refused.
    TMRVMemoryStream stream;
    stream.Write(foreign.data(), static_cast<Integer>(foreign.size()));
    stream.Seek(0, soFromBeginning);
    TMRVConstraintDefs constraints;
    EXPECT_MRV_ERROR(LoadConstraintDefsFromStream(constraints, &stream), 30316);
    // A field list claiming a million fields in a few bytes.
    const std::vector<Byte> huge = Concat({LE<Integer>(1000000), std::vector<Byte>(16, 0)});
    TMRVMemoryStream hugeStream;
    hugeStream.Write(huge.data(), static_cast<Integer>(huge.size()));
    hugeStream.Seek(0, soFromBeginning);
    TMRVFieldDefs fields;
    // Only 16 bytes follow the count, while a single field named ID already takes 48, so the
    // claimed number cannot be true.
    EXPECT_MRV_ERROR(LoadFieldDefsFromStream(fields, &hugeStream), 10187);
}

TEST(MostUpdatedRecord, LayoutRoundTripAndDamage) {
    TMRVMostUpdatedData data;
    data.LastAutoincValues = {5, 0, -7};
    data.TableState = 11;
    data.RecordCount = 3;
    std::vector<Byte> bytes;
    SaveMostUpdatedToBytes(data, bytes);
    // 4 bytes for the number of counters, 3 times 8 for the counters, then 4 for the table state
    // and 4 for the record count: 36.
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_EQ(GetMostUpdatedSize(3), 36);
    EXPECT_EQ(bytes, Concat({LE<Integer>(3), LE<Int64>(5), LE<Int64>(0), LE<Int64>(-7), LE<Integer>(11),
                             LE<Integer>(3)}));
    const TMRVMostUpdatedData back = LoadMostUpdatedFromBytes(bytes.data(), 36);
    EXPECT_EQ(back.LastAutoincValues, data.LastAutoincValues);
    EXPECT_EQ(back.TableState, 11);
    EXPECT_EQ(back.RecordCount, 3);

    // The stored count is read back sign-extended.
    MRVStore<Integer>(bytes.data() + 32, -1);
    // The record count sits in the last 4 bytes, at offset 32, and is widened to 64 bits on
    // loading. With all bits set it must give -1 and not 4294967295.
    EXPECT_EQ(LoadMostUpdatedFromBytes(bytes.data(), 36).RecordCount, -1);

    // One byte less than the three counters need.
    EXPECT_MRV_ERROR(LoadMostUpdatedFromBytes(bytes.data(), 35), 20164);
    // A thousand counters would need 4 + 8000 + 8 = 8012 bytes. The count has to be checked
    // against the given size before the counters are read, or the read would leave the buffer.
    MRVStore<Integer>(bytes.data(), 1000);
    EXPECT_MRV_ERROR(LoadMostUpdatedFromBytes(bytes.data(), 36), 20164);
    // 2147483648 is one more than a signed 32-bit number can hold. Cut to 4 bytes, it would come
    // back as -2147483648, so saving refuses it.
    data.RecordCount = Int64{1} << 31;
    EXPECT_MRV_ERROR(SaveMostUpdatedToBytes(data, bytes), 20164);
}
