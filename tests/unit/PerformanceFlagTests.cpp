#include "EngineHarness.h"

#include <gtest/gtest.h>

namespace
{

using engine_harness::firstMismatch;
using engine_harness::Rig;
using engine_harness::Signal;

// A block the engine cannot take passes the hold by as well as the request: the mix stays where it was and
// the audio comes out as it went in, even with mix at 0 and HIT held. The next block that fits takes both.
TEST(PerformanceFlags, AnOversizeBlockIgnoresTheHoldAndLeavesTheRequestForTheNextBlock)
{
    Rig rig(48000, 512);
    rig.head.playing = false;
    rig.set("mix", 0.0f);
    rig.set("density", 0.0f);
    rig.proc.prepareToPlay(48000, 512);
    Signal warmUp = engine_harness::noise(2, 2048, 4);
    rig.processAll(warmUp, 512);
    auto& p = rig.probe;
    ASSERT_EQ(p.mixLevel(), 0.0f);

    rig.proc.performHold = true;
    rig.proc.triggerRequest = true;
    const Signal input = engine_harness::noise(2, 600, 5);
    Signal io = input;
    rig.process(io, 0, 600);
    EXPECT_EQ(firstMismatch(io[0], input[0]), -1);
    EXPECT_EQ(firstMismatch(io[1], input[1]), -1);
    EXPECT_EQ(p.mixLevel(), 0.0f) << "the hold moved the mix";
    EXPECT_FALSE(p.repeatVoice().active);
    EXPECT_TRUE(rig.proc.triggerRequest.load());
    EXPECT_TRUE(rig.proc.performHold.load()) << "the audio thread only reads the hold";

    Signal next = engine_harness::noise(2, 512, 6);
    rig.process(next, 0, 512);
    EXPECT_FALSE(rig.proc.triggerRequest.load());
    EXPECT_TRUE(p.repeatVoice().active);
    EXPECT_EQ(p.mixLevel(), 1.0f) << "held fully wet after a 5 ms glide";
    EXPECT_TRUE(rig.proc.performHold.load());
}

} // namespace
