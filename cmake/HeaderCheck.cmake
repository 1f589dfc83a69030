# qor_header_check(<target> ROOT <dir> FOLDERS <folders...> LIBS <libs...>):
# an object library that compiles every header (.h, .hh, .hpp) under the
# folders alone, each in a translation unit of its own holding only its
# include, with the usage requirements of the libraries named. A header that
# leans on an include its includer happened to make, or on a type it only
# declares, fails the build there, naming the header.
function(qor_header_check target)
  cmake_parse_arguments(QH "" "ROOT" "FOLDERS;LIBS" ${ARGN})
  set(patterns)
  foreach(folder IN LISTS QH_FOLDERS)
    list(APPEND patterns ${QH_ROOT}/${folder}/*.h ${QH_ROOT}/${folder}/*.hh
         ${QH_ROOT}/${folder}/*.hpp)
  endforeach()
  file(GLOB_RECURSE headers LIST_DIRECTORIES false CONFIGURE_DEPENDS RELATIVE ${QH_ROOT}
       ${patterns})
  list(SORT headers)
  set(units)
  foreach(header IN LISTS headers)
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${target}/${header}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n")
    list(APPEND units ${unit})
  endforeach()
  add_library(${target} OBJECT ${units})
  target_link_libraries(${target} PRIVATE ${QH_LIBS})
endfunction()
