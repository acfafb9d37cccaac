# Installing and packing. On POSIX `cmake --install` lays out the command,
# the filter module with the libraries it needs and the audio output module
# in a folder of their own (the command finds them there, relative to
# itself), the documents
# and the manual page; `cpack -G DEB` packs that layout as a Debian package.
# On Windows the three DLLs and a short install note pack as a zip.

set(CPACK_PACKAGE_NAME tavik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrow")
set(CPACK_PACKAGE_CONTACT "tavik maintainers <maintainers@users.noreply.c-seed-70405792.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "DirectShow MP3 source filter for Windows CE, and its tavik command")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    install(TARGETS tavik_source tavik_pal Lodrel RUNTIME DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/host/windows-install.txt DESTINATION . RENAME INSTALL.txt)
    install(FILES ${PROJECT_SOURCE_DIR}/COPYRIGHT DESTINATION .)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_PACKAGE_FILE_NAME tavik-${PROJECT_VERSION}-windows-x86_64)
    include(CPack)
    return()
endif()

# The command reaches its libraries, and the module its own, by paths
# relative to where they are installed, so the layout works under any prefix.
set_target_properties(tavik PROPERTIES INSTALL_RPATH "$ORIGIN/${TAVIK_MODULEDIR_FROM_BINDIR}")
set_target_properties(tavik_source tavik_pal Lodrel PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS tavik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tavik_source tavik_pal Lodrel tavik_pulse LIBRARY DESTINATION ${TAVIK_INSTALL_MODULEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/COPYRIGHT DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${PROJECT_SOURCE_DIR}/host/tavik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tavik_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_PACKAGE_DESCRIPTION "The filter opens MPEG audio files and delivers their \
compressed frames, with seeking and tag text, to a downstream decoder. The tavik \
command loads, inspects and plays files through it as a player's filter graph would.")
# The runtime dependencies come from the binaries' own needs; the libraries
# of the module's folder are the package's own. The sound library is only
# recommended: without it everything but playing aloud works, and that says
# what is missing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/platform ${CMAKE_BINARY_DIR}/platform/lodrel)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/TavikPackageConfig.cmake)
set(CPACK_TAVIK_AUDIO_MODULE ${CMAKE_SHARED_MODULE_PREFIX}tavik_pulse${CMAKE_SHARED_MODULE_SUFFIX})
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libpulse0)
include(CPack)
