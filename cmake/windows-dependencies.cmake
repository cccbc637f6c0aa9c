# Where a Windows build finds its libraries, included before the project's
# find_package calls so that they find Windows builds and never the Linux
# ones:
# - libcrypto, RE2 and GMP cross-built from Debian's sources by
#   scripts/windows-deps.sh, whose install folders come in GRIDKEY_WINDOWS_DEPS;
# - the header-only libraries (Boost's Asio and Beast, nlohmann-json, CLI11)
#   from the Linux packages, through a folder that holds only them: putting
#   /usr/include itself on the include path would mix glibc's headers into a
#   Windows build.

if(NOT GRIDKEY_WINDOWS_DEPS)
  message(FATAL_ERROR "GRIDKEY_WINDOWS_DEPS is empty: build through scripts/build-windows.sh, "
                      "which passes the folders of scripts/windows-deps.sh")
endif()

list(APPEND CMAKE_FIND_ROOT_PATH ${GRIDKEY_WINDOWS_DEPS})
set(OPENSSL_USE_STATIC_LIBS TRUE)

# pkg-config must see the Windows builds only.
set(pkg_config_folders)
foreach(folder IN LISTS GRIDKEY_WINDOWS_DEPS)
  list(APPEND pkg_config_folders ${folder}/lib/pkgconfig)
endforeach()
list(JOIN pkg_config_folders ":" pkg_config_folders)
set(ENV{PKG_CONFIG_LIBDIR} "${pkg_config_folders}")
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers}/include ${host_headers}/share/cmake)
foreach(folder boost nlohmann CLI)
  if(NOT EXISTS ${host_headers}/include/${folder})
    file(CREATE_LINK /usr/include/${folder} ${host_headers}/include/${folder} SYMBOLIC)
  endif()
endforeach()
# Their package files locate the headers relative to themselves, so through
# these links they point into the folder above.
foreach(package nlohmann_json CLI11)
  if(NOT EXISTS ${host_headers}/share/cmake/${package})
    file(CREATE_LINK /usr/share/cmake/${package} ${host_headers}/share/cmake/${package} SYMBOLIC)
  endif()
  set(${package}_DIR ${host_headers}/share/cmake/${package} CACHE PATH "" FORCE)
endforeach()
set(Boost_NO_BOOST_CMAKE ON)
set(Boost_INCLUDE_DIR ${host_headers}/include CACHE PATH "" FORCE)
