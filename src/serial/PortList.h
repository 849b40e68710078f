#pragma once
// What `--list-ports` prints: each port with its device, stable name, driver, and whether it
// can be opened now. Nothing is opened to find out (opening a serial port raises its modem
// lines): the lock table, /proc and the device's permissions tell it.

#include <string>
#include <vector>

#include "serial/PortError.h"
#include "serial/PortMap.h"

namespace veltro {

struct PortListing {
    int comNumber = 0;
    std::string path;        // as mapped: an explicit entry, a /dev/serial/by-id link, /dev/ttyS0
    std::string device;      // the device node it leads to ("" when it leads nowhere)
    std::string stableName;  // the /dev/serial/by-id name, "" when none
    std::string driver;      // the kernel driver ("ftdi_sio", "cdc_acm"), "" when unknown
    // Why it cannot be opened now (kind None: it can); busy names the lock's holders.
    PortError state;
    // Free, but read by others without a lock, who would take records.
    std::vector<PortHolder> otherReaders;
};

// Every port the map resolves, COM1 first. procRoot and locks are where /proc tells holders and
// locks; tests point them elsewhere.
std::vector<PortListing> ListPorts(const CPortMap& portMap, const std::string& procRoot = "/proc");

// A table with a heading, one port a line; a hint when there are none.
std::string FormatPortListing(const std::vector<PortListing>& ports);

// The last column of a port's line: "free", "busy: open in minicom (pid 4)", ...
std::string DescribeOpenability(const PortListing& port);

}  // namespace veltro
