// --list-ports: each port's device, stable name, driver and whether it can be opened now.

#include <sys/file.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SerialTestSupport.h"
#include "serial/PortList.h"

namespace veltro::test {
namespace {

namespace fs = std::filesystem;

class PortList : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(m_dir); }

    CPortMap Map() const {
        return CPortMap(CPortMap::Roots{(m_dir / "by-id").string(), (m_dir / "sys").string(),
                                        (m_dir / "dev").string()});
    }

    fs::path m_dir = [] {
        char name[] = "/tmp/veltro-ports-XXXXXX";
        return fs::path(::mkdtemp(name));
    }();
};

TEST_F(PortList, eachMappedPortSaysWhetherItCanBeOpenedNowAndWhoHoldsIt) {
    CPtyPair free;
    CPtyPair locked;
    CPtyPair read;
    const CHolderProcess reader(read.SlavePath(), O_RDONLY);  // as cat would, without a lock
    ASSERT_GT(reader.Pid(), 0);
    ASSERT_EQ(::flock(locked.Slave(), LOCK_EX | LOCK_NB), 0);  // as a connected monitor holds it

    CPortMap map = Map();
    map.SetExplicit(1, free.SlavePath());
    map.SetExplicit(2, locked.SlavePath());
    map.SetExplicit(3, read.SlavePath());
    map.SetExplicit(5, "/nonexistent/ttyUSB9");
    map.SetExplicit(9, "/etc/passwd");
    const std::vector<PortListing> ports = ListPorts(map);

    const std::string self = "(pid " + std::to_string(::getpid()) + ")";
    const struct {
        int com;
        std::string device;
        std::string driver;
        std::string openable;
    } expected[] = {
        {1, free.SlavePath(), "pty", "free"},
        {2, locked.SlavePath(), "pty", "busy: open in serial_tests " + self},
        {3, read.SlavePath(), "pty",
         "free, but also open in sleep (pid " + std::to_string(reader.Pid()) + ")"},
        {5, "", "", "missing: no such device"},
        {9, "/etc/passwd", "", "not a serial device"},
    };
    ASSERT_EQ(ports.size(), std::size(expected));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(expected[i].com);
        EXPECT_EQ(ports[i].comNumber, expected[i].com);
        EXPECT_EQ(ports[i].device, expected[i].device);
        EXPECT_EQ(ports[i].driver, expected[i].driver);
        EXPECT_EQ(ports[i].stableName, "");
        EXPECT_EQ(DescribeOpenability(ports[i]), expected[i].openable);
    }
}

TEST_F(PortList, anAdapterShowsItsStableNameAndTheDriverTheKernelBoundToIt) {
    CPtyPair adapter;
    fs::create_directories(m_dir / "by-id");
    const fs::path link = m_dir / "by-id" / "usb-Grip_Meter_Adapter_A1B2-if00-port0";
    fs::create_symlink(adapter.SlavePath(), link);
    const std::vector<PortListing> ports = ListPorts(Map());  // the default map finds the link
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].comNumber, 1);
    EXPECT_EQ(ports[0].path, link.string());
    EXPECT_EQ(ports[0].device, adapter.SlavePath());
    EXPECT_EQ(ports[0].stableName, "usb-Grip_Meter_Adapter_A1B2-if00-port0");

    // A UART named by its node: the driver is where sysfs links it.
    if (!fs::exists("/dev/ttyS0")) {
        GTEST_SKIP() << "no /dev/ttyS0 to stand for a UART";
    }
    fs::create_directories(m_dir / "sys" / "ttyS0" / "device");
    fs::create_directories(m_dir / "drivers" / "serial8250");
    fs::create_symlink(m_dir / "drivers" / "serial8250",
                       m_dir / "sys" / "ttyS0" / "device" / "driver");
    CPortMap map = Map();
    map.SetExplicit(2, "/dev/ttyS0");
    EXPECT_EQ(ListPorts(map).at(1).driver, "serial8250");
}

TEST_F(PortList, theTableLinesUpItsColumnsAndSaysWhatToDoWhenThereIsNoPort) {
    PortListing usb;
    usb.comNumber = 1;
    usb.path = "/dev/serial/by-id/usb-FTDI_A1-if00-port0";
    usb.device = "/dev/ttyUSB0";
    usb.stableName = "usb-FTDI_A1-if00-port0";
    usb.driver = "ftdi_sio";
    PortListing uart;
    uart.comNumber = 12;
    uart.path = "/dev/ttyS0";
    uart.device = "/dev/ttyS0";
    uart.driver = "serial8250";
    uart.state.kind = PortErrorKind::NoPermission;
    uart.state.group = "dialout";
    EXPECT_EQ(FormatPortListing({usb, uart}),
              "PORT   DEVICE        STABLE NAME             DRIVER      CAN BE OPENED NOW\n"
              "COM1   /dev/ttyUSB0  usb-FTDI_A1-if00-port0  ftdi_sio    free\n"
              "COM12  /dev/ttyS0    -                       serial8250  no permission: join "
              "the group dialout\n");
    EXPECT_EQ(FormatPortListing({}),
              "No serial ports found. Plug in the adapter, or map a port to a device with "
              "--port-map COMn=PATH.\n");
}

}  // namespace
}  // namespace veltro::test
