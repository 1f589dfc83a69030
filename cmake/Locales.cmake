# Generates the standard locales of the Platform locale table into
# <build>/locale, so programs and tests have them without touching the system.
find_program(QOR_LOCALEDEF localedef)
set(QOR_LOCALE_DIR ${CMAKE_BINARY_DIR}/locale)
set(QOR_LOCALES hu_HU:CP1250 en_US:CP1252 en_GB:CP1252 de_DE:CP1252)
set(_qor_locale_outputs)
if(QOR_LOCALEDEF)
  foreach(entry IN LISTS QOR_LOCALES)
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 src)
    list(GET parts 1 cs)
    set(out ${QOR_LOCALE_DIR}/${src}.${cs})
    # localedef exits 1 for mere warnings; the locale is written all the same.
    add_custom_command(
      OUTPUT ${out}/LC_CTYPE
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QOR_LOCALE_DIR}
      COMMAND sh -c "${QOR_LOCALEDEF} -c -i ${src} -f ${cs} ${out} >/dev/null 2>&1; test -f ${out}/LC_CTYPE"
      COMMENT "Locale ${src}.${cs}"
      VERBATIM)
    list(APPEND _qor_locale_outputs ${out}/LC_CTYPE)
  endforeach()
endif()
add_custom_target(qor_locales ALL DEPENDS ${_qor_locale_outputs})
# Installed beside bin/, where the programs look for them when LOCPATH is not set.
install(DIRECTORY ${QOR_LOCALE_DIR}/ DESTINATION locale OPTIONAL)
