# The executables: one program, built as the setup (data files appended by
# tools/pack_overlay.py) and as the uninstaller (its own version resource).
if(NOT KES_WINDOWS)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/res/resources.cmake)

kes_library(kes_setup_entry WIN_SOURCES entry.cpp
  DEPS kes_engine_install kes_uninstall kes_wizard kes_windows kes_app_running kes_consent kes_engine_ops kes_engine_core
       kes_zip kes_i18n kes_setup_main_core kes_base)

foreach(kind setup uninstall)
  add_executable(${kind}-stub WIN32 main_win.cpp)
  kes_add_resources(${kind}-stub ${CMAKE_CURRENT_LIST_DIR}/res/${kind}.rc)
  target_link_libraries(${kind}-stub PRIVATE kes_setup_entry)
  target_link_options(${kind}-stub PRIVATE -municode -mwindows)
endforeach()
