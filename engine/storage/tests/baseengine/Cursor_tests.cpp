// The concrete operations of the cursor and session: projections, field values and buffers,
// positions, index names, field renames and the session's named objects.
#include <cstring>

#include "Baseenginetestutil.h"
#include "Cp1250.h"
#include "Mrvtypesroutines.h"

namespace {

class CursorTest : public BaseEngineTest {
protected:
    // Gives table fields 0 (ID), 1 (NAME) and 2 (W), the numbers used throughout the tests. Text
    // sizes are in characters without the terminator: NAME takes 11 bytes, and W takes five 16-bit
    // units, or 10 bytes.
    TTestCursor *Open3() {
        TMRVFieldDefs fields;
        AddField(fields, "ID", aftInteger);
        AddField(fields, "NAME", aftChar, 10);
        AddField(fields, "W", aftWideString, 4);
        return CreateAndOpen(fields);
    }
};

} // namespace

TEST_F(CursorTest, ProjectionAliasesAreMadeUnique) {
    TTestCursor *c = Open3();
    // The first field keeps the alias and each repeat gets the next free suffix, so three times A
    // gives A, A_1 and A_2. Only the visible names change; the link to the table field does not,
    // as the TableFieldNo check shows.
    c->ApplyProjection({"ID", "NAME", "W"}, {"A", "A", "A"});
    ASSERT_EQ(c->FieldDefs.GetCount(), 3);
    EXPECT_EQ(c->FieldDefs.GetDef(0)->Name, "A");
    EXPECT_EQ(c->FieldDefs.GetDef(1)->Name, "A_1");
    EXPECT_EQ(c->FieldDefs.GetDef(2)->Name, "A_2");
    EXPECT_EQ(c->FieldDefs.GetFieldDef(2)->TableFieldNo, 2);
    EXPECT_TRUE(c->IsProjected);

    // A visible field reads its table field; the expression seam finds it by alias too.
    c->ApplyProjection({"NAME", "ID"}, {"", "KEY"});
    c->InternalInitRecord(c->CurrentRecordBuffer, false);
    // With false as the last argument, 1 counts visible fields: it is KEY, which stands for table
    // field 0. IntField takes the table number, so it reads the same value under 0.
    c->SetFieldValue(IntValue(7), 1, false);
    EXPECT_EQ(c->IntField(0), 7);
    TMRVExprFieldInfo info;
    ASSERT_TRUE(c->FindExprField("key", info));
    // The lookup ignores case and returns the table field number, 0, not the visible position, 1.
    EXPECT_EQ(info.FieldNo, 0);
    EXPECT_FALSE(c->FindExprField("NOPE", info));

    // Three refusals with their own codes: an alias list of another length than the field list, an
    // empty projection, and an unknown field.
    EXPECT_MRV_ERROR(c->ApplyProjection({"ID"}, {}), 10321);
    EXPECT_MRV_ERROR(c->ApplyProjection({}, {}), 10322);
    EXPECT_MRV_ERROR(c->ApplyProjection({"ID", "NOPE"}, {"", ""}), 10323);
    EXPECT_EQ(c->FieldDefs.GetCount(), 2); // a refused projection changes nothing
}

TEST_F(CursorTest, FieldValuesNullsAndBadNumbers) {
    TTestCursor *c = Open3();
    c->InternalInitRecord(c->CurrentRecordBuffer, false);
    const TMRVFieldDef *name = c->TableFieldDefs.GetFieldDef(1);
    Byte *nameBytes = c->CurrentRecordBuffer + name->MemoryOffset;

    // True as the last argument selects table field numbers, so 1 is NAME whatever the projection.
    c->SetFieldValue(TextValue("abc"), 1, true);
    TMRVVariant value;
    c->GetFieldValue(value, 1, true);
    EXPECT_EQ(value.GetDataAsString(), "abc");

    // Null only sets the flag; the bytes stay.
    c->SetFieldValue(TMRVVariant(bftChar), 1, true);
    EXPECT_TRUE(CheckNullFlag(1, c->CurrentRecordBuffer));
    // Four bytes are compared, so the terminator after abc must have survived as well.
    EXPECT_EQ(std::memcmp(nameBytes, "abc", 4), 0);
    c->GetFieldValue(value, 1, true);
    EXPECT_TRUE(value.GetIsNull());

    // A text longer than the field keeps its terminator inside the field.
    c->SetFieldValue(TextValue("abcdefghijklmnop"), 1, true);
    // The 16 letters are cut to 10, and the last of the 11 bytes holds the zero.
    EXPECT_EQ(nameBytes[name->MemorySize - 1], 0);
    c->GetFieldValue(value, 1, true);
    EXPECT_EQ(value.GetDataAsString(), "abcdefghij");

    // A value of another type is cast to the field's type.
    c->SetFieldValue(TextValue("12"), 0, true);
    EXPECT_EQ(c->IntField(0), 12);

    // The fields are 0 to 2, so 3 is the first number past the end and -1 lies just before the
    // start. Reading and writing report different codes, as do table and visible numbering.
    EXPECT_MRV_ERROR(c->GetFieldValue(value, 3, true), 20191);
    EXPECT_MRV_ERROR(c->GetFieldValue(value, 3, false), 10317);
    EXPECT_MRV_ERROR(c->SetFieldValue(value, -1, true), 20192);
    EXPECT_MRV_ERROR(c->SetFieldValue(value, 3, false), 20193);
    Integer out = 0;
    EXPECT_MRV_ERROR(c->GetFieldData(3, &out, c->CurrentRecordBuffer), 10005);
    EXPECT_MRV_ERROR(c->SetFieldData(3, &out, c->CurrentRecordBuffer), 10006);
}

TEST_F(CursorTest, ClearStringFieldsGarbage) {
    TTestCursor *c = Open3();
    Byte *buffer = c->CurrentRecordBuffer;
    c->InternalInitRecord(buffer, false);
    const TMRVFieldDef *name = c->TableFieldDefs.GetFieldDef(1);
    const TMRVFieldDef *wide = c->TableFieldDefs.GetFieldDef(2);
    // The raw copies below write exactly 11 bytes (abc, a zero and seven letters), so the size is
    // asserted before the buffer is touched.
    ASSERT_EQ(name->MemorySize, 11);
    std::memcpy(buffer + name->MemoryOffset, "abc\0garbage", 11);
    // The copy bypasses SetFieldValue, so the null flag has to be cleared by hand; otherwise the
    // field would be treated as null and wiped whole.
    SetNullFlag(false, 1, buffer);
    const char16_t text[5] = {u'x', 0, u'y', u'z', u'q'};
    std::memcpy(buffer + wide->MemoryOffset, text, 10);
    SetNullFlag(false, 2, buffer);
    c->ClearStringFieldsGarbage(buffer);
    // The text before the first zero stays and everything after it is zeroed. In the wide field
    // the rule works on 16-bit units: x stays and the four units after it become 0.
    EXPECT_EQ(std::memcmp(buffer + name->MemoryOffset, "abc\0\0\0\0\0\0\0\0", 11), 0);
    const char16_t cleaned[5] = {u'x', 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buffer + wide->MemoryOffset, cleaned, 10), 0);
    // A null text is zeroed over its whole size.
    std::memcpy(buffer + name->MemoryOffset, "abc", 3);
    SetNullFlag(true, 1, buffer);
    c->ClearStringFieldsGarbage(buffer);
    EXPECT_EQ(std::memcmp(buffer + name->MemoryOffset, std::string(11, '\0').data(), 11), 0);
}

TEST_F(CursorTest, PositionsIndexNamesAndRenames) {
    TMRVFieldDefs fields;
    AddField(fields, "ID", aftInteger);
    TMRVIndexDefs indexes;
    AddIndexDef(indexes, "ByID", {"ID"});
    TTestCursor *c = CreateAndOpen(fields, &indexes);

    c->IsBOF = false;
    c->IsEOF = true;
    // An invented record ID is enough, because saving and restoring a position reads no record.
    c->CurrentRecordID = {123456, 7};
    Byte *position = c->SavePosition();
    // The state is altered after saving, so the checks below can only pass if RestorePosition
    // really puts it back.
    c->IsEOF = false;
    c->CurrentRecordID = {};
    c->RestorePosition(position);
    c->FreePosition(position);
    EXPECT_EQ(position, nullptr);
    EXPECT_TRUE(c->IsEOF);
    EXPECT_EQ(c->CurrentRecordID, (TMRVPageItemID{123456, 7}));

    // The index name is matched without regard to case. An unknown name does not throw: the name
    // is kept and IndexID becomes -1.
    c->SetIndexName("byid");
    EXPECT_EQ(c->IndexID, c->IndexDefs.GetDef(0)->ObjectID);
    c->SetIndexName("Missing");
    EXPECT_EQ(c->IndexID, -1);
    EXPECT_EQ(c->IndexName, "Missing");

    EXPECT_MRV_ERROR(c->RenameField("NOPE", "X"), 30345);
    // The new name is checked against all fields without regard to case, the renamed field
    // included, so changing only the case of ID is refused as a duplicate.
    EXPECT_MRV_ERROR(c->RenameField("ID", "id"), 30346);
    c->RenameField("ID", "KEY");
    EXPECT_EQ(c->TableFieldDefs.GetDef(0)->Name, "KEY");
}

TEST(Session, NamedObjectsReplaceByIdAndByName) {
    TTestSession session;
    session.SetObject(std::make_unique<TMRVSessionNamedObjectSequenceValue>(5, 10));
    // An object with an ID already present replaces the old one, so one object remains and its
    // value is 11, not 10.
    session.SetObject(std::make_unique<TMRVSessionNamedObjectSequenceValue>(5, 11));
    ASSERT_EQ(session.NamedObjects.size(), 1u);
    EXPECT_EQ(static_cast<TMRVSessionNamedObjectSequenceValue *>(session.GetObjectByID(5))->SequenceValue,
              11);

    session.SetObject(std::make_unique<TMRVSessionNamedObject>("Számla"_a));
    session.SetObject(std::make_unique<TMRVSessionNamedObject>("SZÁMLA"_a));
    // The two are the sequence value with ID 5 and a single named object: the names differ only in
    // case, accented letter included, so the second replaced the first.
    EXPECT_EQ(session.NamedObjects.size(), 2u);
    EXPECT_NE(session.GetObjectByName("számla"_a), nullptr);
    // A name of 300 characters is cut to 255 without an error.
    EXPECT_EQ(TMRVSessionNamedObject(std::string(300, 'x')).ObjectName.size(), 255u);

    session.DeleteObject(5);
    // Deleting an unknown ID is accepted and removes nothing, so the named object is still there.
    session.DeleteObject(99);
    EXPECT_EQ(session.GetObjectByID(5), nullptr);
    EXPECT_EQ(session.NamedObjects.size(), 1u);
}
