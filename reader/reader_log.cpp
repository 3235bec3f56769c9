// The reader's log and its file of rejected records.
#include <stdexcept>

#include "reader/data_reader.h"
#include "reader/delimited_writer.h"
#include "util/path_tools.h"

namespace quillon {

// Does nothing when the host set no log callback. A named reader hands the host's status through
// untouched. Otherwise the status is turned into a level by LogLevelOf and goes through Log, so
// the host receives the level's word rather than the original text.
void TDataReader::AddToLog(const std::string& Status, const std::string& Message) {
    if (!FWriteToLog) return;
    // A named reader passes the host's own status text on unchanged.
    if (WriteReaderName) {
        FWriteToLog(Status, "Reader:{" + FConnection.Description + "}\t" + Message);
        return;
    }
    Log(LogLevelOf(Status), Message);
}

// Both forms go to the same host callback. A named reader sends the level's one-letter form and
// prefixes the message with "Reader:{Description}" and a tab. An unnamed reader sends the level's
// word and the bare message.
void TDataReader::Log(TLogLevel level, const std::string& message) {
    if (!FWriteToLog) return;
    if (WriteReaderName)
        FWriteToLog(std::string(LogLetter(level)), "Reader:{" + FConnection.Description + "}\t" + message);
    else
        FWriteToLog(std::string(LogWord(level)), message);
}

void TDataReader::LogCannotOpenSource(const std::string& text) {
    Log(TLogLevel::Error, "Cannot open source file " + FConnection.SourceFile + " Or file name is empty  " + text);
}

void TDataReader::LogReadFirst(std::int64_t count, const char* unit) {
    Log(TLogLevel::Information, "Read first " + std::to_string(count) + " " + unit);
}

// Closes any open file first, so the next rejected record creates a file at the new, expanded path
// instead of writing on to the old one.
void TDataReader::setRejectedFile(const std::string& path) {
    CloseRejectedFile();
    FRejectedFile = ExpandPath(path);
}

// Does nothing unless rejected records are written, and closes a file that is already open before
// opening again. An empty path falls back to "Rejected Records File.tab" in the program's folder.
// If the writer cannot be made, the read is marked aborted and the failure is rethrown with the
// path.
void TDataReader::CreateRejectedFile() {
    if (!FWriteRejected) return;
    if (FRejectedCreated) CloseRejectedFile();
    FRejectedCreated = false;
    if (FRejectedFile.empty()) FRejectedFile = ProgramDirectory() + "/" + "Rejected Records File" + ".tab";
    try {
        FTextRejectedFile = std::make_unique<THpxFileWriter>(FRejectedFile, true, ftUTF8);
        FTextRejectedFile->setQuote(FConnection.RQuote);
        FTextRejectedFile->setDelimiter(FConnection.RDelimiter);
        FRejectedCreated = true;
    } catch (const std::exception& e) {
        FTextRejectedFile.reset();
        AbortExecution = true;
        throw std::runtime_error("Cannot access(Create) file of rejected records" + FRejectedFile + " " + e.what());
    }
}

// Counts every rejected record, even when none are written, and creates the file on first use.
// Each field is written quoted and delimited, and the last field ends the line; an empty record
// gives an empty line. With FUpdateFrequency 100, the file is closed after every 1600th rejected
// record.
void TDataReader::WriteRejectedRecord() {
    ++FRejectedRecords;
    if (!FWriteRejected) return;
    if (!FRejectedCreated) CreateRejectedFile();
    if (FRejectedCreated) {
        THpxFileWriter& file = *FTextRejectedFile;
        if (FReadData.empty()) {
            file.WriteLine();
        } else {
            const std::size_t last = FReadData.size() - 1;
            for (std::size_t i = 0; i < last; ++i) file.WriteQD(FReadData[i].StrValue);
            file.WriteQLine(FReadData[last].StrValue);
        }
    }
    // Closed now and then so other programs can follow the file while a long read runs.
    if (FRejectedRecords % (16 * static_cast<std::int64_t>(FUpdateFrequency)) == 0) CloseRejectedFile();
}

// The flag is cleared before Close. If Close throws, the reader already treats the file as closed,
// and the next rejected record creates it again. Moving the pointer out leaves FTextRejectedFile
// empty, and the writer is destroyed when this returns.
void TDataReader::CloseRejectedFile() {
    if (!FWriteRejected || !FRejectedCreated) return;
    // Close explicitly so a failed last write is reported instead of lost in a destructor.
    FRejectedCreated = false;
    auto file = std::move(FTextRejectedFile);
    file->Close();
}

}  // namespace quillon
