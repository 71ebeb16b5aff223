# Installs the build into a scratch prefix and builds a C program against each installed
# library through its pkg-config file, the way a user links ridgepak.
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
file(WRITE ${WORK}/app.c "#include <ridgepak.h>\n#include <stdio.h>\n#include <string.h>\n"
  "int main(void) {\n"
  "  const char* c = RIDGEPAK_FN(ReadWSQ_comment)();\n"
  "  printf(\"%d %s\\n\", (int)RIDGEPAK_FN(ReadWSQ_ppi)(), c ? c : \"none\");\n"
  "  return RIDGEPAK_FN(ReadWSQ_ppi)() == 500 ? 0 : 1;\n}\n")
foreach(lib ridgepak ridgepak64)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  execute_process(COMMAND pkg-config --cflags --libs ${lib} OUTPUT_VARIABLE flags
                  RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know ${lib}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  execute_process(COMMAND cc ${WORK}/app.c -o ${WORK}/app_${lib} ${flags} -Wl,-rpath,${prefix}/lib
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot build against the installed ${lib}")
  endif()
  execute_process(COMMAND ${WORK}/app_${lib} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the program linked against ${lib} failed: ${out}")
  endif()
  message(STATUS "${lib}: ${out}")
endforeach()
