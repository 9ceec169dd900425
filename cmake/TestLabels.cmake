# SPDX-License-Identifier: GPL-3.0-or-later
# Every CTest test carries labels, so that ./test.sh --quick and `ctest -L` find it:
# quick, pty, network, gui, soak, package, fuzz (docs/testing.md says what each means).
# drova_check_test_labels(), called at the end of each folder's CMakeLists that adds tests,
# stops the configuration at a test of that folder without one, or with a label outside that
# list.
set(drova_test_labels quick pty network gui soak package fuzz)

function(drova_check_test_labels)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        get_test_property(${test} LABELS labels)
        if(NOT labels)
            message(FATAL_ERROR "The test ${test} has no labels (one or more of: "
                                "${drova_test_labels})")
        endif()
        foreach(label IN LISTS labels)
            if(NOT label IN_LIST drova_test_labels)
                message(FATAL_ERROR "The test ${test} has the label ${label}, which is none of: "
                                    "${drova_test_labels}")
            endif()
        endforeach()
    endforeach()
endfunction()
