# Runs the layer check on small trees, their include trees made as the build
# makes them (cmake/IncludeTree.sh: a source file compiled, any other file
# through a unit that only includes it; the source root given to quoted
# includes only): a downward include passes, however it is spelled; an upward
# include fails, naming the file and both layers, whatever its spelling (a
# comment or a line splice in the directive, a digraph, a vertical tab, a
# macro, a path with ".." or "./"), from a file of any C or C++ extension; so
# do an include of a file of the tree that belongs to no layer, and a file of
# no layer. A header of the tree in angle brackets is not found at all, which
# the build reports. Files are what they are however they are reached: an
# upward include through a link outside the tree into it, or through a link
# in a lower folder to a higher header, fails; a tree reached through a link
# is judged as the tree itself.
#
#   cmake -DCHECK=<CheckLayers.cmake> -DWORK_DIR=<scratch dir> -DCOMPILER=<c++ compiler>
#         -P CheckLayersTest.cmake

# case: name | file written | its content | expected result (pass, or a text of the
# failure). In the content, <VT> is a vertical tab, <OUTSIDE> a folder
# outside the tree holding Gen.h, which includes GenModules/QorUtils/Text.h,
# and <SRCLINK> a link outside the tree to its root. Platform/Up.h is a link
# to GenModules/QorUtils/Text.h.
cmake_minimum_required(VERSION 3.25)

set(upward "Platform/Clock.cpp (platform) includes GenModules/QorUtils/Text.h (foundation), but platform may use only")
set(cases
    "downward|GenModules/QorUtils/Date.h|#include <string>\n#include \"Platform/Clock.h\"|pass"
    "upward|Platform/Clock.h|#include \"GenModules/QorUtils/Text.h\"|Platform/Clock.h (platform) includes GenModules/QorUtils/Text.h (foundation)"
    "skipping a layer upward|GenModules/QorCliStl/DbDesc.cpp|#include \"GenModules/QorCliStl/RecTable.h\"|DbDesc.cpp (clientcore) includes GenModules/QorCliStl/RecTable.h (tables), but clientcore may use only"
    "upward in angle brackets|GenModules/QorCliStl/DbDesc.cpp|#include <GenModules/QorCliStl/RecView.h>|GenModules/QorCliStl/RecView.h: No such file or directory"
    "downward in angle brackets|GenModules/QorUtils/Date.h|#include <Platform/Clock.h>|Platform/Clock.h: No such file or directory"
    "upward through a macro|Platform/Clock.cpp|#define TEXT \"GenModules/QorUtils/Text.h\"\n#include TEXT|${upward}"
    "downward through a macro|GenModules/QorUtils/Date.h|#define CLOCK \"Platform/Clock.h\"\n#include CLOCK|pass"
    "upward, left out by #if|Platform/Clock.cpp|#if 0\n#include \"GenModules/QorUtils/Text.h\"\n#endif|pass"
    "upward from another extension|Platform/Clock.inc|#include \"GenModules/QorUtils/Text.h\"|Platform/Clock.inc (platform) includes GenModules/QorUtils/Text.h (foundation)"
    "upward, .. inside the path|Platform/Timer.h|#include \"Platform/../GenModules/QorUtils/Text.h\"|Platform/Timer.h (platform) includes GenModules/QorUtils/Text.h (foundation)"
    "upward, leading ./|Platform/Clock.cpp|#include \"./GenModules/QorUtils/Text.h\"|${upward}"
    "upward, ./ inside the path|Platform/Clock.cpp|#include \"GenModules/./QorUtils/Text.h\"|${upward}"
    "upward, doubled /|Platform/Clock.cpp|#include \"GenModules//QorUtils/Text.h\"|${upward}"
    "upward, a comment before the name|Platform/Clock.cpp|#include /* clock */ \"GenModules/QorUtils/Text.h\" // text|${upward}"
    "upward, a comment before the directive|Platform/Clock.cpp|/* clock */ #include \"GenModules/QorUtils/Text.h\"|${upward}"
    "upward, blanks after #|Platform/Clock.cpp|#  include \"GenModules/QorUtils/Text.h\"|${upward}"
    "upward, a comment between # and include|Platform/Clock.cpp|# /* clock */ include \"GenModules/QorUtils/Text.h\"|${upward}"
    "upward, the digraph %:|Platform/Clock.cpp|%:include \"GenModules/QorUtils/Text.h\"|${upward}"
    "upward, a line splice inside include|Platform/Clock.cpp|#inc\\\nlude \"GenModules/QorUtils/Text.h\"|${upward}"
    "upward, a line splice after #|Platform/Clock.cpp|#\\\ninclude \"GenModules/QorUtils/Text.h\"|${upward}"
    "upward, after a block comment opened on a line before|Platform/Clock.cpp|/* clock\n */ #include \"GenModules/QorUtils/Text.h\"|${upward}"
    "upward, a vertical tab after #|Platform/Clock.cpp|#<VT>include \"GenModules/QorUtils/Text.h\"|${upward}"
    "upward through a header outside the tree|Platform/Clock.cpp|#include \"Platform/Clock.h\"\n#include \"<OUTSIDE>/Gen.h\"|${upward}"
    "upward through a header outside the tree, by a relative path|Platform/Clock.cpp|#include \"../../outside/Gen.h\"|${upward}"
    "upward by an absolute path through a link outside the tree|Platform/Clock.cpp|#include \"<SRCLINK>/GenModules/QorUtils/Text.h\"|${upward}"
    "upward through a link in a lower folder to a higher header|Platform/Clock.cpp|#include \"Platform/Up.h\"|${upward}"
    "downward, resolved in the file's folder|GenModules/QorUtils/Date.cpp|#include \"../../Platform/Clock.h\"\n#include \"Text.h\"\n#include \"./Text.h\"|pass"
    "a file of the tree in no layer|Platform/Clock.cpp|#include \"tests/common/Helper.h\"|Platform/Clock.cpp (platform) includes tests/common/Helper.h, a file of no layer"
    "no layer|GenModules/QorCliStl/Stray.cpp|#include \"Platform/Clock.h\"|GenModules/QorCliStl/Stray.cpp belongs to no layer"
    "no layer, another extension|GenModules/QorCliStl/Stray.hpp|#pragma once|GenModules/QorCliStl/Stray.hpp belongs to no layer")

get_filename_component(cmake_dir ${CHECK} DIRECTORY)
include(${cmake_dir}/LayerTable.cmake)
string(ASCII 11 vertical_tab)
set(src ${WORK_DIR}/src)
set(build ${WORK_DIR}/build)
set(srclink ${WORK_DIR}/srclink)
set(base_files Platform/Clock.h GenModules/QorUtils/Text.h GenModules/QorCliStl/RecTable.h
               GenModules/QorCliStl/RecView.h Platform/Up.h)
# The root the trees are made and judged from: the tree's own, or a link to it.
set(root ${src})

# write_base(): the small sound tree, anew.
function(write_base)
  file(REMOVE_RECURSE ${src} ${build})
  file(WRITE ${src}/Platform/Clock.h "#pragma once\n")
  foreach(header IN LISTS base_files)
    if(NOT header MATCHES "^Platform/")
      file(WRITE ${src}/${header} "#pragma once\n#include \"Platform/Clock.h\"\n")
    endif()
  endforeach()
  file(CREATE_LINK ../GenModules/QorUtils/Text.h ${src}/Platform/Up.h SYMBOLIC)
  file(WRITE ${src}/tests/common/Helper.h "#pragma once\n")
  file(WRITE ${WORK_DIR}/outside/Gen.h "#pragma once\n#include \"GenModules/QorUtils/Text.h\"\n")
  file(CREATE_LINK ${src} ${srclink} SYMBOLIC)
endfunction()

# make_trees(<files>...): the include trees of the governed files named, made
# at once (one process each, side by side) from ${root}, and
# ${build}/trees.txt listing the trees of every governed file of the tree,
# the others' made before (${WORK_DIR}/base). `made` false and `made_output`
# the messages when a tree could not be made.
function(make_trees)
  qor_layer_assign(${root})
  set(commands)
  set(trees)
  foreach(layer IN LISTS QOR_LAYERS)
    foreach(f IN LISTS QOR_LAYER_${layer}_SOURCES)
      file(RELATIVE_PATH name ${root} ${f})
      set(tree ${build}/trees/${name}.tree)
      list(APPEND trees ${tree})
      if(NOT name IN_LIST ARGN)
        configure_file(${WORK_DIR}/base/${name}.tree ${tree} COPYONLY)
        continue()
      endif()
      set(unit ${f})
      if(NOT f MATCHES "\\.(c|cc|cpp|cxx)$")
        set(unit ${build}/units/${name}.cpp)
        file(WRITE ${unit} "#include \"${name}\"\n")
      endif()
      get_filename_component(tree_dir ${tree} DIRECTORY)
      file(MAKE_DIRECTORY ${tree_dir})
      list(APPEND commands COMMAND sh ${cmake_dir}/IncludeTree.sh ${root} ${COMPILER} -std=c++20
           -iquote ${root} -o ${tree} -c ${unit})
    endforeach()
  endforeach()
  list(JOIN trees "\n" text)
  file(WRITE ${build}/trees.txt "${text}\n")
  set(made TRUE PARENT_SCOPE)
  set(made_output "" PARENT_SCOPE)
  if(NOT commands)
    return()
  endif()
  execute_process(${commands} RESULTS_VARIABLE results ERROR_VARIABLE out OUTPUT_QUIET)
  foreach(result IN LISTS results)
    if(NOT result EQUAL 0)
      set(made FALSE PARENT_SCOPE)
    endif()
  endforeach()
  set(made_output "${out}" PARENT_SCOPE)
endfunction()

# The sound tree's own trees, made once: a case that adds a file makes only
# that file's tree, one that changes a file of the tree makes them all.
file(REMOVE_RECURSE ${WORK_DIR})
write_base()
make_trees(${base_files})
file(COPY ${build}/trees/ DESTINATION ${WORK_DIR}/base)

# judge(<case> <expected>): runs the check once the trees were made; counts
# a failure in `failures` unless it passes where <expected> is "pass", or
# fails saying <expected>.
function(judge case expected)
  set(result 1)
  set(out "${made_output}")
  if(made)
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -DBINARY_DIR=${build}
                            -DTREES=${build}/trees.txt -P ${CHECK}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  endif()
  if(expected STREQUAL "pass")
    if(result EQUAL 0)
      return()
    endif()
  else()
    string(FIND "${out}" "${expected}" at)
    if(NOT result EQUAL 0 AND at GREATER -1)
      return()
    endif()
  endif()
  math(EXPR count "${failures} + 1")
  set(failures ${count} PARENT_SCOPE)
  message(SEND_ERROR "case '${case}': expected ${expected}, got result ${result}:\n${out}")
endfunction()

set(failures 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  list(GET parts 2 content)
  list(GET parts 3 expected)
  string(REPLACE "<VT>" "${vertical_tab}" content "${content}")
  string(REPLACE "<OUTSIDE>" "${WORK_DIR}/outside" content "${content}")
  string(REPLACE "<SRCLINK>" "${srclink}" content "${content}")
  write_base()
  file(WRITE ${src}/${file} "${content}\n")
  if(file IN_LIST base_files)
    make_trees(${base_files})
  else()
    make_trees(${file})
  endif()
  judge("${name}" "${expected}")
endforeach()

# The tree reached through a link to it, every tree made from there: sound,
# it passes; an upward include is still refused.
set(root ${srclink})
write_base()
make_trees(${base_files})
judge("a sound tree reached through a link" "pass")
file(WRITE ${src}/Platform/Clock.cpp "#include \"GenModules/QorUtils/Text.h\"\n")
make_trees(${base_files} Platform/Clock.cpp)
judge("upward in a tree reached through a link" "${upward}")
set(root ${src})

# A governed file whose tree is missing, and one that has none.
write_base()
make_trees()
file(STRINGS ${build}/trees.txt trees)
list(FILTER trees INCLUDE REGEX "RecView")
file(REMOVE ${trees})
judge("a tree missing" "the include tree ${trees} is missing")
file(STRINGS ${build}/trees.txt trees)
list(FILTER trees EXCLUDE REGEX "RecView")
list(JOIN trees "\n" text)
file(WRITE ${build}/trees.txt "${text}\n")
judge("a file without a tree" "GenModules/QorCliStl/RecView.h has no include tree")

file(REMOVE_RECURSE ${WORK_DIR})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
