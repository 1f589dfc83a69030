# Runs the layer check on small trees: a downward include passes; an upward
# include and a file of no layer fail, naming the file.
#
#   cmake -DCHECK=<CheckLayers.cmake> -DWORK_DIR=<scratch dir> -P CheckLayersTest.cmake

# case: name | file written | its content | expected result (pass, or a text of the failure)
cmake_minimum_required(VERSION 3.25)

set(cases
    "downward|GenModules/QorUtils/Text.h|#include \"Platform/Clock.h\"|pass"
    "upward|Platform/Clock.h|#include \"GenModules/QorUtils/Text.h\"|Platform/Clock.h (platform) includes GenModules/QorUtils/Text.h (foundation)"
    "skipping a layer upward|GenModules/QorCliStl/DbDesc.cpp|#include \"GenModules/QorCliStl/RecTable.h\"|DbDesc.cpp (clientcore) includes GenModules/QorCliStl/RecTable.h (tables), but clientcore may use only"
    "no layer|GenModules/QorCliStl/Stray.cpp|#include \"Platform/Clock.h\"|GenModules/QorCliStl/Stray.cpp belongs to no layer")

set(failures 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  list(GET parts 2 content)
  list(GET parts 3 expected)
  # A small sound tree, then the case's one file.
  file(REMOVE_RECURSE ${WORK_DIR})
  file(WRITE ${WORK_DIR}/Platform/Clock.h "#pragma once\n")
  file(WRITE ${WORK_DIR}/GenModules/QorUtils/Text.h "#include \"Platform/Clock.h\"\n")
  file(WRITE ${WORK_DIR}/GenModules/QorCliStl/RecTable.h "#include \"Platform/Clock.h\"\n")
  file(WRITE ${WORK_DIR}/${file} "${content}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "pass")
    set(ok FALSE)
    if(result EQUAL 0)
      set(ok TRUE)
    endif()
  else()
    string(FIND "${out}" "${expected}" at)
    set(ok FALSE)
    if(NOT result EQUAL 0 AND at GREATER -1)
      set(ok TRUE)
    endif()
  endif()
  if(NOT ok)
    math(EXPR failures "${failures} + 1")
    message(SEND_ERROR "case '${name}': expected ${expected}, got result ${result}:\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
