#pragma once
// The marketplace's contributor site: one host, a setting so that tests and the local demo
// can point the program at the fake marketplace.

#include <QString>

namespace morvu_uploader_gui::core::marketplace {

// Scheme and host (and port) of the site, without a trailing slash. Read on every call from
// the environment variable MORVU_MARKETPLACE_URL; without it, DEFAULT_BASE_URL.
QString base_url();

inline constexpr char16_t DEFAULT_BASE_URL[] = u"https://morvu.jp";
inline constexpr char ENVIRONMENT_VARIABLE[] = "MORVU_MARKETPLACE_URL";

}  // namespace morvu_uploader_gui::core::marketplace
