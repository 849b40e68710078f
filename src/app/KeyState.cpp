#include "app/KeyState.h"

#include <QGuiApplication>

// Xlib's macros (Bool, None, Status...) collide with Qt names; keep them below Qt's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace veltro {

namespace {

std::optional<bool> NamedIndicator(Display* display, Atom name) {
    if (name == 0) {
        return std::nullopt;
    }
    int index = 0;
    int state = 0;
    if (!XkbGetNamedIndicator(display, name, &index, &state, nullptr, nullptr)) {
        return std::nullopt;
    }
    return state != 0;
}

}  // namespace

CKeyStateReader::CKeyStateReader() {
    auto* app = qGuiApp;
    if (app == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr) {
        return;
    }
    Display* display = x11->display();
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!XkbLibraryVersion(&major, &minor)) {
        return;
    }
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
        return;
    }
    m_display = display;
    m_xkbEventBase = event;
    m_capsAtom = XInternAtom(display, "Caps Lock", True);
    m_numAtom = XInternAtom(display, "Num Lock", True);
    m_scrollAtom = XInternAtom(display, "Scroll Lock", True);
}

KeyLocks CKeyStateReader::Read() const {
    if (m_display == nullptr) {
        return {};
    }
    auto* display = static_cast<Display*>(m_display);
    return {NamedIndicator(display, m_capsAtom), NamedIndicator(display, m_numAtom),
            NamedIndicator(display, m_scrollAtom)};
}

void CKeyStateReader::SelectIndicatorEvents() {
    if (m_display == nullptr) {
        return;
    }
    auto* display = static_cast<Display*>(m_display);
    // Only the indicator bit is affected, so the toolkit's own XKB selection stays as it is.
    XkbSelectEvents(display, XkbUseCoreKbd, XkbIndicatorStateNotifyMask,
                    XkbIndicatorStateNotifyMask);
    XFlush(display);
}

bool CKeyStateReader::IsIndicatorChange(const void* xcbEvent) const {
    if (m_display == nullptr || xcbEvent == nullptr) {
        return false;
    }
    // Every XKB event: response_type is the extension's event base, the next byte its kind.
    const auto* bytes = static_cast<const unsigned char*>(xcbEvent);
    return (bytes[0] & 0x7F) == m_xkbEventBase && bytes[1] == XkbIndicatorStateNotify;
}

}  // namespace veltro
