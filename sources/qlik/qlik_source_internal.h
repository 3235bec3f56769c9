// What the QVX and QVD sources share: field definition from a file header, the header
// read with its log lines, and closing a file's streams however a read ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reader/source_context.h"

namespace quillon {

struct TQlikFieldName {
    const std::string& Name;
    const std::string& TypeName;
};

// The record, the source fields and the column descriptions get exactly one entry per
// field of the file, so nothing of the previous file stays behind.
void DefineQlikFields(TSourceContext& context, const std::vector<TQlikFieldName>& fields);

// Reads the table header of the current file; false, with the log line, when the file
// is missing, cannot be opened or its header is damaged (the previous file's fields are
// cleared so they cannot leak into this one).
template <class TFile>
bool ReadQlikHeader(TSourceContext& context, TFile& file, const char* kind);

// The number of fields the current file's header declares; 0, with the cannot-open log
// line, when the file is missing, cannot be opened or its header is damaged. The file's
// streams are closed again.
template <class TFile>
int CountQlikFields(TSourceContext& context, TFile& file, const char* kind);

// Warning lines for text of the file that was not valid in its encoding and reached the
// record with each invalid byte sequence as U+FFFD: one for the header's names, one per
// field with the number of values. prefix names the file ("QVX file /data/x.qvx").
struct TRepairedField {
    const std::string& Name;
    std::int64_t Values;
};
void LogRepairedText(TSourceContext& context, const std::string& prefix, int headerNames,
                     const std::vector<TRepairedField>& fields);

// Closes the file object's streams however the read ends.
template <class T>
struct TStreamCloser {
    T& File;
    ~TStreamCloser() {
        try {
            File.CloseStreams();
        } catch (...) {
            // Only reading streams are open here; closing them cannot lose data.
        }
    }
};

}  // namespace quillon
