# cmake -DTEMPLATE=page.html -DPROGRAM=saveeditor.js -DPAGE=page.js -DOUTPUT=saveeditor.html
#         -P make_page.cmake
# The page as one file: the program's JavaScript (the wasm inside it) and the page's own
# script put into the template's two script elements.
file(READ ${TEMPLATE} page)
file(READ ${PROGRAM} program)
file(READ ${PAGE} script)
foreach(part program script)
    string(FIND "${${part}}" "</script" closing)
    if(NOT closing EQUAL -1)
        message(FATAL_ERROR "${part} holds </script, which would end its script element")
    endif()
endforeach()
# The parts as they are, never read as CMake's own references.
string(REPLACE "@SAVEEDITOR_JS@" "${program}" page "${page}")
string(REPLACE "@PAGE_JS@" "${script}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
