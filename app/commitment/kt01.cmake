# The KT-01 window (TForm7): notifications of version 1.0 with their lists and their full-page print.
target_sources(ivelda_app PRIVATE
    ${COMMITMENT_DIR}/Kt01data.cpp
    ${COMMITMENT_DIR}/Kt01print.cpp
    ${COMMITMENT_DIR}/Unit7_layout.cpp
    ${COMMITMENT_DIR}/Unit7_lists.cpp
    ${COMMITMENT_DIR}/Unit7_print.cpp
    ${COMMITMENT_DIR}/Unit7_records.cpp
)

find_package(Qt6 REQUIRED COMPONENTS Test)
ivelda_add_test(kt01_tests
    SOURCES
        ${COMMITMENT_DIR}/../transfer/tests/Transferfixture.cpp
        ${COMMITMENT_DIR}/../shell/tests/Windowtesting.cpp
        ${COMMITMENT_DIR}/tests/Kt01fixture.cpp
        ${COMMITMENT_DIR}/tests/Form7Test.cpp
        ${COMMITMENT_DIR}/tests/Kt01printTest.cpp
    LIBS ivelda_app Qt6::Test)
# The window-test harness of the transfer windows serves here too. PDFs and screenshots for a person to
# look at go into the build folder (the harness's artefact folder), never the source tree.
target_include_directories(kt01_tests PRIVATE ${COMMITMENT_DIR}/../transfer/tests ${COMMITMENT_DIR}/../shell/tests)
target_compile_definitions(kt01_tests PRIVATE TRANSFER_ARTEFACT_DIR="${CMAKE_CURRENT_BINARY_DIR}/kt01-artefacts")
