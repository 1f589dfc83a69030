# Runs the header check on a small tree: a header that misses an include, and
# one whose inline destructor destroys an owner (a unique_ptr) of a type it
# only declares, fail the build, each named; the sound headers beside them are not
# named, and both offending headers compile where an includer brings what they
# lack first, which the tree's own files do. The case's build folder is kept
# from run to run, so only the first run pays for a configure's compiler
# checks; the sources are written anew.
#
#   cmake -DCHECK=<HeaderCheck.cmake> -DWORK_DIR=<scratch dir> -DGENERATOR=<gen>
#         -DCOMPILER=<c++ compiler> -P HeaderCheckTest.cmake
cmake_minimum_required(VERSION 3.25)

set(src ${WORK_DIR}/src)
file(REMOVE_RECURSE ${src})
file(WRITE ${src}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(HeaderCheckCase CXX)
set(CMAKE_CXX_STANDARD 20)
include(${CHECK})
add_library(root INTERFACE)
target_compile_options(root INTERFACE \"SHELL:-iquote \${CMAKE_SOURCE_DIR}\")
qor_header_check(headers ROOT \${CMAKE_SOURCE_DIR} FOLDERS Lib LIBS root)
add_library(lib STATIC Lib/Lib.cpp)
target_link_libraries(lib PRIVATE root)
")
# Std/Owner.h, outside the folder checked, stands in for std::unique_ptr (its
# destructor needs the whole type) without the cost of <memory>.
file(WRITE ${src}/Std/Owner.h "#pragma once\ntemplate <typename T> struct Owner {\n"
           "  ~Owner() { static_assert(sizeof(T) > 0); delete p; }\n  T* p = nullptr;\n};\n")
file(WRITE ${src}/Lib/Part.h "#pragma once\nstruct Part { int n = 0; };\n")
file(WRITE ${src}/Lib/Whole.h "#pragma once\n#include \"Std/Owner.h\"\n#include \"Lib/Part.h\"\n"
                              "struct Whole { Owner<Part> part; };\n")
file(WRITE ${src}/Lib/NoInclude.h "#pragma once\ninline std::size_t Name() { return 1; }\n")
file(WRITE ${src}/Lib/Incomplete.h "#pragma once\n#include \"Std/Owner.h\"\nstruct Part;\n"
           "struct Holder {\n  ~Holder() {}\n  Owner<Part> part;\n};\n")
# Each compiles where Lib.cpp includes it after what it lacks.
file(WRITE ${src}/Lib/Lib.cpp "#include <cstddef>\n#include \"Lib/Whole.h\"\n"
           "#include \"Lib/NoInclude.h\"\n#include \"Lib/Incomplete.h\"\n"
           "std::size_t Size() { return sizeof(Whole) + sizeof(Holder) + Name(); }\n")

function(build)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${WORK_DIR}/build -G ${GENERATOR}
                          -DCMAKE_CXX_COMPILER=${COMPILER}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the case's project does not configure:\n${out}")
  endif()
  # Keep going after the first failure, so that every header is compiled and
  # every offending one named.
  set(keep_going)
  if(GENERATOR MATCHES "Ninja")
    set(keep_going -- -k 0)
  elseif(GENERATOR MATCHES "Makefiles")
    set(keep_going -- -k)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build ${keep_going}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(build_result ${result} PARENT_SCOPE)
  set(build_output "${out}" PARENT_SCOPE)
endfunction()

# One build of sound and offending headers together; each failure is
# reported (SEND_ERROR) and fails the script at its end.
build()
if(build_result EQUAL 0)
  message(SEND_ERROR "headers that do not compile alone: the check passed:\n${build_output}")
endif()
# The compiler's diagnostics name the file and line.
foreach(header Lib/NoInclude.h Lib/Incomplete.h)
  string(FIND "${build_output}" "${header}:" at)
  if(at EQUAL -1)
    message(SEND_ERROR "the check does not name ${header}:\n${build_output}")
  endif()
endforeach()
foreach(header Lib/Part.h Lib/Whole.h Lib/Lib.cpp)
  string(FIND "${build_output}" "${header}:" at)
  if(NOT at EQUAL -1)
    message(SEND_ERROR "the check refuses the sound ${header}:\n${build_output}")
  endif()
endforeach()
file(REMOVE_RECURSE ${src})
