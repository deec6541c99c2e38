# The HUF transfer-order windows (TForm1, TForm2, TForm11) and their PF1 printing, added to the
# program's library ivelda_app that the shell defines.
set(TRANSFER_DIR ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(ivelda_app PUBLIC ${TRANSFER_DIR})

target_sources(ivelda_app PRIVATE
    ${TRANSFER_DIR}/Pf1print.cpp
    ${TRANSFER_DIR}/Pf1data.cpp
    ${TRANSFER_DIR}/Pf1form_layout.cpp
    ${TRANSFER_DIR}/Pf1form_orders.cpp
    ${TRANSFER_DIR}/Pf1form_templates.cpp
    ${TRANSFER_DIR}/Pf1form_print.cpp
    ${TRANSFER_DIR}/Pf1form_lifecycle.cpp
    ${TRANSFER_DIR}/Unit1.cpp
    ${TRANSFER_DIR}/Unit2.cpp
    ${TRANSFER_DIR}/Unit11.cpp
)

find_package(Qt6 REQUIRED COMPONENTS Test)
ivelda_add_test(transfer_tests
    SOURCES
        ${TRANSFER_DIR}/tests/Pf1printTest.cpp
        ${TRANSFER_DIR}/tests/Transferfixture.cpp
        ${TRANSFER_DIR}/tests/Form1Test.cpp
        ${TRANSFER_DIR}/tests/Form2Test.cpp
        ${TRANSFER_DIR}/tests/Form11Test.cpp
        ${TRANSFER_DIR}/tests/Pf1runTest.cpp
        ${TRANSFER_DIR}/../shell/tests/Windowtesting.cpp
    LIBS ivelda_app Qt6::Test)
# PDFs and screenshots for a person to look at go into the build folder, never the source tree.
target_compile_definitions(transfer_tests PRIVATE
    TRANSFER_ARTEFACT_DIR="${CMAKE_CURRENT_BINARY_DIR}/transfer-artefacts")
target_include_directories(transfer_tests PRIVATE ${TRANSFER_DIR}/../shell/tests)

# Two running copies of the program on one data folder, each on a virtual X screen of its own: the
# copy that finds the orders' file held only reads it, is told so, reads afresh what the other copy
# stores, and writes once that copy is killed.
ivelda_add_test(transfer_x11_tests
    SOURCES
        ${TRANSFER_DIR}/tests/HeldfileTest.cpp
        ${TRANSFER_DIR}/tests/Transferfixture.cpp
        ${TRANSFER_DIR}/../sheet/tests/Sheetfixture.cpp
        ${TRANSFER_DIR}/../foreign/tests/Foreignfixture.cpp
        ${TRANSFER_DIR}/../shell/tests/Windowtesting.cpp
    LIBS ivelda_app vcl_xtesting Qt6::Test)
target_compile_definitions(transfer_x11_tests PRIVATE
    TRANSFER_ARTEFACT_DIR="${CMAKE_CURRENT_BINARY_DIR}/transfer-artefacts"
    FOREIGN_ARTEFACT_DIR="${CMAKE_CURRENT_BINARY_DIR}/foreign-artefacts")
target_include_directories(transfer_x11_tests PRIVATE ${TRANSFER_DIR}/tests ${TRANSFER_DIR}/../shell/tests ${TRANSFER_DIR}/../sheet/tests
                                                      ${TRANSFER_DIR}/../foreign/tests)
