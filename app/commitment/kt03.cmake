# The KT-03 window (TForm9), added to the program's library ivelda_app that the shell defines; the
# sources it shares with KT-02 come in through kt02.cmake.
target_sources(ivelda_app PRIVATE
    ${COMMITMENT_DIR}/Unit9.cpp
    ${COMMITMENT_DIR}/Unit9_print.cpp
)

ivelda_add_test(kt03_tests
    SOURCES
        ${COMMITMENT_DIR}/tests/Ktfixture.cpp
        ${COMMITMENT_DIR}/tests/Form9Test.cpp
        ${COMMITMENT_DIR}/tests/Form9PrintTest.cpp
    LIBS ivelda_app)
# PDFs and screenshots for a person to look at go into the build folder, never the source tree.
target_compile_definitions(kt03_tests PRIVATE KT_ARTEFACT_DIR="${CMAKE_CURRENT_BINARY_DIR}/kt-artefacts")
