// Version numbers of the product being built, for the version resources.
// Kept equal to brand::APP_VERSION in config/brand.h (a test compares them).
#pragma once

// A packaged build defines its own numbers first (kes_rc_settings.h).
#ifndef KES_VERSION_NUM
#define KES_VERSION_NUM 8, 2, 0, 0
#define KES_FILE_VERSION_STR "8.2.0.0"
#define KES_PRODUCT_VERSION_STR "8.2.0"
#endif
