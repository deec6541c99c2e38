# The B-tree indexes (unit Mrvbtree): keys and key paths, pages and controllers, splits and merges,
# page indexes and the record index; with their test executable.
target_sources(mrv_storage PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Mrvbtree_keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvbtree_pages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvbtree_splits.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvbtree_tree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvbtree_pageindex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvbtree_recordindex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvbtree_runinsert.cpp
)

ivelda_add_test(mrv_btree_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/btree/Btreetestutil.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/btree/Btreekeys_tests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/btree/Btreepages_tests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/btree/Btreestress_tests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/btree/Btreepageindex_tests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/btree/Btreerecordindex_tests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/baseengine/Baseenginetestutil.cpp
    LIBS mrv_storage)
