# Runs one example graph through tessarine-host; fails on a non-zero exit, on
# a result that is not a graph result, and on any error or fatal log line.
file(MAKE_DIRECTORY "${OUT}" "${PROJECT}")
execute_process(COMMAND "${HOST}" run "${GRAPH}" --out "${OUT}/result.json" --out-dir "${OUT}" --project "${PROJECT}"
  RESULT_VARIABLE status ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tessarine-host exited with ${status}:\n${log}")
endif()
file(READ "${OUT}/result.json" result)
string(JSON frames ERROR_VARIABLE error GET "${result}" frames)
if(error)
  message(FATAL_ERROR "no frames in the result: ${error}")
endif()
if(log MATCHES "(^|\n)[12] ")
  message(FATAL_ERROR "an error or fatal line was logged:\n${log}")
endif()
