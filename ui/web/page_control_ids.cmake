# cmake -DHEADER=ui/dialog/dialog_view.h -DSCRIPT=page/page.js -DOUT=<dir>/page.js -P page_control_ids.cmake
#
# page.js for the page's folder: the script with the dialog's control
# identifiers put in after its 'use strict', as the constant CONTROL, read
# from the header that names them, so that the page and the program cannot
# disagree about a number.
file(READ ${HEADER} header)
string(REGEX MATCH "namespace control {[^}]*}" block "${header}")
string(REGEX MATCHALL "constexpr int (k[A-Za-z]+) = ([0-9]+)" found "${block}")
if(NOT found)
  message(FATAL_ERROR "no control identifiers found in ${HEADER}")
endif()
set(ids "")
foreach(line ${found})
  string(REGEX REPLACE "constexpr int (k[A-Za-z]+) = ([0-9]+)" "  \\1: \\2,\n" entry "${line}")
  string(APPEND ids "${entry}")
endforeach()

file(READ ${SCRIPT} script)
string(FIND "${script}" "'use strict';\n" at)
if(at LESS 0)
  message(FATAL_ERROR "${SCRIPT} has no 'use strict' line to put the identifiers after")
endif()
math(EXPR after "${at} + 14")
string(SUBSTRING "${script}" 0 ${after} head)
string(SUBSTRING "${script}" ${after} -1 tail)
file(WRITE ${OUT}.new "${head}
// Put in by the build from ui/dialog/dialog_view.h: the dialog's control identifiers.
const CONTROL = Object.freeze({
${ids}});
${tail}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
