// The callbacks through which the reader and its helpers hand over records, progress and logs.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "model/record.h"
#include "model/status_info.h"

namespace quillon {

class TDataReader;

using TWriteToLog = std::function<void(const std::string& Status, const std::string& LogMessage)>;
using TSetOutPuts = std::function<void(const TTrValues& Outputs, bool Rejected)>;
using TSetDataEvent = std::function<void(const TTrValues& Value)>;
using TProgresEvent = std::function<void(TStatusInfo& Value, bool& StopLoad)>;
using TOnChangeProperties = std::function<void()>;
using TOnReplaceVariables = std::function<std::string(const std::string& Value)>;
using TSaveToStreamEvent = std::function<void(std::ostream& Stream)>;
// The per-table (or per-file) read routine the driver selects for a kind.
using TReadData = void (TDataReader::*)();

}  // namespace quillon
