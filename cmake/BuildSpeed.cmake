# SPDX-License-Identifier: GPL-3.0-or-later
# What keeps a build from scratch short: one precompiled header of the standard and Qt Core
# headers that nearly every unit includes, the libraries as unity builds, and ccache set up so
# that it serves both.
#
# drova_speed_up_targets(), called once every target exists, applies them to the project's own
# libraries and programs; the libraries' CMakeLists need not know.

option(DROVA_PRECOMPILED_HEADER
       "Precompile the standard and Qt Core headers that nearly every unit includes" ON)
option(DROVA_UNITY_BUILD
       "Build each library as a few large units: quicker from scratch, slower after a small change"
       OFF)
option(DROVA_UNOPTIMIZED_TESTS
       "Compile the code of the tests (not the code they test) without optimisation: half the time"
       OFF)
# The tests' own code is nearly half of what a tree compiles and runs for milliseconds; the
# libraries and programs it tests keep the build type's optimisation.
set(drova_test_options -O0 -g)

# Only Qt Core: a library below the window must not see the widgets through the header. The
# headers of Qt Test are left out too, as they depend on which Qt modules the unit links.
set(drova_precompiled_headers
    <algorithm> <array> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex>
    <optional> <set> <string> <string_view> <thread> <utility> <vector>
    <QByteArray> <QCommandLineParser> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer>
    <QFile> <QFileInfo> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QObject> <QProcess>
    <QRegularExpression> <QString> <QStringList> <QTemporaryDir> <QTimer>)

# ccache serves the units built with the precompiled header only when it leaves the header's
# macros and time stamps to the compiler; and two trees of this project that differ in one
# option share whatever compiles the same in both, when paths below the sources count as
# relative (the cache's own settings, where the user made them, are kept).
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
    set(ccache ${CMAKE_CXX_COMPILER_LAUNCHER})
    execute_process(COMMAND ${ccache} --get-config sloppiness
                    OUTPUT_VARIABLE sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${ccache} --get-config base_dir
                    OUTPUT_VARIABLE base_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE "[ ,]+" ";" sloppiness "${sloppiness}")
    list(APPEND sloppiness pch_defines time_macros)
    # A source saved while its unit compiles would be cached with the object of its old text,
    # and every later build would take that object for the new one: a verdict on code that is
    # not there. These two leave that check out, so they go whoever set them.
    list(REMOVE_ITEM sloppiness include_file_mtime include_file_ctime)
    list(REMOVE_DUPLICATES sloppiness)
    list(JOIN sloppiness "," sloppiness)
    set(settings CCACHE_SLOPPINESS=${sloppiness})
    if(base_dir STREQUAL "")
        list(APPEND settings CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1)
    endif()
    # Hashing the compiler's own list of included files instead of the preprocessed unit spares
    # a run of the preprocessor on every miss: a sixth of a sanitizer tree's first build.
    list(APPEND settings CCACHE_DEPEND=1)
    # The targets made from here on take this rather than the cached value.
    set(CMAKE_CXX_COMPILER_LAUNCHER env ${settings} ${ccache})
endif()

if(DROVA_PRECOMPILED_HEADER)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # ccache hashes the header when the preprocessed unit names it.
        add_compile_options(-fpch-preprocess)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        # GCC 12 takes std::string's own copies for writes out of bounds once the standard
        # headers come precompiled: inside them they no longer count as system headers, whose
        # warnings it keeps back. The sanitizer tree's clang and AddressSanitizer keep watch.
        add_compile_options(-Wno-array-bounds -Wno-stringop-overflow)
    endif()
    # The header needs a unit of its own to be built with; the unit needs nothing else.
    set(pch_unit ${CMAKE_BINARY_DIR}/drova_pch.cpp)
    file(CONFIGURE OUTPUT ${pch_unit} CONTENT "// Builds the shared precompiled header.\n")
    set(pch_targets drova_pch)
    # A header precompiled with optimisation does not serve a unit compiled without it.
    if(DROVA_UNOPTIMIZED_TESTS)
        list(APPEND pch_targets drova_pch_tests)
    endif()
    foreach(pch IN LISTS pch_targets)
        add_library(${pch} OBJECT ${pch_unit})
        set_target_properties(${pch} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        target_link_libraries(${pch} PRIVATE Qt6::Core)
        target_precompile_headers(${pch} PRIVATE ${drova_precompiled_headers})
        if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
            # A header stamped with its build time would never be the same twice for ccache.
            target_compile_options(${pch} PRIVATE -Xclang -fno-pch-timestamp)
        endif()
    endforeach()
    if(DROVA_UNOPTIMIZED_TESTS)
        target_compile_options(drova_pch_tests PRIVATE ${drova_test_options})
    endif()
endif()

# The targets of `dir` and of the directories below it.
function(drova_targets_below dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        drova_targets_below(${subdir} below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(drova_speed_up_targets)
    drova_targets_below(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        # What Qt generates for resources compiles on its own.
        get_target_property(resource ${target} _qt_resource_name)
        if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR resource
           OR target MATCHES "^drova_pch(_tests)?$")
            continue()
        endif()
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(pch drova_pch)
        string(FIND "${source_dir}/" "${PROJECT_SOURCE_DIR}/tests/" tests_at)
        if(DROVA_UNOPTIMIZED_TESTS AND tests_at EQUAL 0)
            target_compile_options(${target} PRIVATE ${drova_test_options})
            set(pch drova_pch_tests)
        endif()
        if(DROVA_PRECOMPILED_HEADER)
            target_precompile_headers(${target} REUSE_FROM ${pch})
        endif()
        if(DROVA_UNITY_BUILD AND type STREQUAL "STATIC_LIBRARY")
            set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
        endif()
    endforeach()
endfunction()
