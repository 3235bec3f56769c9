// Shared pieces of the byte sinks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/export_sink.h"

namespace quillon {

// The output as a message names it: file "x", or standard output.
std::string ShownOutput(const std::string& fileName);
// "Cannot write to file "x". <reason>."
std::string SinkFailure(const std::string& fileName, int error);
// Cuts a regular file back to `end` bytes and moves the file position there; adds
// `done`, or why it could not be done, to message. False when the output could not be
// cut (a pipe, or the cut failed).
bool CutBack(int fd, std::uint64_t end, std::string& message, std::string_view done);

std::unique_ptr<TByteSink> MakeGzipSink(int fd, const std::string& fileName, int level);
std::unique_ptr<TByteSink> MakeZstdSink(int fd, const std::string& fileName, int level);

}  // namespace quillon
