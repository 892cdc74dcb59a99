#pragma once
// Whether the bytes of a state.json can open the browser's context at all: the rules by which
// the pinned driver refuses a storage state (the shape of Browser.newContext's storageState,
// and what it asks of every cookie), so that an unusable one is refused before anything is
// opened instead of failing once the browser has started.

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace morvu_uploader_gui::core::use_cases {

// Why `contents` is no storage state the driver takes, as a short text for the user (naming
// the offending field as "cookies[0].name"); nullopt when it is one. Read as the browser client
// reads it: one JSON object. Unknown fields are allowed, as the driver ignores them.
std::optional<QString> storage_state_problem(QByteArrayView contents);

}  // namespace morvu_uploader_gui::core::use_cases
