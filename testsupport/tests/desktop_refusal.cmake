# Runs PROGRAM with a PATH that holds no X server: it must end with a
# status other than 0 and say why the desktop tests cannot run, never pass
# (or skip) without its desktop.
execute_process(COMMAND ${CMAKE_COMMAND} -E env PATH=/nonexistent "${PROGRAM}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "a desktop program without Xvfb exited 0:\n${out}${err}")
endif()
if(NOT err MATCHES "desktop tests cannot run: Xvfb is not installed or not on PATH")
  message(FATAL_ERROR "no reason named (status ${status}):\n${out}${err}")
endif()
