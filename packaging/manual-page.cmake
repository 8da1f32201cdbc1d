# Writes the manual page with the version on its title line, gzipped as Debian wants it
# (best compression, no name or time stamp in the header), with where to report bugs in
# place of @BUG_ADDRESS@.
# Usage: cmake -DINPUT=doc/saveeditor.1 -DOUTPUT=dir/saveeditor.1 -DVERSION=x.y.z
#              -DBUG_ADDRESS=... -P manual-page.cmake
cmake_policy(VERSION 3.25)
file(READ "${INPUT}" page)
set(title "\"SaveEditor\" \"User Commands\"")
string(FIND "${page}" "${title}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${INPUT}: the title line does not end in ${title}")
endif()
string(REPLACE "${title}" "\"SaveEditor ${VERSION}\" \"User Commands\"" page "${page}")
string(REPLACE "@BUG_ADDRESS@" "${BUG_ADDRESS}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
execute_process(COMMAND gzip -9nf "${OUTPUT}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "gzip ${OUTPUT}: ${failed}")
endif()
