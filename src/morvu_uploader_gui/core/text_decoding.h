#pragma once
// Strict decoding of an input CSV's bytes as they are read: UTF-8, and Windows code page 932
// for the second attempt. Internals of csv_input.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvu_uploader_gui::core::use_cases::detail {

enum class Encoding {
    // UTF-8 as strict UTF-8 requires: no overlong forms, no surrogates, nothing above
    // U+10FFFF. A byte-order mark is kept as the character U+FEFF.
    utf8,
    // Code page 932 (Shift_JIS with Microsoft's extensions), its five single bytes included.
    cp932,
};

// Decodes one file's bytes piece after piece, appending the characters to a text. A character
// whose bytes the piece ends inside is left for the next piece; the first byte that is not
// the encoding's ends the decoding, and failure() then says which byte it was (its offset in
// the file) and why.
class StreamDecoder {
public:
    explicit StreamDecoder(Encoding encoding);
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;
    ~StreamDecoder();

    // Appends the whole characters at the start of `bytes` to `text` and returns how many bytes
    // they took; the rest (a part of a character, at most three bytes) has to come again at
    // the start of the next piece. `last`: no bytes follow, so a part of a character is a
    // failure. After a failure nothing more is decoded.
    std::size_t decode(std::string_view bytes, bool last, QString& text);

    const std::optional<QString>& failure() const { return failure_; }

private:
    std::size_t decode_utf8(std::string_view bytes, bool last, QString& text);
    std::size_t decode_cp932(std::string_view bytes, bool last, QString& text);

    Encoding encoding_;
    std::uint64_t offset_ = 0;  // offset in the file of the next byte to decode
    std::optional<QString> failure_;
#ifndef _WIN32
    void* converter_ = nullptr;  // iconv's code page 932 converter (Windows has the code page itself)
#endif
};

}  // namespace morvu_uploader_gui::core::use_cases::detail
