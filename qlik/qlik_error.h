// The error raised by the QVX and QVD readers and writers.
#pragma once

#include <stdexcept>

namespace quillon {

// A QVX or QVD file that cannot be opened, read or written, or whose content does not
// fit its header; the message names what failed.
class EQlikFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file cannot be opened at all.
class EQlikOpenError : public EQlikFileError {
public:
    using EQlikFileError::EQlikFileError;
};

}  // namespace quillon
