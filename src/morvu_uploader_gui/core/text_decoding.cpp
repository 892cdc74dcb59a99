// Strict decoding of an input CSV's bytes, piece by piece.

#include "morvu_uploader_gui/core/text_decoding.h"

#include <QChar>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace morvu_uploader_gui::core::use_cases::detail {

namespace {

// The byte is shown as two lowercase hex digits, 0xa0 for instance, beside its offset in the file.
QString byte_failure(const char* codec, unsigned char byte, std::uint64_t offset, const char* reason) {
    return QStringLiteral("%1 codec can't decode byte 0x%2 at offset %3: %4")
        .arg(QLatin1StringView(codec))
        .arg(byte, 2, 16, QChar(u'0'))
        .arg(offset)
        .arg(QLatin1StringView(reason));
}

// Code page 932 maps five single bytes that the system's converter rejects.
std::optional<char16_t> cp932_single_byte_extra(unsigned char b) {
    // Any other byte gives none and is left to the system converter.
    switch (b) {
    case 0x80: return u'\u0080';
    case 0xa0: return u'\uf8f0';
    case 0xfd: return u'\uf8f1';
    case 0xfe: return u'\uf8f2';
    case 0xff: return u'\uf8f3';
    default: return std::nullopt;
    }
}

}  // namespace

StreamDecoder::StreamDecoder(Encoding encoding) : encoding_(encoding) {
#ifndef _WIN32
    // Only cp932 uses a converter; if it cannot be opened, failure_ is set here and every decode
    // call then returns 0 without reading.
    if (encoding_ == Encoding::cp932) {
        const iconv_t converter = iconv_open(Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "UTF-16LE" : "UTF-16BE", "CP932");
        if (converter == reinterpret_cast<iconv_t>(-1)) {
            failure_ = QStringLiteral("cp932 codec is not available: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        } else {
            converter_ = converter;
        }
    }
#endif
}

StreamDecoder::~StreamDecoder() {
#ifndef _WIN32
    if (converter_) iconv_close(static_cast<iconv_t>(converter_));
#endif
}

std::size_t StreamDecoder::decode(std::string_view bytes, bool last, QString& text) {
    // Nothing is consumed after a failure, so offset_ stays at the failing character's first byte.
    if (failure_) return 0;
    const std::size_t used = encoding_ == Encoding::utf8 ? decode_utf8(bytes, last, text) : decode_cp932(bytes, last, text);
    // Offsets add up across pieces: when two earlier 4096-byte pieces were used whole, a bad byte
    // at index 10 of the third reports offset 8202.
    offset_ += used;
    return used;
}

std::size_t StreamDecoder::decode_utf8(std::string_view bytes, bool last, QString& text) {
    // Every byte gives at most one UTF-16 unit (four bytes give two), so the text grows once.
    const qsizetype start = text.size();
    text.resize(start + static_cast<qsizetype>(bytes.size()));
    char16_t* dst = reinterpret_cast<char16_t*>(text.data()) + start;
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    qsizetype k = 0;
    while (i < n) {
        // Eight ASCII bytes at a time while there are.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, src + i, 8);
            // A set top bit in any of the eight bytes ends the fast path, and that word is then
            // taken byte by byte.
            if (word & 0x8080808080808080ULL) break;
            for (int j = 0; j < 8; ++j) dst[k + j] = src[i + j];
            i += 8;
            k += 8;
        }
        if (i >= n) break;
        const unsigned char b = src[i];
        if (b < 0x80) {
            dst[k++] = b;
            ++i;
            continue;
        }
        // The common three-byte form (most of Japanese text) first, in straight-line code.
        if (b >= 0xe1 && b <= 0xef && b != 0xed && i + 2 < n && (src[i + 1] & 0xc0) == 0x80 && (src[i + 2] & 0xc0) == 0x80) {
            // E1 to EF except ED accept any two continuation bytes, so the second needs no range
            // check: E3 81 82 gives 0x3000 | 0x40 | 0x02 = U+3042. Fewer than three bytes left
            // falls to the general path.
            dst[k++] = static_cast<char16_t>(((b & 0x0f) << 12) | ((src[i + 1] & 0x3f) << 6) | (src[i + 2] & 0x3f));
            i += 3;
            continue;
        }
        // Lengths and the allowed range of the second byte exclude overlong forms, surrogates
        // and code points above U+10FFFF, as strict UTF-8 requires.
        int extra;
        // These bound only the second byte; the third and fourth take the full 80 to BF range.
        unsigned char low = 0x80, high = 0xbf;
        char32_t cp;
        if (b >= 0xc2 && b <= 0xdf) {
            extra = 1;
            cp = b & 0x1f;
        } else if (b >= 0xe0 && b <= 0xef) {
            extra = 2;
            cp = b & 0x0f;
            // E0 followed by 80 to 9F would be an overlong form, ED followed by A0 to BF a
            // surrogate; likewise F0 needs 90 or more and F4 at most 8F.
            if (b == 0xe0) low = 0xa0;
            if (b == 0xed) high = 0x9f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            extra = 3;
            cp = b & 0x07;
            if (b == 0xf0) low = 0x90;
            if (b == 0xf4) high = 0x8f;
        } else {
            // Reached for 80 to C1 and F5 to FF: continuation bytes, starts of overlong two-byte
            // forms, and bytes that cannot start any character up to U+10FFFF.
            failure_ = byte_failure("utf-8", b, offset_ + i, "invalid start byte");
            break;
        }
        const char* reason = nullptr;
        bool cut = false;
        for (int j = 1; j <= extra; ++j) {
            // Running out of bytes mid-character is a cut unless `last` is set: a piece ending in
            // E3 81 returns the count before E3, and those two bytes come again.
            if (i + j >= n) {
                cut = !last;
                if (!cut) reason = "unexpected end of data";
                break;
            }
            const unsigned char c = src[i + j];
            if (c < (j == 1 ? low : 0x80) || c > (j == 1 ? high : 0xbf)) {
                reason = "invalid continuation byte";
                break;
            }
            cp = (cp << 6) | (c & 0x3f);
        }
        if (cut) break;  // the rest of the character comes with the next piece
        if (reason) {
            // The offset named is that of the start byte, even when a later continuation byte is
            // the bad one.
            failure_ = byte_failure("utf-8", b, offset_ + i, reason);
            break;
        }
        // Above U+FFFF the code point becomes a surrogate pair: F0 9F 98 80 gives U+1F600, written
        // as D83D DE00; four bytes for two units keeps within the reserved size.
        if (cp > 0xffff) {
            dst[k++] = QChar::highSurrogate(cp);
            dst[k++] = QChar::lowSurrogate(cp);
        } else {
            dst[k++] = static_cast<char16_t>(cp);
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    text.truncate(start + k);
    return i;
}

#ifdef _WIN32
std::size_t StreamDecoder::decode_cp932(std::string_view bytes, bool last, QString& text) {
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char b = src[i];
        if (b < 0x80) {
            text += QChar(char16_t{b});
            ++i;
            continue;
        }
        if (const auto extra = cp932_single_byte_extra(b)) {
            text += QChar(*extra);
            ++i;
            continue;
        }
        // Only a lead byte takes a trail byte; other non-ASCII bytes go to the converter alone,
        // which may reject them.
        const std::size_t length = IsDBCSLeadByteEx(932, b) ? 2 : 1;
        if (i + length > bytes.size()) {
            if (!last) break;  // the trail byte comes with the next piece
            failure_ = byte_failure("cp932", b, offset_ + i, "incomplete multibyte sequence");
            break;
        }
        wchar_t wide = 0;
        // MB_ERR_INVALID_CHARS makes an unmapped sequence fail instead of turning into a default
        // character.
        if (MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data() + i, static_cast<int>(length), &wide, 1) != 1) {
            failure_ = byte_failure("cp932", b, offset_ + i, "illegal multibyte sequence");
            break;
        }
        text += QChar(static_cast<char16_t>(wide));
        i += length;
    }
    return i;
}
#else
std::size_t StreamDecoder::decode_cp932(std::string_view bytes, bool last, QString& text) {
    // Every character of code page 932 lies in the Basic Multilingual Plane and takes at least
    // one byte, so the text never needs more UTF-16 units than there are bytes.
    const qsizetype start = text.size();
    text.resize(start + static_cast<qsizetype>(bytes.size()));
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* const base = reinterpret_cast<char*>(text.data() + start);
    char* dst = base;
    std::size_t dst_left = bytes.size() * sizeof(char16_t);
    const auto converter = static_cast<iconv_t>(converter_);
    while (in_left > 0) {
        // A result other than -1 means the rest converted; on error, `in` points at the byte that
        // stopped iconv and errno says why.
        if (iconv(converter, &in, &in_left, &dst, &dst_left) != static_cast<std::size_t>(-1)) break;
        const int error = errno;
        const auto b = static_cast<unsigned char>(*in);
        const std::uint64_t offset = offset_ + (bytes.size() - in_left);
        if (error == EILSEQ) {
            // A byte in the extra table is written by hand and conversion resumes after it.
            if (const auto extra = cp932_single_byte_extra(b)) {
                std::memcpy(dst, &*extra, sizeof(char16_t));
                dst += sizeof(char16_t);
                dst_left -= sizeof(char16_t);
                ++in;
                --in_left;
                continue;
            }
            failure_ = byte_failure("cp932", b, offset, "illegal multibyte sequence");
        } else if (error == EINVAL) {
            // A lead byte at the end: its trail byte comes with the next piece.
            if (last) failure_ = byte_failure("cp932", b, offset, "incomplete multibyte sequence");
        } else {
            failure_ = QStringLiteral("cp932 codec failed at offset %1: %2")
                           .arg(offset)
                           .arg(QString::fromLocal8Bit(std::strerror(error)));
        }
        break;
    }
    // Bytes written become UTF-16 units at two each: 6 bytes, 3 characters.
    text.truncate(start + static_cast<qsizetype>((dst - base) / static_cast<std::ptrdiff_t>(sizeof(char16_t))));
    // A lead byte held back by EINVAL is not counted, so it comes again at the start of the next
    // piece.
    return bytes.size() - in_left;
}
#endif

}  // namespace morvu_uploader_gui::core::use_cases::detail
