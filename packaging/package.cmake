# The Debian package: cpack -G DEB in the build folder. Depends comes from
# dpkg-shlibdeps, so it names the libraries the binaries were linked with.
set(DERUR_PACKAGE_MAINTAINER "The Derur developers <derur@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

# Files of every installation: who wrote it, what changed, the manuals.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION share/doc/derur)
# The changelog's newest entry is the project's version (a test compares).
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  # -n leaves out the name and time, so the package repeats byte for byte.
  COMMAND ${GZIP} -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
add_custom_target(derur_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/derur)
foreach(page derur derur-tool)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${page}.1 ${CMAKE_BINARY_DIR}/packaging/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz
    COMMAND ${GZIP} -9n -c ${CMAKE_BINARY_DIR}/packaging/${page}.1 > ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/${page}.1)
  list(APPEND derur_manuals ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz)
endforeach()
add_custom_target(derur_manuals ALL DEPENDS ${derur_manuals})
install(FILES ${derur_manuals} DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME derur)
set(CPACK_PACKAGE_VENDOR "The Derur developers")
set(CPACK_PACKAGE_CONTACT "${DERUR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "POP3/SMTP mail client with a Japanese interface")
set(CPACK_PACKAGE_DESCRIPTION "Derur receives mail over POP3 and sends it over SMTP, with TLS, APOP
and SMTP authentication. Its menus and dialogs are in Japanese, and it
reads and writes ISO-2022-JP, Shift_JIS (Windows-31J) and UTF-8 mail.
.
Its settings and mailbox files are those of the pocket device it
replaces, byte for byte. The command-line tool derur-tool checks and
sends mail from a terminal or from cron, and moves mail to and from
mbox files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every text of the window is Japanese: without a Japanese font it shows
# boxes only, so one is a dependency, VL Gothic first as the program
# substitutes it first. dpkg-shlibdeps adds the libraries to this.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-vlgothic | fonts-japanese-gothic | fonts-noto-cjk")
# Qt's own buttons and menus (はい/いいえ, the file dialog) in Japanese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
