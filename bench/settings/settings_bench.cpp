// save_settings runs on every keystroke in a path field: the time of one save, each save
// timed on its own so that the median is the median of single saves (as the peer reports).
// And the time to load a settings file of a million members.
#include "morvu_uploader_gui/settings.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The record the window would hold: Japanese folders, Windows-style backslashes to escape.
morvu_uploader_gui::settings::AppSettings typical_record() {
    return {
        .images_dir = QStringLiteral("C:\\Users\\山田\\Pictures\\投稿用"),
        .csv_path = QStringLiteral("C:\\Users\\山田\\Documents\\upload_list.csv"),
        .state_path = QStringLiteral("C:\\Users\\山田\\AppData\\morvu\\data"),
        .runtime_dir = QStringLiteral("C:\\Users\\山田\\AppData\\morvu\\runtime"),
        .sleep_value = 5,
        .headless = false,
        .dry_run = true,
    };
}

void BM_save_settings(benchmark::State& state) {
    QTemporaryDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "data" / "settings.json";
    const auto record = typical_record();
    morvu_uploader_gui::settings::save_settings(record, file);
    for (auto _ : state) {
        morvu_uploader_gui::settings::save_settings(record, file);
    }
}
BENCHMARK(BM_save_settings)->Unit(benchmark::kMicrosecond)->Iterations(1)->Repetitions(3000)->ReportAggregatesOnly(true);

// A settings file of 1,000,000 members besides the seven (say, written by another tool):
// loading it takes time in proportion to its size.
void BM_load_settings_many_members(benchmark::State& state) {
    QTemporaryDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "settings.json";
    std::string json = "{";
    for (std::int64_t i = 0; i < state.range(0); ++i)
        json += "\"member" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    json += "\"sleep_value\": 5}";
    std::ofstream(file, std::ios::binary) << json;
    for (auto _ : state) {
        benchmark::DoNotOptimize(morvu_uploader_gui::settings::load_settings(file));
    }
    state.counters["file_mb"] = static_cast<double>(json.size()) / (1 << 20);
}
BENCHMARK(BM_load_settings_many_members)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
