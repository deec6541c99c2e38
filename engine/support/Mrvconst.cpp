// Lookup in the SQL vocabulary.
#include "Mrvconst.h"

Integer FindReservedWord(std::string_view text) {
    // No word is longer than 24 characters, so longer texts cannot match.
    char upper[32];
    if (text.empty() || text.size() > sizeof upper)
        return -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const std::string_view key(upper, text.size());
    for (Integer i = 0; i < MRVSQLReservedWordsCount; ++i)
        if (MRVSQLReservedWords[static_cast<std::size_t>(i)] == key)
            return i;
    return -1;
}
