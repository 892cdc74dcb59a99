/*
 * Thin forwarders that give the engine the browser library's client and locator assertions inside
 * its own namespace.
 */
#include "morvu_uploader_gui/core/browser_session.h"

namespace morvu_uploader_gui::core::use_cases {

playwright::SyncPlaywright sync_playwright() { return playwright::sync_playwright(); }

playwright::LocatorAssertions expect(const playwright::Locator& locator_or_value) {
    return playwright::expect(locator_or_value);
}

}  // namespace morvu_uploader_gui::core::use_cases
