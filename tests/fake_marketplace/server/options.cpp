/*
 * Turns command-line words into Options: the port, the web folder, the stop flag, help, and a
 * misbehaviour configuration that starts from default_config. Each flag name loses its leading
 * dashes and has its dashes turned into underscores, so it names a configuration key directly.
 * merge_config then applies each flag with its usual type and range checks. usage builds its
 * misbehaviour list from default_config, so the help text follows the same keys.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace fake_marketplace {

namespace {

// from_chars must consume the whole text, so "12x", "", " 12" and "+12" are refused. A value
// beyond the range of long fails with an error code.
long parse_number(const std::string& flag, const std::string& text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw BadRequest(flag + " takes a whole number, not \"" + text + "\"");
    return value;
}

}  // namespace

Options parse_options(const std::vector<std::string>& args, std::string default_www_dir) {
    Options options;
    options.www_dir = std::move(default_www_dir);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only words starting with -- are accepted, so a stray value without its flag is refused
        // here.
        if (arg.rfind("--", 0) != 0) throw BadRequest("unexpected argument: " + arg);
        const auto equals = arg.find('=');
        const std::string flag = arg.substr(0, equals);
        std::optional<std::string> value;
        if (equals != std::string::npos) value = arg.substr(equals + 1);

        std::string key = flag.substr(2);
        std::replace(key.begin(), key.end(), '-', '_');
        const auto known = options.config.find(key);
        // Boolean keys never take the next word. With --session-expired false, the word false is
        // refused as an unexpected argument, so it must be written --session-expired=false.
        const bool takes_value = key == "port" || key == "www" || (known != options.config.end() && !known->is_boolean());
        if (takes_value && !value) {
            if (i + 1 == args.size()) throw BadRequest(flag + " needs a value");
            // The value may be the following word, which the loop then skips.
            value = args[++i];
        }

        if (key == "help") {
            options.help = true;
        } else if (key == "port") {
            const long port = parse_number(flag, *value);
            // The range is checked on the long before narrowing to int, so 70000 is refused rather
            // than wrapped.
            if (port < 0 || port > 65535) throw BadRequest("--port takes 0 to 65535");
            options.port = static_cast<int>(port);
        } else if (key == "www") {
            options.www_dir = *value;
        } else if (key == "stop_on_stdin_eof") {
            options.stop_on_stdin_eof = true;
        } else if (known == options.config.end()) {
            throw BadRequest("unknown option: " + flag);
        } else if (known->is_boolean()) {
            if (value && *value != "true" && *value != "false") throw BadRequest(flag + " takes true or false");
            // A bare flag means true; after =, only the exact texts true and false are accepted.
            merge_config(options.config, Json{{key, !value || *value == "true"}});
        } else if (known->is_string()) {
            merge_config(options.config, Json{{key, *value}});
        } else {
            // Sign and range are checked by merge_config: --list-delay-ms=-5 parses here but is
            // refused there.
            merge_config(options.config, Json{{key, parse_number(flag, *value)}});
        }
    }
    return options;
}

std::string usage() {
    std::string text =
        "usage: fake_marketplace [--port N] [--www DIR] [--stop-on-stdin-eof] [misbehaviours]\n"
        "Serves the fake marketplace on 127.0.0.1 and prints its base URL first.\n"
        "Misbehaviours (also POST /__test/config with the underscored names):\n";
    const Json defaults = default_config();
    for (const auto& [key, value] : defaults.items()) {
        std::string flag = key;
        std::replace(flag.begin(), flag.end(), '_', '-');
        // Flags follow ordered_json's key order. Integer keys get =MS, e.g.
        // --completion-delay-ms=MS.
        text += "  --" + flag + (value.is_boolean() ? "" : value.is_string() ? "=TEXT" : "=MS") + "\n";
    }
    return text;
}

}  // namespace fake_marketplace
