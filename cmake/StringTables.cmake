# String tables: UTF-8 "id<TAB>text" files compiled into code-page-1250 tables.
#
# qor_string_table(<source-var> FUNCTION <fn> NAME <table-name> FILES <file>...)
#   Generates a source that defines `const platform::StringTable& <fn>()`.
#
# qor_program_strings(<target> FILES <file>...)
#   Compiles the files into <target> as its own (program module) string table.
function(qor_string_table source_var)
  cmake_parse_arguments(ST "" "FUNCTION;NAME" "FILES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/strtab_${ST_FUNCTION}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND strtab_gen ${out} ${ST_FUNCTION} ${ST_NAME} ${ST_FILES}
    DEPENDS strtab_gen ${ST_FILES}
    COMMENT "String table ${ST_NAME}"
    VERBATIM)
  set(${source_var} ${out} PARENT_SCOPE)
endfunction()

function(qor_program_strings target)
  cmake_parse_arguments(PS "" "" "FILES" ${ARGN})
  set(fn "qorProgramStrings_${target}")
  qor_string_table(src FUNCTION ${fn} NAME ${target} FILES ${PS_FILES})
  set(inst ${CMAKE_CURRENT_BINARY_DIR}/strtab_${fn}_install.cpp)
  file(GENERATE OUTPUT ${inst} CONTENT
"// Generated: installs ${target}'s own texts into the program module.
#include \"Platform/StringTable.h\"
const platform::StringTable& ${fn}();
namespace {
const platform::StringTableInstaller kInstall(platform::ProgramModule(), ${fn}());
}
")
  target_sources(${target} PRIVATE ${src} ${inst})
endfunction()
