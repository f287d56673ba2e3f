# Install rules.  Included at the end of the top-level CMakeLists.txt, when
# every target exists.
#
#   bin/                          umx, umlautix, umx-resources
#   lib/umlautix/                 umlautix-addon.so, libumx_platform.so,
#                                 umx-gtk.so, umx-notify (the desktop's side)
#                                 (lib is CMAKE_INSTALL_LIBDIR, so it may be
#                                 lib/x86_64-linux-gnu under /usr)
#   share/man/man1/               umx.1, umlautix.1, umx-resources.1
#   share/bash-completion/completions/umx
#   share/zsh/site-functions/_umx   (share/zsh/vendor-completions under /usr)
#   share/doc/umlautix/           README.md, DESIGN.md, HACKING.md
#
# Every path the installed programs use is relative to their own place
# (RPATH $ORIGIN, and umx looks for the add-on as <exe dir>/../lib/umlautix),
# so an installed tree works wherever it is moved.

set(UMX_INSTALL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/umlautix")

# umx finds the add-on at "<exe dir>/../${CMAKE_INSTALL_LIBDIR}/umlautix"
# (host/umx.cpp); a layout where that does not hold would install a umx
# that cannot find its add-on.
file(RELATIVE_PATH umx_bin_to_private
     "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/umlautix")
if(NOT umx_bin_to_private STREQUAL "../${UMX_INSTALL_PRIVATE_LIBDIR}")
  message(FATAL_ERROR
    "umx looks for its add-on in <bin>/../${UMX_INSTALL_PRIVATE_LIBDIR}, but "
    "CMAKE_INSTALL_BINDIR='${CMAKE_INSTALL_BINDIR}' and "
    "CMAKE_INSTALL_LIBDIR='${CMAKE_INSTALL_LIBDIR}' put it at "
    "<bin>/${umx_bin_to_private}.  Keep both relative to the prefix, with "
    "BINDIR one level deep (the default: bin).")
endif()

set(umx_executables umx umlautix umx-resources)

# The executables find the platform library beside them in the build
# tree and in the private folder when installed; the add-on lives beside it.
# The run path is the same in both places (see CMakeLists.txt).
set_target_properties(${umx_executables} PROPERTIES
  INSTALL_RPATH "$ORIGIN:$ORIGIN/${umx_bin_to_private}")
set_target_properties(umlautix-addon PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ${umx_executables}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS umlautix-addon umx_platform
  LIBRARY DESTINATION ${UMX_INSTALL_PRIVATE_LIBDIR})
# The desktop's window and notifications, loaded or started from beside
# the platform library only by umx --gui and umlautix.
if(TARGET umx-gtk)
  set_target_properties(umx-gtk umx-notify PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS umx-gtk LIBRARY DESTINATION ${UMX_INSTALL_PRIVATE_LIBDIR})
  install(TARGETS umx-notify RUNTIME DESTINATION ${UMX_INSTALL_PRIVATE_LIBDIR})
endif()

install(FILES docs/umx.1 docs/umlautix.1 docs/umx-resources.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES docs/completion/umx.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME umx)
# zsh reads share/zsh/site-functions of its own prefix and of /usr/local;
# Debian's zsh reads packaged completions from /usr/share/zsh/vendor-
# completions only, so an install under /usr (the Debian package among
# them) puts the file there.  The prefix is known only when installing.
set(umx_zsh_install [[
  if(CMAKE_INSTALL_PREFIX MATCHES "(^|/)usr/?$")
    set(umx_zsh_dir "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/zsh/vendor-completions")
  else()
    set(umx_zsh_dir "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/zsh/site-functions")
  endif()
  file(INSTALL DESTINATION "${umx_zsh_dir}" TYPE FILE
       FILES "@PROJECT_SOURCE_DIR@/docs/completion/_umx")
]])
string(CONFIGURE "${umx_zsh_install}" umx_zsh_install @ONLY)
install(CODE "${umx_zsh_install}")

install(FILES README.md docs/DESIGN.md docs/HACKING.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# libumlautix: the shared library with the programs, and what a program
# is built against it with (header, static library, pkg-config file) as
# the component "dev", which the Debian package leaves out.
install(TARGETS umlautix_shared
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT dev
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(FILES ${PROJECT_BINARY_DIR}/lib/libumlautix.a DESTINATION ${CMAKE_INSTALL_LIBDIR}
  COMPONENT dev)
install(FILES ${PROJECT_BINARY_DIR}/lib/umlautix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)
