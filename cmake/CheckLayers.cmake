# The include-layer check: every #include of a governed file that names a file
# of the tree must name one of its own layer or of a layer it may use
# (cmake/LayerTable.cmake), and every governed file must belong to a layer.
# A header of the tree is included in quotes (the build gives the source root
# to quoted includes only), and an include names its file: one in angle
# brackets or through a macro is refused too. Fails listing each offence.
#
#   cmake -DSOURCE_DIR=<source root> -P cmake/CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/LayerTable.cmake)
qor_layer_assign(${SOURCE_DIR})

set(offences)
foreach(f IN LISTS QOR_LAYER_UNASSIGNED)
  list(APPEND offences "${f} belongs to no layer: add it to cmake/LayerTable.cmake")
endforeach()

foreach(layer IN LISTS QOR_LAYERS)
  foreach(f IN LISTS QOR_LAYER_${layer}_SOURCES)
    string(MAKE_C_IDENTIFIER "${f}" key)
    set(layer_of_${key} ${layer})
  endforeach()
endforeach()

set(edges 0)
foreach(layer IN LISTS QOR_LAYERS)
  foreach(f IN LISTS QOR_LAYER_${layer}_SOURCES)
    file(RELATIVE_PATH from ${SOURCE_DIR} ${f})
    get_filename_component(dir ${f} DIRECTORY)
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
        set(name ${CMAKE_MATCH_1})
        set(angle FALSE)
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
        set(name ${CMAKE_MATCH_1})
        set(angle TRUE)
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]+[A-Za-z_]")
        string(STRIP "${line}" line)
        list(APPEND offences "${from}: '${line}' names no file: write the header's name in quotes")
        continue()
      else()
        continue()  # #include_next and the like
      endif()
      # Angle brackets search the include folders only, never the file's own.
      if(EXISTS ${SOURCE_DIR}/${name} AND NOT IS_DIRECTORY ${SOURCE_DIR}/${name})
        set(target ${SOURCE_DIR}/${name})
      elseif(NOT angle AND EXISTS ${dir}/${name} AND NOT IS_DIRECTORY ${dir}/${name})
        get_filename_component(target ${dir}/${name} ABSOLUTE)
      else()
        continue()  # a system header, generated, or outside the tree
      endif()
      if(angle)
        list(APPEND offences "${from} includes <${name}>: include a header of the tree in quotes")
      endif()
      string(MAKE_C_IDENTIFIER "${target}" key)
      if(NOT DEFINED layer_of_${key})
        continue()
      endif()
      math(EXPR edges "${edges} + 1")
      set(to_layer ${layer_of_${key}})
      if(NOT to_layer STREQUAL layer AND NOT to_layer IN_LIST QOR_LAYER_${layer}_USES)
        list(JOIN QOR_LAYER_${layer}_USES ", " uses)
        list(APPEND offences
             "${from} (${layer}) includes ${name} (${to_layer}), but ${layer} may use only: ${uses}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(offences)
  list(LENGTH offences count)
  list(JOIN offences "\n  " text)
  message(FATAL_ERROR "Layer check: ${count} offence(s):\n  ${text}")
endif()
message(STATUS "Layer check: ${edges} includes between files, all within the layers")
