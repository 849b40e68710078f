// Every installed program, run as a real process, answers --help, --version and a bad argument
// alike: help names each option's default, version carries the licence, bad arguments exit 2.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace veltro {
namespace {

using namespace std::chrono_literals;
using test::CChildProcess;

constexpr auto kDeadline = 60s;

struct Program {
    std::string name;
    std::string path;
};

std::vector<Program> Programs() {
    std::vector<Program> programs = {{"veltro-devsim", VELTRO_DEVSIM_PATH},
                                     {"veltro-record", VELTRO_RECORD_PATH}};
#ifdef VELTRO_GUI_PATH
    programs.push_back({"veltro", VELTRO_GUI_PATH});
#endif
#ifdef VELTRO_EXPORT_PATH
    programs.push_back({"veltro-export", VELTRO_EXPORT_PATH});
#endif
#ifdef VELTRO_SYNC_PATH
    programs.push_back({"veltro-sync", VELTRO_SYNC_PATH});
#endif
    return programs;
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome RunProgram(const Program& p, const std::vector<std::string>& args) {
    std::vector<std::string> argv{p.path};
    argv.insert(argv.end(), args.begin(), args.end());
    CChildProcess child(argv);
    EXPECT_TRUE(child.Started()) << p.path;
    const int status = child.Wait(kDeadline);
    return {status, child.Out(), child.Err()};
}

// The options of a help text: each line that starts with "  -" begins one; its description
// runs on until the next option or a blank line.
std::vector<std::pair<std::string, std::string>> OptionsOfHelp(const std::string& help) {
    std::vector<std::pair<std::string, std::string>> options;
    std::istringstream lines(help);
    bool inOption = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) == 0) {
            const std::size_t nameEnd = line.find("  ", 2);
            options.emplace_back(line.substr(0, nameEnd), line.substr(nameEnd + 1));
            inOption = true;
        } else if (line.empty() || line[0] != ' ') {
            inOption = false;
        } else if (inOption) {
            options.back().second += " " + line;
        }
    }
    return options;
}

TEST(CommandLineSurface, helpDescribesEveryOptionWithItsDefault) {
    for (const Program& p : Programs()) {
        const Outcome run = RunProgram(p, {"--help"});
        EXPECT_EQ(run.status, 0) << p.name;
        EXPECT_EQ(run.err, "") << p.name;
        EXPECT_NE(run.out.find(p.name), std::string::npos) << run.out;
        const auto options = OptionsOfHelp(run.out);
        EXPECT_GE(options.size(), 3u) << run.out;
        for (const auto& [option, text] : options) {
            const bool answersAndExits = option.find("--help") != std::string::npos ||
                                         option.find("--version") != std::string::npos;
            if (!answersAndExits) {
                EXPECT_NE(text.find("default"), std::string::npos)
                    << p.name << " " << option << ":" << text;
            }
        }
    }
}

TEST(CommandLineSurface, versionCarriesTheLicence) {
    for (const Program& p : Programs()) {
        const Outcome run = RunProgram(p, {"--version"});
        EXPECT_EQ(run.status, 0) << p.name;
        EXPECT_EQ(run.out.rfind(p.name + " " + VELTRO_VERSION + "\n", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("\nLicence GPL-3.0-or-later"), std::string::npos) << run.out;
    }
}

TEST(CommandLineSurface, badArgumentsExitTwoWithTheProgramNameAndTryHelp) {
    for (const Program& p : Programs()) {
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"--no-such-option"}, {"stray-word"}}) {
            const Outcome run = RunProgram(p, args);
            EXPECT_EQ(run.status, 2) << p.name << " " << args[0];
            EXPECT_EQ(run.out, "") << p.name;
            EXPECT_EQ(run.err.rfind(p.name + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find("Try --help"), std::string::npos) << run.err;
        }
    }
}

}  // namespace
}  // namespace veltro
