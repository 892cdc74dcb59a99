#pragma once
// Strict decoding of an input CSV's bytes: UTF-8, and Windows code page 932 for the second
// attempt. Internals of csv_input.

#include <QString>

#include <optional>
#include <string_view>

namespace morvu_uploader_gui::core::use_cases::detail {

// The decoded text; on a failure `text` holds what came before the bad byte and `failure`
// says which byte it was and why.
struct Decoded {
    QString text;
    std::optional<QString> failure;
};

// UTF-8 as strict UTF-8 requires: no overlong forms, no surrogates, nothing above U+10FFFF.
// A byte-order mark is kept as the character U+FEFF.
Decoded decode_utf8(std::string_view bytes);

// Code page 932 (Shift_JIS with Microsoft's extensions), its five single bytes included.
Decoded decode_cp932(std::string_view bytes);

}  // namespace morvu_uploader_gui::core::use_cases::detail
