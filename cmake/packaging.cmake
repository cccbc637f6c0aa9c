# The Linux installation and its Debian package (scripts/package.sh runs
# CPack's DEB generator over it):
#   /usr/bin/gridkey                         the companion tool
#   /usr/libexec/gridkey/                    the service, its tray module and
#                                            the launcher that starts it at login
#   /etc/xdg/autostart/gridkey.desktop       the start at login (a conffile)
#   /usr/share/applications/gridkey.desktop  the menu entry, to start it again after "Quit"
#   /usr/share/gridkey/                      icon.ico for the tray, the demo's
#                                            pictures, the browser extension's
#                                            packages when built
#   /usr/share/icons/hicolor/*/apps/gridkey.png, docs, manual page
# The package's version is the project's (CMakeLists.txt).
include(GNUInstallDirs)

set(package_files ${CMAKE_BINARY_DIR}/package-files)
set(linux_packaging ${PROJECT_SOURCE_DIR}/packaging/linux)

# Desktop entries name their icon by theme name, and themes hold PNG files.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(
  OUTPUT ${package_files}/icons/256x256/apps/gridkey.png
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_files}/icons
  COMMAND Python3::Interpreter ${linux_packaging}/icon_pngs.py ${PROJECT_SOURCE_DIR}/resources/icon.ico
          ${package_files}/icons gridkey
  DEPENDS ${linux_packaging}/icon_pngs.py ${PROJECT_SOURCE_DIR}/resources/icon.ico
  VERBATIM)
# Debian wants the changelog and manual pages compressed, with no name or
# time stamp in the gzip header so that the package is reproducible.
foreach(file changelog gridkey.1)
  add_custom_command(
    OUTPUT ${package_files}/${file}.gz
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${linux_packaging}/${file} ${package_files}/${file}.gz
    DEPENDS ${linux_packaging}/${file}
    VERBATIM)
endforeach()
add_custom_target(gridkey_package_files ALL DEPENDS
  ${package_files}/icons/256x256/apps/gridkey.png ${package_files}/changelog.gz ${package_files}/gridkey.1.gz)

install(TARGETS gridkey RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The service loads its tray module from its own folder, and the launcher
# starts the service from its own.
install(TARGETS gridkey-service gridkey-launch RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/gridkey)
install(TARGETS gridkey_tray_module LIBRARY DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/gridkey)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icon.ico DESTINATION ${CMAKE_INSTALL_DATADIR}/gridkey)
# `gridkey demo` finds its grid's pictures beside the icon.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/demo-pictures DESTINATION ${CMAKE_INSTALL_DATADIR}/gridkey)
# scripts/package.sh has scripts/package-extension.sh write them here.
install(FILES ${CMAKE_BINARY_DIR}/extension/gridkey-chromium.zip ${CMAKE_BINARY_DIR}/extension/gridkey-firefox.xpi
        DESTINATION ${CMAKE_INSTALL_DATADIR}/gridkey OPTIONAL)
install(DIRECTORY ${package_files}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${linux_packaging}/gridkey.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The autostart folder is /etc/xdg's whatever the prefix: sessions look nowhere else.
install(FILES ${linux_packaging}/gridkey-autostart.desktop DESTINATION /etc/xdg/autostart RENAME gridkey.desktop)
install(FILES ${linux_packaging}/copyright ${package_files}/changelog.gz ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/docs/install.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${package_files}/gridkey.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Every file under /etc is a conffile: the administrator's changes survive
# upgrades, and a purge removes it.
file(WRITE ${package_files}/control/conffiles "/etc/xdg/autostart/gridkey.desktop\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gridkey)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the gridkey developers")
set(CPACK_PACKAGE_CONTACT "gridkey maintainers <maintainers@gridkey.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tray icon needs a StatusNotifier host: stock GNOME has none without
# this shell extension. KDE Plasma and Xfce's plugin are hosts already; as
# alternatives they keep apt from pulling GNOME Shell onto those desktops.
# notify-send shows the launcher's problems on the desktop.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "gnome-shell-extension-appindicator | plasma-workspace | xfce4-statusnotifier-plugin, libnotify-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${package_files}/control/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "local password service for the gridkey browser extension
gridkey serves the gridkey browser extension on 127.0.0.1:7705. It signs
the person in from grid cells they pick (Argon2id and SHA-512), opens their
encrypted site list and derives each site's password afresh on every call:
no site password is stored.
.
The service starts when a person logs in, runs in their own folder
~/.local/state/gridkey and shows a tray icon; `gridkey autostart off`
turns the start at login off for that person. The package also holds the
companion tool `gridkey` and the browser extension's packages.")
include(CPack)
