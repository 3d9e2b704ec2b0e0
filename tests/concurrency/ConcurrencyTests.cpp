#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

// One audio thread processes blocks while the message thread does everything a host and the editor may do
// at the same time: automate every parameter, save and restore the state, press and hold HIT. Under
// ThreadSanitizer any unsynchronised access between the two shows up as a report; in a normal build the test
// still checks that the output stays sane throughout.
namespace
{

constexpr int kMaxBlock = 256;
constexpr int kRounds = 600;

std::uint64_t nextRandom(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

float unitRandom(std::uint64_t& state)
{
    return static_cast<float>(nextRandom(state) >> 40) / 16777216.0f;
}

std::uint64_t seedFromEnvironment()
{
    if (const char* text = std::getenv("SHARDVEIL_CONCURRENCY_SEED"))
        return std::strtoull(text, nullptr, 0);
    return 0x5eedc0ffeeull;
}

// The message thread's side: one round per timer tick, each after the audio thread has moved on by at least
// one block, so that the two sides truly interleave however the machine schedules them.
class MessageThreadActions final : public juce::Timer
{
public:
    MessageThreadActions(ShardveilAudioProcessor& processor, const std::atomic<int>& blockCount,
                         std::uint64_t seed)
        : p(processor), blocks(blockCount), rng(seed)
    {
    }

    void timerCallback() override
    {
        const int seen = blocks.load();
        if (seen == blocksAtLastRound)
            return;
        blocksAtLastRound = seen;

        for (auto* param : p.getParameters())
            param->setValueNotifyingHost(unitRandom(rng));

        const auto pick = nextRandom(rng);
        p.performHold.store((pick & 1u) != 0);
        if ((pick & 2u) != 0)
            p.triggerRequest.store(true);
        if (round % 8 == 0)
            p.getStateInformation(savedState);
        if (round % 8 == 4 && savedState.getSize() > 0)
            p.setStateInformation(savedState.getData(), static_cast<int>(savedState.getSize()));

        if (++round == kRounds)
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    juce::MemoryBlock savedState;

private:
    ShardveilAudioProcessor& p;
    const std::atomic<int>& blocks;
    std::uint64_t rng;
    int blocksAtLastRound = -1;
    int round = 0;
};

} // namespace

TEST(ProcessorConcurrency, BlocksStaySaneWhileTheMessageThreadAutomatesSavesRestoresAndHitsHit)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ShardveilAudioProcessor p;
    p.prepareToPlay(48000.0, kMaxBlock);

    const std::uint64_t seed = seedFromEnvironment();
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> badSamples{0};

    // No play head: the grid runs on the plug-in's own position, so repeats fire throughout.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, kMaxBlock);
            juce::MidiBuffer midi;
            std::uint64_t rng = seed ^ 0xa0d10ull;
            while (!stop.load())
            {
                const int n = 1 + static_cast<int>(nextRandom(rng) % kMaxBlock);
                buffer.setSize(2, n, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample(ch, i, unitRandom(rng) * 3.0f - 1.5f);
                p.processBlock(buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        if (const float v = buffer.getSample(ch, i); !std::isfinite(v) || std::abs(v) >= 2.0f)
                            badSamples.fetch_add(1);
                blocks.fetch_add(1);
            }
        });

    MessageThreadActions actions(p, blocks, seed);
    actions.startTimer(1);
    juce::MessageManager::getInstance()->runDispatchLoop();

    stop.store(true);
    audio.join();

    EXPECT_EQ(badSamples.load(), 0) << "seed " << seed;

    // The last saved state still restores whole after all that.
    ShardveilAudioProcessor fresh;
    fresh.setStateInformation(actions.savedState.getData(), static_cast<int>(actions.savedState.getSize()));
    juce::MemoryBlock again;
    fresh.getStateInformation(again);
    EXPECT_EQ(again, actions.savedState) << "seed " << seed;
}
