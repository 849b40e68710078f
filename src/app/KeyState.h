#pragma once
// Caps, Num and Scroll Lock as the X server's keyboard indicators show them, and the X event
// that says they changed. Unknown (nullopt)
// where the platform does not tell: offscreen, Wayland, or an X server without the indicator.

#include <optional>

namespace veltro {

struct KeyLocks {
    std::optional<bool> caps;
    std::optional<bool> num;
    std::optional<bool> scroll;

    bool operator==(const KeyLocks&) const = default;
};

class CKeyStateReader {
public:
    CKeyStateReader();
    // True when this platform can report the locks at all.
    bool Available() const { return m_display != nullptr; }
    KeyLocks Read() const;

    // Asks the X server to report each change of the keyboard indicators as an event.
    void SelectIndicatorEvents();
    // True for an xcb event (xcb_generic_event_t) that reports such a change.
    bool IsIndicatorChange(const void* xcbEvent) const;

private:
    void* m_display = nullptr;  // the X display, when the platform is xcb
    int m_xkbEventBase = -1;
    unsigned long m_capsAtom = 0;
    unsigned long m_numAtom = 0;
    unsigned long m_scrollAtom = 0;
};

}  // namespace veltro
