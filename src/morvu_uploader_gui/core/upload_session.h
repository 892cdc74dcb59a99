#pragma once
// The CSV job's browser: one library client, one browser, one context with the saved login
// state and one page for every row. Engine-internal: it names the browser library.

#include "playwright/playwright.h"

#include <filesystem>

namespace morvu_uploader_gui::core::use_cases {

struct UploadSessionArgs {
    std::filesystem::path state_path;  // state.json
    bool headless;
};

// Open from construction: closing it closes the context, then the browser, then the client.
// close() does so on the normal way out and lets a failing close pass on (a failing context
// close skips the browser's close; the client is closed in any case). A session destroyed
// without close() (a failure is on its way out) closes the same way and keeps quiet about
// close failures, so that the failure that ended the scope is the one that passes on.
class UploadSession {
public:
    explicit UploadSession(const UploadSessionArgs& args);
    ~UploadSession();
    UploadSession(const UploadSession&) = delete;
    UploadSession& operator=(const UploadSession&) = delete;

    const playwright::Page& page() const { return page_; }
    void close();

private:
    // Declared first: if the launch, the context or the page fails, only the client is
    // closed, by its own destructor.
    playwright::SyncPlaywright client_;
    playwright::Browser browser_;
    playwright::BrowserContext context_;
    playwright::Page page_;
    bool open_ = true;
};

// The scope of the job's browser: entering it (constructing) opens it.
inline UploadSession _iter_upload_session(const UploadSessionArgs& args) { return UploadSession(args); }

}  // namespace morvu_uploader_gui::core::use_cases
