# The standard headers that most units of the project parse, precompiled once for the libraries that
# share their flags: their units and the test executables' files then skip most of their parsing
# (docs/test-time.md).
set(IVELDA_STD_HEADERS
    <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional> <map>
    <memory> <optional> <random> <set> <sstream> <string> <thread> <vector>)

# The libraries take the standard headers only: an engine header and a window-layer header must not
# meet in one unit (docs/layout.md), and no library unit defines a feature macro before its includes.
# The libraries named after SHARED compile with the project's flags alone, so they share one
# precompiled header, made once by a small target of its own; those after OWN (the window layer's,
# which Qt's flags change) each make their own.
function(ivelda_precompile_libraries)
    cmake_parse_arguments(ARG "" "" "SHARED;OWN" ${ARGN})
    add_library(ivelda_library_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/Precompiled.cpp)
    target_precompile_headers(ivelda_library_pch PRIVATE ${IVELDA_STD_HEADERS})
    foreach(target IN LISTS ARG_SHARED)
        if(TARGET ${target})
            target_precompile_headers(${target} REUSE_FROM ivelda_library_pch)
        endif()
    endforeach()
    foreach(target IN LISTS ARG_OWN)
        if(TARGET ${target})
            target_precompile_headers(${target} PRIVATE ${IVELDA_STD_HEADERS})
        endif()
    endforeach()
endfunction()
