# Removes the files listed in an install manifest, then the folders of ours that this leaves
# empty (lib/ridgepak/plugins, lib/cmake/ridgepak, ...). Folders shared with other software
# stay.   cmake -DMANIFEST=build/install_manifest.txt -P Uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (run cmake --install first)")
endif()
file(STRINGS "${MANIFEST}" files)
set(folders "")
foreach(f IN LISTS files)
  if(IS_SYMLINK "${f}" OR EXISTS "${f}")
    message(STATUS "Removing ${f}")
    file(REMOVE "${f}")
  else()
    message(STATUS "Already gone: ${f}")
  endif()
  # Our folders: those named ridgepak*, and ridgepak/plugins.
  get_filename_component(dir "${f}" DIRECTORY)
  while(dir MATCHES "/ridgepak[^/]*$" OR dir MATCHES "/ridgepak/plugins$")
    list(APPEND folders "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)
# Deepest first, so that a parent empties after its children.
list(SORT folders ORDER DESCENDING)
foreach(dir IN LISTS folders)
  # rmdir leaves a folder that still holds anything.
  execute_process(COMMAND rmdir "${dir}" ERROR_QUIET)
endforeach()
