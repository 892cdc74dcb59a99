/*
 * Maps each ProgressStatus to its spelling through one table read both ways, so status_text and
 * payload_status always agree; is_row_outcome sets the two in-flight states apart from the four
 * outcomes.
 */
#include "morvu_uploader_gui/core/progress.h"

#include <array>
#include <utility>

namespace morvu_uploader_gui::core::use_cases {

namespace {

// One entry per enumerator; a status absent here would print empty and never parse back.
constexpr std::array<std::pair<ProgressStatus, char16_t const*>, 6> kStatusTexts{{
    {ProgressStatus::ready, u"ready"},
    {ProgressStatus::running, u"running"},
    {ProgressStatus::ok, u"ok"},
    {ProgressStatus::dry_run, u"dry_run"},
    {ProgressStatus::error, u"error"},
    {ProgressStatus::aborted, u"aborted"},
}};

}  // namespace

QString status_text(ProgressStatus status) {
    for (const auto& [value, text] : kStatusTexts) {
        if (value == status) return QString::fromUtf16(text);
    }
    return {};
}

bool is_row_outcome(ProgressStatus status) { return status != ProgressStatus::ready && status != ProgressStatus::running; }

std::optional<ProgressStatus> payload_status(const ProgressPayload& payload) {
    const QVariant value = payload.value(QStringLiteral("status"));
    // A status held as a non-string, such as the integer 2, gives none; nothing is converted.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const QString text = value.toString();
    for (const auto& [status, spelling] : kStatusTexts) {
        if (text == QStringView(spelling)) return status;
    }
    return std::nullopt;
}

}  // namespace morvu_uploader_gui::core::use_cases
