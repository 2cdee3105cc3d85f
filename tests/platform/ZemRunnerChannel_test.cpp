// The composition side of the runner channel on its own: how it claims its paths.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/ZemRunnerChannel_internal.h"
#include "platform/ZemRuntimeState_internal.h"
#include "runtime/support/ZemProcessTest.h"
#include "runtime/support/ZemTsanZeroMq.h"

namespace {

using zem::internal::RunnerChannel;

// Two channels started on the same two paths at the same moment, over many rounds: in each,
// exactly one binds, the other is refused with a clear error, and the winner's socket files
// stay where it bound them and answer (the loser takes none over and removes none). Once the
// winner closes, its files are gone and the paths can be claimed again.
TEST(ZemRunnerChannel, OfTwoStartsOnOnePathAtOnceOneBindsAndTheOtherLeavesItAlone)
{
    constexpr int kRounds = 200;
    int faults = 0;
    for (int round = 0; round < kRounds && faults < 3; ++round) {
        zemtest::TemporaryFolder folder;
        const std::string control = folder.path() + "/control", telemetry = folder.path() + "/telemetry";
        const std::string controlAddress = "ipc://" + control, telemetryAddress = "ipc://" + telemetry;
        std::unique_ptr<RunnerChannel> channels[2];
        std::string errors[2];
        std::atomic<int> arrived{0};
        auto start = [&](int i) {
            // Both leave the barrier together, so that their checks and binds overlap.
            arrived++;
            while (arrived.load() < 2) {
            }
            try {
                channels[i] = std::make_unique<RunnerChannel>(controlAddress.c_str(), telemetryAddress.c_str());
            } catch (const ZemException &e) {
                errors[i] = e.what();
            }
        };
        std::thread first(start, 0), second(start, 1);
        first.join();
        second.join();

        const int bound = (channels[0] ? 1 : 0) + (channels[1] ? 1 : 0);
        EXPECT_EQ(bound, 1) << "round " << round << ": " << errors[0] << " / " << errors[1];
        if (bound != 1) {
            ++faults;
            continue;
        }
        const std::string &refusal = channels[0] ? errors[1] : errors[0];
        EXPECT_NE(refusal.find("another composition already uses it"), std::string::npos)
            << "round " << round << ": " << refusal;
        for (const std::string &path : {control, control + ".zmq", telemetry, telemetry + ".zmq"})
            EXPECT_TRUE(zem::internal::ipcPathAnswers(path)) << "round " << round << ": " << path << " was lost";

        channels[0].reset();
        channels[1].reset();
        for (const char *name : {"control", "control.zmq", "control.lock", "telemetry", "telemetry.zmq",
                                 "telemetry.lock"})
            EXPECT_FALSE(std::filesystem::exists(folder.path() + "/" + name)) << name << " was left behind";
        if (round == 0) {
            RunnerChannel again(controlAddress.c_str(), telemetryAddress.c_str());
            EXPECT_TRUE(zem::internal::ipcPathAnswers(control));
        }
    }
}

}  // namespace
