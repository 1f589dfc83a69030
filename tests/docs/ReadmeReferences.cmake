# Finds every reference to a README section and fails naming each whose
# heading the README lacks. A reference is written README section "Heading"
# (or README.md section "Heading"); in the README, the man page and the
# folders' READMEs, which refer to no other document, section "Heading".
# Lines are joined first, without their comment leaders, so a reference
# wrapped over lines of a comment is read whole.
#
#   cmake -DSOURCE_DIR=<source root> -P ReadmeReferences.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${SOURCE_DIR}/README.md lines REGEX "^#+ ")
set(headings)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^#+ +" "" heading "${line}")
  string(STRIP "${heading}" heading)
  list(APPEND headings "${heading}")
endforeach()

set(files)
foreach(folder Platform GenModules Utils qordbcli tests bench fuzz tools docs cmake)
  file(GLOB_RECURSE found LIST_DIRECTORIES false ${SOURCE_DIR}/${folder}/*)
  list(FILTER found INCLUDE REGEX "\\.(h|cpp|cmake|sh|md|txt|1|fixture)$")
  list(APPEND files ${found})
endforeach()
list(APPEND files ${SOURCE_DIR}/README.md ${SOURCE_DIR}/CMakeLists.txt ${SOURCE_DIR}/Makefile)
list(REMOVE_ITEM files ${CMAKE_CURRENT_LIST_FILE})

set(offences)
set(count 0)
foreach(f IN LISTS files)
  file(READ ${f} text)
  if(NOT text MATCHES "section|README")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]*\n[ \t]*(//+|#+|\\*|\\.\\\\\")?[ \t]*" " " text "${text}")
  if(f MATCHES "\\.(md|1)$")
    set(pattern "section \"[^\"]+\"")
  else()
    set(pattern "README(\\.md)?,? section \"[^\"]+\"")
  endif()
  string(REGEX MATCHALL "${pattern}" refs "${text}")
  foreach(ref IN LISTS refs)
    string(REGEX REPLACE ".*section \"([^\"]+)\"" "\\1" heading "${ref}")
    math(EXPR count "${count} + 1")
    if(NOT heading IN_LIST headings)
      file(RELATIVE_PATH from ${SOURCE_DIR} ${f})
      list(APPEND offences "${from}: no README section \"${heading}\"")
    endif()
  endforeach()
  # A reference in another form would escape the check: the README named,
  # then a quoted heading without the word "section".
  string(REGEX MATCHALL "README(\\.md)?,? \"[^\"]+\"" loose "${text}")
  foreach(ref IN LISTS loose)
    file(RELATIVE_PATH from ${SOURCE_DIR} ${f})
    list(APPEND offences "${from}: write ${ref} as README section \"...\"")
  endforeach()
endforeach()

if(offences)
  list(JOIN offences "\n  " text)
  message(FATAL_ERROR "README references:\n  ${text}")
endif()
message(STATUS "README references: ${count}, each names a heading of the README")
