#pragma once
// The one-row upload flow on the marketplace's illustration upload page, the record it
// consumes and its helpers (failure dump, checkboxes). The browser library stays behind this
// header: it names the page type only.

#include "morvu_uploader_gui/core/callbacks.h"
#include "morvu_uploader_gui/core/required_field.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>

namespace playwright {
class Page;
}  // namespace playwright

namespace morvu_uploader_gui::core::uploader {

// One CSV row ready for upload, built from a validated CSV row; immutable once built, and
// every field must be given.
struct UploadRow {
    const Required<QString> filename;  // trimmed
    const Required<QString> title;     // trimmed
    const Required<QStringList> tags;  // CSV order, each trimmed, none empty
    const Required<QString> comment;   // trimmed, may be empty
    const Required<QString> min_size;  // option value of the size selection: "0" to "3"
    const Required<bool> exclusive;
    const Required<bool> subscription;
    const Required<bool> ai_generated;
};

// The illustration upload page: the marketplace host (read on every call) and its path.
QString UPLOAD_ILLUST_URL();

// Accessible names of the page's two checkboxes, and the id suffix of an item's AI switch.
inline constexpr char16_t EXCLUSIVE_LABEL[] = u"独占提供規約に同意して独占設定を行う";
inline constexpr char16_t SUBSCRIPTION_LABEL[] = u"定額制販売をする";
inline constexpr char16_t AI_GENERATED_SELECTOR_SUFFIX[] = u"-is_ai_generated";

// All but the last two must be given.
struct UploadOneArgs {
    const UploadRow& row;
    Required<std::filesystem::path> images_dir;
    // The caller's open page; the flow drives it and never closes it.
    const playwright::Page& page;
    // Where a failure dump goes (screenshots/ and html/ below it).
    Required<std::filesystem::path> log_dir;
    // Stop right after the registration click: no review application, no completion wait.
    Required<bool> dry_run;
    // Base of the random waits between actions, in seconds; none: no waits at all.
    std::optional<int> sleep_value;
    // Asked at every abort check; none: never stop.
    use_cases::StopPredicate should_abort;
};

// Uploads the row's image and registers it as one item: the box of the item list that shows
// the uploaded file's name and was not listed before the upload (the list is read once the
// page has settled), never an older item of the same name; of several such boxes the one that
// shows exactly that name, and none when that does not decide (E2031, as when only older boxes
// show it). Ids are compared as the page holds them. Raises ValidationError E2030 (no
// image file) or E2090 (forced stop), and KeruSystemError E2031, E2032, E2034, E2035, or
// E2033 carrying any other failure as its cause. Every failure after the page was touched,
// but a forced stop, leaves an ERROR record with the page's address and a failure dump.
void upload_one(const UploadOneArgs& args);

// The local time as "YYYYmmdd_HHMMSS".
QString _timestamp();

// A full-page screenshot <log_dir>/screenshots/<prefix>_<stamp>.png and the page's HTML
// <log_dir>/html/<prefix>_<stamp>.html. The two files fail quietly each on its own; failing to
// create the folders passes on.
void _dump_failure(const playwright::Page& page, const std::filesystem::path& log_dir, const QString& prefix);

// Brings the first checkbox of the page with this accessible name (contained, any case) to
// the wanted state, touching it only when its state differs; no such checkbox: nothing.
void _set_checkbox_by_label(const playwright::Page& page, const QString& label, bool enabled);

// The same for the first element that the CSS selector matches.
void _set_checkbox_by_selector(const playwright::Page& page, const QString& selector, bool enabled);

namespace detail {
// A CSS attribute selector that matches elements whose `attribute` is exactly `value`:
// the value is written as a CSS string, so a quote, a backslash or a control character in it
// cannot change what the selector means.
QString exact_attribute_selector(const QString& attribute, const QString& value);

// The selector of the element whose id is exactly `id`: that CSS attribute selector, or, for
// an id that CSS cannot write (one holding U+0000), the browser library's exact attribute match.
QString exact_id_selector(const QString& id);

// Elements that `css` matches inside those that `selector` matches.
QString descendant(const QString& selector, const QString& css);
}  // namespace detail

}  // namespace morvu_uploader_gui::core::uploader
