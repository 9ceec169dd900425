# SPDX-License-Identifier: GPL-3.0-or-later
# Install layout and the Debian package.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/ProgramDocs.cmake)

# Set the date together with the project's VERSION: it goes into the AppStream release and the
# package's changelog.
set(DROVA_RELEASE_DATE 2026-12-16)
# The reverse-DNS id shared by the desktop entry and the AppStream metadata.
set(DROVA_APP_ID de.drova.befehle)
set(DROVA_HOMEPAGE "https://drova-befehle.example.org" CACHE STRING
    "Project home page; the AppStream screenshot is docs/main-window.png below it")
set(DROVA_MAINTAINER "dROVA-Befehle developers <drova-befehle@example.org>" CACHE STRING
    "Maintainer of the Debian package")

drova_install_program(drova-befehle)
# Without the pseudo-terminal server there is no drova-sim.
if(TARGET drova-sim)
    drova_install_program(drova-sim)
endif()
drova_install_program(drova-run)

install(FILES ${PROJECT_SOURCE_DIR}/data/${DROVA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/drova-befehle.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The metadata's <provides> lists every installed program.
get_property(programs GLOBAL PROPERTY DROVA_PROGRAMS)
list(TRANSFORM programs PREPEND "    <binary>")
list(TRANSFORM programs APPEND "</binary>")
list(JOIN programs "\n" DROVA_PROVIDES)
set(metainfo ${CMAKE_BINARY_DIR}/data/${DROVA_APP_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/data/${DROVA_APP_ID}.metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian wants a copyright file and a compressed changelog beside the package's documentation.
execute_process(COMMAND date -u -R -d "${DROVA_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE DROVA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(changelog ${CMAKE_BINARY_DIR}/data/changelog)
configure_file(${PROJECT_SOURCE_DIR}/data/changelog.in ${changelog} @ONLY)
add_custom_command(OUTPUT ${changelog}.gz
                   COMMAND ${DROVA_GZIP} -9nkf ${changelog}
                   DEPENDS ${changelog}
                   VERBATIM)
add_custom_target(drova_changelog ALL DEPENDS ${changelog}.gz)
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
install(FILES ${changelog}.gz ${PROJECT_SOURCE_DIR}/data/copyright DESTINATION ${docdir})
# A station that keeps drova-run's records checks them against their schema.
install(FILES ${PROJECT_SOURCE_DIR}/docs/record.md ${PROJECT_SOURCE_DIR}/docs/record.schema.json
        DESTINATION ${docdir})

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "dROVA-Befehle developers")
set(CPACK_PACKAGE_CONTACT "${DROVA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop console that sends the DROVA three-axis stepper-motor\n"
    "controller's text commands over a serial port, one button per command,\n"
    "shows the bytes sent and received, parses the answers of the queries and\n"
    "stresses the controller's command memory with a continuous stream of\n"
    "vectors. Includes drova-sim, a simulated controller on a pseudo-terminal,\n"
    "and drova-run, scripted test runs that report in TAP and JUnit XML.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${DROVA_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries come from dpkg-shlibdeps; the platform plugins are loaded at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SVG plugin draws the window icon; Qt's German texts label the standard buttons and dialogs;
# Qt SQL's drivers keep drova-run's records in SQLite and PostgreSQL.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6svg6, qt6-translations-l10n, libqt6sql6-sqlite, libqt6sql6-psql")
# The captions' face, and a face with the control pictures that stand for received control bytes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-symbola")
include(CPack)
