# The KT-02 window (TForm8) with the sources it shares with KT-03 (the window base, its data side and
# the page helpers), added to the program's library ivelda_app that the shell defines.
target_sources(ivelda_app PRIVATE
    ${COMMITMENT_DIR}/Ktmodificationdata.cpp
    ${COMMITMENT_DIR}/Ktmodificationform.cpp
    ${COMMITMENT_DIR}/Ktmodificationform_handlers.cpp
    ${COMMITMENT_DIR}/Ktmodificationpage.cpp
    ${COMMITMENT_DIR}/Unit8.cpp
    ${COMMITMENT_DIR}/Unit8_print.cpp
)

ivelda_add_test(kt02_tests
    SOURCES
        ${COMMITMENT_DIR}/tests/Ktfixture.cpp
        ${COMMITMENT_DIR}/tests/Form8Test.cpp
        ${COMMITMENT_DIR}/tests/Form8PrintTest.cpp
        ${COMMITMENT_DIR}/tests/KtfolderTest.cpp
    LIBS ivelda_app)
# The shared window-test helpers (a data folder that cannot be written) come from the shell's tests.
target_include_directories(kt02_tests PRIVATE ${COMMITMENT_DIR}/../shell/tests)
# PDFs and screenshots for a person to look at go into the build folder, never the source tree.
target_compile_definitions(kt02_tests PRIVATE KT_ARTEFACT_DIR="${CMAKE_CURRENT_BINARY_DIR}/kt-artefacts")
