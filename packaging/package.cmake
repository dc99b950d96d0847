# Installation and the Debian package. `cmake --install` into a prefix gives:
#   lib/quorrel-editor/         the program with CONFIG/ and assets/ beside it (its working directory)
#   bin/quorrel-editor          a launcher that starts it there from any folder
#   share/applications/ share/icons/hicolor/ share/metainfo/ share/man/man1/ share/doc/quorrel-editor/
include(GNUInstallDirs)
set(programdir lib/quorrel-editor)
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/quorrel-editor)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS quorrel-editor RUNTIME DESTINATION ${programdir})
install(DIRECTORY CONFIG assets DESTINATION ${programdir})
install(PROGRAMS packaging/quorrel-editor DESTINATION ${CMAKE_INSTALL_BINDIR})

# The icon at the sizes desktops look for, drawn by the icon program. Leak reports are off for it:
# a sanitizer build would otherwise stop on what Qt keeps until exit.
set(icons)
foreach(size 16 22 24 32 48 64 128 256)
    set(icon ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}.png)
    add_custom_command(OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:draw-icon> ${icon} ${size}
        DEPENDS draw-icon VERBATIM)
    list(APPEND icons ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME ${QUORREL_APP_ID}.png)
endforeach()

# The manual page and the changelog go in compressed, without a time stamp, as Debian wants them.
set(manpage ${CMAKE_CURRENT_BINARY_DIR}/quorrel-editor.1.gz)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${manpage}
    COMMAND sh -c "gzip -9n <'${PROJECT_SOURCE_DIR}/packaging/quorrel-editor.1' >'${manpage}'"
    DEPENDS packaging/quorrel-editor.1 VERBATIM)
add_custom_command(OUTPUT ${changelog}
    COMMAND sh -c "gzip -9n <'${PROJECT_SOURCE_DIR}/packaging/changelog' >'${changelog}'"
    DEPENDS packaging/changelog VERBATIM)
add_custom_target(installables ALL DEPENDS ${icons} ${manpage} ${changelog})
install(FILES ${manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${changelog} packaging/copyright README.md DESTINATION ${docdir})

set(appid ${QUORREL_APP_ID})
configure_file(packaging/quorrel-editor.metainfo.xml.in ${QUORREL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${QUORREL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The desktop entry names the launcher by its full path, which is known only once the prefix is.
install(CODE "
    set(bindir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(appid \"${QUORREL_APP_ID}\")
    set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/${QUORREL_APP_ID}.desktop\")
    message(STATUS \"Installing: \${entry}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/quorrel-editor.desktop.in\" \"\${entry}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${entry}\")
")

# cmake --build build --target package: build/quorrel-editor_<version>_<architecture>.deb
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorrel-editor)
set(CPACK_PACKAGE_VENDOR "The Quorrel Editor developers")
set(CPACK_PACKAGE_CONTACT "The Quorrel Editor developers <maintainers@users.noreply.c-seed-62fa2fac.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small, careful editor for plain text")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorrel Editor is a desktop editor for plain text files with one window: a
large text area, File, Edit and Help menus and a status line. It reads files
strictly in the locale's encoding and saves them atomically, so that a failed
save leaves the old file as it was.")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The library dependencies come from the binary; Qt's platform plugins are loaded, not linked.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Fonts for most scripts, CJK and emoji, which DejaVu alone shows as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-noto-cjk, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Installed under /usr through DESTDIR, so that the desktop entry names /usr/bin, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
