// The record-processor chain: outputs in order, parameter numbers, flags, end of run.
#include "reader/trans_object.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillon {
namespace {

// Checks the TTrO node chain. SetData passes the record to each output in order and gives each
// output the PID from the matching IParamerIds entry. Finish reaches every output once, and
// Prepare clears the AbortExecution, Rejected and Discarded flags. Destroying a node leaves its
// outputs usable. RecordingNode journals its name, PID and first value, then calls the base, so
// order and parameter numbers show in one list.
struct RecordingNode : TTrO {
    std::vector<std::string>* journal = nullptr;
    std::string name;
    int finished = 0;
    void SetData(const TTrValues& Value) override {
        journal->push_back(name + ":" + std::to_string(PID) + ":" + Value.at(0).StrValue);
        TTrO::SetData(Value);
    }
    void Finish() override {
        ++finished;
        TTrO::Finish();
    }
};

TEST(TransObject, HandsRecordsToOutputsInOrderWithTheirParameterNumbers) {
    std::vector<std::string> journal;
    RecordingNode first, second;
    first.journal = second.journal = &journal;
    first.name = "first";
    second.name = "second";

    TTrO head;
    head.Outputs = {&first, &second};
    head.IParamerIds = {7, 9};
    TTrValues record(1);
    record[0].StrValue = "v";
    head.SetData(record);
    head.Finish();

    EXPECT_EQ(journal, (std::vector<std::string>{"first:7:v", "second:9:v"}));
    // Data returns the address of the caller's record, so the node refers to that record rather
    // than holding its own copy.
    EXPECT_EQ(head.Data(), &record);
    EXPECT_EQ(first.finished, 1);
    EXPECT_EQ(second.finished, 1);
}

TEST(TransObject, NodeWithoutOutputsOnlyKeepsTheRecordAndPrepareClearsFlags) {
    TTrO node;
    TTrValues record(2);
    node.SetData(record);
    node.Finish();
    EXPECT_EQ(node.Data(), &record);

    node.AbortExecution = node.Rejected = node.Discarded = true;
    EXPECT_TRUE(node.Prepare());
    EXPECT_FALSE(node.AbortExecution);
    EXPECT_FALSE(node.Rejected);
    EXPECT_FALSE(node.Discarded);
}

// The head is destroyed while its output lives on; the output must still take records afterwards.
TEST(TransObject, DestroyingANodeLeavesItsOutputsUsable) {
    std::vector<std::string> journal;
    RecordingNode output;
    output.journal = &journal;
    output.name = "out";
    {
        auto head = std::make_unique<TTrO>();
        head->Outputs = {&output};
        head->IParamerIds = {1};
    }
    TTrValues record(1);
    output.SetData(record);
    EXPECT_EQ(journal.size(), 1u);
}

}  // namespace
}  // namespace quillon
