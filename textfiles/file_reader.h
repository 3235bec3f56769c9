// A byte reader on an operating-system file descriptor.
#pragma once

#include <string>

#include "textfiles/byte_reader.h"

namespace quillon {

class TFileReader : public AReaderEx {
public:
    // Opens fileName for reading; EFileReader "File open error: <path>: <reason>" on failure.
    TFileReader(const std::string& fileName, TFileReaderAccessHint accessHint);
    // Reads an open descriptor; closes it on destruction when handleOwner is set.
    TFileReader(int handle, bool handleOwner);
    ~TFileReader() override;

    std::int64_t GetPosition() override;
    void SetPosition(std::int64_t position) override;
    std::int64_t GetSize() override;
    // Raises EFileReader when the operating system reports a read failure, so a file
    // that becomes unreadable is never taken for one that ended.
    std::int64_t Read(void* buffer, std::int64_t size) override;
    bool Eof() override;

    int Handle() const { return FHandle; }

private:
    int FHandle = -1;
    bool FHandleOwner = false;
    std::string FFileName;
};

}  // namespace quillon
