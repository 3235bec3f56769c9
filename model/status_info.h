// Progress and totals of a read, handed to the progress callback.
#pragma once

#include <cstdint>
#include <string>

namespace quillon {

struct TStatusInfo {
    std::string Source;
    std::string Target;
    std::string Started;
    std::string OperationType;
    std::string TimeL;
    std::string Time;
    std::string RecSec;
    std::string Records;
    std::string Inserted;
    std::string Updated;
    std::string Deleted;
    std::string Rejected;
    std::string Filtered;
    std::string Errors;
    std::int64_t Max = 0;
    std::int64_t Position = 0;
    // Max is the number of records of the table or file being read (not a measure of
    // its own, such as a position in a file), and the records read of it so far.
    bool MaxIsRecordCount = false;
    std::int64_t TableRecords = 0;
};

}  // namespace quillon
