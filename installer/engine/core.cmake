# Ownership marker, folder validation and the program package.
# SHA-256 comes from CNG; bcrypt.dll is bound at run time from the system
# folder (bcrypt_system32.cpp), never through the import table.
set(_kes_core_win_libs)
if(KES_WINDOWS)
  set(_kes_core_win_libs shell32 ole32 uuid)
endif()

kes_library(kes_engine_core
  SOURCES marker.cpp envexpand.cpp validate.cpp folder_guard.cpp payload.cpp
  WIN_SOURCES marker_win.cpp validate_win.cpp payload_win.cpp bcrypt_system32.cpp
  DEPS kes_setup_main_core kes_i18n kes_base nlohmann_json_headers ${_kes_core_win_libs})

kes_test(engine_core_test
  SOURCES marker_test.cpp envexpand_test.cpp validate_test.cpp folder_guard_test.cpp payload_test.cpp
  DEPS kes_engine_core)
