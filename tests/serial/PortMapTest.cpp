#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "serial/PortMap.h"

namespace veltro::test {
namespace {

namespace fs = std::filesystem;

TEST(DeviceNames, portNumbersGiveTheirDeviceNames) {
    const std::pair<int, const char*> cases[] = {
        {0, "COM0"},
        {1, "COM1"},
        {9, "COM9"},
        {10, "\\\\.\\COM10"},
        {32, "\\\\.\\COM32"},
        {33, "\\\\.\\TELNET"},
        {255, "\\\\.\\TELNET"},
        {266, "\\\\.\\COM10"},  // only the low 8 bits count
    };
    for (const auto& [port, name] : cases) {
        EXPECT_EQ(DeviceNameForPort(static_cast<std::uint8_t>(port)), name) << port;
    }
}

TEST(DeviceNames, deviceNamesGiveTheirComNumbers) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"COM1", 1},
        {"COM9", 9},
        {"\\\\.\\COM10", 10},
        {"\\\\.\\COM32", 32},
        {"com3", 3},
        {"COM0", std::nullopt},
        {"COM", std::nullopt},
        {"COM03", std::nullopt},
        {"COM3x", std::nullopt},
        {"COM-1", std::nullopt},
        {"COM256", std::nullopt},
        {"\\\\.\\TELNET", std::nullopt},
        {"", std::nullopt},
        {"LPT1", std::nullopt},
    };
    for (const auto& [name, number] : cases) {
        EXPECT_EQ(ComNumberOfDeviceName(name), number) << name;
    }
}

TEST(ExplicitEntries, wellFormedEntriesAreTakenAndMalformedOnesChangeNothing) {
    CPortMap map;
    EXPECT_TRUE(map.AddExplicitEntry("COM3=/dev/ttyUSB0"));
    EXPECT_TRUE(map.AddExplicitEntry(" com12 = /dev/ttyACM1 "));
    EXPECT_TRUE(map.AddExplicitEntry("\\\\.\\COM20=/dev/serial/by-id/usb-x"));
    EXPECT_TRUE(map.AddExplicitEntry("COM3=/dev/ttyUSB1"));  // a later entry wins
    for (const char* bad : {"COM3", "COM0=/dev/ttyS0", "COM33=/dev/ttyS0", "COM4=", "COM4=ttyUSB0",
                            "=/dev/ttyS0", "TELNET=/dev/ttyS0", ""}) {
        EXPECT_FALSE(map.AddExplicitEntry(bad)) << bad;
    }
    const std::map<int, std::string> expected = {
        {3, "/dev/ttyUSB1"}, {12, "/dev/ttyACM1"}, {20, "/dev/serial/by-id/usb-x"}};
    EXPECT_EQ(map.ExplicitEntries(), expected);
}

// A made-up /dev/serial/by-id, /sys/class/tty and /dev in a temporary folder.
class FakeMachine : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veltro-portmap-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "by-id");
        fs::create_directories(m_root / "sys");
        fs::create_directories(m_root / "dev");
    }
    void TearDown() override { fs::remove_all(m_root); }

    CPortMap::Roots Roots() const {
        return {(m_root / "by-id").string(), (m_root / "sys").string(), (m_root / "dev").string()};
    }
    std::string ById(const std::string& name) const { return (m_root / "by-id" / name).string(); }
    std::string Dev(const std::string& name) const { return (m_root / "dev" / name).string(); }

    void AddUsbAdapter(const std::string& byIdName, const std::string& devName) {
        std::ofstream(m_root / "dev" / devName).put('\0');
        fs::create_symlink("../dev/" + devName, m_root / "by-id" / byIdName);
    }
    // type: what the kernel found behind the port, 0 for nothing; -1 for no such attribute.
    void AddUart(const std::string& name, bool withDriver, int type) {
        const fs::path dir = m_root / "sys" / name;
        fs::create_directories(dir / "device");
        if (withDriver) {
            fs::create_directories(m_root / "drivers" / "port");
            fs::create_directory_symlink(m_root / "drivers" / "port", dir / "device" / "driver");
        }
        if (type >= 0) {
            std::ofstream(dir / "type") << type << "\n";
        }
    }

    fs::path m_root;
};

TEST_F(FakeMachine, usbAdaptersComeFirstBySortedStableNameThenRealUarts) {
    AddUsbAdapter("usb-Prolific_PL2303-if00-port0", "ttyUSB1");
    AddUsbAdapter("usb-FTDI_FT232R_A9XYZ-if00-port0", "ttyUSB0");
    AddUart("ttyS10", true, 4);
    AddUart("ttyS0", true, 4);
    AddUart("ttyS1", true, 0);    // placeholder: nothing answered
    AddUart("ttyS2", false, 4);   // no driver behind it
    AddUart("ttyS3", true, -1);   // a driver without the type attribute
    AddUart("ttyUSB0", true, 4);  // not an on-board UART
    fs::create_symlink("../dev/ttyUSB9", m_root / "by-id" / "usb-Gone-if00");  // left behind

    const CPortMap map(Roots());
    const std::vector<std::string> expected = {ById("usb-FTDI_FT232R_A9XYZ-if00-port0"),
                                               ById("usb-Prolific_PL2303-if00-port0"), Dev("ttyS0"),
                                               Dev("ttyS3"), Dev("ttyS10")};
    EXPECT_EQ(map.DefaultPaths(), expected);
    EXPECT_EQ(map.Resolve("COM1"), expected[0]);
    EXPECT_EQ(map.ResolvePort(3), Dev("ttyS0"));
    EXPECT_EQ(map.Resolve("COM6"), std::nullopt);
    EXPECT_EQ(map.Resolve("COM0"), std::nullopt);
    EXPECT_EQ(map.Resolve("\\\\.\\TELNET"), std::nullopt);
}

// The journal keeps the adapter's stable name beside the path that was opened.
TEST_F(FakeMachine, stableNameIsFoundForTheDeviceOrItsOwnLink) {
    AddUsbAdapter("usb-FTDI-if00-port0", "ttyUSB0");
    AddUsbAdapter("usb-Prolific-if00-port0", "ttyUSB1");
    std::ofstream(m_root / "dev" / "ttyS0").put('\0');
    const CPortMap map(Roots());
    EXPECT_EQ(map.StableNameOf(Dev("ttyUSB1")), ById("usb-Prolific-if00-port0"));
    EXPECT_EQ(map.StableNameOf(ById("usb-FTDI-if00-port0")), ById("usb-FTDI-if00-port0"));
    EXPECT_EQ(map.StableNameOf(Dev("ttyS0")), "");
    EXPECT_EQ(map.StableNameOf(Dev("missing")), "");
}

TEST_F(FakeMachine, oneAdapterPluggedInIsCom1) {
    AddUart("ttyS0", true, 4);
    CPortMap map(Roots());
    EXPECT_EQ(map.Resolve("COM1"), Dev("ttyS0"));
    AddUsbAdapter("usb-FTDI-if00-port0", "ttyUSB0");
    EXPECT_EQ(map.Resolve("COM1"), ById("usb-FTDI-if00-port0"));
    EXPECT_EQ(map.Resolve("COM2"), Dev("ttyS0"));
}

TEST_F(FakeMachine, explicitEntriesComeBeforeTheDefaultMap) {
    AddUsbAdapter("usb-FTDI-if00-port0", "ttyUSB0");
    CPortMap map(Roots());
    ASSERT_TRUE(map.AddExplicitEntry("COM1=/dev/ttyACM0"));
    map.SetExplicit(0, "/dev/ttyS0");  // COM0 stays unresolvable whatever is said
    EXPECT_EQ(map.Resolve("COM1"), "/dev/ttyACM0");
    EXPECT_EQ(map.Resolve("COM0"), std::nullopt);
    EXPECT_EQ(map.ResolvePort(0), std::nullopt);
    // The default map itself does not move for an explicit entry.
    EXPECT_EQ(map.DefaultPaths(), std::vector<std::string>{ById("usb-FTDI-if00-port0")});
}

TEST_F(FakeMachine, noAdaptersAndNoUartsResolveNothing) {
    AddUart("ttyS0", true, 0);
    CPortMap map(Roots());
    EXPECT_TRUE(map.DefaultPaths().empty());
    EXPECT_EQ(map.Resolve("COM1"), std::nullopt);
    const CPortMap missingFolders(CPortMap::Roots{"/nonexistent/a", "/nonexistent/b", "/x"});
    EXPECT_TRUE(missingFolders.DefaultPaths().empty());
}

TEST_F(FakeMachine, theDefaultMapStopsAtSixteenPorts) {
    for (int i = 0; i < 20; ++i) {
        AddUart("ttyS" + std::to_string(i), true, 4);
    }
    CPortMap map(Roots());
    const std::vector<std::string> paths = map.DefaultPaths();
    ASSERT_EQ(paths.size(), 16u);
    EXPECT_EQ(paths.back(), Dev("ttyS15"));
    EXPECT_EQ(map.Resolve("COM17"), std::nullopt);
}

}  // namespace
}  // namespace veltro::test
