# The install procedure: strings the engine and the Windows integration together.
if(KES_WINDOWS)
  kes_library(kes_engine_install WIN_SOURCES install.cpp
    DEPS kes_windows kes_app_running kes_consent kes_engine_ops kes_engine_core kes_setup_main_core kes_i18n kes_base)
endif()
