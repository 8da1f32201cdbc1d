# The rooms. Each folder of the program is a room; a room's code includes the headers of
# its own room and of the rooms it uses, and no other, so that an include of a room above
# (or of one it does not use) fails to compile.
#
# Headers are included as "room/file.h". A room's headers are found through a folder of
# their own in the build tree, rooms/ROOM, that holds nothing but ROOM: a symbolic link to
# the room's source folder. The target ROOM_headers carries that folder, and every room
# library links its own room's.
#
# Every room also sees build_config.h, the facts of this build (SAVEEDITOR_CONFIG_DIR),
# which the top CMakeLists.txt writes once the rooms are known.

# The floors, from the bottom up: a room uses only rooms before it here. The tests stand
# above every room.
set(SAVEEDITOR_FLOORS errors host save console app values terminal window windows web lifetime tests)
set(SAVEEDITOR_CONFIG_DIR ${PROJECT_BINARY_DIR}/config)

# The room of the folder being configured: the first part of its path in the project.
function(saveeditor_current_room out)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/.*" "" room "${folder}")
    if(NOT room IN_LIST SAVEEDITOR_FLOORS)
        message(FATAL_ERROR "${folder}/ is in no room: the rooms are ${SAVEEDITOR_FLOORS}")
    endif()
    set(${out} ${room} PARENT_SCOPE)
endfunction()

# ROOM_headers: the headers of ROOM, and build_config.h, with no code.
function(saveeditor_room_headers room)
    if(TARGET ${room}_headers)
        return()
    endif()
    set(folder ${PROJECT_BINARY_DIR}/rooms/${room})
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${room} ${folder}/${room} RESULT failed SYMBOLIC)
    if(failed)
        message(FATAL_ERROR "cannot link ${folder}/${room} to ${PROJECT_SOURCE_DIR}/${room}: "
                            "${failed} (the build tree needs a file system with symbolic links)")
    endif()
    add_library(${room}_headers INTERFACE)
    target_include_directories(${room}_headers INTERFACE ${folder} ${SAVEEDITOR_CONFIG_DIR})
    set_target_properties(${room}_headers PROPERTIES SAVEEDITOR_ROOM ${room})
endfunction()

# saveeditor_room(<target> [EXECUTABLE] SOURCES <file>... [USES <PUBLIC|PRIVATE> <target>...])
#
# A static library (a program with EXECUTABLE) of the room whose folder defines it, with
# its room's headers, warnings as errors. USES names what it uses, with its headers: the
# libraries (or ROOM_headers alone) of rooms below it, or those of its own room defined
# before it; PUBLIC where its own headers (or what it throws) need theirs, so that whoever
# uses it sees them too, PRIVATE where only its sources do. Anything else it links, a
# system library, it links with target_link_libraries as usual.
function(saveeditor_room target)
    cmake_parse_arguments(PARSE_ARGV 1 ROOM "EXECUTABLE" "" "SOURCES;USES")
    if(ROOM_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "saveeditor_room(${target}): unknown arguments ${ROOM_UNPARSED_ARGUMENTS}")
    endif()
    saveeditor_current_room(room)
    list(FIND SAVEEDITOR_FLOORS ${room} floor)

    set(uses)
    set(scope)
    foreach(used IN LISTS ROOM_USES)
        if(used STREQUAL "PUBLIC" OR used STREQUAL "PRIVATE")
            set(scope ${used})
            continue()
        endif()
        if(NOT scope)
            message(FATAL_ERROR "${target}: USES starts with PUBLIC or PRIVATE")
        endif()
        if(NOT TARGET ${used})
            message(FATAL_ERROR "${target} uses ${used}, which is not defined before it: a room "
                                "uses only the rooms below it, whose folders come first")
        endif()
        get_target_property(used_room ${used} SAVEEDITOR_ROOM)
        if(NOT used_room)
            message(FATAL_ERROR "${target} uses ${used}, which belongs to no room: "
                                "link it with target_link_libraries")
        endif()
        list(FIND SAVEEDITOR_FLOORS ${used_room} used_floor)
        if(used_floor GREATER floor)
            message(FATAL_ERROR "${target} of the room ${room} uses ${used} of the room "
                                "${used_room}, above it: every arrow points down")
        endif()
        if(NOT used_room STREQUAL room)
            list(APPEND uses ${used_room})
        endif()
    endforeach()

    if(ROOM_EXECUTABLE)
        add_executable(${target} ${ROOM_SOURCES})
    else()
        add_library(${target} STATIC ${ROOM_SOURCES})
    endif()
    saveeditor_room_headers(${room})
    target_link_libraries(${target} PUBLIC ${room}_headers ${ROOM_USES})
    set_target_properties(${target} PROPERTIES SAVEEDITOR_ROOM ${room})
    saveeditor_warnings(${target})

    # For the rooms' checks (tests/build/): each target with the rooms it uses.
    list(REMOVE_DUPLICATES uses)
    set_property(GLOBAL APPEND PROPERTY SAVEEDITOR_ROOM_TARGETS ${target})
    set_property(GLOBAL PROPERTY SAVEEDITOR_USES_OF_${target} ${uses})
endfunction()
