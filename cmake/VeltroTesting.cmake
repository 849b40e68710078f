# How test executables are built and labelled.
#
# Labels choose the stages of scripts/test:
#   tsan     threaded code; the only tests the ThreadSanitizer stage runs
#   slow     slow end-to-end tests; the plain stage only, started first
#   stress   load and fault probes; the plain stage only (unless labelled asan too)
#   package  builds and checks the .deb; the plain stage only
#   asan     runs under ASan+UBSan even when labelled slow, stress or package
# Every other test runs in the plain and the ASan stage.
# The TSan stage builds only veltro_tsan_tests: executables made by veltro_gtest or
# veltro_discover_tests with the tsan label join it by themselves, others by add_dependencies.

add_custom_target(veltro_tsan_tests)

# Off by default: measured here, it saves about 1.3 s (gtest) and 2.2 s (Qt Test) of CPU per
# test file, some 30 s per build, less what the headers themselves cost; but with GCC 12 a
# precompiled header lets libstdc++'s false -Warray-bounds reports (std::string + "literal")
# through, and VELTRO_WERROR turns them into failed builds that a build without it does not
# have.
option(VELTRO_TEST_PCH "Precompile the headers the test files share" OFF)

# The test programs compiled without optimisation, the code under test as the build type says:
# an optimised build spends half its time optimising test bodies, which no one runs for speed.
option(VELTRO_UNOPTIMIZED_TESTS "Compile the tests themselves at -O0" OFF)

# ctest starts the tests with the highest COST first; a slow test started last would set the
# length of the whole run.
set(VELTRO_SLOW_COST 1000)
# A whole Qt Test program, or a test of hundreds of rounds, takes seconds where one GoogleTest
# case takes milliseconds: in a fresh build folder ctest knows no times yet, so these start
# before the short ones instead of being left to run alone at the end.
set(VELTRO_LONG_COST 50)

# Headers that nearly every test file includes, parsed once per kind of test.
set(VELTRO_GTEST_PCH_HEADERS <gtest/gtest.h> <chrono> <cstdint> <functional> <string> <vector>)
set(VELTRO_QT_PCH_HEADERS <QtTest/QtTest> <QtWidgets/QtWidgets> <chrono> <cstdint> <functional>
                          <memory> <string> <vector>)

# The first test executable of a kind precompiles the headers; the others reuse its result,
# which needs the same compile options and macros. Qt Test defines the test's build folder,
# so Qt tests share one per folder.
function(veltro_test_pch target kind)
    if(NOT VELTRO_TEST_PCH)
        return()
    endif()
    set(key VELTRO_${kind}_PCH_OWNER)
    if(kind STREQUAL "QT")
        string(MAKE_C_IDENTIFIER "${key}_${CMAKE_CURRENT_SOURCE_DIR}" key)
    endif()
    get_property(owner GLOBAL PROPERTY ${key})
    if(owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
        target_precompile_headers(${target} PRIVATE ${VELTRO_${kind}_PCH_HEADERS})
        set_property(GLOBAL PROPERTY ${key} ${target})
    endif()
endfunction()

# ccache caches files compiled with a precompiled header only when told that the header's
# time stamps and its macros may be trusted.
if(VELTRO_TEST_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$")
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# veltro_gtest(<target> <source>... LIBS <library>... LABELS <label>... [SLOW <regex>...]
#              [LONG <regex>...] [ENVIRONMENT <var=value>...])
# A GoogleTest executable whose tests ctest discovers one by one. Tests whose name matches a
# SLOW expression are labelled slow instead of tsan or asan, and start first; those matching a
# LONG expression keep their labels and start early.
function(veltro_gtest target)
    cmake_parse_arguments(ARG "" "" "LIBS;LABELS;SLOW;LONG;ENVIRONMENT" ${ARGN})
    add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest_main)
    veltro_test_pch(${target} GTEST)
    veltro_discover_tests(${target} LABELS ${ARG_LABELS} SLOW ${ARG_SLOW} LONG ${ARG_LONG}
                          ENVIRONMENT ${ARG_ENVIRONMENT})
endfunction()

# veltro_discover_tests(<target> LABELS <label>... [SLOW <regex>...] [LONG <regex>...]
#                       [ENVIRONMENT <var=value>...])
# gtest_discover_tests of CMake 3.25 flattens a list given as LABELS and keeps only its first
# entry, so the discovered tests are labelled afterwards by a script ctest includes.
function(veltro_discover_tests target)
    cmake_parse_arguments(ARG "" "" "LABELS;SLOW;LONG;ENVIRONMENT" ${ARGN})
    gtest_discover_tests(${target} TEST_LIST ${target}_TESTS DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
    if(tsan IN_LIST ARG_LABELS)
        add_dependencies(veltro_tsan_tests ${target})
    endif()
    set(slowLabels ${ARG_LABELS})
    list(REMOVE_ITEM slowLabels tsan asan)
    list(APPEND slowLabels slow)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
    set(env "")
    if(ARG_ENVIRONMENT)
        set(env " ENVIRONMENT \"${ARG_ENVIRONMENT}\"")
    endif()
    # Labels set by ctest add to those a test has, so each test gets its own once.
    string(CONCAT text
        "foreach(t IN LISTS ${target}_TESTS)\n")
    if(ARG_SLOW)
        string(JOIN "|" slowRegex ${ARG_SLOW})
        string(APPEND text
            "  if(t MATCHES \"${slowRegex}\")\n"
            "    set_tests_properties(\${t} PROPERTIES LABELS \"${slowLabels}\"${env}"
            " COST ${VELTRO_SLOW_COST})\n"
            "    continue()\n"
            "  endif()\n")
    endif()
    if(ARG_LONG)
        string(JOIN "|" longRegex ${ARG_LONG})
        string(APPEND text
            "  if(t MATCHES \"${longRegex}\")\n"
            "    set_tests_properties(\${t} PROPERTIES COST ${VELTRO_LONG_COST})\n"
            "  endif()\n")
    endif()
    string(APPEND text
        "  set_tests_properties(\${t} PROPERTIES LABELS \"${ARG_LABELS}\"${env})\n"
        "endforeach()\n")
    file(WRITE ${script} "${text}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# veltro_qt_test(<name> [SOURCES <file>...] LIBS <library>... LABELS <label>...
#                [COMMAND <prefix>...] [ENVIRONMENT <var=value>...] [TIMEOUT <s>] [SLOW])
# A Qt Test executable (<name>.cpp unless SOURCES are given), run as the ctest test
# <folder>.<name> on the offscreen platform unless ENVIRONMENT says otherwise. COMMAND goes in
# front of the executable (a wrapper such as xvfb-run).
function(veltro_qt_test name)
    cmake_parse_arguments(ARG "SLOW" "TIMEOUT" "SOURCES;LIBS;LABELS;COMMAND;ENVIRONMENT" ${ARGN})
    if(NOT ARG_SOURCES)
        set(ARG_SOURCES ${name}.cpp)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    if(NOT ARG_ENVIRONMENT)
        set(ARG_ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
    veltro_test_pch(${name} QT)
    # The moc file is empty when the test includes its own moc output.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    add_test(NAME ${folder}.${name} COMMAND ${ARG_COMMAND} $<TARGET_FILE:${name}>)
    set(labels ${ARG_LABELS})
    set(cost ${VELTRO_LONG_COST})
    if(ARG_SLOW)
        list(REMOVE_ITEM labels tsan asan)
        list(APPEND labels slow)
        set(cost ${VELTRO_SLOW_COST})
    endif()
    set_tests_properties(${folder}.${name} PROPERTIES
        ENVIRONMENT "${ARG_ENVIRONMENT}" TIMEOUT ${ARG_TIMEOUT} LABELS "${labels}" COST ${cost})
endfunction()
