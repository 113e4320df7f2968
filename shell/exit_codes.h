// Process exit codes, as Windows installers conventionally report them, so
// that scripts and deployment tools can tell what happened.
#pragma once

inline constexpr int EXIT_INSTALL_COMPLETED = 0;
inline constexpr int EXIT_DISK_FULL = 112;             // ERROR_DISK_FULL
inline constexpr int EXIT_ELEVATION_REQUIRED = 740;    // ERROR_ELEVATION_REQUIRED
inline constexpr int EXIT_USER_CANCELLED = 1602;       // ERROR_INSTALL_USEREXIT
inline constexpr int EXIT_INSTALL_FAILED = 1603;       // ERROR_INSTALL_FAILURE
inline constexpr int EXIT_ALREADY_RUNNING = 1618;      // ERROR_INSTALL_ALREADY_RUNNING
inline constexpr int EXIT_NEWER_INSTALLED = 1638;      // ERROR_PRODUCT_VERSION
