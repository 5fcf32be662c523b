# The executables: one program, built as the setup (data files appended by
# tools/pack_overlay.py) and as the uninstaller (its own version resource).
if(NOT KES_WINDOWS)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/res/resources.cmake)

kes_library(kes_setup_entry WIN_SOURCES entry.cpp
  DEPS kes_engine_install kes_uninstall kes_wizard kes_windows kes_app_running kes_consent kes_engine_ops kes_engine_core
       kes_zip kes_i18n kes_setup_main_core kes_base)

# setup-stub and uninstall-stub are the shipped programs (KES_RELEASE: no
# development road, no wizard test hooks); setup-dev is the same setup for
# development, which takes its data files from a folder when it carries none.
foreach(exe setup-stub uninstall-stub setup-dev)
  string(REGEX REPLACE "-.*" "" kind ${exe})
  add_executable(${exe} WIN32 main_win.cpp)
  kes_add_resources(${exe} ${CMAKE_CURRENT_LIST_DIR}/res/${kind}.rc)
  target_link_libraries(${exe} PRIVATE kes_setup_entry)
  target_link_options(${exe} PRIVATE -municode -mwindows)
endforeach()
set_target_properties(setup-stub uninstall-stub PROPERTIES KES_RELEASE ON)
