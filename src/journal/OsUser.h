#pragma once
// Who makes a change, as the edit history names them.

#include <string>

namespace veltro {

// The login name of the effective user, or "uid N" when the password database has none.
std::string OsUserName();

}  // namespace veltro
