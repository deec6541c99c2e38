# The foreign-currency transfer-order windows (TForm4 and its payer and beneficiary editor TForm5)
# with their full-page print, added to the program's library ivelda_app that the shell defines.
set(FOREIGN_DIR ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(ivelda_app PUBLIC ${FOREIGN_DIR})

target_sources(ivelda_app PRIVATE
    ${FOREIGN_DIR}/Amountwords.cpp
)

ivelda_add_test(foreign_tests
    SOURCES
        ${FOREIGN_DIR}/tests/AmountwordsTest.cpp
    LIBS ivelda_app)
# PDFs and screenshots for a person to look at go into the build folder, never the source tree.
target_compile_definitions(foreign_tests PRIVATE
    FOREIGN_ARTEFACT_DIR="${CMAKE_CURRENT_BINARY_DIR}/foreign-artefacts")
