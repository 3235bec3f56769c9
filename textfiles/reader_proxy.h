// A byte reader that forwards to an inner reader, optionally owning it.
#pragma once

#include "textfiles/byte_reader.h"

namespace quillon {

// Every call of the byte-reader interface goes straight to FReader, so position, size and end of
// file are those of the inner reader.
class AReaderProxy : public AReaderEx {
public:
    AReaderProxy(AReaderEx* reader, bool readerOwner) : FReader(reader), FReaderOwner(readerOwner) {}
    // The inner reader is deleted only when readerOwner was set; otherwise whoever passed it keeps
    // ownership.
    ~AReaderProxy() override {
        if (FReaderOwner) delete FReader;
    }

    std::int64_t GetPosition() override { return FReader->GetPosition(); }
    void SetPosition(std::int64_t position) override { FReader->SetPosition(position); }
    std::int64_t GetSize() override { return FReader->GetSize(); }
    std::int64_t Read(void* buffer, std::int64_t size) override { return FReader->Read(buffer, size); }
    bool Eof() override { return FReader->Eof(); }

protected:
    AReaderEx* FReader;
    bool FReaderOwner;
};

}  // namespace quillon
