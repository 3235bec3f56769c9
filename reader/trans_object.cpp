// Record-processor chain: hands records and the end of a run to downstream nodes.
#include "reader/trans_object.h"

namespace quillon {

TTrO::~TTrO() {
    FOutputData.clear();
    Outputs.clear();
    MapObject = nullptr;
}

void TTrO::SetInputs(const TTrValues& Value) {
    for (std::size_t i = 0; i < Outputs.size(); ++i) {
        TTrO* output = Outputs[i];
        output->PID = i < IParamerIds.size() ? IParamerIds[i] : 0;
        output->SetData(Value);
    }
}

void TTrO::SetData(const TTrValues& Value) {
    FData = &Value;
    SetInputs(Value);
}

bool TTrO::Prepare() {
    Rejected = false;
    Discarded = false;
    AbortExecution = false;
    return true;
}

void TTrO::Finish() {
    for (TTrO* output : Outputs) output->Finish();
}

}  // namespace quillon
