/*
 * Reads JSON text into Value trees and prints Value trees back as compact JSON. Parser walks the
 * text once, moving a single position pos_ forward and recursing once per value, and each
 * container adds one level of depth. Every parse_ method receives either a Value to fill or null;
 * with null it only checks the syntax, which is how members dropped by the filter are still
 * validated without being stored. Kept objects merge repeated names so that each name keeps its
 * first position and its last value. The printing side, append_printed with append_escaped and
 * number_text, writes items and members in stored order.
 */
#include "morvu_uploader_gui/json_value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace morvu_uploader_gui::json {

namespace {

// Deeper nesting than this is no settings file; refusing it keeps the recursion bounded.
constexpr int kMaxDepth = 512;

// A single-use reader whose pos_ only moves forward. name_ is a scratch buffer that is cleared and
// refilled for each member name in turn.
class Parser {
public:
    Parser(std::string_view text, const MemberFilter& keep_member) : text_(text), keep_member_(keep_member) {}

    // The root is parsed at depth 0, so a root container counts as depth 1, and only a root object
    // sees the member filter. White space is allowed around the value and nothing else is: in "1
    // 2" the second value is left over, and the error names byte 2.
    Value parse_document() {
        Value root;
        skip_white_space();
        parse_value(&root, 0);
        skip_white_space();
        if (pos_ != text_.size()) fail("bytes after the JSON value");
        return root;
    }

private:
    // The offset is pos_ at the moment of failure. That is either the start of the offending byte
    // or the text's length when the text ran out.
    [[noreturn]] void fail(const char* problem) const {
        throw ParseError(std::string(problem) + " at byte " + std::to_string(pos_));
    }

    bool at_end() const { return pos_ >= text_.size(); }
    // Returns '\0' past the end, so every switch on peek() sees an ordinary non-matching character
    // there instead of reading beyond the view.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }

    void skip_white_space() {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // substr clamps at the end of the text, so a truncated word such as "tru" compares unequal and
    // fails.
    void expect_word(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) fail("unexpected character");
        pos_ += word.size();
    }

    // Parses one value into `out`, or only checks it when `out` is null.
    void parse_value(Value* out, int depth) {
        // Only containers increase the depth; scalars are parsed at the caller's depth.
        switch (peek()) {
        case '{': return parse_object(out, depth + 1);
        case '[': return parse_array(out, depth + 1);
        case '"':
            // Every caller hands over a freshly defaulted Value: the root, a new array item, or a
            // member slot reset to Value{}. Setting kind here and appending into text therefore
            // leaves no stale fields behind.
            if (out) out->kind = Value::Kind::string;
            return parse_string(out ? &out->text : nullptr);
        case 't':
            expect_word("true");
            if (out) *out = Value{.kind = Value::Kind::boolean, .boolean = true};
            return;
        case 'f':
            expect_word("false");
            if (out) *out = Value{.kind = Value::Kind::boolean, .boolean = false};
            return;
        case 'n':
            expect_word("null");
            if (out) *out = Value{};
            return;
        default:
            // A number must start with '-' or a digit. A leading '+', a leading '.', and any bare
            // word other than true, false or null reach the failure below.
            if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
            fail(at_end() ? "unexpected end of the text" : "unexpected character");
        }
    }

    void parse_object(Value* out, int depth) {
        // The check comes before '{' is consumed. With kMaxDepth at 512, the 512th nested
        // container is accepted and the 513th fails at its own opening byte.
        if (depth > kMaxDepth) fail("nested too deeply");
        ++pos_;
        if (out) out->kind = Value::Kind::object;
        // Where each name stands among the members, for the last value to replace the first.
        std::unordered_map<std::string, std::size_t> index;
        // Only the root object has depth 1. An object inside a root array sits at depth 2 and is
        // never filtered.
        const bool top = depth == 1;
        skip_white_space();
        if (peek() == '}') {
            ++pos_;
            return;
        }
        for (;;) {
            if (peek() != '"') fail("expected a member name");
            name_.clear();
            parse_string(&name_);
            skip_white_space();
            if (peek() != ':') fail("expected ':'");
            ++pos_;
            skip_white_space();
            // A member is stored only when there is a target and, at the top level, the filter is
            // empty or accepts the name. Anything else is parsed with a null target, which still
            // checks its syntax all the way down.
            const bool keep = out && (!top || !keep_member_ || keep_member_(name_));
            if (!keep) {
                parse_value(nullptr, depth);
            } else if (top) {
                // Few members are kept at the top: a scan finds an earlier one.
                Value* earlier = nullptr;
                // Kept names are unique among the members, so at most one of them matches.
                for (auto& [name, value] : out->members) {
                    if (name == name_) earlier = &value;
                }
                // The pointer is taken after emplace_back, so growth of members cannot leave it
                // dangling. The reset below makes the last value replace the earlier one wholly:
                // {"a":[1],"a":2} keeps a as the integer 2, with no leftover items.
                if (!earlier) earlier = &out->members.emplace_back(Member{name_, Value{}}).value;
                *earlier = Value{};
                parse_value(earlier, depth);
            } else {
                // index maps each name to its slot, and the current size is the slot a new name
                // takes. For example, {"a":1,"b":2,"a":3} yields members a then b, with a holding
                // 3. The reference is taken only after any emplace_back, so it stays valid.
                const auto [found, added] = index.try_emplace(name_, out->members.size());
                if (added) out->members.emplace_back(Member{name_, Value{}});
                Value& slot = out->members[found->second].value;
                slot = Value{};
                parse_value(&slot, depth);
            }
            skip_white_space();
            // After a comma the loop demands another name, so a trailing comma, as in {"a":1,},
            // fails with "expected a member name".
            if (peek() == ',') {
                ++pos_;
                skip_white_space();
                continue;
            }
            if (peek() != '}') fail("expected ',' or '}'");
            ++pos_;
            return;
        }
    }

    void parse_array(Value* out, int depth) {
        if (depth > kMaxDepth) fail("nested too deeply");
        ++pos_;
        if (out) out->kind = Value::Kind::array;
        skip_white_space();
        if (peek() == ']') {
            ++pos_;
            return;
        }
        for (;;) {
            if (out) {
                // The item is default-constructed in place and then filled; nested parsing touches
                // only that item. A trailing comma, as in [1,], reaches parse_value at ']' and
                // fails.
                parse_value(&out->items.emplace_back(), depth);
            } else {
                parse_value(nullptr, depth);
            }
            skip_white_space();
            if (peek() == ',') {
                ++pos_;
                skip_white_space();
                continue;
            }
            if (peek() != ']') fail("expected ',' or ']'");
            ++pos_;
            return;
        }
    }

    // Consumes exactly four hex digits of either case, most significant first: "00e9" gives 0xE9.
    // A missing or non-hex digit, including the end of the text, fails at that byte.
    unsigned hex4() {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char ch = peek();
            unsigned digit;
            if (ch >= '0' && ch <= '9')
                digit = static_cast<unsigned>(ch - '0');
            else if (ch >= 'a' && ch <= 'f')
                digit = static_cast<unsigned>(ch - 'a' + 10);
            else if (ch >= 'A' && ch <= 'F')
                digit = static_cast<unsigned>(ch - 'A' + 10);
            else
                fail("expected four hexadecimal digits after \\u");
            code = code * 16 + digit;
            ++pos_;
        }
        return code;
    }

    // Standard UTF-8 encoding by size class: U+00E9 becomes 0xC3 0xA9. The largest input, 0x10FFFF
    // from a surrogate pair, fits the four-byte form.
    static void append_utf8(std::string& out, char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // A string's content into `out` (only checked when null). The text is valid UTF-8, so
    // bytes above 0x7F are copied as they are.
    void parse_string(std::string* out) {
        // Skips the opening quote, which the caller has already checked. Each pass copies the
        // longest run of ordinary bytes with one append, then handles the byte that stopped it:
        // the closing quote, a backslash escape, or a raw byte below 0x20.
        ++pos_;
        for (;;) {
            const std::size_t start = pos_;
            while (!at_end() && text_[pos_] != '"' && text_[pos_] != '\\' &&
                   static_cast<unsigned char>(text_[pos_]) >= 0x20) {
                ++pos_;
            }
            if (out) out->append(text_, start, pos_ - start);
            if (at_end()) fail("unterminated string");
            const char ch = text_[pos_];
            if (ch == '"') {
                ++pos_;
                return;
            }
            if (ch != '\\') fail("control character in a string");
            ++pos_;
            char32_t cp;
            switch (peek()) {
            case '"': cp = '"'; break;
            case '\\': cp = '\\'; break;
            case '/': cp = '/'; break;
            case 'b': cp = '\b'; break;
            case 'f': cp = '\f'; break;
            case 'n': cp = '\n'; break;
            case 'r': cp = '\r'; break;
            case 't': cp = '\t'; break;
            case 'u': {
                ++pos_;
                cp = hex4();
                if (cp >= 0xDC00 && cp <= 0xDFFF) fail("a low surrogate without its high surrogate");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (text_.substr(pos_, 2) != "\\u") fail("a high surrogate without its low surrogate");
                    pos_ += 2;
                    const unsigned low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) fail("a high surrogate without its low surrogate");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                if (out) append_utf8(*out, cp);
                // hex4 has already moved past the digits, so this skips the shared ++pos_ that
                // single-letter escapes need.
                continue;
            }
            default: fail("unknown escape in a string");
            }
            ++pos_;
            if (out) *out += static_cast<char>(cp);
        }
    }

    // Advances over a run of ASCII digits and returns how many there were, zero when there were
    // none.
    std::size_t digits() {
        const std::size_t start = pos_;
        while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        return pos_ - start;
    }

    // Follows the JSON number grammar. A lone leading 0 ends the integer part, so in "01" the '1'
    // is left over and rejected by the caller. The grammar is checked even when out is null.
    void parse_number(Value* out) {
        const std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        if (peek() == '0') {
            ++pos_;
        } else if (digits() == 0) {
            fail("expected a digit");
        }
        bool integer = true;
        if (peek() == '.') {
            ++pos_;
            integer = false;
            if (digits() == 0) fail("expected a digit after '.'");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            integer = false;
            if (peek() == '+' || peek() == '-') ++pos_;
            if (digits() == 0) fail("expected a digit in the exponent");
        }
        if (!out) return;
        const std::string_view number = text_.substr(start, pos_ - start);
        // Integers keep their exact digits at any length, so "12345678901234567890" survives
        // unchanged. "-0" is stored as "0".
        if (integer) {
            out->kind = Value::Kind::integer;
            out->text = number == "-0" ? std::string("0") : std::string(number);
        } else {
            out->kind = Value::Kind::number;
            out->number = number_value(number);
        }
    }

    // The double nearest to a well-formed JSON number; beyond the range an infinity or zero.
    static double number_value(std::string_view number) {
        double value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // A conversion that succeeded and consumed the whole text is returned as is. Otherwise the
        // code below works out only whether the value lies beyond the top or the bottom of the
        // range.
        if (error == std::errc() && end == number.data() + number.size()) return value;
        // Out of range: the decimal exponent of the first significant digit says which way.
        const bool negative = number.front() == '-';
        std::size_t i = negative ? 1 : 0;
        // magnitude ends as the power of ten of the mantissa's first significant digit. "123.4"
        // gives 2, because each integer digit from the first non-zero one adds one. "0.001" gives
        // -3, because the zero before the point adds nothing and each zero after the point takes
        // one away.
        long long magnitude = -1;
        bool seen_digit = false;
        bool fraction = false;
        for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
            if (number[i] == '.') {
                fraction = true;
            } else if (!seen_digit && number[i] == '0') {
                if (fraction) --magnitude;
            } else if (!fraction) {
                seen_digit = true;
                ++magnitude;
            } else if (!seen_digit) {
                seen_digit = true;
            }
        }
        long long exponent = 0;
        if (i < number.size()) {
            ++i;
            const bool exponent_negative = number[i] == '-';
            if (number[i] == '+' || number[i] == '-') ++i;
            for (; i < number.size(); ++i) {
                // Accumulation stops once the exponent reaches a billion, which keeps the sum
                // below far from overflowing a long long.
                if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
            }
            if (exponent_negative) exponent = -exponent;
        }
        const double huge = std::numeric_limits<double>::infinity();
        // A positive total power means the value is too large. "123.4e400" gives 2 + 400 = 402 and
        // becomes infinity, while "0.001e-400" gives -403 and becomes zero; the sign is kept in
        // both cases.
        const double result = seen_digit && magnitude + exponent > 0 ? huge : 0.0;
        return negative ? -result : result;
    }

    // The view does not own the text, so the text must outlive the Parser, as it does inside
    // parse(). keep_member_ likewise refers to the caller's filter.
    std::string_view text_;
    const MemberFilter& keep_member_;
    std::size_t pos_ = 0;
    std::string name_;
};

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        const auto code = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (code < 0x20) {
                out += "\\u00";
                out += kHex[code >> 4];
                out += kHex[code & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Recursive, with no white space. Integers print their kept digits verbatim, numbers go through
// number_text, and strings and member names go through append_escaped.
void append_printed(std::string& out, const Value& value) {
    switch (value.kind) {
    case Value::Kind::null: out += "null"; break;
    case Value::Kind::boolean: out += value.boolean ? "true" : "false"; break;
    case Value::Kind::integer: out += value.text; break;
    case Value::Kind::number: out += number_text(value.number); break;
    case Value::Kind::string: append_escaped(out, value.text); break;
    case Value::Kind::array:
        out += '[';
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            if (i) out += ',';
            append_printed(out, value.items[i]);
        }
        out += ']';
        break;
    case Value::Kind::object:
        out += '{';
        for (std::size_t i = 0; i < value.members.size(); ++i) {
            if (i) out += ',';
            append_escaped(out, value.members[i].name);
            out += ':';
            append_printed(out, value.members[i].value);
        }
        out += '}';
        break;
    }
}

}  // namespace

Value parse(std::string_view text, const MemberFilter& keep_member) { return Parser(text, keep_member).parse_document(); }

std::string number_text(double number) {
    if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
    if (std::isnan(number)) return "nan";
    // The shortest digits that read back the same, as d.ddde[+-]x.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = scientific.find('e');
    const bool negative = scientific.front() == '-';
    std::string digits;
    // Collects the mantissa's digits, leaving out the sign and the point.
    for (const char ch : scientific.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (ch != '.') digits += ch;
    }
    int exponent = 0;
    // The exponent text may start with '+', which from_chars for integers does not accept, so it
    // is skipped; a '-' is read as the sign.
    std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), scientific.data() + scientific.size(),
                    exponent);

    std::string out = negative ? "-" : "";
    const int count = static_cast<int>(digits.size());
    // 1234.5 arrives as "1.2345e+03" (digits "12345", exponent 3) and prints "1234.5". 100.0 has
    // digits "1" and is padded to "100.0". 0.00012 (exponent -4) prints "0.00012". 1e16 and 1.5e-5
    // switch to "1e+16" and "1.5e-05".
    if (exponent < -4 || exponent >= 16) {
        out += digits.front();
        if (count > 1) out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        const int shown = exponent < 0 ? -exponent : exponent;
        if (shown < 10) out += '0';
        out += std::to_string(shown);
    } else if (exponent < 0) {
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (count <= exponent + 1) {
        out += digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0') + ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
               digits.substr(static_cast<std::size_t>(exponent + 1));
    }
    return out;
}

std::string quoted(std::string_view utf8) {
    std::string out;
    append_escaped(out, utf8);
    return out;
}

std::string printed(const Value& value) {
    std::string out;
    append_printed(out, value);
    return out;
}

}  // namespace morvu_uploader_gui::json
