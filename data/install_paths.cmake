# Run by `cmake --install`: fills the desktop entry and the man page in with
# the paths under the prefix installed into, and installs them.
function(orvalen_full_path var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

orvalen_full_path(CMAKE_INSTALL_FULL_BINDIR "${ORVALEN_INSTALL_BINDIR}")
orvalen_full_path(ORVALEN_FULL_PKGLIBDIR "${ORVALEN_INSTALL_PKGLIBDIR}")
orvalen_full_path(ORVALEN_FULL_PKGDATADIR "${ORVALEN_INSTALL_PKGDATADIR}")
# A folder of this run's own: installs of one build tree side by side, into
# different prefixes, would fill in one another's files.
string(RANDOM LENGTH 16 run)
set(staging "${ORVALEN_DATA_BINARY_DIR}/${run}")
configure_file("${ORVALEN_DATA_SOURCE_DIR}/orvalen.desktop.in" "${staging}/orvalen.desktop" @ONLY)
configure_file("${ORVALEN_DATA_SOURCE_DIR}/orvalen.1.in" "${staging}/orvalen.1" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${ORVALEN_INSTALL_DATADIR}/applications"
     TYPE FILE FILES "${staging}/orvalen.desktop")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${ORVALEN_INSTALL_MANDIR}/man1"
     TYPE FILE FILES "${staging}/orvalen.1")
file(REMOVE_RECURSE "${staging}")
