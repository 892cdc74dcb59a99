// The pre-run check on a large CSV, beside its floor: reading the file's bytes plus one stat
// per row. The inputs come from generate.py; pass their folder as --inputs=<folder>.
// BM_ReadCsvRows reads <folder>/read.csv alone (see ./memory).

#include "morvu_uploader_gui/core/csv_input.h"
#include "morvu_uploader_gui/core/pre_run_check.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace use_cases = morvu_uploader_gui::core::use_cases;

namespace {

// Set once by main from --inputs= before any benchmark runs; every benchmark builds its input
// paths from it.
fs::path g_inputs;

// On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes. It is the process's
// high-water mark so far, so a later benchmark reports at least an earlier one's peak.
void report_peak_rss(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_CollectCsvCheckErrors(benchmark::State& state) {
    const use_cases::CsvCheckArgs args{
        .csv_path = QString::fromStdString((g_inputs / "in.csv").string()),
        .images_dir = QString::fromStdString((g_inputs / "images").string()),
        .state_path = QString::fromStdString((g_inputs / "state").string()),
        .runtime_dir = QString::fromStdString((g_inputs / "runtime").string()),
        .sleep_value = 3,
    };
    for (auto _ : state) {
        const QStringList errors = use_cases::collect_csv_check_errors(args);
        // Any problem means the inputs do not match what the check expects, so the run is
        // abandoned rather than timing the failure path.
        if (!errors.isEmpty()) {
            state.SkipWithError(("unexpected problems: " + errors.first().toStdString()).c_str());
            break;
        }
        benchmark::DoNotOptimize(errors);
    }
    report_peak_rss(state);
}

// What no check can avoid: the file's bytes in memory and one existence test per data row.
void BM_Floor(benchmark::State& state) {
    const std::string csv = (g_inputs / "in.csv").string();
    const std::string images = (g_inputs / "images").string();
    for (auto _ : state) {
        std::FILE* file = std::fopen(csv.c_str(), "rb");
        // The buffer is sized from the file's size; `got` may still come back smaller, and only
        // those bytes are scanned.
        std::vector<char> bytes(static_cast<std::size_t>(fs::file_size(csv)));
        const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        benchmark::DoNotOptimize(bytes.data());
        std::size_t rows = 0;
        // Counting newlines includes the header's, so `rows` is the data rows plus one.
        for (std::size_t i = 0; i < got; ++i) rows += bytes[i] == '\n';
        std::size_t found = 0;
        char path[4096];
        struct stat info;
        // Row 0 is the header, so images are looked up for rows 1 to rows-1; row 7, for example,
        // looks for img_000007.png.
        for (std::size_t row = 1; row < rows; ++row) {
            std::snprintf(path, sizeof path, "%s/img_%06zu.png", images.c_str(), row);
            found += stat(path, &info) == 0;
        }
        // With 1001 newlines there are 1000 data rows, and all 1000 images must exist for found +
        // 1 to equal rows.
        if (found + 1 != rows) {
            state.SkipWithError("image files missing");
            break;
        }
    }
    report_peak_rss(state);
}

// Reading one file on its own, for the peak memory that the reader needs: <inputs>/read.csv.
void BM_ReadCsvRows(benchmark::State& state) {
    const fs::path csv = g_inputs / "read.csv";
    for (auto _ : state) {
        const QList<use_cases::CsvRow> rows = use_cases::_read_csv_rows(csv);
        benchmark::DoNotOptimize(rows);
        state.counters["rows"] = static_cast<double>(rows.size());
    }
    report_peak_rss(state);
}

// Each benchmark's body runs exactly once, measured in wall time.
BENCHMARK(BM_CollectCsvCheckErrors)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ReadCsvRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        // Nine is the length of "--inputs="; this argument is kept out of `rest` so the benchmark
        // library never sees it, while argv[0] stays first.
        if (std::strncmp(argv[i], "--inputs=", 9) == 0) {
            g_inputs = argv[i] + 9;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (g_inputs.empty()) {
        std::fprintf(stderr, "usage: %s --inputs=<folder from generate.py> [benchmark flags]\n", argv[0]);
        return 2;
    }
    int rest_count = static_cast<int>(rest.size());
    // The library takes the count by pointer and may drop the flags it consumes.
    benchmark::Initialize(&rest_count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
