// The SQL script export of a table: its options, the quoting of names and texts, and the script.
#include "Mrvmain_sqlexport.h"

#include <cctype>

#include "Mrvconst.h"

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

AnsiString QuoteSQLText(const AnsiString &text) {
    AnsiString quoted = "'";
    for (char c : text) {
        quoted.push_back(c);
        if (c == '\'')
            quoted.push_back('\'');
    }
    quoted.push_back('\'');
    return quoted;
}

AnsiString QuoteSQLName(const AnsiString &name) {
    auto isPlain = [&] {
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
            return false;
        for (char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_') ||
                static_cast<unsigned char>(c) > 127)
                return false;
        return FindReservedWord(name) < 0;
    };
    if (isPlain())
        return name;
    AnsiString quoted = "[";
    for (char c : name) {
        quoted.push_back(c);
        if (c == ']')
            quoted.push_back(']');
    }
    quoted.push_back(']');
    return quoted;
}
