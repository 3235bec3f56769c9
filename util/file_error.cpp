// Error messages for failed file operations: what failed, on which file, and why.
#include "util/file_error.h"

#include <stdexcept>
#include <system_error>

namespace quillon {

std::string FileErrorMessage(std::string_view Action, std::string_view Path, int ErrorNumber) {
    std::string message = "Cannot ";
    message.append(Action).append(" file \"").append(Path).append("\": ");
    message += std::error_code(ErrorNumber, std::generic_category()).message();
    return message;
}

void ThrowFileError(std::string_view Action, std::string_view Path, int ErrorNumber) {
    throw std::runtime_error(FileErrorMessage(Action, Path, ErrorNumber));
}

}  // namespace quillon
