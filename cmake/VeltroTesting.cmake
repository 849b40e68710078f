# veltro_discover_tests(<target> LABELS <label>... [ENVIRONMENT <var=value>...])
# gtest_discover_tests of CMake 3.25 flattens a list given as LABELS and keeps only its first
# entry, so the discovered tests are labelled afterwards by a script ctest includes.
function(veltro_discover_tests target)
    cmake_parse_arguments(ARG "" "" "LABELS;ENVIRONMENT" ${ARGN})
    gtest_discover_tests(${target} TEST_LIST ${target}_TESTS DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
    set(env "")
    if(ARG_ENVIRONMENT)
        set(env " ENVIRONMENT \"${ARG_ENVIRONMENT}\"")
    endif()
    file(WRITE ${script}
         "if(${target}_TESTS)\n"
         "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\"${env})\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
