// load_settings on arbitrary bytes returns a record or throws; it never crashes or hangs.
#include "morvu_uploader_gui/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

const std::filesystem::path& input_file() {
    static const std::filesystem::path file = [] {
        std::string dir = (std::filesystem::temp_directory_path() / "settings_fuzz_XXXXXX").string();
        if (!mkdtemp(dir.data())) std::abort();
        static const std::filesystem::path made(dir);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return made / "settings.json";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& file = input_file();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) std::abort();
    if (size && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);
    try {
        (void)morvu_uploader_gui::settings::load_settings(file);
    } catch (const std::exception&) {
        // A clear failure is a fine answer to a bad file.
    }
    return 0;
}
