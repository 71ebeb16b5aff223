# The layers of the library as build targets. The link dependencies of a layer's target are
# its arrows: a source may include headers of its own layer and of the layers its target links
# directly, and nothing else (the layer_includes test holds every include to that).
#
# ridgepak_layer(<target> <folder> [CLIENT]) records that <target> is built from <folder>/
# (a longer folder wins: plugins/host/ over plugins/). A folder built into several targets
# (wsq/) names each source of each of them explicitly; every *.cpp directly in the folder of a
# library layer must belong to exactly one target, or configuring fails. CLIENT marks a
# program-side folder (cli/, plugins/, python/), whose include rules count but whose sources
# may be spread over several targets.

function(ridgepak_layer target folder)
  cmake_parse_arguments(L "CLIENT" "" "" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY RIDGEPAK_LAYERS ${target})
  set_property(GLOBAL PROPERTY RIDGEPAK_LAYER_FOLDER_${target} ${folder})
  set_property(GLOBAL PROPERTY RIDGEPAK_LAYER_CLIENT_${target} ${L_CLIENT})
endfunction()

# The layer targets that <target> links directly.
function(_ridgepak_layer_links target layers out)
  set(links "")
  if(TARGET ${target})
    get_target_property(libs ${target} LINK_LIBRARIES)
    foreach(lib IN LISTS libs)
      if(lib IN_LIST layers)
        list(APPEND links ${lib})
      endif()
    endforeach()
  endif()
  set(${out} ${links} PARENT_SCOPE)
endfunction()

# Checks that every *.cpp of a library layer folder is in exactly one layer target, and writes
# <file> (JSON): for each layer its folder, its own sources and the layers it links.
function(ridgepak_finish_layers file)
  get_property(layers GLOBAL PROPERTY RIDGEPAK_LAYERS)
  set(owners_of "")
  set(folders "")
  set(json "{\n  \"source_dir\": \"${PROJECT_SOURCE_DIR}\",\n  \"layers\": {")
  set(sep "")
  foreach(t IN LISTS layers)
    get_property(folder GLOBAL PROPERTY RIDGEPAK_LAYER_FOLDER_${t})
    get_property(client GLOBAL PROPERTY RIDGEPAK_LAYER_CLIENT_${t})
    set(sources "")
    if(TARGET ${t})
      get_target_property(srcs ${t} SOURCES)
      get_target_property(src_dir ${t} SOURCE_DIR)
      foreach(s IN LISTS srcs)
        if(s MATCHES "\\.(c|cpp)$")
          get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${src_dir})
          file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
          list(APPEND sources "\"${rel}\"")
          if(NOT client)
            list(APPEND owners_of "${rel}=${t}")
          endif()
        endif()
      endforeach()
    endif()
    if(NOT client)
      list(APPEND folders ${folder})
    endif()
    _ridgepak_layer_links(${t} "${layers}" links)
    list(TRANSFORM links REPLACE "(.+)" "\"\\1\"")
    list(JOIN sources ", " sources_json)
    list(JOIN links ", " links_json)
    string(APPEND json "${sep}\n    \"${t}\": {\"folder\": \"${folder}\", \"sources\": [${sources_json}], \"links\": [${links_json}]}")
    set(sep ",")
  endforeach()
  string(APPEND json "\n  }\n}\n")
  file(CONFIGURE OUTPUT ${file} CONTENT "${json}")

  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    file(GLOB cpps RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    foreach(cpp IN LISTS cpps)
      set(in "")
      foreach(pair IN LISTS owners_of)
        string(FIND "${pair}" "${cpp}=" at)
        if(at EQUAL 0)
          string(LENGTH "${cpp}=" skip)
          string(SUBSTRING "${pair}" ${skip} -1 owner)
          list(APPEND in ${owner})
        endif()
      endforeach()
      list(LENGTH in n)
      if(n EQUAL 0)
        message(FATAL_ERROR "${cpp} is in no layer target: add it to the source list of its "
                            "stage in ${folder}/CMakeLists.txt")
      elseif(n GREATER 1)
        message(FATAL_ERROR "${cpp} is in several layer targets (${in}): keep it in one")
      endif()
    endforeach()
  endforeach()
endfunction()
