// Command line of the fake marketplace.
#pragma once

#include "market.h"

#include <string>
#include <vector>

namespace fake_marketplace {

struct Options {
    int port = 0;  // 0: the OS chooses
    std::string www_dir;
    bool stop_on_stdin_eof = false;
    bool help = false;
    Json config = default_config();
};

// Each misbehaviour is also a flag: `--no-review-button`, `--completion-delay-ms=5000`
// (or `--completion-delay-ms 5000`), `--session-expired=false`. Throws BadRequest.
Options parse_options(const std::vector<std::string>& args, std::string default_www_dir);

std::string usage();

}  // namespace fake_marketplace
