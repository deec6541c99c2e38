// The configuration record and the running numbers.
#include "Shellconfig.h"

#include <cstdint>

#include "Cp1250.h"
#include "Dataset.h"
#include "Fielddefs.h"
#include "Fields.h"
#include "Numtext.h"
#include "Rtlexcept.h"

const std::vector<TConfigField> &ConfigFields() {
    static const std::vector<TConfigField> fields = [] {
        std::vector<TConfigField> list = {{"0", 20}, {"1", 20}, {"2", 20}, {"3", 20}, {"4", 20}, {"5", 20}};
        static const char *const filterNames[] = {
            "filter0p", "filter0d", "filter0f", "filter0t", "filter1p", "filter1d", "filter1f", "filter1t",
            "filter2p", "filter2d", "filter2f", "filter2t", "filter3p", "filter3d", "filter3f", "filter3t",
            "filter4p", "filter4d", "filter4f", "filter4t", "filter5p", "filter5d", "filter5f", "filter5t"};
        static const Integer filterSizes[] = {1, 1, 20, 20};
        for (int i = 0; i < 24; ++i)
            list.push_back({filterNames[i], filterSizes[i % 4]});
        list.insert(list.end(), {{"pf1defaultsablon", 50},
                                 {"defaultvaros", 50},
                                 {"pf1printpage", 3},
                                 {"pf1printmode", 1},
                                 {"pf1printx", 3},
                                 {"pf1printy", 3}});
        return list;
    }();
    return fields;
}

void AddConfigFieldDefs(TFieldDefs &defs) {
    for (const TConfigField &field : ConfigFields())
        defs.Add(field.Name, ftString, field.Size);
}

AnsiString ReadConfigText(TDataSet &table, const AnsiString &fieldName) {
    if (table.IsEmpty())
        return "";
    return table.FieldByName(fieldName)->AsString();
}

void WriteConfigTexts(TDataSet &table, const std::vector<std::pair<AnsiString, AnsiString>> &values) {
    table.Edit(); // appends the one record while the table is empty
    for (const auto &[name, value] : values)
        table.FieldByName(name)->SetAsString(value);
    table.Post();
}

Integer SerialPadWidth(Integer formSlot) {
    static const Integer widths[] = {0, 8, 8, 8, 7, 6};
    return formSlot >= 0 && formSlot <= 5 ? widths[formSlot] : 0;
}

Integer SerialFieldWidth(Integer formSlot) {
    // The document fields the numbers go into: sorszam of the foreign-currency order takes 16, the
    // transfer order's bizonylat 6, every bsorszam 8 (KT-03's too, though its numbers are padded to 7).
    static const Integer widths[] = {16, 8, 8, 8, 8, 6};
    return formSlot >= 0 && formSlot <= 5 ? widths[formSlot] : 0;
}

AnsiString PadSerial(const AnsiString &value, Integer formSlot) {
    Integer width = SerialPadWidth(formSlot);
    if (static_cast<Integer>(value.size()) >= width)
        return value;
    return AnsiString(width - value.size(), '0') + value;
}

AnsiString FilterFieldName(Integer formSlot, char kind) {
    return "filter" + IntToStr(formSlot) + kind;
}

AnsiString NextSerial(TDataSet &table, Integer formSlot) {
    if (formSlot < 0 || formSlot > 5)
        throw Exception("Invalid window slot " + IntToStr(formSlot));
    AnsiString field = IntToStr(formSlot);
    AnsiString stored = ReadConfigText(table, field);
    // Converted before anything is written, so a damaged counter leaves the record as it was.
    int64_t value = stored.empty() ? 0 : StrToInt(stored);
    AnsiString next = IntToStr(static_cast<Int64>(value + 1));
    // A number cut to its field would repeat an earlier one: refuse it instead.
    if (value + 1 > INT32_MAX || static_cast<Integer>(next.size()) > SerialFieldWidth(formSlot))
        throw Exception("A következő sorszám ("_a + next +
                        ") már nem fér el a sorszám mezőben, nem adható ki!"_a);
    WriteConfigTexts(table, {{field, next}});
    return PadSerial(next, formSlot);
}
