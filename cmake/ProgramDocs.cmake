# SPDX-License-Identifier: GPL-3.0-or-later
# drova_install_program(<target>): installs a program together with its manual page and its bash
# completion. Both are generated from the built program's --help and --version, so they cannot
# drift from its options; the page adds the hand-written sections of docs/man/<target>.h2m.
include(GNUInstallDirs)

find_program(DROVA_HELP2MAN help2man)
find_program(DROVA_GZIP gzip)
if(NOT DROVA_HELP2MAN)
    message(STATUS "help2man not found: the manual pages (target drova_docs) cannot be built")
endif()

if(NOT TARGET drova_docs)
    add_custom_target(drova_docs ALL)
endif()

function(drova_install_program target)
    set(sections ${PROJECT_SOURCE_DIR}/docs/man/${target}.h2m)
    set(page ${CMAKE_BINARY_DIR}/docs/man/${target}.1)
    set(completion ${CMAKE_BINARY_DIR}/docs/completions/${target})
    # The programs must not need a display to print their help; in a sanitized build, leaks at
    # the exit of --help are not this rule's business.
    add_custom_command(
        OUTPUT ${page} ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
                ${PROJECT_SOURCE_DIR}/cmake/manpage.sh ${DROVA_HELP2MAN} $<TARGET_FILE:${target}>
                ${sections} ${PROJECT_VERSION} ${page}
        COMMAND ${DROVA_GZIP} -9nkf ${page}
        DEPENDS ${target} ${sections} ${PROJECT_SOURCE_DIR}/cmake/manpage.sh
        COMMENT "Manual page for ${target}"
        VERBATIM)
    add_custom_command(
        OUTPUT ${completion}
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
                ${PROJECT_SOURCE_DIR}/cmake/completion.sh $<TARGET_FILE:${target}> ${target}
                ${completion}
        DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/completion.sh
        COMMENT "Bash completion for ${target}"
        VERBATIM)
    add_custom_target(${target}_docs DEPENDS ${page}.gz ${completion})
    add_dependencies(drova_docs ${target}_docs)
    set_property(GLOBAL APPEND PROPERTY DROVA_PROGRAMS ${target})

    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endfunction()
