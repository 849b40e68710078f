#pragma once
// Form template 101: the operator form's controls in template (and tab) order, with their
// identifiers, texts, window styles and rectangles in dialog units.

#include <array>
#include <cstdint>

namespace veltro {

inline constexpr int kIdcStatic = -1;
inline constexpr int kIdcPortSelector = 1000;
inline constexpr int kIdcClear = 1002;
inline constexpr int kIdcLogEdit = 1005;
inline constexpr int kIdcConnect = 1006;
inline constexpr int kIdcFileSave = 1007;

enum class ControlClass { Button, ComboBox, Static, Edit };

namespace ws {
inline constexpr std::uint32_t kChild = 0x40000000;
inline constexpr std::uint32_t kVisible = 0x10000000;
inline constexpr std::uint32_t kBorder = 0x00800000;
inline constexpr std::uint32_t kVScroll = 0x00200000;
inline constexpr std::uint32_t kHScroll = 0x00100000;
inline constexpr std::uint32_t kGroup = 0x00020000;
inline constexpr std::uint32_t kTabStop = 0x00010000;
inline constexpr std::uint32_t kBsGroupBox = 0x7;
inline constexpr std::uint32_t kBsTypeMask = 0xF;
inline constexpr std::uint32_t kCbsDropDown = 0x2;
inline constexpr std::uint32_t kEsMultiLine = 0x4;
inline constexpr std::uint32_t kEsAutoHScroll = 0x80;
inline constexpr std::uint32_t kEsReadOnly = 0x800;
inline constexpr std::uint32_t kEsWantReturn = 0x1000;
}  // namespace ws

struct DialogControl {
    int id;
    ControlClass cls;
    const char* text;  // nullptr: none
    std::uint32_t style;
    int x, y, cx, cy;  // dialog units; a combo box's height includes its list
};

struct FormTemplate {
    static constexpr int kId = 101;
    static constexpr int kWidth = 449;
    static constexpr int kHeight = 227;
    static constexpr const char* kFontFace = "MS Shell Dlg";
    static constexpr int kFontPoints = 9;

    static constexpr std::array<DialogControl, 9> kControls{{
        {kIdcStatic, ControlClass::Button, nullptr, 0x50000007, 7, 2, 435, 214},
        {kIdcStatic, ControlClass::Button, "Serial Comm", 0x50000007, 10, 132, 108, 78},
        {kIdcPortSelector, ControlClass::ComboBox, nullptr, 0x50210002, 33, 150, 83, 30},
        {kIdcStatic, ControlClass::Static, "Port", 0x50020000, 14, 153, 14, 8},
        {kIdcClear, ControlClass::Button, "Clear", 0x50010000, 32, 186, 84, 14},
        {kIdcLogEdit, ControlClass::Edit, nullptr, 0x50B11884, 119, 11, 321, 200},
        {kIdcStatic, ControlClass::Button, nullptr, 0x50000007, 9, 9, 108, 27},
        {kIdcConnect, ControlClass::Button, "Connect", 0x50010000, 32, 170, 84, 14},
        {kIdcFileSave, ControlClass::Button, "File Save", 0x50010000, 21, 17, 84, 14},
    }};

    // The selector's items, in this order and not sorted.
    static constexpr std::array<const char*, 17> kPortItems{
        "Nothing", "COM1",  "COM2",  "COM3",  "COM4",  "COM5",  "COM6",  "COM7",  "COM8",
        "COM9",    "COM10", "COM11", "COM12", "COM13", "COM14", "COM15", "COM16",
    };
};

}  // namespace veltro
