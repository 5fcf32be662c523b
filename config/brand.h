// Product identity: the single source of the product's name and identifier.
// The installed application compiles against this same header; every file,
// folder, registry key and mutex name the setup uses is derived from it.
#pragma once

#include <array>
#include <string_view>

#ifndef KESTRUNE_APP_WEBSITE
#define KESTRUNE_APP_WEBSITE "https://www.kestrune.com"
#endif

namespace brand {

inline constexpr std::string_view APP_NAME = "Kestrune";
inline constexpr std::string_view APP_ID = "Kestrune";
inline constexpr std::string_view APP_VENDOR = "Kestrune";
// Vendor web site; a build setting (CMake option KESTRUNE_APP_WEBSITE).
inline constexpr std::string_view APP_WEBSITE = KESTRUNE_APP_WEBSITE;
inline constexpr std::string_view DIST_NAME = APP_ID;
// Local-namespace prefix + APP_ID + ".App" (checked against APP_ID by a test).
inline constexpr std::string_view APP_MUTEX = "Local\\Kestrune.App";
inline constexpr std::string_view TASK_FOLDER = APP_ID;
inline constexpr std::string_view ICON_BASENAME = "kestrune";
// Prefix of the environment variables of the product family: the
// application's (BRENVOLL_USER_DIR, where it keeps the user's data) and the
// development build's (BRENVOLL_SETUP_RESOURCES, the data files of
// setup-dev.exe; a release setup never reads it). It keeps an earlier name
// of the product (LEGACY_APP_IDS), so that the variables keep their names.
inline constexpr std::string_view ENV_PREFIX = "BRENVOLL_";
// Earlier identifiers of the same application, oldest last.
inline constexpr std::array<std::string_view, 2> LEGACY_APP_IDS = {"Brenvoll", "Tindrelux"};

// Version of the product being built: its one source. The build reads it
// for the version resources, the manifest and the demo package (CMake), and
// ./dev for the packages it builds.
inline constexpr std::string_view APP_VERSION = "8.2.0";

}  // namespace brand
