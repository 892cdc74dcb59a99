// Reports what the Foundation derives from this executable's location:
//   foundation_probe dirs          application folder from both modules
//   foundation_probe log [CONFIG]  configure_logging, then a few records
//   foundation_probe load          load_settings() from the default path
//   foundation_probe save          save_settings() of a fixed record to the default path
#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/logging_utils.h"
#include "morvu_uploader_gui/path_text.h"
#include "morvu_uploader_gui/settings.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

using namespace morvu_uploader_gui;

namespace {

// Each result becomes one key=value line in UTF-8 on stdout, so the caller reads values back by
// key.
void print(const char* key, const QString& value) { std::printf("%s=%s\n", key, value.toUtf8().constData()); }

// Writes one debug record, shown only if the configuration enables debug, then a message with a
// lone "%" and no arguments, then records with mixed argument types. Next comes an exception
// record written while a KeruSystemError is being handled, so its trace is attached. Finally the
// debug state is printed as True or False.
void write_records() {
    logging_utils::logger().debug(QStringLiteral("hidden debug"));
    logging_utils::log_info(QStringLiteral("100% sure"));
    logging_utils::log_info(QStringLiteral("%s and %s"), QStringLiteral("日本語"), 42);
    logging_utils::log_error(QStringLiteral("failed: %s"), true);
    try {
        throw errors::KeruSystemError(QStringLiteral("E2033: 投稿処理に失敗しました。"), {.code = QStringLiteral("E2033")});
    } catch (...) {
        logging_utils::logger().exception(QStringLiteral("with trace"));
    }
    print("debug_enabled", logging_utils::logger().is_debug_enabled() ? QStringLiteral("True") : QStringLiteral("False"));
}

}  // namespace

int main(int argc, char** argv) {
    // With no mode argument the empty string matches no branch and the usage branch returns 2.
    const char* mode = argc > 1 ? argv[1] : "";
    try {
        if (std::strcmp(mode, "dirs") == 0) {
            print("app_dir", path_text(settings::resolve_app_dir()));
            // The two modules derive the folder independently, so printing both lets the caller
            // check that they agree.
            print("base_dir", path_text(logging_utils::_resolve_base_dir()));
        } else if (std::strcmp(mode, "log") == 0) {
            std::optional<std::filesystem::path> config;
            // Without a second argument configure_logging gets an empty optional instead of a
            // path.
            if (argc > 2) config = std::filesystem::path(argv[2]);
            logging_utils::configure_logging(config);
            write_records();
        } else if (std::strcmp(mode, "load") == 0) {
            const settings::AppSettings loaded = settings::load_settings();
            print("images_dir", loaded.images_dir);
            print("state_path", loaded.state_path);
            print("runtime_dir", loaded.runtime_dir);
            print("sleep_value", QString::number(loaded.sleep_value));
        } else if (std::strcmp(mode, "save") == 0) {
            // Only images_dir, with a non-ASCII folder name, and sleep_value are set, so a later
            // "load" run can compare what was stored.
            settings::save_settings({.images_dir = QStringLiteral("/画像"), .sleep_value = 5});
        } else {
            std::fprintf(stderr, "usage: foundation_probe dirs|log [CONFIG]|load|save\n");
            return 2;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "probe failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
