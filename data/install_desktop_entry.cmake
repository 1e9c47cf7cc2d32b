# Run by `cmake --install`: writes the desktop entry for the prefix being
# installed into and installs it, then refreshes the icon theme's cache where
# the prefix already keeps one (a staged install for a package leaves that to
# the package's own triggers).

set(program "${CMAKE_INSTALL_PREFIX}/bin/quelby")
# Quotes, backticks, dollar signs and backslashes would need escaping at two
# levels of the entry's Exec key; no sensible prefix holds them.
if(program MATCHES "[\"`$\\\\\n]")
  message(FATAL_ERROR "Can't name ${program} in a desktop entry: the install prefix holds a "
                      "quote, backtick, dollar sign, backslash or line break")
endif()

# One entry per destination, so that installs into different prefixes at the
# same time don't write the same file.
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(generated "${QUELBY_DESKTOP_ENTRIES}/${destination}/${QUELBY_APP_ID}.desktop")
file(READ "${QUELBY_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@QUELBY_EXEC@" "${program}" entry "${entry}")
file(WRITE "${generated}" "${entry}")

if(IS_ABSOLUTE "${QUELBY_DATAROOTDIR}")
  set(share "${QUELBY_DATAROOTDIR}")
else()
  set(share "${CMAKE_INSTALL_PREFIX}/${QUELBY_DATAROOTDIR}")
endif()
file(INSTALL DESTINATION "${share}/applications" TYPE FILE FILES "${generated}")

set(theme "${share}/icons/hicolor")
if("$ENV{DESTDIR}" STREQUAL "" AND EXISTS "${theme}/icon-theme.cache")
  find_program(update_icon_cache gtk-update-icon-cache)
  if(update_icon_cache)
    execute_process(COMMAND "${update_icon_cache}" --quiet --force --ignore-theme-index "${theme}")
  endif()
endif()
