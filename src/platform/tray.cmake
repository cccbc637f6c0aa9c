# The tray facility: its own library, because on Linux it pulls in GTK, which
# only the service needs.
if(WIN32)
  add_library(gridkey_tray STATIC ${CMAKE_CURRENT_LIST_DIR}/tray_windows.cpp)
  target_link_libraries(gridkey_tray PUBLIC user32 shell32 gdi32 Threads::Threads)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TRAY_DESKTOP REQUIRED IMPORTED_TARGET
    ayatana-appindicator3-0.1 gtk+-3.0 x11)
  add_library(gridkey_tray STATIC ${CMAKE_CURRENT_LIST_DIR}/tray_linux.cpp)
  target_link_libraries(gridkey_tray PRIVATE PkgConfig::TRAY_DESKTOP)
endif()
target_include_directories(gridkey_tray PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
