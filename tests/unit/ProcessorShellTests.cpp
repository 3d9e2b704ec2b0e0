#include "PluginProcessor.h"

#include <gtest/gtest.h>

TEST(ProcessorShell, NewInstanceReportsItsIdentity)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ShardveilAudioProcessor p;
    EXPECT_EQ(p.getName(), "Shardveil");
    EXPECT_EQ(p.shuffleSeed, 675309);
    EXPECT_EQ(p.shuffleRngState, 0x9d59f5d79bc7bd9bull);
}
