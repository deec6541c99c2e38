// The type-name table, predicates, buffer sizes, engine dates and the ISO readers.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "Datetime.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvtypes.h"
#include "Rtlexcept.h"

// Names are matched without regard to case, and an unknown name gives aftUnknown instead of an
// error. Several names and types share an entry, so the conversions are not inverses: aftDouble
// and ftBCD both give FLOAT.
TEST(TypeTable, LookupsFollowTheRowOrder) {
    EXPECT_EQ(StrToAft("varchar2"), aftString);
    EXPECT_EQ(StrToAft("Varchar2"), aftString);
    EXPECT_EQ(StrToAft("TEXT"), aftUnknown);
    EXPECT_EQ(AftToStr(aftDouble), "FLOAT");
    EXPECT_EQ(AftToStr(aftBoolean), "LOGICAL");
    EXPECT_EQ(BftToStr(bftVarchar), "STRING");
    EXPECT_EQ(BftToStr(bftClob), "MEMO");
    EXPECT_EQ(BftToStr(bftBFile), "Unknown");
    EXPECT_EQ(FtToStr(ftBCD), "FLOAT");
    // ftUnknown and aftTimeStamp stand for each other in both directions, so ftUnknown is not an
    // error here.
    EXPECT_EQ(FieldTypeToMRVAdvFieldType(ftUnknown), aftTimeStamp);
    EXPECT_EQ(FieldTypeToMRVAdvFieldType(ftWideString), aftWideChar);
    EXPECT_EQ(MRVAdvFieldTypeToFieldType(aftTimeStamp), ftUnknown);
    EXPECT_EQ(MRVAdvFieldTypeToFieldType(aftWideMemo), ftBlob);
    EXPECT_EQ(MRVAdvFieldTypeToFieldType(aftByte), ftWord);
    EXPECT_EQ(AdvancedFieldTypeToBaseFieldType(aftGuid), bftChar);
    EXPECT_EQ(BaseFieldTypeToAdvancedFieldType(bftDateTime), aftDateTime);
    try {
        // A field type without a counterpart raises an error, unlike the name lookups above, which
        // return an unknown value.
        FieldTypeToMRVAdvFieldType(ftCursor);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 30289);
        EXPECT_NE(e.Message().find("'22'"), AnsiString::npos);
    }
}

// The predicates accept both advanced and base types. The groups overlap but are not equal: a GUID
// is a string without a choosable size, and an auto-increment type also counts as numeric.
TEST(TypeTable, Predicates) {
    EXPECT_TRUE(IsStringFieldType(aftGuid));
    EXPECT_FALSE(IsSizebleFieldType(aftGuid));
    EXPECT_TRUE(IsDateTimeFieldType(aftTimeStamp));
    EXPECT_TRUE(IsNumericFieldType(bftCurrency));
    EXPECT_FALSE(IsNumericFieldType(bftLogical));
    EXPECT_TRUE(IsNumericFieldType(aftAutoIncTolvanor));
    EXPECT_TRUE(IsBLOBFieldType(aftGraphic));
    EXPECT_FALSE(IsConvertableFieldType(aftBlob));
    EXPECT_TRUE(IsConvertableFieldType(aftWideMemo));
    EXPECT_TRUE(IsAutoincFieldType(aftAutoIncWord));
    EXPECT_FALSE(IsAutoincFieldType(aftSingle));
}

TEST(TypeTable, DataSizes) {
    // The terminator is included: 20 + 1 bytes for narrow text and (20 + 1) * 2 for wide text.
    // bftBytes also takes one byte more than its length.
    EXPECT_EQ(GetDataSizeInMemory(bftVarchar, 20), 21);
    EXPECT_EQ(GetDataSizeInMemory(bftWideChar, 20), 42);
    EXPECT_EQ(GetDataSizeInMemory(bftBytes, 16), 17);
    EXPECT_EQ(GetDataSizeInMemory(bftExtended, 0), 10);
    EXPECT_EQ(GetDataSizeInMemory(bftClob, 0), 10);
    // Given a pointer in place of a length, the function measures the text itself: "abc" needs 3 +
    // 1 bytes, and the wide "ab" needs (2 + 1) * 2.
    EXPECT_EQ(GetDataSizeInMemory(bftVarchar, static_cast<const void *>("abc")), 4);
    const char16_t wide[] = u"ab";
    EXPECT_EQ(GetDataSizeInMemory(bftWideVarchar, static_cast<const void *>(wide)), 6);
    // These two types have no size in memory, so the call must raise and not return 0.
    for (TMRVBaseFieldType t : {bftUnknown, bftBFile}) {
        try {
            GetDataSizeInMemory(t, 1);
            FAIL();
        } catch (const EMRVException &e) {
            EXPECT_EQ(e.NativeError, 30050);
        }
    }
}

TEST(TypeTable, AllocMemAndSetDataReportsFailures) {
    void *buffer = nullptr;
    // Starts at a value no size can have, which proves that the call sets it.
    Integer size = -1;
    const Integer value = 7;
    AllocMemAndSetData(bftSignedInt32, &value, buffer, size);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(MRVLoad<Integer>(buffer), 7);
    // The caller owns the buffer. Freeing it also sets the pointer to null, which the check after
    // the failed call relies on.
    MemoryManager->FreeAndNillMem(buffer);
    try {
        AllocMemAndSetData(bftBFile, &value, buffer, size);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 30050);
    }
    // A failed call leaves both outputs alone: the pointer is still null and the size still 4 from
    // the first call.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 4);
}

TEST(EngineDates, DayNumbersAndMilliseconds) {
    // Engine day 1 is 1 January of year 1, while day 0 of TDateTime is 30 December 1899. The two
    // differ by 693594, so engine day 1 is 1 - 693594 = -693593.
    EXPECT_EQ(DateToMRVDate(0), 693594);
    EXPECT_EQ(MRVDateToDate(1), -693593);
    EXPECT_EQ(DateToMRVDate(EncodeDate(1, 1, 1)), 1);
    EXPECT_EQ(TimeToMRVTime(0.5), 43200000);
    // A full day of milliseconds wraps to midnight, as a time alone has no day to carry into.
    EXPECT_EQ(MRVTimeToTime(86400000), 0);
    const TDateTime value = EncodeDateTime(2004, 3, 5, 13, 45, 10, 250);
    const TMRVDateTime mrv = DateTimeToMRVDateTime(value);
    EXPECT_EQ(mrv.Time, ((13 * 60 + 45) * 60 + 10) * 1000 + 250);
    // The time of day is a binary fraction of a day, so the way back is compared with a tolerance.
    EXPECT_NEAR(MRVDateTimeToDateTime(mrv), value, 1e-9);
}

// Rounded up to midnight, a date-time is the next day's midnight on both sides of 30 December 1899.
TEST(EngineDates, RoundingUpToMidnightGivesTheNextDay) {
    // Below zero, TDateTime counts days downwards but its fraction still runs forward:
    // -1.9999999999 is day -1 just before midnight, so the next midnight is 0, not -2. The missing
    // 0.0000000001 day is under 0.01 ms and vanishes when rounded to milliseconds.
    const std::pair<TDateTime, TDateTime> cases[] = {
        {-1.9999999999, 0},        {-0.9999999999, 1},
        {0.9999999999, 1},         {-2.9999999999, -1},
        {41000.9999999999, 41001}, {EncodeDate(1800, 6, 1) - 0.9999999999, EncodeDate(1800, 6, 2)}};
    for (const auto &[value, midnight] : cases) {
        const TMRVDateTime mrv = DateTimeToMRVDateTime(value);
        // A time rounded up to 86400000 must be stored as 0 with the day raised by one.
        EXPECT_EQ(mrv.Time, 0) << value;
        EXPECT_EQ(mrv.Date, DateToMRVDate(midnight)) << value;
    }
}

TEST(EngineDates, ISOReaders) {
    TDateTime v = -1;
    // A dash, a space or a slash may separate the parts, and a trailing space is ignored.
    for (const char *good : {"2014-01-05", "2014 01 05", "2014/01/05", "2014-01-05 "}) {
        EXPECT_TRUE(ISODateStrToDate(good, v)) << good;
        EXPECT_EQ(v, EncodeDate(2014, 1, 5)) << good;
    }
    // Each entry breaks the form in one way: short year, short month, trailing letters, no
    // separators, a trailing digit, no text.
    for (const char *bad : {"14-01-05", "2014-1-05", "2014-01-05ab", "20140105", "2014-01-05 1", ""}) {
        // Reset each time, so the check below shows that a refused text leaves the output
        // untouched.
        v = -1;
        EXPECT_FALSE(ISODateStrToDate(bad, v)) << bad;
        EXPECT_EQ(v, -1) << bad;
    }
    EXPECT_TRUE(ISOTimeStampStrToDateTime("2014-01-05 13:45:10", v));
    EXPECT_EQ(v, EncodeDateTime(2014, 1, 5, 13, 45, 10, 0));
    EXPECT_TRUE(ISOTimeStrToTime("13:45:10", v));
    EXPECT_EQ(v, EncodeTime(13, 45, 10, 0));
    // The form is right, the date impossible: the platform's conversion error.
    EXPECT_THROW(ISODateStrToDate("2014-13-05", v), EConvertError);
}

TEST(PageItemID, SixBytesLittleEndian) {
    // The 0xEE bytes are markers: the last two must survive, which proves that exactly six bytes
    // are written.
    Byte bytes[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    MRVWritePageItemID(bytes, {0x01020304, 0x0506});
    const Byte expected[8] = {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
    // The reader must rebuild both numbers from the same byte order: four bytes, low byte first,
    // then two.
    EXPECT_EQ(MRVReadPageItemID(bytes), (TMRVPageItemID{0x01020304, 0x0506}));
}
