# Version data of a program: the stand-in for a program file's version resource.
#
# qor_version_data(<target> <version-file>)
#   Generates a source from <version-file> that places the version data blob in
#   the ELF section ".qorver" of <target> (it survives `strip`), where
#   QorVersionControl and platform::VersionInfo find it by file name.
#
# The version file is UTF-8 text; '#' starts a comment line, blank lines are
# ignored, and spaces around '=' are dropped:
#
#   [fixed]
#   FileVersion    = 1.0.1.2        # four parts 0..65535, '.' or ',' between
#   ProductVersion = 1.0.1.2
#   FileFlags      = 0              # 1 debug, 2 pre-release, 4 patched,
#                                   # 8 private build, 16 info inferred, 32 special build
#   FileOS         = 0x40004        # decimal or 0x hex
#   FileType       = 1              # 1 application, 2 dynamic-link library ...
#   FileSubtype    = 0
#
#   [translation 1038 1250]         # language id and code page, in the file's order
#   CompanyName     = ...
#   FileVersion     = 1, 0, 1, 1    # any keys; values are stored as code page 1250
#
# Missing [fixed] entries are 0. The blob layout is documented in
# Platform/VersionResource.h.
function(qor_version_data target version_file)
  get_filename_component(version_file ${version_file} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/verdata_${target}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND verdata_gen ${out} ${version_file}
    DEPENDS verdata_gen ${version_file}
    COMMENT "Version data of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
