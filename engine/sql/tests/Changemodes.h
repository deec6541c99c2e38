// The ways the tests of change statements run one: on a single-user file, on a multi-user file (the
// fixture reopens its database so, ReopenMultiUser) and in a transaction of its own.
#pragma once

#include <string>

enum class TChangeMode { SingleUser, MultiUser, InTransaction };

inline const char *ChangeModeName(TChangeMode mode) {
    return mode == TChangeMode::SingleUser  ? "SingleUser"
           : mode == TChangeMode::MultiUser ? "MultiUser"
                                            : "InTransaction";
}

// The script that runs the statements in the mode.
inline std::string InChangeMode(TChangeMode mode, const std::string &statements) {
    return mode == TChangeMode::InTransaction ? "START TRANSACTION; " + statements + "; COMMIT" : statements;
}
