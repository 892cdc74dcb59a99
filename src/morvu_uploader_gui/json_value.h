#pragma once
// A strict JSON reader for the settings file. Numbers keep what the conversion table needs:
// an integer its exact digits at any size, a number with a fraction or an exponent its value,
// infinite beyond a double's range. Objects keep each name once, at its first position, with
// its last value. Time and memory grow linearly with the text.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvu_uploader_gui::json {

struct Member;

struct Value {
    enum class Kind { null, boolean, integer, number, string, array, object };

    Kind kind = Kind::null;
    bool boolean = false;
    // string: its content as UTF-8; integer: its decimal digits, "-" first when negative.
    std::string text;
    // number: its value (an infinity beyond a double's range, zero below its precision).
    double number = 0;
    std::vector<Value> items;
    std::vector<Member> members;
};

struct Member {
    std::string name;
    Value value;
};

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Chooses which members of the top-level object are kept; the others are checked and dropped.
using MemberFilter = std::function<bool(std::string_view name)>;

// Parses `text`, which must be valid UTF-8, as one JSON value followed by nothing but white
// space. Throws ParseError naming the byte offset of the fault; nesting deeper than 512
// levels is refused.
Value parse(std::string_view text, const MemberFilter& keep_member);

// A number's printed form: the shortest digits that read back as the same double, in fixed
// notation from 1e-4 up to below 1e16 (with ".0" when whole) and in exponent notation
// ("1e+16", "1e-05") outside; "inf" and "-inf" for the infinities.
std::string number_text(double number);

// A JSON string literal of UTF-8 text: '"' and '\\' escaped, the control characters as \b, \f,
// \n, \r, \t or \u00xx, everything else (non-ASCII characters included) as it is.
std::string quoted(std::string_view utf8);

// A value as compact JSON text (numbers as number_text), non-ASCII characters unescaped.
std::string printed(const Value& value);

}  // namespace morvu_uploader_gui::json
