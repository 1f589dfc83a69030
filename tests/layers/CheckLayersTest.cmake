# Runs the layer check on small trees: a downward include passes, however it
# is spelled; an upward include (in quotes, in angle brackets, from a file of
# any C or C++ extension, or spelled so that only resolving it as the compiler
# does finds its file), an angle-bracket include of a header of the tree, an
# include of a file of the tree that belongs to no layer, an include through a
# macro or in a form the check cannot read, and a file of no layer fail,
# naming the file.
#
#   cmake -DCHECK=<CheckLayers.cmake> -DWORK_DIR=<scratch dir> -P CheckLayersTest.cmake

# case: name | file written | its content | expected result (pass, or a text of the failure)
cmake_minimum_required(VERSION 3.25)

set(cases
    "downward|GenModules/QorUtils/Text.h|#include <string>\n#include \"Platform/Clock.h\"|pass"
    "upward|Platform/Clock.h|#include \"GenModules/QorUtils/Text.h\"|Platform/Clock.h (platform) includes GenModules/QorUtils/Text.h (foundation)"
    "skipping a layer upward|GenModules/QorCliStl/DbDesc.cpp|#include \"GenModules/QorCliStl/RecTable.h\"|DbDesc.cpp (clientcore) includes GenModules/QorCliStl/RecTable.h (tables), but clientcore may use only"
    "upward in angle brackets|GenModules/QorCliStl/DbDesc.cpp|#include <GenModules/QorCliStl/RecView.h>|DbDesc.cpp (clientcore) includes GenModules/QorCliStl/RecView.h (stored), but clientcore may use only"
    "downward in angle brackets|GenModules/QorUtils/Text.h|#include <Platform/Clock.h>|Text.h includes <Platform/Clock.h>: include a header of the tree in quotes"
    "through a macro|Platform/Clock.cpp|#define CLOCK \"Platform/Clock.h\"\n#include CLOCK|Platform/Clock.cpp: '#include CLOCK' names no file"
    "upward from another extension|Platform/Clock.inc|#include \"GenModules/QorUtils/Text.h\"|Platform/Clock.inc (platform) includes GenModules/QorUtils/Text.h (foundation)"
    "upward, .. inside the path|Platform/Clock.h|#include \"Platform/../GenModules/QorUtils/Text.h\"|Platform/Clock.h (platform) includes Platform/../GenModules/QorUtils/Text.h (foundation)"
    "upward, leading ./|Platform/Clock.cpp|#include \"./GenModules/QorUtils/Text.h\"|Platform/Clock.cpp (platform) includes ./GenModules/QorUtils/Text.h (foundation)"
    "upward, ./ inside the path|Platform/Clock.cpp|#include \"GenModules/./QorUtils/Text.h\"|Platform/Clock.cpp (platform) includes GenModules/./QorUtils/Text.h (foundation)"
    "upward, doubled /|Platform/Clock.cpp|#include \"GenModules//QorUtils/Text.h\"|Platform/Clock.cpp (platform) includes GenModules//QorUtils/Text.h (foundation)"
    "upward, a comment before the name|Platform/Clock.cpp|#include /* clock */ \"GenModules/QorUtils/Text.h\" // text|Platform/Clock.cpp (platform) includes GenModules/QorUtils/Text.h (foundation)"
    "upward, a comment before the directive|Platform/Clock.cpp|/* clock */ #include \"GenModules/QorUtils/Text.h\"|Platform/Clock.cpp (platform) includes GenModules/QorUtils/Text.h (foundation)"
    "upward, blanks after #|Platform/Clock.cpp|#  include \"GenModules/QorUtils/Text.h\"|Platform/Clock.cpp (platform) includes GenModules/QorUtils/Text.h (foundation)"
    "downward, resolved in the file's folder|GenModules/QorUtils/Date.cpp|#include \"../../Platform/Clock.h\"\n#include \"Text.h\"\n#include \"./Text.h\"|pass"
    "a file of the tree in no layer|Platform/Clock.cpp|#include \"tests/common/Helper.h\"|Platform/Clock.cpp (platform) includes tests/common/Helper.h, which is tests/common/Helper.h, a file of no layer"
    "a form the check cannot read|Platform/Clock.cpp|#include_next \"Platform/Clock.h\"|Platform/Clock.cpp: '#include_next \"Platform/Clock.h\"' names no file"
    "no layer|GenModules/QorCliStl/Stray.cpp|#include \"Platform/Clock.h\"|GenModules/QorCliStl/Stray.cpp belongs to no layer"
    "no layer, another extension|GenModules/QorCliStl/Stray.hpp|#pragma once|GenModules/QorCliStl/Stray.hpp belongs to no layer")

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
  file(WRITE ${WORK_DIR}/GenModules/QorCliStl/RecView.h "#include \"Platform/Clock.h\"\n")
  file(WRITE ${WORK_DIR}/tests/common/Helper.h "#pragma once\n")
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
