// Typed fields (native forms, conversions, ranges, BLOBs), field and index definitions, parameters
// with the SQL parameter parser, the field-name splitter and the component model.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "Cp1250.h"
#include "Datetime.h"
#include "Db.h"
#include "Listdataset.h"

namespace {

// Catches the base class Exception, so database errors and component errors can both be compared
// by their text.
template <class F> AnsiString MessageOf(F action) {
    try {
        action();
    } catch (const Exception &e) {
        return e.Message();
    }
    return "(nothing raised)";
}

// One row of every kind, opened and put in edit state.
std::unique_ptr<TListDataSet> MakeTypes() {
    // Sizes and positions matter to the tests: "s" holds 5 characters, "w" 4, "by" 3 bytes and
    // "vb" up to 4, and "d" is the tenth column.
    auto ds = std::make_unique<TListDataSet>(std::vector<TListColumn>{
        {"s", ftString, 5},
        {"w", ftWideString, 4},
        {"i", ftInteger, 0},
        {"si", ftSmallint, 0},
        {"wd", ftWord, 0},
        {"li", ftLargeint, 0},
        {"f", ftFloat, 0},
        {"c", ftCurrency, 0},
        {"b", ftBoolean, 0},
        {"d", ftDate, 0},
        {"t", ftTime, 0},
        {"dt", ftDateTime, 0},
        {"by", ftBytes, 3},
        {"vb", ftVarBytes, 4},
        {"m", ftMemo, 0},
    });
    ds->Open();
    // Field values can be assigned only in edit or insert state. The appended record starts with
    // null fields, and most tests read it back without posting.
    ds->Append();
    return ds;
}

} // namespace

TEST(Fields, DefaultFieldsGetTheClassOfTheirType) {
    auto ds = MakeTypes();
    EXPECT_TRUE(ds->DefaultFields());
    EXPECT_NE(dynamic_cast<TStringField *>(ds->FieldByName("s")), nullptr);
    EXPECT_NE(dynamic_cast<TWideStringField *>(ds->FieldByName("w")), nullptr);
    EXPECT_NE(dynamic_cast<TSmallintField *>(ds->FieldByName("si")), nullptr);
    EXPECT_NE(dynamic_cast<TCurrencyField *>(ds->FieldByName("c")), nullptr);
    EXPECT_NE(dynamic_cast<TMemoField *>(ds->FieldByName("m")), nullptr);
    EXPECT_EQ(ds->FieldByName("s")->Size(), 5);
    // FieldNo counts from 1 in column order, so the tenth column has number 10.
    EXPECT_EQ(ds->FieldByName("d")->FieldNo(), 10);
    EXPECT_EQ(ds->FieldByName("f")->Alignment(), taRightJustify);
    // A type without a field class gives null, not an exception, so callers have to check the
    // result.
    EXPECT_EQ(CreateFieldOfType(ftCursor), nullptr);
    ds->Cancel();
    ds->Close();
    EXPECT_EQ(ds->FieldCount(), 0); // default fields go with the cursor
}

TEST(Fields, NumbersConvertAndCheckTheirRange) {
    auto ds = MakeTypes();
    TField *i = ds->FieldByName("i");
    // Blanks around the number are ignored. Text with trailing letters raises, and an empty text
    // makes the field null instead of 0.
    i->SetAsString(" 42 ");
    EXPECT_EQ(i->AsInteger(), 42);
    EXPECT_EQ(i->AsFloat(), 42.0);
    // 2.5 lies halfway between 2 and 3 and goes to the even one, 2.
    i->SetAsFloat(2.5); // half to even
    EXPECT_EQ(i->AsInteger(), 2);
    EXPECT_THROW(i->SetAsString("12abc"), EConvertError);
    i->SetAsString("");
    EXPECT_TRUE(i->IsNull());

    TField *si = ds->FieldByName("si");
    // Both ends of the range matter: -32768 is still accepted, while 40000 is refused with the
    // limits named in the message and not cut to 16 bits.
    si->SetAsInteger(-32768);
    EXPECT_EQ(si->AsString(), "-32768");
    EXPECT_EQ(MessageOf([&] { si->SetAsInteger(40000); }),
              "40000 is not a valid value for field 'si'. The allowed range is -32768 to 32767");
    EXPECT_THROW(ds->FieldByName("wd")->SetAsInteger(-1), EDatabaseError);
    ds->FieldByName("wd")->SetAsInteger(65535);
    EXPECT_EQ(ds->FieldByName("wd")->AsInteger(), 65535);

    TField *li = ds->FieldByName("li");
    // 2^40 does not fit in 32 bits, so reading it back as an Integer must raise instead of
    // returning the low bits.
    li->SetAsLargeInt(Int64{1} << 40);
    EXPECT_EQ(li->AsLargeInt(), Int64{1} << 40);
    EXPECT_THROW(li->AsInteger(), EDatabaseError);

    TField *f = ds->FieldByName("f");
    f->SetAsString("2,5"); // the process-wide separator
    EXPECT_EQ(f->AsFloat(), 2.5);
    EXPECT_EQ(f->AsString(), "2,5");
    // Currency counts ten-thousandths, so the scaled 12345 is 1.2345.
    ds->FieldByName("c")->SetAsCurrency(Currency::FromScaled(12345));
    EXPECT_EQ(ds->FieldByName("c")->AsFloat(), 1.2345);
    EXPECT_EQ(VarType(ds->FieldByName("c")->Value()), varCurrency);
}

TEST(Fields, BooleansFollowTheirDisplayValues) {
    auto ds = MakeTypes();
    auto *b = static_cast<TBooleanField *>(ds->FieldByName("b"));
    b->SetAsBoolean(true);
    EXPECT_EQ(b->AsString(), "True");
    // One letter is enough, and case does not matter: "f" stands for "False". The result is a real
    // value, so the field is not null.
    b->SetAsString("f");
    EXPECT_FALSE(b->AsBoolean());
    EXPECT_FALSE(b->IsNull());
    // The text before the semicolon stands for true, the one after it for false. From here on the
    // field reads and writes these words, and a text fitting neither raises.
    b->SetDisplayValues("Igen;Nem");
    b->SetAsString("IGEN");
    EXPECT_EQ(b->AsString(), "Igen");
    EXPECT_EQ(MessageOf([&] { b->SetAsString("talan"); }),
              "'talan' is not a valid boolean value for field 'b'");
}

// GetData hands out the raw stored form. A date is a day number shifted by 693594, a time counts
// milliseconds from midnight, and a timestamp counts milliseconds with the same day shift. 5
// January 2014 is day 41644, stored as 735238; 23:59:59.999 is 86399999.
TEST(Fields, DatesTravelInTheirNativeForms) {
    auto ds = MakeTypes();
    TDateTime day = EncodeDate(2014, 1, 5);
    TDateTime late = EncodeTime(23, 59, 59, 999);
    ds->FieldByName("d")->SetAsDateTime(day);
    ds->FieldByName("t")->SetAsDateTime(late);
    ds->FieldByName("dt")->SetAsDateTime(day + EncodeTime(12, 0, 0, 0));

    Integer nativeDay = 0, nativeTime = 0;
    double nativeStamp = 0;
    ASSERT_TRUE(ds->FieldByName("d")->GetData(&nativeDay));
    ASSERT_TRUE(ds->FieldByName("t")->GetData(&nativeTime));
    ASSERT_TRUE(ds->FieldByName("dt")->GetData(&nativeStamp));
    EXPECT_EQ(nativeDay, static_cast<Integer>(day) + 693594);
    EXPECT_EQ(nativeTime, 86399999);
    EXPECT_EQ(nativeStamp, (day + 693594) * 86400000.0 + 43200000.0);

    EXPECT_EQ(ds->FieldByName("d")->AsDateTime(), day);
    // A time comes back from whole milliseconds, so a tiny rounding difference is allowed, whereas
    // whole days and the half day of noon compare exactly.
    EXPECT_NEAR(ds->FieldByName("t")->AsDateTime(), late, 1e-9);
    EXPECT_EQ(ds->FieldByName("dt")->AsDateTime(), day + 0.5);
    EXPECT_EQ(ds->FieldByName("d")->AsString(), "2014.01.05.");
    ds->FieldByName("d")->SetAsString("2020.02.29.");
    EXPECT_EQ(ds->FieldByName("d")->AsDateTime(), EncodeDate(2020, 2, 29));
    EXPECT_EQ(VarType(ds->FieldByName("d")->Value()), varDate);

    // Before 30 December 1899 the time still counts forward from midnight.
    TDateTime early = -1.25; // 29 December 1899, 06:00
    // The day and the time have to be taken apart before the shift. Adding 693594 to -1.25 in one
    // sum would land on 28 December, 18:00, instead of 29 December, 06:00.
    ds->FieldByName("dt")->SetAsDateTime(early);
    EXPECT_EQ(ds->FieldByName("dt")->AsDateTime(), early);
}

// A date the native forms cannot hold (before year 1, after year 9999, NaN or infinite) is refused
// in every date kind; the first and the last day are kept.
TEST(Fields, DatesOutsideYearsOneTo9999AreRefused) {
    auto ds = MakeTypes();
    // The upper limit includes the last millisecond of its day, so the range check must not
    // compare with midnight of 9999.12.31.
    const TDateTime first = EncodeDate(1, 1, 1),
                    last = EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999);
    for (const char *name : {"d", "t", "dt"}) {
        TField *field = ds->FieldByName(name);
        field->SetAsDateTime(first);
        field->SetAsDateTime(last);
        // The two nearest values outside, two far outside, then NaN and both infinities. NaN
        // compares false with everything, so a check written as "below first or above last" would
        // let it through.
        for (double wrong : {first - 1, last + 1, -700000.0, 3000000.0, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            // The message begins with the refused value, whose text differs from case to case, so
            // only the rest is searched for.
            EXPECT_NE(MessageOf([&] { field->SetAsDateTime(wrong); })
                          .find("is not a valid value for field '" + AnsiString(name) +
                                "'. The allowed range is 0001.01.01. to "
                                "9999.12.31."),
                      AnsiString::npos)
                << name << " " << wrong;
        }
    }
    // Refused values leave the field as it was, with the last good day in it.
    EXPECT_EQ(ds->FieldByName("d")->AsString(), "9999.12.31.");
}

TEST(Fields, TextsAreCutToTheirSize) {
    auto ds = MakeTypes();
    TField *w = ds->FieldByName("w");
    // The cut counts characters, not UTF-8 bytes: five letters into a size of 4 leave "Őrsé", and
    // the accented letters stay whole.
    w->SetAsString("Őrség"_a);
    EXPECT_EQ(w->AsWideString(), u"Őrsé");
    EXPECT_EQ(w->AsString(), "Őrsé"_a);
    EXPECT_EQ(VarType(w->Value()), varOleStr);
    ds->FieldByName("s")->SetAsString("abcdefgh");
    EXPECT_EQ(ds->FieldByName("s")->AsString(), "abcde");

    auto *by = ds->FieldByName("by");
    by->SetAsString("xy");
    // Fixed-length bytes are filled up with zeros to 3. The expected text needs its length given,
    // because a C string would end at the zero.
    EXPECT_EQ(by->AsString(), AnsiString("xy\0", 3));
    auto *vb = ds->FieldByName("vb");
    // Variable-length bytes are cut at the size, 6 down to 4, but are not filled up when shorter:
    // an empty text stays empty here, while the fixed field below gives three zeros.
    vb->SetValue(BytesToVarArray(std::vector<Byte>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(VarArrayToBytes(vb->Value()), (std::vector<Byte>{1, 2, 3, 4}));
    // Empty byte strings: nothing is copied from an empty vector (whose data may be null).
    vb->SetAsString("");
    EXPECT_EQ(vb->AsString(), "");
    by->SetAsString("");
    EXPECT_EQ(by->AsString(), AnsiString(3, '\0'));
}

TEST(Fields, BlobsGoThroughStreams) {
    auto ds = MakeTypes();
    auto *m = static_cast<TBlobField *>(ds->FieldByName("m"));
    EXPECT_TRUE(m->IsNull());
    int changes = 0;
    // Counts events to show that one assignment of a whole text gives one OnChange, however it is
    // written into the stream.
    m->OnChange = [&](TField *) { ++changes; };
    m->SetAsString("hosszu szoveg");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(m->Modified());
    EXPECT_EQ(m->BlobSize(), 13);
    EXPECT_EQ(m->DisplayText(), "(MEMO)");
    // The text has to outlive the edit that made it, and the field must refuse changes once the
    // dataset is back in browse state.
    ds->Post();
    EXPECT_EQ(m->AsString(), "hosszu szoveg");
    EXPECT_EQ(MessageOf([&] { m->SetAsString("x"); }), "Dataset not in edit or insert mode");
    ds->Edit();
    // A memo's wide text goes through the code page, character by character; a field that holds
    // UTF-16 text (a wide memo) keeps its UTF-16 bytes.
    m->SetAsWideString(u"abc\u0151");
    // Three ASCII letters and U+0151, which is the single byte F5 in the code page, make 4 bytes.
    EXPECT_EQ(m->BlobSize(), 4);
    EXPECT_EQ(m->AsString(), "abc\xf5");
    EXPECT_EQ(m->AsWideString(), u"abc\u0151");
    // The flag decides how the bytes are written and read, so it is set before the new text. Three
    // characters then take 6 bytes.
    m->SetHoldsWideText(true);
    m->SetAsWideString(u"abc");
    EXPECT_EQ(m->BlobSize(), 6);
    EXPECT_EQ(m->AsWideString(), u"abc");
}

TEST(Fields, AssignCopiesTheValueAndKeepsNull) {
    auto ds = MakeTypes();
    ds->FieldByName("i")->SetAsInteger(7);
    ds->FieldByName("li")->Assign(ds->FieldByName("i"));
    EXPECT_EQ(ds->FieldByName("li")->AsLargeInt(), 7);
    ds->FieldByName("s")->Assign(ds->FieldByName("i"));
    EXPECT_EQ(ds->FieldByName("s")->AsString(), "7");
    // "f" was not assigned, so it is null, and the target becomes null too and not 0.
    ds->FieldByName("si")->Assign(ds->FieldByName("f")); // null source
    EXPECT_TRUE(ds->FieldByName("si")->IsNull());
    ds->FieldByName("s")->SetAsString("abc");
    // The conversion fails before anything is stored, so the target keeps its 7.
    EXPECT_THROW(ds->FieldByName("i")->Assign(ds->FieldByName("s")), Exception);
    EXPECT_EQ(ds->FieldByName("i")->AsInteger(), 7);
}

TEST(Fields, ValidateAndChangeEventsRun) {
    auto ds = MakeTypes();
    TField *s = ds->FieldByName("s");
    // OnValidate runs before the value is stored, so an exception from it leaves the field as it
    // was, here null. The appended record is in insert state, which is what the handler objects
    // to.
    s->OnValidate = [](TField *f) {
        if (f->DataSet()->State() == dsInsert)
            throw EDatabaseError("not now");
    };
    EXPECT_EQ(MessageOf([&] { s->SetAsString("x"); }), "not now");
    EXPECT_TRUE(s->IsNull());
    // Required is checked when posting, not when assigning. The handler is removed first, so the
    // message can come only from that check.
    s->SetRequired(true);
    s->OnValidate = nullptr;
    EXPECT_EQ(MessageOf([&] { ds->Post(); }), "Field 's' must have a value");
}

TEST(FieldDefs, NamesAreUniqueAndDefinitionsMakeFields) {
    TFieldDefs defs;
    defs.Add("nev", ftString, 30, true);
    defs.Add("kor", ftInteger);
    // Names are compared without regard to case, and the refused Add leaves the list at two
    // definitions.
    EXPECT_EQ(MessageOf([&] { defs.Add("NEV", ftString, 5); }), "Duplicate field name 'NEV'");
    EXPECT_EQ(defs.Count(), 2);
    // The number comes from the place in the list, counted from 1, although none was given to Add.
    EXPECT_EQ(defs.Find("KOR")->FieldNo(), 2);
    EXPECT_EQ(MessageOf([&] { defs.Find("x"); }), "Field 'x' not found");
    EXPECT_EQ(MessageOf([&] { defs.Items(0)->SetName("kor"); }), "Duplicate field name 'kor'");

    TFieldDefs copy;
    copy.Assign(&defs);
    EXPECT_EQ(copy.Items(0)->Size(), 30);
    EXPECT_TRUE(copy.Items(0)->Required());

    TListDataSet ds({{"a", ftString, 3}});
    // Goes in as index 2, after the two copied definitions. Adding a type without a field class is
    // allowed; the error comes when a field is to be made from it.
    copy.Add("kurzor", ftCursor);
    EXPECT_EQ(MessageOf([&] { copy.Items(2)->CreateField(&ds); }), "Field 'kurzor' is of an unknown type");
    // The new field takes size and required flag from the definition and belongs to the dataset at
    // once. The dataset is closed and has no such column, which does not matter yet.
    TField *made = copy.Items(0)->CreateField(&ds);
    EXPECT_EQ(made->DataSet(), &ds);
    EXPECT_EQ(made->Size(), 30);
    EXPECT_TRUE(made->Required());
}

// Look-ups by name go through an index kept beside the list: after any adds, deletes, renames and
// clears it must find what a scan of the list by the collation's comparison finds.
TEST(FieldDefs, LookUpsByNameFollowEveryChangeOfTheList) {
    // Chosen to trip a simple lowercase key: pairs differing in case, accented letters beside
    // plain ones, sharp s beside "ss", a blank beside a no-break space, and the empty name. The
    // literal with \xA0 is split because the following b is a hex digit and would be read as part
    // of the escape.
    const std::vector<AnsiString> names = {"nev",
                                           "NEV",
                                           "Nev_1",
                                           "árvíztűrő"_a,
                                           "ÁRVÍZTŰRŐ"_a,
                                           "arvizturo",
                                           "šťž"_a,
                                           "ŠŤŽ"_a,
                                           "stz",
                                           "ß"_a,
                                           "ss",
                                           "a b",
                                           "a\xA0"
                                           "b",
                                           ""};
    // The reference answer: the first definition in list order that AnsiSameText accepts, or -1.
    // The index has to agree even when several definitions share the empty name.
    auto scan = [](const TFieldDefs &defs, const AnsiString &name) -> Integer {
        for (Integer i = 0; i < defs.Count(); ++i)
            if (AnsiSameText(defs.Items(i)->Name(), name))
                return i;
        return -1;
    };
    // A fixed seed repeats the same steps on each run, so a failing step number can be reproduced.
    std::mt19937 random(60);
    auto pick = [&] { return names[random() % names.size()]; };
    TFieldDefs defs;
    for (int step = 0; step < 3000; ++step) {
        const AnsiString name = pick();
        // Half of the steps add, and one eighth each goes to delete, rename, the rare clear and
        // unnamed definitions. Clear happens about once in 160 steps, which lets the list grow
        // long enough to matter.
        switch (random() % 8) {
        case 0:
            if (defs.Count() > 0)
                defs.Delete(static_cast<Integer>(random() % defs.Count()));
            break;
        case 1:
            if (defs.Count() > 0)
                try {
                    // A rename to a name already taken raises, and that is expected here. The
                    // check after the step then shows that the refusal left list and index in
                    // agreement.
                    defs.Items(static_cast<Integer>(random() % defs.Count()))->SetName(name);
                } catch (const EDatabaseError &) {
                }
            break;
        case 2:
            if (random() % 20 == 0)
                defs.Clear();
            break;
        case 3:
            defs.AddFieldDef();
            break;
        default:
            // Add raises on a duplicate, so the scan decides beforehand whether the name is free.
            if (!name.empty() && scan(defs, name) < 0)
                defs.Add(name, ftInteger);
            break;
        }
        // Probes all 14 names, not just the one touched, because a change to one definition shifts
        // the positions of those behind it. ASSERT stops at the first difference, before later
        // steps blur its cause.
        for (const AnsiString &probe : names)
            ASSERT_EQ(defs.IndexOf(probe), scan(defs, probe)) << "step " << step << " name " << probe;
    }
}

TEST(Fields, LookUpsByNameFollowRenamesAndRemovals) {
    TListDataSet ds({{"nev", ftInteger, 0}});
    TFields &fields = ds.Fields();
    for (const AnsiString &name : {AnsiString("nev"), "árvíz"_a, AnsiString("kor")}) {
        std::unique_ptr<TField> field = CreateFieldOfType(ftInteger);
        field->SetFieldName(name);
        fields.Add(std::move(field));
    }
    // Case is ignored for accented letters as well, but the accent itself counts: "arviz" is
    // another name.
    EXPECT_EQ(fields.FindField("ÁRVÍZ"_a), fields[1]);
    EXPECT_EQ(fields.FindField("arviz"), nullptr);
    // After a rename the new name must be found and the old one must not, so the look-up has to
    // hear of changes made through the field.
    fields[1]->SetFieldName("varos");
    EXPECT_EQ(fields.FindField("ÁRVÍZ"_a), nullptr);
    EXPECT_EQ(fields.FindField("VAROS"), fields[1]);
    EXPECT_EQ(MessageOf([&] { fields[0]->SetFieldName("Varos"); }), "Duplicate field name 'Varos'");
    // Remove hands the field over to the caller, who now owns it. The fields behind it move up by
    // one: "varos" to 0 and "kor" to 1.
    std::unique_ptr<TField> removed = fields.Remove(fields[0]);
    EXPECT_EQ(fields.FindField("nev"), nullptr);
    EXPECT_EQ(fields.FindField("kor"), fields[1]);
    EXPECT_EQ(fields.FindField("varos"), fields[0]);
    fields.Clear();
    EXPECT_EQ(fields.FindField("kor"), nullptr);
}

TEST(IndexDefs, FindByNameAndByFields) {
    TIndexDefs defs;
    defs.Add("nev_ASC", "nev", {ixCaseInsensitive});
    // The blank after the semicolon does not count; the search for "nev;varos" below still finds
    // this index.
    defs.Add("nev_varos", "nev; varos", {});
    defs.Add("varos_DES", "varos", {ixDescending});
    EXPECT_EQ(defs.Find("NEV_asc")->Fields, "nev");
    EXPECT_EQ(MessageOf([&] { defs.Find("x"); }), "Index 'x' not found");
    EXPECT_EQ(MessageOf([&] { defs.Add("nev_asc", "nev", {}); }), "Duplicate index name 'nev_asc'");
    EXPECT_EQ(defs.FindIndexForFields("nev")->Name, "nev_ASC");
    EXPECT_EQ(defs.FindIndexForFields("nev;varos")->Name, "nev_varos");
    // An index on varos exists but is not taken when the second argument is true. This call
    // answers null when nothing fits, where FindIndexForFields raises.
    EXPECT_EQ(defs.GetIndexForFields("varos", true), nullptr);
    EXPECT_EQ(MessageOf([&] { defs.FindIndexForFields("kor"); }), "No index for fields 'kor'");

    TIndexDefs copy;
    copy.Assign(&defs);
    ASSERT_EQ(copy.Count(), 3);
    EXPECT_TRUE(copy.Items(2)->Options.Contains(ixDescending));
    EXPECT_FALSE(copy.Items(2)->Options.Contains(ixUnique));
}

// The position counts from 1 and is advanced by each call. The doubled semicolon yields an empty
// name in the middle, so a loop must stop when the position passes the length, 18 here, and not at
// the first empty name. SplitFieldNames leaves such empty names out.
TEST(FieldNames, ExtractSplitsAtSemicolonsAndTrims) {
    AnsiString list = " nev ; varos;;kor ";
    Integer pos = 1;
    EXPECT_EQ(ExtractFieldName(list, pos), "nev");
    EXPECT_EQ(ExtractFieldName(list, pos), "varos");
    EXPECT_EQ(ExtractFieldName(list, pos), "");
    EXPECT_EQ(ExtractFieldName(list, pos), "kor");
    EXPECT_GT(pos, static_cast<Integer>(list.size()));
    EXPECT_EQ(SplitFieldNames(list), (std::vector<AnsiString>{"nev", "varos", "kor"}));
    EXPECT_TRUE(SplitFieldNames("").empty());
}

TEST(Params, ParseSqlFindsParametersOutsideQuotesOnly) {
    struct Case {
        const char *Sql;
        const char *Parsed;
        std::vector<AnsiString> Names;
    };
    // Worth noting: :x used twice gives two parameters; a doubled quote inside a literal does not
    // end it, so :no stays text; "::" shrinks to one colon; a colon followed by a blank is kept;
    // and a quoted name may contain a blank.
    const Case cases[] = {
        {"select * from t where b = 'x:y'", "select * from t where b = 'x:y'", {}},
        {"select * from t where a = :a and b = :B_2", "select * from t where a = ? and b = ?", {"a", "B_2"}},
        {"update t set x=:x where y=:x", "update t set x=? where y=?", {"x", "x"}},
        {"select \"c:d\", ':e' from t where f = :f", "select \"c:d\", ':e' from t where f = ?", {"f"}},
        {"select 'it''s :no' from t where g=:g", "select 'it''s :no' from t where g=?", {"g"}},
        {"select a::b, c : d from t", "select a:b, c : d from t", {}},
        {"where x = :\"my param\")", "where x = ?)", {"my param"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sql);
        TParams params;
        EXPECT_EQ(params.ParseSQL(c.Sql, true), c.Parsed);
        ASSERT_EQ(params.Count(), static_cast<Integer>(c.Names.size()));
        for (std::size_t i = 0; i < c.Names.size(); ++i) {
            EXPECT_EQ(params.Items(static_cast<Integer>(i))->Name, c.Names[i]);
            EXPECT_EQ(params.Items(static_cast<Integer>(i))->DataType(), ftUnknown);
        }
        // Without doCreate the text is parsed but the parameter list is left alone.
        TParams untouched;
        untouched.ParseSQL(c.Sql, false);
        EXPECT_EQ(untouched.Count(), 0);
    }
}

TEST(Params, ValuesTypesAndLookups) {
    TParams params;
    params.ParseSQL("select * from t where a = :a and b = :b", true);
    TParam *a = params.ParamByName("A");
    EXPECT_TRUE(a->IsNull());
    EXPECT_FALSE(a->Bound);
    a->SetAsString("szoveg");
    EXPECT_EQ(a->DataType(), ftString);
    EXPECT_TRUE(a->Bound);
    // The parameter had no type, so it takes one from the kind of the variant.
    params.ParamByName("b")->SetValue(Variant(Integer{5}));
    EXPECT_EQ(params.ParamByName("b")->DataType(), ftInteger);
    EXPECT_EQ(MessageOf([&] { params.ParamByName("c"); }), "Parameter 'c' not found");

    TParams other;
    other.CreateParam(ftUnknown, "b", ptInput);
    other.CreateParam(ftUnknown, "z", ptInput);
    // Values are matched by name: "b" is copied, "z" has no partner and stays null, and "a" is not
    // added to the list.
    other.AssignValues(params);
    EXPECT_EQ(other.ParamByName("b")->AsInteger(), 5);
    EXPECT_TRUE(other.ParamByName("z")->IsNull());
    EXPECT_FALSE(other.IsEqual(params));
    TParams copy;
    copy.Assign(&params);
    EXPECT_TRUE(copy.IsEqual(params));
    // Clear drops the value but keeps the type, so the parameter can still be bound as a typed
    // null.
    copy.ParamByName("a")->Clear();
    EXPECT_TRUE(copy.ParamByName("a")->IsNull());
    EXPECT_EQ(copy.ParamByName("a")->DataType(), ftString);
}

TEST(Params, AnUntypedParameterTakesATypeThatHoldsItsFirstValue) {
    // The type must hold the first value without loss. Byte 5 goes to the signed 16-bit type, and
    // 4294967295 needs 64 bits because Integer ends at 2147483647.
    const struct {
        Variant Value;
        TFieldType Type;
    } cases[] = {
        {Variant(Shortint{-5}), ftSmallint},
        {Variant(Byte{5}), ftSmallint},
        {Variant(Word{65535}), ftWord},
        {Variant(Integer{-5}), ftInteger},
        {Variant(Cardinal{4294967295u}), ftLargeint}, // beyond INTEGER from 2^31 up
        {Variant(Int64{5}), ftLargeint},
        {Variant(UInt64{5}), ftLargeint},
    };
    for (const auto &c : cases) {
        TParam param;
        param.SetValue(c.Value);
        EXPECT_EQ(param.DataType(), c.Type) << c.Value.VType();
        // A later value keeps the type.
        param.SetValue(Variant(Integer{1}));
        EXPECT_EQ(param.DataType(), c.Type) << c.Value.VType();
    }
}

TEST(Components, OwnersNamesAndFreeNotification) {
    struct TWatcher : TComponent {
        using TComponent::TComponent;
        TComponent *Watched = nullptr;
        // Drops the pointer as soon as the watched component announces its removal, so that it
        // cannot dangle. The base class is called first to do its own bookkeeping.
        void Notification(TComponent *component, TOperation operation) override {
            TComponent::Notification(component, operation);
            if (operation == opRemove && component == Watched)
                Watched = nullptr;
        }
    };
    TComponent form;
    TWatcher watcher(&form);
    // Owned by the form and by the unique_ptr at once. The pointer deletes it first, and the
    // component then takes itself off the form's list, leaving the watcher and the other
    // component, 2 in number.
    auto table = std::make_unique<TComponent>(&form);
    table->SetName("PF1Table");
    EXPECT_EQ(form.ComponentCount(), 2);
    EXPECT_EQ(form.FindComponent("pf1table"), table.get());
    EXPECT_EQ(table->ComponentIndex(), 1);
    TComponent other(&form);
    EXPECT_EQ(MessageOf([&] { other.SetName("PF1TABLE"); }), "A component named PF1TABLE already exists");
    EXPECT_EQ(MessageOf([&] { other.SetName("1abc"); }), "'1abc' is not a valid component name");

    watcher.Watched = table.get();
    // Registers the watcher to be told when the table goes away; the reset on the next step
    // triggers that notification.
    table->FreeNotification(&watcher);
    table.reset();
    EXPECT_EQ(watcher.Watched, nullptr);
    EXPECT_EQ(form.ComponentCount(), 2);
    EXPECT_EQ(form.FindComponent("PF1Table"), nullptr);

    auto owner = std::make_unique<TComponent>();
    // The child is a local variable, so its owner must merely let go of it when destroyed.
    // Deleting it would free memory that was not allocated on the heap.
    TComponent child(owner.get());
    owner.reset();
    EXPECT_EQ(child.Owner(), nullptr);

    child.SetLoading(true);
    EXPECT_TRUE(child.ComponentState().Contains(csLoading));
    child.Loaded();
    EXPECT_FALSE(child.ComponentState().Contains(csLoading));
}

TEST(DatabaseErrors, NamedComponentsPrefixTheirName) {
    TComponent named;
    named.SetName("DBConfig");
    // The component's name goes in front of the message; the call below passes no component and
    // gives the bare text.
    EXPECT_EQ(MessageOf([&] { DatabaseError("Record not found", &named); }), "DBConfig: Record not found");
    EXPECT_EQ(MessageOf([&] { DatabaseErrorFmt("Field '%s' not found", {"x"}); }), "Field 'x' not found");
    EXPECT_STREQ(FieldTypeName(ftGuid), "Guid");
    // Pins the number of the enumerator: a new type put in before it would shift the values and
    // fail here.
    EXPECT_EQ(static_cast<int>(ftCursor), 22);
    EXPECT_TRUE(IsBlobFieldType(ftOraClob));
    EXPECT_FALSE(IsBlobFieldType(ftCursor));
}
