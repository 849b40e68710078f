#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "connection/ConfiguredPortMap.h"
#include "textfile/TextFileTestSupport.h"

namespace veltro {
namespace {

// The settings' [PortMap] entries are taken, the ones a port map cannot hold are named, and the
// command line wins over the file.
TEST(ConfiguredPortMap, settingsEntriesThenTheCommandLineWhichWins) {
    test::ScratchDir dir;
    const std::filesystem::path conf = dir / "veltro.conf";
    std::ofstream(conf) << "[General]\nCOM9=/dev/ttyS9\n\n"
                           "[PortMap]\nCOM3=/dev/ttyUSB0\nCOM4 = \"/dev/serial/by-id/usb-A;B\"\n"
                           "COM5=/dev/ttyUSB5\nCOM0=/dev/ttyS0\nLPT1=/dev/lp0\nCOM6=relative\n\n"
                           "[Save]\nCodePage=1252\n";
    CPortMap map;
    EXPECT_EQ(ConfigurePortMap(map, ReadVeltroSettings(conf), {"COM5=/dev/ttyACM0"}),
              (std::vector<std::string>{conf.string() + ": COM0=/dev/ttyS0",
                                        conf.string() + ": LPT1=/dev/lp0",
                                        conf.string() + ": COM6=relative"}));
    EXPECT_EQ(map.ExplicitEntries(),
              (std::map<int, std::string>{
                  {3, "/dev/ttyUSB0"}, {4, "/dev/serial/by-id/usb-A;B"}, {5, "/dev/ttyACM0"}}));

    CPortMap none;
    EXPECT_TRUE(ConfigurePortMap(none, ReadVeltroSettings(dir / "missing.conf"), {}).empty());
    EXPECT_TRUE(none.ExplicitEntries().empty());
}

}  // namespace
}  // namespace veltro
