# The foreign-currency transfer-order windows (TForm4 and its payer and beneficiary editor TForm5)
# with their full-page print, added to the program's library ivelda_app that the shell defines.
set(FOREIGN_DIR ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(ivelda_app PUBLIC ${FOREIGN_DIR})

target_sources(ivelda_app PRIVATE
    ${FOREIGN_DIR}/Amountwords.cpp
    ${FOREIGN_DIR}/Foreigndata.cpp
    ${FOREIGN_DIR}/Foreignprint.cpp
    ${FOREIGN_DIR}/Unit4.cpp
    ${FOREIGN_DIR}/Unit4_amount.cpp
    ${FOREIGN_DIR}/Unit4_lists.cpp
    ${FOREIGN_DIR}/Unit4_orders.cpp
    ${FOREIGN_DIR}/Unit4_print.cpp
    ${FOREIGN_DIR}/Unit5.cpp
)

find_package(Qt6 REQUIRED COMPONENTS Test)
ivelda_add_test(foreign_tests
    SOURCES
        ${FOREIGN_DIR}/tests/AmountwordsTest.cpp
        ${FOREIGN_DIR}/tests/Foreignfixture.cpp
        ${FOREIGN_DIR}/tests/Form4Test.cpp
        ${FOREIGN_DIR}/tests/Form4ListsTest.cpp
        ${FOREIGN_DIR}/tests/Form4WordsTest.cpp
        ${FOREIGN_DIR}/tests/Form5Test.cpp
        ${FOREIGN_DIR}/tests/ForeignfolderTest.cpp
        ${FOREIGN_DIR}/tests/ForeignprintTest.cpp
        ${FOREIGN_DIR}/../shell/tests/EngineProbe.cpp
        ${FOREIGN_DIR}/../shell/tests/Windowtesting.cpp
    LIBS ivelda_app Qt6::Test)
target_include_directories(foreign_tests PRIVATE ${FOREIGN_DIR}/../shell/tests)
# PDFs and screenshots for a person to look at go into the build folder, never the source tree.
target_compile_definitions(foreign_tests PRIVATE
    FOREIGN_ARTEFACT_DIR="${CMAKE_CURRENT_BINARY_DIR}/foreign-artefacts")
