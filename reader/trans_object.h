// Base of a node in a chain of record processors: keeps the last record and hands
// it on to the connected outputs in order.
#pragma once

#include <cstdint>
#include <vector>

#include "model/reader_callbacks.h"
#include "model/record.h"

namespace quillon {

class TTrO {
public:
    TTrO() = default;
    virtual ~TTrO();
    TTrO(const TTrO&) = delete;
    TTrO& operator=(const TTrO&) = delete;

    // Hands a record to every output in ascending order, each preceded by its parameter number.
    void SetInputs(const TTrValues& Value);
    // Keeps the record (a reference to the caller's array) and hands it on.
    virtual void SetData(const TTrValues& Value);
    // Clears the reject, discard and abort flags.
    virtual bool Prepare();
    // Propagates the end of a run to every output.
    virtual void Finish();
    virtual void UpdateMapObject() {}

    const TTrValues* Data() const { return FData; }
    const TWriteToLog& onWriteToLog() const { return FWriteToLog; }
    void setOnWriteToLog(TWriteToLog callback) { FWriteToLog = std::move(callback); }
    const TSetOutPuts& onSetOutPuts() const { return FSetOutPuts; }
    void setOnSetOutPuts(TSetOutPuts callback) { FSetOutPuts = std::move(callback); }
    bool WriteToRejected() const { return FWriteToRejected; }
    TTrValues& OutputData() { return FOutputData; }

    std::int32_t ObjectID = 0;
    bool Rejected = false;
    bool Discarded = false;
    bool AbortExecution = false;
    TTrValues FOutputData;
    // Downstream nodes, not owned.
    std::vector<TTrO*> Outputs;
    std::vector<std::int32_t> OParamerIds;
    // Entry i is the parameter number given to output i before each record.
    std::vector<std::int32_t> IParamerIds;
    std::int32_t PID = 0;
    void* MapObject = nullptr;

protected:
    TWriteToLog FWriteToLog;
    bool FWriteToRejected = false;
    TSetOutPuts FSetOutPuts;

private:
    const TTrValues* FData = nullptr;
};

}  // namespace quillon
