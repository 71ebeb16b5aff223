# Installs the build into a scratch prefix and uses it the ways the README tells: a C program
# built against each library through its pkg-config file and through the CMake package, the
# tool, the manual page and completion, the modules and the host in their folders (binding
# the libraries from there), and finally the uninstall.
#   cmake -DBUILD=... -DWORK=... -DSOURCE=... -DGENERATOR=... -DVERSION=... -DWINDOW=ON|OFF -P
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# Nothing from the build tree may help: the installed files must stand on their own.
unset(ENV{LD_LIBRARY_PATH})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

set(expected
  include/ridgepak.h bin/ridgepak share/man/man1/ridgepak.1
  share/bash-completion/completions/ridgepak
  lib/ridgepak/plugins/ridgein.so lib/ridgepak/plugins/ridgeout.so
  libexec/ridgepak/ridgepak-host
  lib/cmake/ridgepak/ridgepakConfig.cmake lib/cmake/ridgepak/ridgepakConfigVersion.cmake
  lib/pkgconfig/ridgepak.pc lib/pkgconfig/ridgepak64.pc)
if(WINDOW)
  list(APPEND expected lib/ridgepak/ridgepak_fltk.so)
endif()
foreach(f IN LISTS expected)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
foreach(f bin/ridgepak-host lib/ridgein.so lib/ridgeout.so lib/ridgepak_fltk.so)
  if(EXISTS ${prefix}/${f})
    message(FATAL_ERROR "installed in the wrong place: ${f}")
  endif()
endforeach()

set(sample ${SOURCE}/examples/plain_500x500.pgm)

# pkg-config, both flavours.
file(WRITE ${WORK}/app.c "#include <ridgepak.h>\n#include <stdio.h>\n#include <string.h>\n"
  "int main(void) {\n"
  "  const char* c = RIDGEPAK_FN(ReadWSQ_comment)();\n"
  "  printf(\"%d %s\\n\", (int)RIDGEPAK_FN(ReadWSQ_ppi)(), c ? c : \"none\");\n"
  "  return RIDGEPAK_FN(ReadWSQ_ppi)() == 500 ? 0 : 1;\n}\n")
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
foreach(lib ridgepak ridgepak64)
  execute_process(COMMAND pkg-config --cflags --libs ${lib} OUTPUT_VARIABLE flags
                  RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know ${lib}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run("building against the installed ${lib}"
      cc ${WORK}/app.c -o ${WORK}/app_${lib} ${flags} -Wl,-rpath,${prefix}/lib)
  run("the program linked against ${lib}" ${WORK}/app_${lib})
  message(STATUS "${lib}: ${out}")
endforeach()

# The CMake package, both flavours, and a version it does not satisfy.
run("configuring the find_package consumer"
    ${CMAKE_COMMAND} -S ${SOURCE}/tests/common/consumer -B ${WORK}/consumer -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DEXAMPLE=${SOURCE}/examples/wsq_roundtrip.c
    -DWANT_VERSION=${VERSION} "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-rpath,${prefix}/lib")
run("building the find_package consumer" ${CMAKE_COMMAND} --build ${WORK}/consumer)
foreach(lib ridgepak ridgepak64)
  run("the find_package program against ${lib}"
      ${WORK}/consumer/roundtrip_${lib} ${sample} 0.75 ${WORK}/roundtrip_${lib})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/common/consumer -B ${WORK}/consumer_next
                -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DEXAMPLE=${SOURCE}/examples/wsq_roundtrip.c
                -DWANT_VERSION=99.0 RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "find_package(ridgepak 99.0) was satisfied by version ${VERSION}")
endif()

# The tool finds its library from bin/.
run("the installed tool" ${prefix}/bin/ridgepak encode ${sample} ${WORK}/tool.wsq)

# The modules, run by the installed host from lib/ridgepak/plugins/, bind the libraries in lib/.
run("acquiring through the installed ridgein.so"
    ${prefix}/libexec/ridgepak/ridgepak-host acquire ${prefix}/lib/ridgepak/plugins/ridgein.so
    --open ${WORK}/tool.wsq --out ${WORK}/acquired.png)
run("exporting through the installed ridgeout.so"
    ${prefix}/libexec/ridgepak/ridgepak-host export ${prefix}/lib/ridgepak/plugins/ridgeout.so
    --in ${WORK}/acquired.png --save ${WORK}/exported.wsq --filter 1 --bitrate 0.75 --ppi 500)
if(NOT EXISTS ${WORK}/acquired.png OR NOT EXISTS ${WORK}/exported.wsq)
  message(FATAL_ERROR "the installed modules wrote nothing")
endif()

# Uninstalling leaves no file and none of our folders.
run("uninstall" ${CMAKE_COMMAND} -DMANIFEST=${BUILD}/install_manifest.txt -P ${SOURCE}/cmake/Uninstall.cmake)
file(GLOB_RECURSE left LIST_DIRECTORIES false ${prefix}/*)
file(GLOB_RECURSE left_dirs LIST_DIRECTORIES true ${prefix}/*)
list(FILTER left_dirs INCLUDE REGEX "/ridgepak[^/]*$")
if(left OR left_dirs)
  message(FATAL_ERROR "left behind by the uninstall: ${left} ${left_dirs}")
endif()
