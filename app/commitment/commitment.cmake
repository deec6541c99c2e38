# The commitment windows (KT-01, KT-02 and KT-03), added to the program's library ivelda_app that the
# shell defines. Each window keeps its sources and tests in a .cmake file of its own.
set(COMMITMENT_DIR ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(ivelda_app PUBLIC ${COMMITMENT_DIR})
include(${COMMITMENT_DIR}/kt01.cmake OPTIONAL)
include(${COMMITMENT_DIR}/kt02.cmake OPTIONAL)
include(${COMMITMENT_DIR}/kt03.cmake OPTIONAL)
