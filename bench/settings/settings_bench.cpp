// save_settings runs on every keystroke in a path field: the time of one save, each save
// timed on its own so that the median is the median of single saves (as the peer reports).
#include "morvu_uploader_gui/settings.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>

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

}  // namespace

BENCHMARK_MAIN();
