// Error messages for failed file operations: what failed, on which file, and why.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// "Cannot <Action> file \"<Path>\": <system reason for ErrorNumber>", as used by every
// file routine (Action is "create", "open", "write", ...).
std::string FileErrorMessage(std::string_view Action, std::string_view Path, int ErrorNumber);

// Throws std::runtime_error with FileErrorMessage.
[[noreturn]] void ThrowFileError(std::string_view Action, std::string_view Path, int ErrorNumber);

}  // namespace quillon
