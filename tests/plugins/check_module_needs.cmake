# A module contains no picture codec and binds the library at run time: none of the picture
# libraries, nor a ridgepak library, may appear among the shared objects it needs.
execute_process(COMMAND readelf -d ${MODULE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${MODULE}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${out}")
foreach(entry IN LISTS needed)
  if(entry MATCHES "(tiff|png|jpeg|turbojpeg|gif|openjp|mng|raw|libz\\.|ridgepak|fltk|X11)")
    message(FATAL_ERROR "${MODULE} needs ${entry}")
  endif()
endforeach()
message(STATUS "${MODULE} needs: ${needed}")
