# What the Windows executables need beyond their sources, applied after the
# targets exist: the service is a GUI-subsystem program (no console window)
# carrying the manifest and icon of resources/gridkey.rc, and the libraries
# reach into these system libraries. Every executable is linked statically
# (see mingw-w64.cmake), so the folder a user copies needs no DLLs.

set_target_properties(gridkey-service PROPERTIES WIN32_EXECUTABLE TRUE)
target_sources(gridkey-service PRIVATE ${PROJECT_SOURCE_DIR}/resources/gridkey.rc)
# The launcher runs at logon and from the Start menu: a GUI-subsystem program
# too, so that no console window flashes.
set_target_properties(gridkey-launch PROPERTIES WIN32_EXECUTABLE TRUE)
target_sources(gridkey-launch PRIVATE ${PROJECT_SOURCE_DIR}/resources/gridkey-launch.rc)

# Asio's sockets.
set_property(TARGET Boost::headers APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 mswsock)
# libcrypto seeds its generator from BCryptGenRandom; FindOpenSSL adds
# ws2_32 and crypt32 itself.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES bcrypt)
# The caller check asks which process holds the peer end of a loopback
# connection (GetExtendedTcpTable).
target_link_libraries(gridkey_platform PUBLIC iphlpapi ws2_32)

# The folder a Windows user copies (and the installer packs): the programs
# and the tray's icon file.
install(TARGETS gridkey-service gridkey gridkey-launch RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icon.ico DESTINATION .)
# The demo grid's pictures, which `gridkey demo` looks for beside icon.ico.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/demo-pictures DESTINATION .)
# The notices of the libraries linked into the programs: Debian's copyright
# files of the packages whose sources they are built from, and the licence
# texts those name.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/licenses-readme.txt DESTINATION licenses RENAME README.txt)
foreach(notice openssl:libssl-dev re2:libre2-dev gmp:libgmp-dev)
  string(REPLACE ":" ";" notice ${notice})
  list(GET notice 0 library)
  list(GET notice 1 debian_package)
  install(FILES /usr/share/doc/${debian_package}/copyright DESTINATION licenses RENAME ${library}.txt)
endforeach()
foreach(licence Apache-2.0 LGPL-3 GPL-2)
  install(FILES /usr/share/common-licenses/${licence} DESTINATION licenses RENAME ${licence}.txt)
endforeach()
