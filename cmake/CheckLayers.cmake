# The include-layer check: every #include of a governed file is resolved as
# the compiler resolves it, and one that reaches a file of the tree must reach
# a file of its own layer or of a layer it may use (cmake/LayerTable.cmake);
# a file of the tree that belongs to no layer may not be included at all, and
# every governed file must belong to a layer. A header of the tree is included
# in quotes (the build gives the source root to quoted includes only), and an
# include names its file: one in angle brackets, through a macro or in any
# form the check cannot read is refused too, so nothing passes unread.
#
# Resolution: comments are dropped from the line, then a quoted name is looked
# up in the including file's folder and then at the source root, an angle
# name at the source root (to refuse it); the path found is normalised ("..",
# "./", doubled "/"), so every spelling of one file is that file.
#
#   cmake -DSOURCE_DIR=<source root> -P cmake/CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
cmake_path(SET SOURCE_DIR NORMALIZE "${SOURCE_DIR}")
string(REGEX REPLACE "(.)/$" "\\1" SOURCE_DIR "${SOURCE_DIR}")
include(${CMAKE_CURRENT_LIST_DIR}/LayerTable.cmake)
qor_layer_assign(${SOURCE_DIR})

# qor_strip_comments(<var>): the line in <var> without its /* */ comments and
# without what follows a "//" (a comment left open on the line runs to its
# end). A name in quotes or angle brackets is kept whole, "//" and all.
function(qor_strip_comments var)
  set(text "${${var}}")
  set(out "")
  while(NOT text STREQUAL "")
    if(NOT text MATCHES "^([^/\"<]*)(.*)$")
      break()
    endif()
    string(APPEND out "${CMAKE_MATCH_1}")
    set(text "${CMAKE_MATCH_2}")
    if(text MATCHES "^(\"[^\"]*\"|<[^>]*>)(.*)$")
      string(APPEND out "${CMAKE_MATCH_1}")
      set(text "${CMAKE_MATCH_2}")
    elseif(text MATCHES "^//")
      break()
    elseif(text MATCHES "^/\\*")
      string(FIND "${text}" "*/" close)
      if(close LESS 2)
        break()
      endif()
      math(EXPR after "${close} + 2")
      string(SUBSTRING "${text}" ${after} -1 text)
      string(APPEND out " ")
    elseif(NOT text STREQUAL "")
      string(SUBSTRING "${text}" 0 1 head)
      string(SUBSTRING "${text}" 1 -1 text)
      string(APPEND out "${head}")
    endif()
  endwhile()
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

# qor_resolve(<var> <path>): <path> normalised when it names a file, else "".
function(qor_resolve var path)
  cmake_path(SET path NORMALIZE "${path}")
  if(EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")
    set(${var} "${path}" PARENT_SCOPE)
  else()
    set(${var} "" PARENT_SCOPE)
  endif()
endfunction()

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
    # Every line that may hold a directive after a comment; a line that holds
    # none once its comments are gone is not one.
    file(STRINGS ${f} lines REGEX "#[ \t]*include")
    foreach(line IN LISTS lines)
      qor_strip_comments(line)
      if(NOT line MATCHES "^[ \t]*#")
        continue()
      endif()
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"[ \t]*$")
        set(name ${CMAKE_MATCH_1})
        set(angle FALSE)
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>[ \t]*$")
        set(name ${CMAKE_MATCH_1})
        set(angle TRUE)
      else()
        string(STRIP "${line}" line)
        list(APPEND offences "${from}: '${line}' names no file: write the header's name in quotes")
        continue()
      endif()
      # The compiler looks for a quoted name in the including file's folder
      # first, then at the source root; angle brackets search the include
      # folders only, never the file's own.
      set(target "")
      if(NOT angle)
        qor_resolve(target "${dir}/${name}")
      endif()
      if(NOT target)
        qor_resolve(target "${SOURCE_DIR}/${name}")
      endif()
      cmake_path(IS_PREFIX SOURCE_DIR "${target}" NORMALIZE in_tree)
      if(NOT target OR NOT in_tree)
        continue()  # a system header, or generated outside the tree
      endif()
      if(angle)
        list(APPEND offences "${from} includes <${name}>: include a header of the tree in quotes")
      endif()
      string(MAKE_C_IDENTIFIER "${target}" key)
      if(NOT DEFINED layer_of_${key})
        file(RELATIVE_PATH to ${SOURCE_DIR} ${target})
        list(APPEND offences "${from} (${layer}) includes ${name}, which is ${to}, a file of no layer")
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
