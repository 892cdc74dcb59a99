#pragma once
// The engine's entry to the browser library. Engine-internal: the window never includes it.

#include "playwright/playwright.h"

namespace morvu_uploader_gui::core::use_cases {

// One library client: start() on the returned scope opens it, leaving the scope closes it.
playwright::SyncPlaywright sync_playwright();

// The assertions on a locator.
playwright::LocatorAssertions expect(const playwright::Locator& locator_or_value);

}  // namespace morvu_uploader_gui::core::use_cases
