// The names under which the engine builds a table before it takes its own name, as far as every
// layer must know them: a storage refusal about such a table names the table the user asked for.
// Making them, and dropping what an interrupted build left, is the components' (Mrvmain_buildnames.h).
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <string_view>

#include "Ansistrings.h"
#include "Rtltypes.h"

// The engine's build prefixes, all of them here: a name made of one of them, the table's name, "_"
// and a braced GUID (what TableBuildName gives) is the engine's own and never a user's table.
inline constexpr std::string_view RestructureBuildPrefix = "RESTRUCTURING_";
inline constexpr std::string_view CopyBuildPrefix = "COPYING_";
inline constexpr std::array<std::string_view, 2> EngineBuildPrefixes = {RestructureBuildPrefix,
                                                                        CopyBuildPrefix};
// The longest build name before its GUID: a longer table name is cut to fit.
inline constexpr std::size_t BuildNameStemLength = 200;
// The GUID's text that ends a build name, "{8-4-4-4-12}".
inline constexpr std::size_t BuildNameGuidLength = 38;

inline bool IsBuildNameGuid(std::string_view text) {
    if (text.size() != BuildNameGuidLength || text.front() != '{' || text.back() != '}')
        return false;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// Whether name is one TableBuildName gives with the prefix, or with any of the engine's prefixes.
inline bool IsTableBuildName(const AnsiString &name, std::string_view prefix) {
    return name.size() > prefix.size() + BuildNameGuidLength &&
           SameText(std::string_view(name).substr(0, prefix.size()), prefix) &&
           IsBuildNameGuid(std::string_view(name).substr(name.size() - BuildNameGuidLength));
}

inline bool IsTableBuildName(const AnsiString &name) {
    return std::any_of(EngineBuildPrefixes.begin(), EngineBuildPrefixes.end(),
                       [&name](std::string_view prefix) { return IsTableBuildName(name, prefix); });
}

// The name a message gives the table called name: for a build name, the table being built (as far
// as the build name holds it: a name longer than the stem allows is cut), any other name as it is.
inline AnsiString ShownTableName(const AnsiString &name) {
    for (std::string_view prefix : EngineBuildPrefixes) {
        if (!IsTableBuildName(name, prefix))
            continue;
        std::string_view stem =
            std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - BuildNameGuidLength);
        if (!stem.empty() && stem.back() == '_')
            stem.remove_suffix(1);
        return AnsiString(stem);
    }
    return name;
}
