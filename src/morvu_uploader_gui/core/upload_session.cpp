/*
 * Builds the client, browser, context and page in member order and tears them down once, stopping
 * the client whether or not the context and browser close.
 */
#include "morvu_uploader_gui/core/upload_session.h"

#include "morvu_uploader_gui/core/browser_session.h"
#include "morvu_uploader_gui/path_text.h"

namespace morvu_uploader_gui::core::use_cases {

UploadSession::UploadSession(const UploadSessionArgs& args)
    : client_(sync_playwright()),
      browser_(client_.start().chromium().launch({.headless = args.headless})),
      context_(browser_.new_context({.storage_state = path_text(args.state_path)})),
      page_(context_.new_page()) {}

UploadSession::~UploadSession() {
    try {
        close();
    } catch (...) {
        // A failure is already on its way out; it is the one that counts.
    }
}

void UploadSession::close() {
    if (!open_) return;
    // Cleared first, so a close that throws is never retried by the destructor.
    open_ = false;
    try {
        context_.close();
        browser_.close();
    } catch (...) {
        client_.stop();
        throw;
    }
    client_.stop();
}

}  // namespace morvu_uploader_gui::core::use_cases
