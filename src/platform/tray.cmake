# The tray facility. On Windows a static library of Win32 calls. On Linux the
# desktop libraries go into a module, libgridkey_tray.so beside the
# executables, which the service loads only when there is a display; the
# service itself links only the small loader.
if(WIN32)
  add_library(gridkey_tray STATIC ${CMAKE_CURRENT_LIST_DIR}/tray_windows.cpp)
  target_link_libraries(gridkey_tray PUBLIC user32 shell32 gdi32 Threads::Threads)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TRAY_DESKTOP REQUIRED IMPORTED_TARGET
    ayatana-appindicator3-0.1 gtk+-3.0 x11)
  add_library(gridkey_tray_module MODULE ${CMAKE_CURRENT_LIST_DIR}/tray_gtk_linux.cpp)
  target_include_directories(gridkey_tray_module PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(gridkey_tray_module PRIVATE PkgConfig::TRAY_DESKTOP)
  set_target_properties(gridkey_tray_module PROPERTIES
    OUTPUT_NAME gridkey_tray
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

  add_library(gridkey_tray STATIC ${CMAKE_CURRENT_LIST_DIR}/tray_linux.cpp)
  target_link_libraries(gridkey_tray PRIVATE ${CMAKE_DL_LIBS})
  # Whatever builds the service builds the module it loads.
  add_dependencies(gridkey_tray gridkey_tray_module)
endif()
target_include_directories(gridkey_tray PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
