// The SQL script export of a table: its options, the quoting of names and texts, and the script.
#include "Mrvmain_sqlexport.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "Collation.h"
#include "Datetime.h"
#include "Format.h"
#include "Formatsettings.h"
#include "Mrvconst.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Streams.h"

// Copies the five script options when source is a TMRVExportToSqlOptions. Any other source, a null
// pointer included, goes on to TPersistent::Assign, because the dynamic_cast then gives null. An
// option added to the class has to be added here too, or it is silently not copied.
void TMRVExportToSqlOptions::Assign(const TPersistent *source) {
    if (const auto *options = dynamic_cast<const TMRVExportToSqlOptions *>(source)) {
        Structure = options->Structure;
        AddDropTable = options->AddDropTable;
        BlobSettings = options->BlobSettings;
        Data = options->Data;
        FieldNamesInInserts = options->FieldNamesInInserts;
        return;
    }
    TPersistent::Assign(source);
}

namespace {

// Text between Open and Close, every Close inside doubled.
AnsiString Enclose(const AnsiString &text, char open, char close) {
    // AnsiString(1, open) is a text of one character, the opening mark.
    AnsiString enclosed(1, open);
    for (char c : text) {
        enclosed.push_back(c);
        // Only the closing mark is doubled, since it alone could end the quoted text early: it's
        // becomes 'it''s', and a]b between brackets becomes [a]]b], while an inner [ stays single.
        if (c == close)
            enclosed.push_back(close);
    }
    enclosed.push_back(close);
    return enclosed;
}

} // namespace

AnsiString QuoteSQLText(const AnsiString &text) {
    return Enclose(text, '\'', '\'');
}

// Leaves a name bare only when it is not empty, does not start with a digit, holds nothing but
// ASCII letters, digits and underscores, and is no reserved word. Everything else goes in
// brackets: Unit_1 stays as it is, Unit 1 becomes [Unit 1].
AnsiString QuoteSQLName(const AnsiString &name) {
    auto isPlain = [&] {
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
            return false;
        // The casts keep bytes above 127 from reaching isalnum as negative numbers, which is
        // undefined. The test against 127 then refuses such bytes even where the C locale counts
        // them as letters.
        for (char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_') ||
                static_cast<unsigned char>(c) > 127)
                return false;
        return FindReservedWord(name) < 0;
    };
    return isPlain() ? name : Enclose(name, '[', ']');
}

// --- the script -----------------------------------------------------------------------------------

namespace {

// Packs three bytes into 24 bits and writes them as four characters of six bits each. A short last
// group is filled up with =: the single byte 65 gives n = 0x410000, the indexes 16 and 16, and so
// QQ==. Empty input gives an empty text.
AnsiString Base64(const std::vector<Byte> &bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    AnsiString text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned n = (unsigned(bytes[i]) << 16) |
                           (i + 1 < bytes.size() ? unsigned(bytes[i + 1]) << 8 : 0u) |
                           (i + 2 < bytes.size() ? unsigned(bytes[i + 2]) : 0u);
        text += alphabet[(n >> 18) & 63];
        text += alphabet[(n >> 12) & 63];
        text += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return text;
}

bool IsQuotedType(TMRVAdvancedFieldType type) {
    return type == aftChar || type == aftString || type == aftWideChar || type == aftWideString ||
           type == aftGuid;
}

// Differs from IsQuotedType at both ends: a GUID is quoted but takes no size in its column
// definition, while the two byte types take a size but are not quoted.
bool IsSizedType(TMRVAdvancedFieldType type) {
    return type == aftChar || type == aftString || type == aftWideChar || type == aftWideString ||
           type == aftBytes || type == aftVarBytes;
}

bool IsScriptBlobType(TMRVAdvancedFieldType type) {
    return type == aftBlob || type == aftGraphic || type == aftMemo || type == aftFormattedMemo ||
           type == aftWideMemo;
}

// A default, lowest or highest value: quoted (inner quotes doubled) for the text types.
AnsiString LiteralOf(const TMRVVariant &value, TMRVAdvancedFieldType type) {
    const AnsiString text = value.GetDataAsString();
    return IsQuotedType(type) ? QuoteSQLText(text) : text;
}

// Compares whole names ignoring case, so a field listed in another case than in the index's own
// field list still gets its DESC or NOCASE.
bool InNameList(const AnsiString &list, const AnsiString &name) {
    for (const AnsiString &item : GetNamesList(list))
        if (AnsiSameText(item, name))
            return true;
    return false;
}

const char *CompressionName(TCompressionAlgorithm algorithm) {
    switch (algorithm) {
    case caZLIB:
        return "ZLIB";
    case caBZIP:
        return "BZIP";
    case caPPM:
        return "PPM";
    default:
        return "NONE";
    }
}

AnsiString MimeToBinText(const AnsiString &raw) {
    return "MimeToBin('" + Base64(std::vector<Byte>(raw.begin(), raw.end())) + "')";
}

// The fewest digits, never under 15, that read back to the same double.
AnsiString FloatText(double value) {
    char text[40];
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

// The field's value in the form the field stores it (day number, milliseconds, ...).
template <class T> T NativeValue(TField *field) {
    T value{};
    field->GetData(&value, true);
    return value;
}

AnsiString DateText(Integer dayNumber) {
    Word year, month, day;
    // Taking DateDelta off turns the stored day number into a TDateTime, whose day zero is
    // 1899-12-30; a stored value equal to DateDelta therefore prints as that date.
    DecodeDate(static_cast<double>(dayNumber) - DateDelta, year, month, day);
    return Format("%.4d-%.2d-%.2d", {year, month, day});
}

// Drops the milliseconds, so callers test for a whole second first. 3661000 gives 1 hour, 61 % 60
// = 1 minute and 3661 % 60 = 1 second: 01:01:01.
AnsiString TimeText(Integer ms) {
    return Format("%.2d:%.2d:%.2d", {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60});
}

// Whole seconds as the readable text; other times by their milliseconds, which a text of the
// time cannot carry.
AnsiString TimeValueText(Integer ms) {
    // 3661000 is written as '01:01:01', but 3661500 as CAST(3661500 AS TIME), which keeps the half
    // second.
    if (ms % 1000 == 0)
        return "'" + TimeText(ms) + "'";
    return "CAST(" + std::to_string(ms) + " AS TIME)";
}

// Whole seconds as the readable text; other moments as a day number whose fraction lies in the
// middle of the millisecond, so that the cast's truncation finds that millisecond.
AnsiString DateTimeValueText(double nativeMs) {
    // The count of milliseconds over all days is far beyond 32 bits, hence Int64; only the day and
    // the rest within the day are narrowed to Integer.
    const auto total = static_cast<Int64>(std::llround(nativeMs));
    const auto day = static_cast<Integer>(total / MSecsPerDay);
    const auto ms = static_cast<Integer>(total % MSecsPerDay);
    if (ms % 1000 == 0)
        return "'" + DateText(day) + " " + TimeText(ms) + "'";
    char text[40];
    // For day 2 and 1500 ms the fraction is 1500.5 / 86400000, which gives about 2.00001737;
    // multiplied back it is near 1500.5 and truncates to 1500. Without the half, a rounding error
    // just below 1500 would truncate to 1499. The 17 digits keep the double exact in the text.
    std::snprintf(text, sizeof text, "%.17g", day + (ms + 0.5) / MSecsPerDay);
    return AnsiString("CAST(") + text + " AS DATETIME)";
}

// Turns one field of the current row into the literal that stands in its INSERT. Null is tested
// before the type, so a null number or text is not written as zero or as an empty literal.
AnsiString ValueText(TField *field, TMRVAdvancedFieldType type) {
    if (field->IsNull())
        return "NULL";
    switch (type) {
    case aftDate:
        return "'" + DateText(NativeValue<Integer>(field)) + "'";
    case aftTime:
        return TimeValueText(NativeValue<Integer>(field));
    case aftDateTime:
    case aftTimeStamp:
        return DateTimeValueText(NativeValue<double>(field));
    case aftBoolean:
        return field->AsBoolean() ? "True" : "False";
    case aftSingle:
    case aftDouble:
    case aftExtended:
    case aftCurrency:
        return FloatText(field->AsFloat());
    case aftBlob:
    case aftGraphic:
    case aftFormattedMemo:
    case aftWideMemo: {
        // A field that is not a TBlobField leaves bytes empty and is written as MimeToBin('').
        auto *blob = dynamic_cast<TBlobField *>(field);
        std::vector<Byte> bytes;
        if (blob != nullptr)
            bytes = blob->GetBytes();
        return "MimeToBin('" + Base64(bytes) + "')";
    }
    case aftBytes:
    case aftVarBytes:
        // Written as a BLOB literal: the bytes cannot stand in a text.
        return MimeToBinText(field->AsString());
    case aftMemo: {
        // A text literal cannot hold a zero byte.
        const AnsiString text = field->AsString();
        // Memo text stays readable as a quoted literal where it can; a single zero byte switches
        // the whole value to Base64.
        return text.find('\0') == AnsiString::npos ? QuoteSQLText(text) : MimeToBinText(text);
    }
    default:
        if (IsStringFieldType(type) || type == aftGuid)
            return QuoteSQLText(field->AsString());
        return field->AsString();
    }
}

// Restores the process-wide decimal separator on every way out.
class TDecimalPoint {
public:
    // The initialiser saves the old separator before the body overwrites it, and the destructor
    // puts it back.
    TDecimalPoint() : FSaved(FormatSettings.DecimalSeparator) { FormatSettings.DecimalSeparator = '.'; }
    ~TDecimalPoint() { FormatSettings.DecimalSeparator = FSaved; }
    // A copy would restore the saved separator a second time, at the end of its own life, so
    // copying is ruled out.
    TDecimalPoint(const TDecimalPoint &) = delete;
    TDecimalPoint &operator=(const TDecimalPoint &) = delete;

private:
    char FSaved;
};

} // namespace

// Reads every field of every row and raises on the first value that CheckStoredValueWritable
// refuses, naming the table, record and field. The record number counts from 1 in the order the
// table is walked. The table must be open, and the cursor is left at the end, so a later pass has
// to start with First.
void TMRVTable::CheckScriptCarriesEveryValue() {
    Integer record = 1;
    for (First(); !Eof(); Next(), ++record)
        for (const auto &field : Fields()) {
            try {
                CheckStoredValueWritable(field.get());
            } catch (const Exception &e) {
                throw EMRVException(MRVErrorValueNotInScript,
                                    "Table '%s' cannot be written as an SQL script: record #%d, field '%s' "
                                    "holds a value its script could not store (%s)",
                                    FTableName, record, field->FieldName(), e.Message());
            }
        }
}

// Opens the table, hands the script to write piece by piece in order, and closes the table on
// success and on failure alike. The pieces are fragments rather than whole statements, so write
// must append them unchanged. An exception thrown by write ends the export and reaches the caller.
void TMRVTable::WriteSQLScript(const std::function<void(const AnsiString &)> &write) {
    CheckInactive();
    Open();
    try {
        const TMRVExportToSqlOptions &options = ExportToSqlOptions;
        const AnsiString table = QuoteSQLName(FTableName);
        // A script that failed on a row after its DROP TABLE would leave the table without its
        // later rows: a value the script cannot carry is refused before anything is written.
        if (options.Data)
            CheckScriptCarriesEveryValue();
        if (options.Structure) {
            if (options.AddDropTable)
                write("DROP TABLE " + table + ";\r\n");
            write("CREATE TABLE " + table + " (\r\n");
            for (Integer i = 0; i < AdvFieldDefs.GetCount(); ++i) {
                const TMRVAdvFieldDef *def = AdvFieldDefs.GetDef(i);
                // The separator leads each column after the first, so no comma has to be taken
                // back after the last one.
                AnsiString column = i > 0 ? ",\r\n" : "";
                column += "  " + QuoteSQLName(def->Name);
                // A string field of size 20 named City gives City VARCHAR(20); the other types use
                // the name AftToStr returns.
                column +=
                    def->FieldType == aftString ? AnsiString(" VARCHAR") : " " + AftToStr(def->FieldType);
                if (IsSizedType(def->FieldType))
                    column += "(" + std::to_string(def->Size) + ")";
                if (options.BlobSettings && IsScriptBlobType(def->FieldType))
                    column += " BLOBBlockSize " + std::to_string(def->BLOBBlockSize) +
                              " BLOBCompressionAlgorithm " + CompressionName(def->BLOBCompressionAlgorithm) +
                              " BLOBCompressionMode " + std::to_string(def->BLOBCompressionMode);
                // A null default, lowest or highest value means that none is set, and its clause
                // is left out.
                if (!def->DefaultValue->GetIsNull())
                    column += " DEFAULT " + LiteralOf(*def->DefaultValue, def->FieldType);
                if (def->Required)
                    column += " NOT NULL";
                if (!def->MinValue->GetIsNull())
                    column += " MINVALUE " + LiteralOf(*def->MinValue, def->FieldType);
                if (!def->MaxValue->GetIsNull())
                    column += " MAXVALUE " + LiteralOf(*def->MaxValue, def->FieldType);
                write(column);
            }
            // Indexes stand inside the parentheses of CREATE TABLE, after the columns, so each one
            // starts with a comma.
            for (Integer i = 0; i < AdvIndexDefs.GetCount(); ++i) {
                const TMRVAdvIndexDef *def = AdvIndexDefs.GetDef(i);
                AnsiString index = ", \r\n";
                // The primary option is tested first: an index that has both options is written as
                // PRIMARY KEY.
                index += def->Options.Contains(ixPrimary)  ? "  PRIMARY KEY"
                         : def->Options.Contains(ixUnique) ? "  UNIQUE INDEX"
                                                           : "  INDEX";
                if (!def->Name.empty())
                    index += " " + QuoteSQLName(def->Name);
                index += " (";
                bool first = true;
                // Direction and case belong to each field: with the fields City and Age, and Age
                // among DescFields, the list reads (City, Age DESC).
                for (const AnsiString &name : GetNamesList(def->Fields)) {
                    index += (first ? "" : ", ") + QuoteSQLName(name);
                    if (InNameList(def->DescFields, name))
                        index += " DESC";
                    if (InNameList(def->CaseInsFields, name))
                        index += " NOCASE";
                    first = false;
                }
                write(index + ")");
            }
            write("\r\n);\r\n");
        }
        if (options.Data) {
            // Lives to the end of this block, so every row is written with a decimal point, and
            // the caller's separator is back before the table closes or an exception leaves.
            TDecimalPoint point;
            AnsiString names;
            for (Integer i = 0; i < AdvFieldDefs.GetCount(); ++i)
                names += (i > 0 ? ", " : "") + QuoteSQLName(AdvFieldDefs.GetDef(i)->Name);
            // First is needed here because the check of the values has already run the cursor to
            // the end.
            for (First(); !Eof(); Next()) {
                AnsiString insert = "INSERT INTO " + table + " ";
                insert += options.FieldNamesInInserts ? "(" + names + ") values (" : AnsiString("values (");
                // Field i and definition i must describe the same column: the value comes from one
                // and its type from the other, and the list of names follows the definitions.
                for (Integer i = 0; i < AdvFieldDefs.GetCount(); ++i)
                    insert += (i > 0 ? ", " : "") +
                              ValueText(Fields().Fields(i), AdvFieldDefs.GetDef(i)->FieldType);
                write(insert + ");\r\n");
            }
        }
        // Written even when both Structure and Data are off, so write is called at least once in
        // every export that succeeds.
        write("\r\n");
    } catch (...) {
        // A failure of Close is dropped here so that the throw below passes on the first
        // exception, the one that tells why the export stopped.
        try {
            Close();
        } catch (...) {
        }
        throw;
    }
    // Outside the try block, so an error while closing after a complete script does reach the
    // caller.
    Close();
}

// Writes from the stream's current position and does not move back afterwards. When the export
// fails midway, the pieces already written stay in the stream.
void TMRVTable::ExportToSQL(TStream &stream) {
    WriteSQLScript([&](const AnsiString &text) {
        if (!text.empty())
            stream.WriteBuffer(text.data(), static_cast<Integer>(text.size()));
    });
}

void TMRVTable::ExportToSQL(const AnsiString &fileName) {
    // The file is made with the script's first text, so a refused script leaves an earlier file be.
    std::unique_ptr<TFileStream> file;
    WriteSQLScript([&](const AnsiString &text) {
        // Creating the file on the first call, with fmCreate replacing an existing one, works for
        // an empty script too, since WriteSQLScript ends with a line break in any case. A failure
        // after that first call leaves a partial file.
        if (!file)
            file = std::make_unique<TFileStream>(fileName, fmCreate);
        if (!text.empty())
            file->WriteBuffer(text.data(), static_cast<Integer>(text.size()));
    });
}

// Builds the whole script in memory, so its size grows with the table; after an exception the
// caller gets no partial text.
AnsiString TMRVTable::ExportToSQL() {
    AnsiString script;
    WriteSQLScript([&](const AnsiString &text) { script += text; });
    return script;
}
