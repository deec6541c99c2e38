// Field type names, the database error helpers and the field-name list splitter.
#include "Dbcommon.h"

#include "Ansistrings.h"
#include "Components.h"

namespace {

// Names field types, raises the layer's errors and cuts ';'-separated lists into names.
// DatabaseErrorFmt only formats its text and leaves the throwing to DatabaseError, while
// SplitFieldNames calls ExtractFieldName repeatedly, the position variable carrying the progress
// between calls. The table is indexed by a type's ordinal, so its entries must keep the order of
// the enumeration.
constexpr const char *FieldTypeNames[] = {
    "Unknown",    "String",    "SmallInt",  "Integer",    "Word",      "Boolean",     "Float",   "Currency",
    "BCD",        "Date",      "Time",      "DateTime",   "Bytes",     "VarBytes",    "AutoInc", "Blob",
    "Memo",       "Graphic",   "FmtMemo",   "ParadoxOle", "DBaseOle",  "TypedBinary", "Cursor",  "FixedChar",
    "WideString", "Largeint",  "ADT",       "Array",      "Reference", "DataSet",     "OraBlob", "OraClob",
    "Variant",    "Interface", "IDispatch", "Guid",
};

} // namespace

const char *FieldTypeName(TFieldType type) {
    auto index = static_cast<std::size_t>(type);
    return index < std::size(FieldTypeNames) ? FieldTypeNames[index] : "Unknown";
}

bool IsBlobFieldType(TFieldType type) {
    // The range test needs the ordinals from ftBlob to ftTypedBinary to stay contiguous; the two
    // Ora kinds lie outside it and are tested singly.
    return (type >= ftBlob && type <= ftTypedBinary) || type == ftOraBlob || type == ftOraClob;
}

void DatabaseError(const AnsiString &message, const TComponent *component) {
    if (component != nullptr && !component->Name().empty())
        throw EDatabaseError(component->Name() + ": " + message);
    throw EDatabaseError(message);
}

void DatabaseErrorFmt(std::string_view fmt, std::initializer_list<TVarRec> args,
                      const TComponent *component) {
    DatabaseError(Format(fmt, args), component);
}

AnsiString ExtractFieldName(const AnsiString &fields, Integer &pos) {
    auto start = static_cast<std::size_t>(pos < 1 ? 0 : pos - 1);
    if (start >= fields.size()) {
        pos = static_cast<Integer>(fields.size()) + 1;
        return AnsiString();
    }
    std::size_t stop = fields.find(';', start);
    AnsiString name;
    if (stop == AnsiString::npos) {
        name = fields.substr(start);
        pos = static_cast<Integer>(fields.size()) + 1;
    } else {
        name = fields.substr(start, stop - start);
        // One step turns the 0-based stop into a 1-based position, the other passes the separator:
        // in "ID;Name" stop is 2 and pos becomes 4, the N.
        pos = static_cast<Integer>(stop) + 2;
    }
    return Trim(name);
}

std::vector<AnsiString> SplitFieldNames(const AnsiString &fields) {
    std::vector<AnsiString> names;
    Integer pos = 1;
    while (pos <= static_cast<Integer>(fields.size())) {
        AnsiString name = ExtractFieldName(fields, pos);
        // "A;;B" yields A and B.
        if (!name.empty())
            names.push_back(std::move(name));
    }
    return names;
}
