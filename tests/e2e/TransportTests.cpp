// The play head the host hands the plug-in, and the block road that moves it.

#include "E2eSupport.h"

using namespace shardveil_e2e;
using shardveil::host::Transport;

TEST(Transport, PositionMovesWithTheProcessedSamplesOnlyWhilePlaying)
{
    struct Case
    {
        Transport::Mode mode;
        double expectedPpq; // after one second from ppq 3 at 90 BPM
        double barStart;    // in 4/4
        bool hasPosition;
    };
    // 441 blocks of 100 samples make 44100 samples, one second at 44.1 kHz. At 90 BPM that is 1.5
    // quarter notes, so playing moves ppq from 3 to 4.5, whose 4/4 bar starts at 4. Stopped stays
    // at 3, with its bar at 0. Mode none must report no position at all.
    for (const auto& c :
         {Case{Transport::Mode::playing, 4.5, 4.0, true}, Case{Transport::Mode::stopped, 3.0, 0.0, true},
          Case{Transport::Mode::none, 0.0, 0.0, false}})
    {
        Transport t;
        t.setMode(c.mode);
        t.setTempo(90.0);
        t.setSampleRate(44100.0);
        t.setPosition(3.0);
        for (int i = 0; i < 441; ++i)
            t.advance(100);

        const auto pos = t.getPosition();
        ASSERT_EQ(pos.hasValue(), c.hasPosition);
        if (!c.hasPosition)
            continue;
        EXPECT_NEAR(*pos->getPpqPosition(), c.expectedPpq, 1e-9);
        EXPECT_EQ(*pos->getBpm(), 90.0);
        EXPECT_EQ(pos->getIsPlaying(), c.mode == Transport::Mode::playing);
        // Time in samples follows ppq: 4.5 / 1.5 = 3 s gives 132300, and 3.0 gives 88200.
        EXPECT_EQ(*pos->getTimeInSamples(),
                  static_cast<juce::int64>(std::llround(c.expectedPpq / 1.5 * 44100.0)));
        EXPECT_EQ(*pos->getPpqPositionOfLastBarStart(), c.barStart);
    }
}

TEST_F(PluginTest, OutputDoesNotDependOnTheHostsBlockSize)
{
    // The host advances the play head block by block; a slip between blocks would move the slice grid.
    ASSERT_TRUE(host->setParameterText("density", "1").wasOk());
    ASSERT_TRUE(host->setParameterText("rate", "1/32").wasOk());
    const auto preset = host->savePreset();
    const auto input = shardveil::host::makeDemoLoop(48000.0, 2, 2.0);

    // Each render uses a fresh instance with the same preset, tempo 123 and start position 1.25,
    // so only the block size differs between renders.
    auto renderWithBlocks = [&](int blockSize)
    {
        juce::String error;
        auto fresh = shardveil::host::PluginHost::load(bundleFile(), error);
        EXPECT_NE(fresh, nullptr) << error;
        EXPECT_TRUE(fresh->loadPreset(preset).wasOk());
        fresh->transport().setTempo(123.0);
        fresh->prepare(48000.0, blockSize);
        fresh->transport().setPosition(1.25);
        auto audio = input;
        fresh->process(audio);
        return audio;
    };

    const auto reference = renderWithBlocks(512);
    // Block sizes larger, smaller and far smaller than the 512 reference, down to 37, must all
    // match it within 1e-5.
    for (const int blockSize : {1024, 100, 37})
    {
        SCOPED_TRACE(blockSize);
        const auto audio = renderWithBlocks(blockSize);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                worst = std::max(worst, std::abs(audio.getSample(ch, i) - reference.getSample(ch, i)));
        EXPECT_LT(worst, 1e-5f);
    }
}
