# The Debian package, built with `cpack -G DEB` in the build folder.  It
# holds what `cmake --install` installs, under /usr.  Its shared-library
# dependencies are computed by dpkg-shlibdeps (Debian package dpkg-dev).

set(UMX_PACKAGE_MAINTAINER
  "Umlautix maintainers <maintainers@umlautix.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME umlautix)
set(CPACK_PACKAGE_VENDOR "Umlautix")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${UMX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
"Umlautix converts plain-text files written on Atari ST (TOS), DOS (code
page 437), Macintosh or Windows/ANSI (ISO 8859-1) machines, or with German
umlauts in LaTeX notation, into UTF-8 with LF line ends. It detects the
source character set from the German letters in the file, keeps the
original as FILE-BAK and appends a short stamp that records the file's
name, size, date and source. It can also export UTF-8 text to those
character sets, to 7-bit ASCII or to HTML character references, and write
decimal or hexadecimal dumps.

The package holds the command umx, the add-on image it loads, the
application umlautix, manual pages and bash and zsh completions.")
set(CPACK_STRIP_FILES ON)
# What a program is built against libumlautix with (the component dev)
# is not for users.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${UMX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

include(CPack)
