# The Debian package, made by CPack's DEB generator (scripts/package runs it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltro)
set(CPACK_PACKAGE_VENDOR "The Veltro developers")
set(CPACK_PACKAGE_CONTACT "The Veltro developers <veltro@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor for a digital hand dynamometer on a serial port")
set(CPACK_PACKAGE_DESCRIPTION
    "Veltro records grip tests from a digital hand dynamometer (a grip-strength\n"
    "meter) on a serial port. It checks every frame the device sends, keeps each\n"
    "measurement record in a session journal (SQLite) before acknowledging it, and\n"
    "shows the trials as report lines in a read-only log that can be saved to a\n"
    "text file.\n"
    "\n"
    "The package holds the window (veltro), the same monitor without a window for\n"
    "scripts and servers (veltro-record), the journal's export to CSV, TSV or JSON\n"
    "(veltro-export), the copy of a station's journal to a clinic's PostgreSQL\n"
    "database with its user service (veltro-sync), and a simulated device on a\n"
    "pseudo-terminal for trying Veltro without one (veltro-devsim).")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # veltro_1.0.0_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries (Qt 6, SQLite, the C++ runtime) are found by dpkg-shlibdeps from the
# programs themselves; what they load at run time without linking is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-noto-cjk | fonts-nanum | fonts-unfonts-core")  # Hangul in the About box

include(CPack)
