# SPDX-License-Identifier: GPL-3.0-or-later
# A library keeps its public headers, those that another library or a program of another folder
# includes, in its folder, and the headers that only its own sources include in internal/, which
# it sees PRIVATE. Includes name the header alone, so moving one between the two needs no edit.
#
# drova_private_headers(TARGET LIBRARY...): TARGET (the library's own program, or a test, fuzz
# target or benchmark of one of its parts) links each LIBRARY and includes its internal/
# headers. Those headers include what the library links PRIVATE, so TARGET links that too.
function(drova_private_headers target)
    foreach(library IN LISTS ARGN)
        get_target_property(source_dir ${library} SOURCE_DIR)
        get_target_property(links ${library} LINK_LIBRARIES)
        target_include_directories(${target} PRIVATE ${source_dir}/internal)
        target_link_libraries(${target} PRIVATE ${library} ${links})
    endforeach()
endfunction()
