# The standard headers that most units of the project parse, precompiled once per target: a library's
# units and a test executable's files then skip most of their parsing (docs/test-time.md).
set(IVELDA_STD_HEADERS
    <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional> <map>
    <memory> <optional> <random> <set> <sstream> <string> <thread> <vector>)

# The libraries take the standard headers only: an engine header and a window-layer header must not
# meet in one unit (docs/layout.md), and no library unit defines a feature macro before its includes.
function(ivelda_precompile_libraries)
    foreach(target IN LISTS ARGN)
        if(TARGET ${target})
            target_precompile_headers(${target} PRIVATE ${IVELDA_STD_HEADERS})
        endif()
    endforeach()
endfunction()
