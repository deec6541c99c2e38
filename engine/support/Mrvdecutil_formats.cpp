// String formats of the cipher library: plain copy, hexadecimal (upper and lower case), MIME Base64,
// UU and XX coding, their registry by numeric identifier, and text helpers for lines and blocks.
#include <cstring>
#include <string_view>

#include "Ansistrings.h"
#include "Mrvdecutil.h"

namespace {

// Alphabet first, then the characters that decoding skips and validation accepts.
const char HexTable[] = "0123456789ABCDEFX$ abcdefhHx()[]{},;:-_/\\*+\"'\t\r\n";
// Encoding picks its digits by nibble from positions 0 to 15, and ToStr scans only the first 18
// positions, so X and $ must stay at 16 and 17. Everything from position 18 on matters to
// validation alone.
const char HexLTable[] = "0123456789abcdefX$ ABCDEFhHx()[]{},;:-_/\\*+\"'\t\r\n";
// The position of a character is its 6-bit value; = sits at 64, right after the alphabet, and the
// decoder relies on that to recognise padding.
const char Mime64Table[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= $()[]{},;:-_\\*\"'\t\r\n";
// Zero is written as the backquote, not as a space; the space stands at position 64, outside the
// alphabet, so it can be skipped.
const char UUTable[] = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_ \t\r\n";
// Same layout as the UU table, with 64 alphabet characters first, so the UU methods work with it
// unchanged.
const char XXTable[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz \"()[]'\t\r\n";

// Index of c in the first n characters of table, or -1.
int IndexIn(const char *table, int n, char c) {
    for (int i = 0; i < n; ++i)
        if (table[i] == c)
            return i;
    return -1;
}

// Empty input passes. The length from strlen leaves out the table's terminator, so a zero byte in
// the value is rejected.
bool AllInTable(const char *table, const char *value, Integer len) {
    const int n = static_cast<int>(std::strlen(table));
    for (Integer i = 0; i < len; ++i)
        if (IndexIn(table, n, value[i]) < 0)
            return false;
    return true;
}

// A negative length makes strlen run, so value must not be null then; the callers test for null
// first. Binary data that may hold zero bytes needs an explicit length.
Integer EffectiveLength(const char *value, Integer len) {
    return len < 0 ? static_cast<Integer>(std::strlen(value)) : len;
}

// The addresses of these objects identify the formats, in the registry and for callers, so each
// must exist once and for the whole run.
const TStringFormat FormatCopy;
const TStringFormat_HEX FormatHEX;
const TStringFormat_HEXL FormatHEXL;
const TStringFormat_MIME64 FormatMIME64;
const TStringFormat_UU FormatUU;
const TStringFormat_XX FormatXX;

// The list is built on the first call and holds plain pointers that it does not own. Nothing here
// locks it, so registration must not run alongside lookups.
std::vector<TStringFormatClass> &Registry() {
    static std::vector<TStringFormatClass> registry = {&FormatCopy,   &FormatHEX, &FormatHEXL,
                                                       &FormatMIME64, &FormatUU,  &FormatXX};
    return registry;
}

// This is the identifier that TStringFormat_MIME64::Format returns.
const Integer InitialDefaultFormat = 4196;
Integer DefaultFormat = InitialDefaultFormat;

} // namespace

TStringFormatClass StringFormatCopy() {
    return &FormatCopy;
}
TStringFormatClass StringFormatHEX() {
    return &FormatHEX;
}
TStringFormatClass StringFormatHEXL() {
    return &FormatHEXL;
}
TStringFormatClass StringFormatMIME64() {
    return &FormatMIME64;
}
TStringFormatClass StringFormatUU() {
    return &FormatUU;
}
TStringFormatClass StringFormatXX() {
    return &FormatXX;
}

// ---------------------------------------------------------------------------------------------------
// Plain copy

AnsiString TStringFormat::ToStr(const char *value, Integer len) const {
    // The explicit length keeps zero bytes inside the data. It must already be resolved, since a
    // negative value would turn into a huge size.
    return AnsiString(value, static_cast<std::size_t>(len));
}

AnsiString TStringFormat::StrTo(const char *value, Integer len) const {
    return AnsiString(value, static_cast<std::size_t>(len));
}

// A derived class without its own Name gets the part of its class name after the first underscore:
// TStringFormat_ABC gives ABC. The test compares the text of the class name, so a subclass that
// keeps identifier 1 but has its own class name is not taken for the plain copy.
AnsiString TStringFormat::Name() const {
    if (Format() == 1 && std::string_view(ClassName()) == "TStringFormat")
        return "copy Input to Output";
    AnsiString name = ClassName();
    std::size_t at = name.find('_');
    return at == AnsiString::npos ? name : name.substr(at + 1);
}

bool TStringFormat::IsValid(const char *, Integer, bool) const {
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Hexadecimal

const char *TStringFormat_HEX::CharTable() const {
    return HexTable;
}
const char *TStringFormat_HEXL::CharTable() const {
    return HexLTable;
}
AnsiString TStringFormat_HEX::Name() const {
    return "Hexadecimal";
}
AnsiString TStringFormat_HEXL::Name() const {
    return "Hexadecimal lowercase";
}

// Each byte gives two digits, high nibble first: 0x4B becomes table[4] and table[11], "4B" with
// the upper-case table. The table comes through the virtual CharTable, which is how the lower-case
// format reuses this method.
AnsiString TStringFormat_HEX::StrTo(const char *value, Integer len) const {
    const char *table = CharTable();
    AnsiString out;
    out.reserve(static_cast<std::size_t>(len) * 2);
    for (Integer i = 0; i < len; ++i) {
        Byte b = static_cast<Byte>(value[i]);
        out += table[b >> 4];
        out += table[b & 15];
    }
    return out;
}

// Collects nibbles in pairs and skips characters that are neither digit nor prefix. Both sides of
// the comparison are folded to upper case, so either table reads digits of either case. Rejecting
// foreign characters is left to IsValid, which FormatToStr calls beforehand.
AnsiString TStringFormat_HEX::ToStr(const char *value, Integer len) const {
    const char *table = CharTable();
    AnsiString out;
    bool prefixSeen = false;
    bool high = true;
    Byte current = 0;
    for (Integer i = 0; i < len; ++i) {
        char c = UpCase(value[i]);
        int index = -1;
        for (int k = 0; k < 18; ++k)
            if (UpCase(table[k]) == c) {
                index = k;
                break;
            }
        if (index < 0)
            continue;
        // Positions 16 and 17 are the prefix characters X and $. In "0x1F" the leading 0 is first
        // held as a high nibble, then X resets the pairing and 1F decodes to one byte. Later
        // prefixes are skipped without a reset, so "$41$42" gives the bytes 0x41 and 0x42.
        if (index >= 16) {
            // The first prefix ("0x", "$") throws away what came before it.
            if (!prefixSeen) {
                prefixSeen = true;
                out.clear();
                high = true;
            }
            continue;
        }
        // The high nibble waits in current, and a byte is written once its low nibble arrives.
        if (high) {
            current = static_cast<Byte>(index << 4);
        } else {
            out += static_cast<char>(current | index);
        }
        high = !high;
    }
    return out; // an odd last digit is dropped
}

// Any bytes can be encoded, so the table is checked for decoding only. The MIME format inherits
// this test and supplies its own table through CharTable.
bool TStringFormat_HEX::IsValid(const char *value, Integer len, bool toStr) const {
    return !toStr || AllInTable(CharTable(), value, len);
}

// ---------------------------------------------------------------------------------------------------
// MIME Base64

const char *TStringFormat_MIME64::CharTable() const {
    return Mime64Table;
}
AnsiString TStringFormat_MIME64::Name() const {
    return "MIME Base 64";
}

// Packs three bytes into 24 bits and writes them as four 6-bit characters, the missing ones of a
// short last group as =. The single byte 0x4D gives the values 19 and 16, hence "TQ==".
AnsiString TStringFormat_MIME64::StrTo(const char *value, Integer len) const {
    const Byte *p = reinterpret_cast<const Byte *>(value);
    AnsiString out;
    for (Integer i = 0; i < len; i += 3) {
        Integer n = std::min<Integer>(3, len - i);
        Cardinal v = Cardinal(p[i]) << 16;
        if (n > 1)
            v |= Cardinal(p[i + 1]) << 8;
        if (n > 2)
            v |= p[i + 2];
        out += Mime64Table[(v >> 18) & 63];
        out += Mime64Table[(v >> 12) & 63];
        out += n > 1 ? Mime64Table[(v >> 6) & 63] : '=';
        out += n > 2 ? Mime64Table[v & 63] : '=';
    }
    return out;
}

// Filters first, then decodes groups of four. The limit of 65 keeps the alphabet and =, while line
// breaks and other characters fall away before grouping and cannot shift it.
AnsiString TStringFormat_MIME64::ToStr(const char *value, Integer len) const {
    AnsiString kept;
    for (Integer i = 0; i < len; ++i)
        if (IndexIn(Mime64Table, 65, value[i]) >= 0)
            kept += value[i];
    // Padding that was left off is restored, so "TQ" decodes like "TQ==", and the loop below can
    // read four characters per group.
    while (kept.size() % 4)
        kept += '=';
    AnsiString out;
    for (std::size_t g = 0; g < kept.size(); g += 4) {
        Cardinal v = 0;
        int pads = 0;
        for (int k = 0; k < 4; ++k) {
            int index = IndexIn(Mime64Table, 65, kept[g + k]);
            // Padding counts as zero bits but shortens the output: two = leave one byte of the
            // group, one leaves two.
            if (index == 64) {
                ++pads;
                index = 0;
            }
            v = (v << 6) | static_cast<Cardinal>(index);
        }
        for (int k = 0; k < 3 - pads; ++k)
            out += static_cast<char>((v >> (16 - 8 * k)) & 0xFF);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------
// UU and XX coding: lines of up to 45 bytes, each led by its count character.

const char *TStringFormat_UU::CharTable() const {
    return UUTable;
}
const char *TStringFormat_XX::CharTable() const {
    return XXTable;
}
AnsiString TStringFormat_UU::Name() const {
    return "UU Coding";
}
AnsiString TStringFormat_XX::Name() const {
    return "XX Coding";
}

// Writes a count character and then four characters per three bytes. "Cat" becomes "#0V%T": # is
// position 3, and the 24 bits split into 16, 54, 5 and 52. With 46 bytes, a line of count 45 is
// followed by one of count 1. No line breaks are added; InsertCR is a separate step.
AnsiString TStringFormat_UU::StrTo(const char *value, Integer len) const {
    const char *table = CharTable();
    const Byte *p = reinterpret_cast<const Byte *>(value);
    AnsiString out;
    for (Integer line = 0; line < len; line += 45) {
        Integer count = std::min<Integer>(45, len - line);
        out += table[count];
        for (Integer i = 0; i < count; i += 3) {
            // A short last group is filled with zero bits and still takes four characters; the
            // count character tells the decoder how many bytes are real.
            Cardinal v = Cardinal(p[line + i]) << 16;
            if (i + 1 < count)
                v |= Cardinal(p[line + i + 1]) << 8;
            if (i + 2 < count)
                v |= p[line + i + 2];
            for (int k = 0; k < 4; ++k)
                out += table[(v >> (18 - 6 * k)) & 63];
        }
    }
    return out;
}

// The count character drives the decoding: it sets how many groups follow and how many bytes of
// the last one to keep. The limit of 45 matches the longest line StrTo writes.
AnsiString TStringFormat_UU::ToStr(const char *value, Integer len) const {
    const char *table = CharTable();
    AnsiString out;
    Integer pos = 0;
    while (pos < len) {
        int count = IndexIn(table, 64, value[pos++]);
        if (count < 0 || count > 45)
            throw EStringFormat("Input is not an valid " + Name() + " Format.");
        for (int done = 0; done < count && pos < len; done += 3) {
            Cardinal v = 0;
            int got = 0;
            // Characters outside the alphabet are passed over inside a group and do not count
            // towards its four.
            while (got < 4 && pos < len) {
                int index = IndexIn(table, 64, value[pos++]);
                if (index < 0)
                    continue;
                v = (v << 6) | static_cast<Cardinal>(index);
                ++got;
            }
            // When the input ends inside a group, the bits read so far move up to their normal
            // place and the rest stay zero.
            v <<= 6 * (4 - got);
            // With count 4, the second group starts at done 3 and yields one byte, which drops the
            // fill bits.
            for (int k = 0; k < std::min(3, count - done); ++k)
                out += static_cast<char>((v >> (16 - 8 * k)) & 0xFF);
        }
    }
    return out;
}

// Walks the text as a small state machine: missing holds how many data characters the current line
// still owes, and at zero the next alphabet character is read as a count.
bool TStringFormat_UU::IsValid(const char *value, Integer len, bool toStr) const {
    if (!toStr)
        return true;
    const char *table = CharTable();
    const int n = static_cast<int>(std::strlen(table));
    Integer missing = 0;
    for (Integer i = 0; i < len; ++i) {
        int index = IndexIn(table, n, value[i]);
        if (index < 0)
            return false;
        if (index >= 64)
            continue; // whitespace
        if (missing > 0) {
            --missing;
        } else {
            if (index > 45)
                return false;
            // Data comes in whole groups, so the byte count is rounded up: 1 needs 4 characters, 4
            // needs 8, and 45 needs 60.
            missing = 4 * ((index + 2) / 3);
        }
    }
    // Text that breaks off before its last line is complete is invalid; empty text is valid.
    return missing == 0;
}

// ---------------------------------------------------------------------------------------------------
// Registry and conversions

TStringFormatClass StringFormat(Integer format) {
    // The default is looked up at the time of the call, so a later SetDefaultStringFormat changes
    // what -1 means.
    if (format == -1)
        format = DefaultFormat;
    for (TStringFormatClass cls : Registry())
        if (cls->Format() == format)
            return cls;
    return nullptr;
}

Integer DefaultStringFormat() {
    return DefaultFormat;
}

void SetDefaultStringFormat(Integer format) {
    // An unregistered identifier falls back to the initial default. Testing -1 first keeps it from
    // being stored, because StringFormat would resolve it to the current default and report
    // success.
    DefaultFormat = (format == -1 || !StringFormat(format)) ? InitialDefaultFormat : format;
}

// A format with a known identifier takes over the existing entry and its place in the order;
// others go to the end. Within one list, the later duplicate wins. The objects must outlive their
// use through the registry.
void RegisterStringFormats(const std::vector<TStringFormatClass> &classes) {
    std::vector<TStringFormatClass> &registry = Registry();
    for (TStringFormatClass cls : classes) {
        // The identifier -1 is reserved for the default, so a format claiming it could not be
        // found by lookup.
        if (!cls || cls->Format() == -1)
            continue;
        bool replaced = false;
        for (TStringFormatClass &entry : registry)
            if (entry->Format() == cls->Format()) {
                entry = cls;
                replaced = true;
                break;
            }
        if (!replaced)
            registry.push_back(cls);
    }
}

std::vector<std::pair<AnsiString, TStringFormatClass>> GetStringFormats() {
    std::vector<std::pair<AnsiString, TStringFormatClass>> list;
    for (TStringFormatClass cls : Registry())
        list.emplace_back(cls->Name(), cls);
    return list;
}

namespace {

// Turns a failed lookup into an exception, for the conversions that cannot go on without a format.
TStringFormatClass RequireFormat(Integer format) {
    TStringFormatClass cls = StringFormat(format);
    if (!cls)
        throw EStringFormat("String Format \"" + std::to_string(format) + "\" not exists.");
    return cls;
}

} // namespace

// Null or empty input and format 0 give an empty string before the format is looked up, so an
// unknown identifier raises only when there is data to convert.
AnsiString StrToFormat(const char *value, Integer len, Integer format) {
    if (!value || format == 0)
        return AnsiString();
    len = EffectiveLength(value, len);
    if (len == 0)
        return AnsiString();
    TStringFormatClass cls = RequireFormat(format);
    if (!cls->IsValid(value, len, false))
        throw EStringFormat("Input can not be convert to " + cls->Name() + " Format.");
    return cls->StrTo(value, len);
}

AnsiString FormatToStr(const char *value, Integer len, Integer format) {
    if (!value || format == 0)
        return AnsiString();
    len = EffectiveLength(value, len);
    if (len == 0)
        return AnsiString();
    TStringFormatClass cls = RequireFormat(format);
    // This check has to come before ToStr, because the hexadecimal and MIME decoders silently skip
    // characters they do not know.
    if (!cls->IsValid(value, len, true))
        throw EStringFormat("Input is not an valid " + cls->Name() + " Format.");
    return cls->ToStr(value, len);
}

// Converts by way of the raw bytes: "4D" from format 16 to 4196 becomes one byte and then "TQ==".
// Equal identifiers return the text as it is, without validation. The numbers are compared as
// given, so -1 and the identifier of the current default count as different.
AnsiString ConvertFormat(const char *value, Integer len, Integer fromFormat, Integer toFormat) {
    if (fromFormat == 0 || toFormat == 0 || !value)
        return AnsiString();
    if (fromFormat != toFormat) {
        AnsiString bytes = FormatToStr(value, len, fromFormat);
        return StrToFormat(bytes.data(), static_cast<Integer>(bytes.size()), toFormat);
    }
    return AnsiString(value, static_cast<std::size_t>(EffectiveLength(value, len)));
}

namespace {

// Reports instead of raising: an unknown format gives false for real data, while null or empty
// input is valid whatever the format.
bool CheckValid(const char *value, Integer len, Integer format, bool toStr) {
    if (!value)
        return true;
    len = EffectiveLength(value, len);
    if (len == 0)
        return true;
    TStringFormatClass cls = StringFormat(format);
    return cls && cls->IsValid(value, len, toStr);
}

} // namespace

bool IsValidFormat(const char *value, Integer len, Integer format) {
    return CheckValid(value, len, format, true);
}

bool IsValidString(const char *value, Integer len, Integer format) {
    return CheckValid(value, len, format, false);
}

// ---------------------------------------------------------------------------------------------------
// Text helpers

AnsiString InsertCR(const AnsiString &value, Integer blockSize) {
    // Text that fits in one block comes back without a line break.
    if (blockSize <= 0 || static_cast<std::size_t>(blockSize) >= value.size())
        return value;
    AnsiString out;
    std::size_t pos = 0;
    // Each full block gets a line break and the remainder does not: "abcde" with size 2 gives ab,
    // cd and e with two breaks. When the length is an exact multiple, the text ends with a break,
    // and substr at the end position returns an empty string.
    for (; pos + static_cast<std::size_t>(blockSize) <= value.size();
         pos += static_cast<std::size_t>(blockSize))
        out += value.substr(pos, static_cast<std::size_t>(blockSize)) + "\r\n";
    out += value.substr(pos);
    return out;
}

// Drops every CR and LF, including those the text held before InsertCR was applied.
AnsiString DeleteCR(const AnsiString &value) {
    AnsiString out;
    for (char c : value)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

AnsiString InsertBlocks(const AnsiString &value, const AnsiString &blockStart, const AnsiString &blockEnd,
                        Integer blockSize) {
    // Text no longer than one block is returned without markers.
    if (blockSize <= 0 || static_cast<std::size_t>(blockSize) >= value.size())
        return value;
    AnsiString out;
    // The short last block is wrapped too: "abcde" with size 2 and the markers < and > gives
    // "<ab><cd><e>".
    for (std::size_t pos = 0; pos < value.size(); pos += static_cast<std::size_t>(blockSize))
        out += blockStart + value.substr(pos, static_cast<std::size_t>(blockSize)) + blockEnd;
    return out;
}

// Keeps what stands between the markers and drops what lies outside: "a<b>c<d>" gives "bd". If a
// start marker is given but does not occur, the result is empty.
AnsiString RemoveBlocks(const AnsiString &value, const AnsiString &blockStart, const AnsiString &blockEnd) {
    AnsiString out;
    std::size_t pos = 0;
    while (pos < value.size()) {
        std::size_t begin = pos;
        // With an empty start marker, each block begins right where the previous end marker
        // stopped.
        if (!blockStart.empty()) {
            std::size_t at = value.find(blockStart, pos);
            if (at == AnsiString::npos)
                break;
            begin = at + blockStart.size();
        }
        std::size_t end = blockEnd.empty() ? AnsiString::npos : value.find(blockEnd, begin);
        // Without a further end marker, the rest of the text counts as content. An empty end
        // marker takes this path at once, so the loop cannot stall on a marker of length zero.
        if (end == AnsiString::npos) {
            out += value.substr(begin);
            break;
        }
        out += value.substr(begin, end - begin);
        pos = end + blockEnd.size();
    }
    return out;
}
