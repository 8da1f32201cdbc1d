# cmake -DFACTS=<target>.cmake -P check-includes.cmake
#
# Compiles one-line files, each including a header of one room, with the include folders
# of one target of the rooms (FACTS, written by tests/rooms/CMakeLists.txt). Expected:
#   - a header of every room above the target's room is not found;
#   - a header of the target's own room and of every room it uses compiles;
#   - a few rooms below it that it does not use, whose headers it must not see either
#     (a room used privately stays private to its user).
# Each case that goes otherwise is named; any such case fails the check.
cmake_minimum_required(VERSION 3.25)
include(${FACTS})

# One header of each room, which needs no more than the rooms that its room's libraries
# use publicly.
set(header_of_errors errors/error_codes.h)
set(header_of_host host/system_calls.h)
set(header_of_save save/save_file.h)
set(header_of_console console/grid.h)
set(header_of_app app/editor.h)
set(header_of_terminal terminal/key_decoder.h)
set(header_of_values values/values.h)
set(header_of_window window/glyphs.h)
set(header_of_web web/key_translator.h)
set(header_of_windows windows/console_keys.h)
set(header_of_lifetime lifetime/options.h)

# Rooms below a target and unused by it: the rooms that use host do so privately, and the
# console and the save file know nothing of each other.
set(hidden_from_app host)
set(hidden_from_window_picture host save)
set(hidden_from_console save)
set(hidden_from_terminal_keys save host)
set(hidden_from_terminal save)
set(hidden_from_web_keys save host)
set(hidden_from_web_picture save host)

set(include_flags)
foreach(folder IN LISTS INCLUDES)
    list(APPEND include_flags -I${folder})
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

set(failures 0)
set(checked 0)
# Compiles a file that includes HEADER; EXPECT is "compiles" or "not found".
function(check_case room expect)
    set(header ${header_of_${room}})
    string(MAKE_C_IDENTIFIER ${room} name)
    set(probe ${WORK}/${name}.cpp)
    file(WRITE ${probe} "#include \"${header}\"\n")
    execute_process(COMMAND ${COMPILER} ${STANDARD} -fsyntax-only ${include_flags} ${probe}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(outcome "compiles")
    if(NOT status EQUAL 0)
        # gcc: "No such file or directory"; clang: "file not found".
        string(FIND "${output}" "${header}" named)
        if(named GREATER -1 AND output MATCHES "No such file or directory|file not found")
            set(outcome "not found")
        else()
            set(outcome "fails otherwise")
        endif()
    endif()
    math(EXPR count "${checked} + 1")
    set(checked ${count} PARENT_SCOPE)
    if(outcome STREQUAL expect)
        message(STATUS "${TARGET} (${ROOM}): #include \"${header}\" ${outcome}, as it should")
    else()
        message(STATUS "${TARGET} (${ROOM}): #include \"${header}\" ${outcome}, "
                       "where it should: ${expect}\n${output}")
        math(EXPR count "${failures} + 1")
        set(failures ${count} PARENT_SCOPE)
    endif()
endfunction()

list(FIND FLOORS ${ROOM} floor)
if(floor EQUAL -1)
    message(FATAL_ERROR "${TARGET}: ${ROOM} is no room of ${FLOORS}")
endif()
foreach(room IN LISTS FLOORS)
    list(FIND FLOORS ${room} other)
    if(NOT DEFINED header_of_${room})
        message(FATAL_ERROR "no header to include of the room ${room}: add it to ${CMAKE_CURRENT_LIST_FILE}")
    elseif(other GREATER floor)
        check_case(${room} "not found")
    elseif(room STREQUAL ROOM OR room IN_LIST USES)
        check_case(${room} "compiles")
    elseif(room IN_LIST hidden_from_${TARGET})
        check_case(${room} "not found")
    endif()
endforeach()

if(failures GREATER 0)
    message(FATAL_ERROR "${TARGET}: ${failures} of ${checked} includes went otherwise")
endif()
message(STATUS "${TARGET}: ${checked} includes, each as the rooms allow")
