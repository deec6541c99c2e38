# The supplementary-sheet windows (TForm6, TForm12) and their PF1-K page, added to the program's
# library ivelda_app that the shell defines.
set(SHEET_DIR ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(ivelda_app PUBLIC ${SHEET_DIR})

target_sources(ivelda_app PRIVATE
    ${SHEET_DIR}/Sheetdata.cpp
    ${SHEET_DIR}/Sheetpage.cpp
    ${SHEET_DIR}/Sheetform_layout.cpp
    ${SHEET_DIR}/Sheetform_sheets.cpp
    ${SHEET_DIR}/Sheetform_items.cpp
    ${SHEET_DIR}/Sheetform_print.cpp
    ${SHEET_DIR}/Unit6.cpp
    ${SHEET_DIR}/Unit12.cpp
)

find_package(Qt6 REQUIRED COMPONENTS Test)
ivelda_add_test(sheet_tests
    SOURCES
        ${SHEET_DIR}/../transfer/tests/Transferfixture.cpp
        ${SHEET_DIR}/../shell/tests/Windowtesting.cpp
        ${SHEET_DIR}/tests/Sheetfixture.cpp
        ${SHEET_DIR}/tests/Form6Test.cpp
        ${SHEET_DIR}/tests/Form12Test.cpp
        ${SHEET_DIR}/tests/SheetlinkTest.cpp
        ${SHEET_DIR}/tests/SheetprintTest.cpp
    LIBS ivelda_app Qt6::Test)
# The window-test harness of the transfer order serves here too. PDFs and screenshots for a person to
# look at go into the build folder, never the source tree.
target_include_directories(sheet_tests PRIVATE ${SHEET_DIR}/../transfer/tests ${SHEET_DIR}/../shell/tests)
target_compile_definitions(sheet_tests PRIVATE TRANSFER_ARTEFACT_DIR="${CMAKE_CURRENT_BINARY_DIR}/sheet-artefacts")
