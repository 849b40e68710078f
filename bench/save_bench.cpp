// Saving the largest log: the window holds 1,000,000 report lines (offscreen), then its log text
// is saved through the File Save flow, without its dialog. Prints the time, the RSS before and the
// peak during.
//   bench_save [LINES] [FILE]

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ProcStatus.h"
#include "connection/LogFile.h"
#include "ui/VeltroView.h"

namespace {

long long StatusKb(const char* key) {
    return veltro::bench::StatusKb("/proc/self/status", key);
}

class CStderrBoxes final : public veltro::IMessageBox {
public:
    void Show(const std::string& text, const std::string& /*caption*/, unsigned /*style*/,
              const std::string& details) override {
        std::fprintf(stderr, "%s %s\n", text.c_str(), details.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    const long long lines = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const std::filesystem::path file =
        argc > 2 ? std::filesystem::path(argv[2])
                 : std::filesystem::temp_directory_path() / "veltro-bench-save.txt";

    veltro::CVeltroView view;
    view.resize(800, 450);
    view.show();
    {
        const std::u16string_view line = u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n";
        std::u16string text;
        text.reserve(static_cast<std::size_t>(lines) * line.size());
        for (long long i = 0; i < lines; ++i) {
            text += line;
        }
        view.SetLogText(std::move(text));
    }
    view.UpdateData(false);
    QCoreApplication::processEvents();

    const long long steady = StatusKb("VmRSS:");
    // Forget the peak of building the log, so that VmHWM is the save's own.
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto start = std::chrono::steady_clock::now();
    CStderrBoxes boxes;
    if (!veltro::SaveLogFile(boxes, file, view.LogText())) {
        return 1;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long long peak = StatusKb("VmHWM:");
    std::printf("save save_ms %.3f\nsave steady_rss_mb %.3f\nsave peak_rss_mb %.3f\n", ms,
                static_cast<double>(steady) / 1024.0, static_cast<double>(peak) / 1024.0);
    std::filesystem::remove(file);
    return 0;
}
