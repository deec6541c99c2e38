# The program's shell: the library ivelda_app (the launcher, the warning box and the services the
# document windows share; the window folders add their units to it) and the executable ivelda.
set(SHELL_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(ivelda_app STATIC
    ${SHELL_DIR}/Amountentry.cpp
    ${SHELL_DIR}/Cellgridprinter.cpp
    ${SHELL_DIR}/Controlcode.cpp
    ${SHELL_DIR}/Documenteditor.cpp
    ${SHELL_DIR}/Editorrows.cpp
    ${SHELL_DIR}/Forms_globals.cpp
    ${SHELL_DIR}/Heldfiles.cpp
    ${SHELL_DIR}/Heldwindow.cpp
    ${SHELL_DIR}/Organisationlists.cpp
    ${SHELL_DIR}/Shelldatabase.cpp
    ${SHELL_DIR}/Shellchecks.cpp
    ${SHELL_DIR}/Shellconfig.cpp
    ${SHELL_DIR}/Shellfiles.cpp
    ${SHELL_DIR}/Shellfilters.cpp
    ${SHELL_DIR}/Storeddates.cpp
    ${SHELL_DIR}/Unit10.cpp
    ${SHELL_DIR}/Unit3.cpp
    ${SHELL_DIR}/Validator.cpp
)
target_include_directories(ivelda_app PUBLIC ${SHELL_DIR})
target_link_libraries(ivelda_app PUBLIC vcl mrv_components)

# The program, in the build folder; its pictures are copied beside it.
add_executable(ivelda ${SHELL_DIR}/main.cpp)
target_link_libraries(ivelda PRIVATE ivelda_app)
set_target_properties(ivelda PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
file(GLOB SHELL_PICTURES CONFIGURE_DEPENDS ${SHELL_DIR}/../../resources/*.bmp ${SHELL_DIR}/../../resources/*.png)
add_custom_command(TARGET ivelda POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${SHELL_PICTURES} ${CMAKE_BINARY_DIR}/resources)

# The in-memory dataset of the dataset layer's tests stands in for a table where no file is needed.
find_package(Qt6 REQUIRED COMPONENTS Test)
ivelda_add_test(shell_tests
    SOURCES
        ${SHELL_DIR}/tests/ConfigFileTest.cpp
        ${SHELL_DIR}/tests/ControlcodeTest.cpp
        ${SHELL_DIR}/tests/EngineProbe.cpp
        ${SHELL_DIR}/tests/KeyboardTest.cpp
        ${SHELL_DIR}/tests/LauncherTest.cpp
        ${SHELL_DIR}/tests/PrintedtextTest.cpp
        ${SHELL_DIR}/tests/PrintTest.cpp
        ${SHELL_DIR}/tests/ServicesTest.cpp
        ${SHELL_DIR}/tests/StartupTest.cpp
        ${SHELL_DIR}/tests/StoreddatesTest.cpp
        ${SHELL_DIR}/tests/ValidatorTest.cpp
        ${SHELL_DIR}/tests/Windowtesting.cpp
        ${SHELL_DIR}/tests/WindowsizeTest.cpp
        ${SHELL_DIR}/../../platform/db/tests/Listdataset.cpp
    LIBS ivelda_app Qt6::Test)
target_include_directories(shell_tests PRIVATE ${SHELL_DIR}/../../platform/db/tests)
# Screenshots for a person to look at go into the build folder, never the source tree.
target_compile_definitions(shell_tests PRIVATE SHELL_ARTEFACT_DIR="${CMAKE_CURRENT_BINARY_DIR}/shell-artefacts"
                                               IVELDA_PROGRAM="$<TARGET_FILE:ivelda>")
add_dependencies(shell_tests ivelda)

# Drags and keys on a virtual X screen (each test program starts its own): what another program is
# told of a drop and makes of a drag out of a memo, a drag inside a box, with real pointer events, and
# the foreign order typed and saved with real keys.
ivelda_add_test(shell_x11_tests
    SOURCES
        ${SHELL_DIR}/tests/XdragTest.cpp
        ${SHELL_DIR}/tests/XkeysTest.cpp
        ${SHELL_DIR}/tests/Windowtesting.cpp
    LIBS ivelda_app vcl_xtesting Qt6::Test)
