# Fails when the manual page MAN_PAGE (configured, in the build) does not render cleanly: a roff
# warning, or an escape left in the text ("130\fRo\fP" shows as "130RoP"), or when a TEXT it must
# show is missing from the rendered page.
#   cmake -DGROFF=<groff> -DMAN_PAGE=<page.1> [-DTEXT=<text>] -P man_page_renders.cmake
execute_process(COMMAND ${GROFF} -man -ww -z ${MAN_PAGE}
                ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${MAN_PAGE} does not render cleanly (status ${status}):\n${warnings}")
endif()
# Plain text: no colours, no overstriking.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rLL=200n ${MAN_PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${MAN_PAGE} does not render (status ${status})")
endif()
string(REGEX MATCHALL "[^\n]*\\\\[^\n]*" escapes "${text}")
if(escapes)
  message(FATAL_ERROR "${MAN_PAGE} shows escapes:\n${escapes}")
endif()
if(DEFINED TEXT)
  string(FIND "${text}" "${TEXT}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${MAN_PAGE} does not show '${TEXT}':\n${text}")
  endif()
endif()
message(STATUS "${MAN_PAGE} renders cleanly")
