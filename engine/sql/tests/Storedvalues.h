// The stored value of the second column of a test table, row by row (keyed by the first column), as
// its kind and bytes: two ways of writing one value compare equal only when they stored the same.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "Mrvmain.h"

// Each row's value as "kind:hex bytes" ("null" for none); withShown adds the text the field shows.
inline std::map<Integer, std::string> StoredValues(const std::string &table, bool withShown = false) {
    TMRVTable t;
    t.SetDatabaseName("sqldb");
    t.SetTableName(AnsiString(table));
    t.Open();
    std::map<Integer, std::string> rows;
    TMRVVariant value;
    for (t.First(); !t.Eof(); t.Next()) {
        t.GetFieldValue(value, 1, false);
        std::string bytes = value.GetIsNull() ? "null" : std::to_string(value.GetDataType()) + ":";
        if (!value.GetIsNull())
            for (Integer i = 0; i < value.GetDataSize(); ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02x", static_cast<const Byte *>(value.GetData())[i]);
                bytes += hex;
            }
        if (withShown)
            bytes += " (" + std::string(t.Fields()[1]->AsString()) + ")";
        rows[t.Fields()[0]->AsInteger()] = bytes;
    }
    t.Close();
    return rows;
}
