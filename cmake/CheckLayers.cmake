# The include-layer check: every include the compiler follows from a governed
# file must reach a file of its own layer or of a layer it may use
# (cmake/LayerTable.cmake); a file of the tree that belongs to no layer may
# not be included at all, and every governed file must belong to a layer.
#
# It reads the include trees the build makes (tests/layers): for every
# governed file, the files the preprocessor opened for it, each with the file
# that included it (cmake/IncludeTree.sh), a source file under its target's
# own options, any other file (a header) through a unit of its own that only
# includes it. So an include counts however it is spelled (comments, line
# splices, digraphs, macros, paths with "..") and whatever the options make
# of it, and an include that only an #if leaves out does not. An include the
# preprocessor skips, of a file that an earlier include brought already, is
# judged through that earlier one: the table names every layer a layer may
# use, those its used layers may use included, so the skipped edge breaks no
# layer that the edges it stands for keep.
#
# An include made by a file outside the tree or by a generated one (a system
# header, a file under BINARY_DIR) is judged as made by the nearest governed
# file above it; a file generated under BINARY_DIR may be included by any.
#
# Files are judged as what they are: the trees name them resolved (symbolic
# links followed), and SOURCE_DIR, BINARY_DIR and the governed files are
# resolved alike, so a link outside the tree that leads into it, a link
# inside it that leads to a file of another layer, and a tree reached
# through a link change nothing. A governed file that is a link to another
# file of the tree is that file.
#
#   cmake -DSOURCE_DIR=<source root> -DBINARY_DIR=<build dir>
#         -DTREES=<file naming the tree files, one a line> -P cmake/CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE_DIR TREES)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR)
if(BINARY_DIR)
  file(REAL_PATH "${BINARY_DIR}" BINARY_DIR)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/LayerTable.cmake)
qor_layer_assign(${SOURCE_DIR})

set(offences)
foreach(f IN LISTS QOR_LAYER_UNASSIGNED)
  list(APPEND offences "${f} belongs to no layer: add it to cmake/LayerTable.cmake")
endforeach()

# real_<file>: the governed file resolved; a file that is no link has its
# layer by its name.
foreach(layer IN LISTS QOR_LAYERS)
  foreach(f IN LISTS QOR_LAYER_${layer}_SOURCES)
    string(MAKE_C_IDENTIFIER "${f}" key)
    file(REAL_PATH "${f}" real_${key})
    if("${real_${key}}" STREQUAL "${f}")
      set(layer_of_${key} ${layer})
    endif()
  endforeach()
endforeach()

# qor_file(<path>): `file` the path normalised, `key` its variable name,
# `layer` its layer ("" for a file of no layer).
macro(qor_file path)
  string(MAKE_C_IDENTIFIER "${path}" key)
  if(NOT DEFINED norm_${key})
    cmake_path(SET norm_${key} NORMALIZE "${path}")
  endif()
  set(file "${norm_${key}}")
  string(MAKE_C_IDENTIFIER "${file}" key)
  set(layer "${layer_of_${key}}")
endmacro()

file(STRINGS "${TREES}" trees)
set(edges 0)
foreach(tree IN LISTS trees)
  if(NOT EXISTS "${tree}")
    list(APPEND offences "the include tree ${tree} is missing: build the tests first")
    continue()
  endif()
  file(STRINGS "${tree}" lines)
  list(POP_FRONT lines main)
  # stack_<n>: the file at depth n of the line being read; layer_<n> its layer.
  qor_file("${main}")
  set(stack_0 "${file}")
  set(layer_0 "${layer}")
  set(covered_${key} TRUE)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([0-9]+) (.+)$")
      list(APPEND offences "${tree}: '${line}' is not a line of an include tree")
      continue()
    endif()
    set(depth ${CMAKE_MATCH_1})
    qor_file("${CMAKE_MATCH_2}")
    set(stack_${depth} "${file}")
    set(layer_${depth} "${layer}")
    # A unit of one header covers that header.
    if(depth EQUAL 1 AND layer_0 STREQUAL "")
      set(covered_${key} TRUE)
    endif()
    # The includer: the nearest governed file above.
    set(from "")
    math(EXPR up "${depth} - 1")
    foreach(at RANGE ${up} 0 -1)
      if(NOT layer_${at} STREQUAL "")
        set(from "${stack_${at}}")
        set(from_layer "${layer_${at}}")
        break()
      endif()
    endforeach()
    if(from STREQUAL "")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${from}>${file}" edge)
    if(DEFINED seen_${edge})
      continue()
    endif()
    set(seen_${edge} TRUE)
    cmake_path(IS_PREFIX SOURCE_DIR "${file}" in_tree)
    set(generated FALSE)
    if(BINARY_DIR)
      cmake_path(IS_PREFIX BINARY_DIR "${file}" generated)
    endif()
    if(NOT in_tree OR generated)
      continue()  # a system header, or a generated one
    endif()
    file(RELATIVE_PATH from_name ${SOURCE_DIR} ${from})
    file(RELATIVE_PATH to_name ${SOURCE_DIR} ${file})
    if(layer STREQUAL "")
      list(APPEND offences "${from_name} (${from_layer}) includes ${to_name}, a file of no layer")
      continue()
    endif()
    math(EXPR edges "${edges} + 1")
    if(NOT layer STREQUAL from_layer AND NOT layer IN_LIST QOR_LAYER_${from_layer}_USES)
      list(JOIN QOR_LAYER_${from_layer}_USES ", " uses)
      if(uses STREQUAL "")
        set(uses "none")
      endif()
      string(CONCAT offence "${from_name} (${from_layer}) includes ${to_name} (${layer}), "
                            "but ${from_layer} may use only: ${uses}")
      list(APPEND offences "${offence}")
    endif()
  endforeach()
endforeach()

# Every governed file was read by the preprocessor.
foreach(layer IN LISTS QOR_LAYERS)
  foreach(f IN LISTS QOR_LAYER_${layer}_SOURCES)
    string(MAKE_C_IDENTIFIER "${f}" key)
    string(MAKE_C_IDENTIFIER "${real_${key}}" key)
    if(NOT covered_${key})
      file(RELATIVE_PATH name ${SOURCE_DIR} ${f})
      list(APPEND offences "${name} has no include tree: re-run cmake, then build the tests")
    endif()
  endforeach()
endforeach()

if(offences)
  list(LENGTH offences count)
  list(JOIN offences "\n  " text)
  message(FATAL_ERROR "Layer check: ${count} offence(s):\n  ${text}")
endif()
list(LENGTH trees units)
message(STATUS "Layer check: ${edges} includes between files in ${units} units, "
               "all within the layers")
