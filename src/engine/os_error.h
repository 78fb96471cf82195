#pragma once
// File system failures as the user sees them: a French sentence, the cause with
// " (os error N)" after it, then what to do.
#include <string>
#include <system_error>

namespace tw {

std::string os_error_text(int code);
std::string os_error_text(const std::error_code& ec);
// The text of the current errno.
std::string last_os_error_text();

}  // namespace tw
