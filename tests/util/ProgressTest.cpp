/*
 * Checks that progress reports made through the base interface reach a plain function callback
 * together with its user pointer, and that the callback's return value travels back to whoever
 * reported.
 */
#include "util/Progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Recorder {
    std::vector<int32_t> percentages;
    std::vector<std::string> texts;
    std::vector<void*> users;
};

int32_t RecordReport(void* user, int32_t percentage, const char* text) {
    auto* recorder = static_cast<Recorder*>(user);
    recorder->users.push_back(user);
    recorder->percentages.push_back(percentage);
    recorder->texts.push_back(text);
    // Doubling makes the result differ from the percentage: a report of 25 must come back as 50,
    // so a sink that merely echoed its argument would fail.
    return percentage * 2;
}

}  // namespace

TEST(Progress, ReportsReachTheCallbackWithTheUserPointer) {
    Recorder recorder;
    TSDKOrvelProgress progress(&RecordReport, &recorder);
    TOrvelProgress& sink = progress;

    EXPECT_EQ(sink.Report(25, "Hello"), 50);
    EXPECT_EQ(sink.Report(100, "Hello"), 200);

    EXPECT_EQ(recorder.users, (std::vector<void*>{&recorder, &recorder}));
    EXPECT_EQ(recorder.percentages, (std::vector<int32_t>{25, 100}));
    EXPECT_EQ(recorder.texts, (std::vector<std::string>{"Hello", "Hello"}));
}

TEST(Progress, WithoutACallbackReportsAreDropped) {
    TSDKOrvelProgress progress(nullptr, nullptr);
    EXPECT_EQ(progress.Report(10, "Hello"), 0);
}
