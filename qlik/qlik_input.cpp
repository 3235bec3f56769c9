// Size-checked byte input of the QVX and QVD readers over the shared line reader.
#include "qlik/qlik_error.h"
#include "qlik/qlik_input_internal.h"
#include "textfiles/line_reader.h"

namespace quillon {

namespace {
// Larger than a text source's buffer: QVD index tables and QVX records are read in bulk.
constexpr std::int32_t kBufferSize = 64 * 1024;
const TReaderEOLTypes kZeroTerminated = TReaderEOLTypes::Of({eolZERO});
}  // namespace

TQlikInput::TQlikInput(const std::string& fileName) : FFileName(fileName) {
    try {
        FReader = std::make_unique<ThpxFileReader>(fileName, kBufferSize);
        FSize = FReader->GetSize();
    } catch (const EReader& e) {
        throw EQlikOpenError(e.what());
    }
}

TQlikInput::~TQlikInput() = default;

std::int64_t TQlikInput::Position() const {
    return FReader->GetPosition();
}

void TQlikInput::ReadError() const {
    throw EQlikFileError("Read error at byte " + std::to_string(Position()) + " of " + std::to_string(FSize));
}

std::uint8_t TQlikInput::ReadByte() {
    if (AtEnd()) ReadError();
    return FReader->ReadByte();
}

std::uint8_t TQlikInput::PeekByte() {
    if (AtEnd()) ReadError();
    return FReader->PeekByte();
}

void TQlikInput::Read(void* dst, std::size_t n) {
    if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(Remaining())) ReadError();
    if (FReader->Read(dst, static_cast<std::int64_t>(n)) != static_cast<std::int64_t>(n)) ReadError();
}

std::size_t TQlikInput::ReadSome(void* dst, std::size_t n) {
    return static_cast<std::size_t>(FReader->Read(dst, static_cast<std::int64_t>(n)));
}

void TQlikInput::Skip(std::int64_t n) {
    if (n < 0 || n > Remaining()) ReadError();
    FReader->Skip(n);
}

void TQlikInput::Seek(std::int64_t position) {
    if (position < 0 || position > FSize) ReadError();
    try {
        FReader->SetPosition(position);
    } catch (const EReader& e) {
        throw EQlikFileError(e.what());
    }
}

void TQlikInput::ReadZeroTerminated(std::string& out) {
    // Without the end of the file among the terminators, a missing zero byte is an error.
    try {
        FReader->ExtractLine(-1, kZeroTerminated, out);
    } catch (const EReader&) {
        ReadError();
    }
}

bool TQlikInput::ReadUntilZero(std::string& out, std::size_t maxBytes) {
    TByteSet zero;
    zero.set(0);
    const std::int64_t at = FReader->Locate(zero, false, static_cast<std::int64_t>(maxBytes));
    if (at >= 0 && static_cast<std::uint64_t>(at) < maxBytes) {
        out = FReader->ReadStr(at);
        FReader->Skip(1);
        return true;
    }
    out = FReader->ReadStr(std::min<std::int64_t>(static_cast<std::int64_t>(maxBytes), Remaining()));
    return false;
}

}  // namespace quillon
