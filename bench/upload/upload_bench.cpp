// The one-row upload flow, row after row through one page with no waits, against the fake
// marketplace (MORVU_MARKETPLACE_URL) in the job's own browser session (headless). Prints one
// JSON line:
//   row_ms           wall time of each row
//   cpu_ms_per_row   this process's CPU time (user + system) per row
//   rss_kb           [row, resident memory of this process] after every `every`-th row
//   objects          [row, objects in the client's registry] at the same points
//   driver_rss_kb, chromium_rss_kb, chromium_pss_kb   the driver and all of Chromium at the end
// Usage: upload_bench <rows> <images dir> <state.json> <dump dir> [every]
// Row k uploads <images dir>/row_<k, 4 digits>.png (k from 1). peer.js does the same steps with
// the official Node client.

#include "morvu_uploader_gui/core/upload_session.h"
#include "morvu_uploader_gui/core/uploader.h"
#include "playwright/connection.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace morvu_uploader_gui::core;

namespace {

double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A "Name:   123 kB" field of /proc/<pid>/status or smaps_rollup; 0 when missing.
long proc_kb(const std::string& file, const std::string& field) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return 0;
}

long rss_kb(int pid) { return proc_kb("/proc/" + std::to_string(pid) + "/status", "VmRSS"); }
long pss_kb(int pid) { return proc_kb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss"); }

// Every process of the machine with its parent.
std::map<int, int> parents() {
    std::map<int, int> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        out[std::stoi(name)] = parent;
    }
    return out;
}

struct BrowserMemory {
    long driver_rss = 0;
    long chromium_rss = 0;
    long chromium_pss = 0;
};

// The driver is our one child; Chromium is everything below it.
BrowserMemory browser_memory() {
    const std::map<int, int> tree = parents();
    BrowserMemory memory;
    int driver = -1;
    for (const auto& [pid, parent] : tree)
        if (parent == getpid()) driver = pid;
    if (driver < 0) return memory;
    memory.driver_rss = rss_kb(driver);
    for (const auto& [pid, parent] : tree) {
        for (int up = parent; up > 1;) {
            if (up == driver) {
                memory.chromium_rss += rss_kb(pid);
                memory.chromium_pss += pss_kb(pid);
                break;
            }
            const auto it = tree.find(up);
            up = it == tree.end() ? 0 : it->second;
        }
    }
    return memory;
}

QString row_name(int k) { return QStringLiteral("row_%1.png").arg(k, 4, 10, QLatin1Char('0')); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <rows> <images dir> <state.json> <dump dir> [every]\n", argv[0]);
        return 2;
    }
    const int rows = std::atoi(argv[1]);
    const fs::path images_dir = argv[2];
    const fs::path state_file = argv[3];
    const fs::path dump_dir = argv[4];
    const int every = argc > 5 ? std::atoi(argv[5]) : 0;
    try {
        use_cases::UploadSession session({.state_path = state_file, .headless = true});
        const auto connection = playwright::detail::connection_of(session.page());
        std::vector<double> row_ms;
        std::string rss = "[", objects = "[";
        const double cpu_start = cpu_ms();
        for (int k = 1; k <= rows; ++k) {
            const uploader::UploadRow row{.filename = row_name(k),
                                          .title = QStringLiteral("ベンチマーク %1").arg(k),
                                          .tags = {QStringLiteral("bench"), QStringLiteral("タグ")},
                                          .comment = QStringLiteral("コメント %1").arg(k),
                                          .min_size = QStringLiteral("1"),
                                          .exclusive = true,
                                          .subscription = false,
                                          .ai_generated = true};
            const auto started = std::chrono::steady_clock::now();
            uploader::upload_one(
                {.row = row, .images_dir = images_dir, .page = session.page(), .log_dir = dump_dir, .dry_run = false});
            row_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
            if (every > 0 && k % every == 0) {
                const char* sep = rss.size() > 1 ? ", " : "";
                rss += sep + ("[" + std::to_string(k) + ", " + std::to_string(rss_kb(getpid())) + "]");
                objects += sep + ("[" + std::to_string(k) + ", " + std::to_string(connection->object_count()) + "]");
            }
        }
        const double cpu_per_row = (cpu_ms() - cpu_start) / rows;
        const BrowserMemory memory = browser_memory();
        session.close();

        std::string times = "[";
        for (std::size_t i = 0; i < row_ms.size(); ++i) times += (i ? ", " : "") + std::to_string(row_ms[i]);
        std::printf(
            "{\"row_ms\": %s], \"cpu_ms_per_row\": %.3f, \"rss_kb\": %s], \"objects\": %s], "
            "\"driver_rss_kb\": %ld, \"chromium_rss_kb\": %ld, \"chromium_pss_kb\": %ld}\n",
            times.c_str(), cpu_per_row, rss.c_str(), objects.c_str(), memory.driver_rss, memory.chromium_rss,
            memory.chromium_pss);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "upload_bench: %s\n", e.what());
        return 1;
    }
}
