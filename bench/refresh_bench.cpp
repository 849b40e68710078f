// What one report line costs the window: the decoder's exchange around the append, the
// incremental refresh of the log edit, and the layout and paint that follow, at a short and at
// a long log. The full replace is measured beside it as the cost the refresh avoids.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "ui/VeltroView.h"

using veltro::CVeltroView;

namespace {

const std::u16string kLine = u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n";

std::u16string LogOf(std::int64_t lines) {
    // Grown as in use: an exact reserve would make the first append copy the whole log.
    std::u16string log;
    for (std::int64_t i = 0; i < lines; ++i) {
        log += kLine;
    }
    return log;
}

void ShowLog(CVeltroView& view, std::int64_t lines) {
    view.resize(800, 450);
    view.show();
    view.SetLogText(LogOf(lines));
    view.UpdateData(false);
    QCoreApplication::processEvents();
}

void BM_RecordRefresh(benchmark::State& state) {
    CVeltroView view;
    ShowLog(view, state.range(0));
    for (auto _ : state) {
        view.UpdateData(true);
        view.AppendLogText(kLine);
        view.UpdateData(false);
        QCoreApplication::processEvents();
    }
    state.counters["log_lines"] = static_cast<double>(state.range(0));
}
// A fixed count keeps the log near its starting length: 100 lines grow to 300 at most.
BENCHMARK(BM_RecordRefresh)
    ->Arg(100)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

void BM_FullReplace(benchmark::State& state) {
    CVeltroView view;
    ShowLog(view, state.range(0));
    for (auto _ : state) {
        std::u16string text = view.LogText();
        text += kLine;
        view.SetLogText(std::move(text));
        view.UpdateData(false);
        QCoreApplication::processEvents();
    }
    state.counters["log_lines"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_FullReplace)->Arg(100)->Arg(100000)->Iterations(5)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
