/*
 * Checks that processBlock neither allocates nor locks, using the counters from AllocationCounter.
 * A self-check first shows that allocations, frees and locks are counted inside a Watch and not
 * outside one. A parameterised test then runs 20000 blocks per layout under random automation,
 * out-of-range raw values, HIT and hold toggles, changing play-head states and block sizes. Only
 * the processBlock call sits under a Watch, and the counters are reset once before the loop, so
 * the first nonzero total names the block that caused it.
 */
#include "EngineHarness.h"
#include "rt/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <vector>

using engine_harness::kParamIds;
using engine_harness::Rig;

namespace
{

void* volatile sink = nullptr; // keeps the self-check's allocations from being optimised away

std::string describe(const rt_counter::Counts& c)
{
    return "new " + std::to_string(c.news) + ", delete " + std::to_string(c.deletes) + ", malloc family " +
           std::to_string(c.mallocs) + ", free " + std::to_string(c.frees) + ", mutex locks " +
           std::to_string(c.locks);
}

struct Config
{
    const char* name;
    int channels;
    double sampleRate;
    int blockSize;
};

class RealTimeSafety : public ::testing::TestWithParam<Config>
{
};

} // namespace

TEST(RealTimeSafetyCounter, SeesAllocationsFreesAndLocksOnlyInsideTheWatchedRegion)
{
    rt_counter::reset();
    {
        rt_counter::Watch watch;
        // v is destroyed before watch, so both the vector's allocation and its release fall inside
        // the watch.
        std::vector<int> v;
        v.push_back(1);
        sink = v.data();
    }
    EXPECT_GE(rt_counter::counts().news, 1);
    EXPECT_GE(rt_counter::counts().deletes, 1);

    // An unwatched vector of 100 ints must leave every counter at zero, showing that the thread
    // flag gates counting.
    rt_counter::reset();
    {
        std::vector<int> unwatched(100, 1);
        sink = unwatched.data();
    }
    EXPECT_EQ(rt_counter::counts().total(), 0) << describe(rt_counter::counts());

    if (!rt_counter::interposesCLibrary())
        GTEST_SKIP() << "the C library's allocator and locks cannot be interposed in this build";

    rt_counter::reset();
    {
        rt_counter::Watch watch;
        sink = std::malloc(32);
        sink = std::realloc(sink, 64);
        std::free(sink);
        sink = std::calloc(4, 8);
        std::free(sink);
        std::mutex m;
        m.lock();
        m.unlock();
        juce::CriticalSection section; // what JUCE code would lock
        const juce::ScopedLock lock(section);
    }
    const auto c = rt_counter::counts();
    // malloc, realloc and calloc make three in the malloc family. The two frees count, the realloc
    // does not, and std::mutex::lock and the ScopedLock make the two locks.
    EXPECT_EQ(c.mallocs, 3);
    EXPECT_EQ(c.frees, 2);
    EXPECT_EQ(c.locks, 2);
}

TEST_P(RealTimeSafety, ProcessBlockNeitherAllocatesNorLocksUnderRandomAutomationAndHostStates)
{
    const auto& c = GetParam();
    Rig rig(c.sampleRate, c.blockSize, c.channels, false);
    auto& proc = rig.proc;
    // Oversize blocks drawn below reach at most 2 * blockSize, so io never overflows.
    const int capacity = 2 * c.blockSize;
    // The seed depends only on channel count, so the two stereo layouts share one random sequence
    // and mono gets another.
    std::mt19937 rng(987654321u + static_cast<unsigned>(c.channels));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto chance = [&](float p) { return unit(rng) < p; };

    const auto source = engine_harness::noise(c.channels, 1 << 16, 99, 0.9f);
    std::vector<std::vector<float>> io(static_cast<size_t>(c.channels), std::vector<float>((size_t)capacity));
    std::vector<juce::RangedAudioParameter*> params;
    for (const char* id : kParamIds)
        params.push_back(proc.apvts.getParameter(id));
    // Raw atomics let the loop store values outside a parameter's range, which
    // setValueNotifyingHost would not allow.
    const std::vector<std::atomic<float>*> raws = [&]
    {
        std::vector<std::atomic<float>*> r;
        for (const char* id : kParamIds)
            r.push_back(proc.apvts.getRawParameterValue(id));
        return r;
    }();

    enum class HostMode
    {
        none,
        noPosition,
        position
    };
    HostMode mode = HostMode::position;
    auto& head = rig.head;
    juce::MidiBuffer midi;
    int armedBlocks = 0, frozenBlocks = 0, oversizeBlocks = 0;
    constexpr int kBlocks = 20000;

    rt_counter::reset();
    for (int block = 0; block < kBlocks; ++block)
    {
        // Between blocks, on this thread: automation, HIT, and whatever the host does.
        for (size_t i = 0; i < params.size(); ++i)
        {
            // Each parameter has an 8% chance of a normal write per block. Otherwise it has a 1%
            // chance, about 0.92% overall, of a raw value from -2 to 2.
            if (chance(0.08f))
                params[i]->setValueNotifyingHost(unit(rng));
            else if (chance(0.01f))
                raws[i]->store(unit(rng) * 4.0f - 2.0f); // out of range, stored raw
        }
        if (chance(0.05f))
            proc.triggerRequest = true;
        if (chance(0.05f))
            proc.performHold = !proc.performHold.load();
        if (chance(0.05f))
        {
            // rng() % 3 picks the enum value directly, so HostMode must keep exactly three
            // members.
            mode = static_cast<HostMode>(rng() % 3);
            proc.setPlayHead(mode == HostMode::none ? nullptr : &head);
            head.hasPosition = mode == HostMode::position;
            head.playing = chance(0.7f);
            const float tempoKind = unit(rng);
            // Tempo is 20 to 999 BPM 80% of the time, absent 10%, zero 5% and NaN 5%, so unusable
            // tempos also reach processBlock.
            head.bpm = tempoKind < 0.8f    ? std::optional<double>(20.0 + 979.0 * unit(rng))
                       : tempoKind < 0.9f  ? std::optional<double>()
                       : tempoKind < 0.95f ? std::optional<double>(0.0)
                                           : std::optional<double>(std::numeric_limits<double>::quiet_NaN());
            head.ppq =
                chance(0.85f) ? std::optional<double>(unit(rng) * 10000.0 - 8.0) : std::optional<double>();
        }

        const float sizeKind = unit(rng);
        // 1% of blocks are empty and 3% oversize, from blockSize+1 to 2*blockSize (513 to 1024 at
        // 512). 26% are exactly blockSize, and the rest run from 1 to blockSize.
        const int n = sizeKind < 0.01f   ? 0
                      : sizeKind < 0.04f ? c.blockSize + 1 + static_cast<int>(rng() % (unsigned)c.blockSize)
                      : sizeKind < 0.3f  ? c.blockSize
                                         : 1 + static_cast<int>(rng() % (unsigned)c.blockSize);
        // offset leaves at least capacity samples after it in the 65536-sample source, so copying
        // n ≤ capacity samples stays inside it.
        const size_t offset = rng() % (source[0].size() - (size_t)capacity);
        for (size_t ch = 0; ch < io.size(); ++ch)
            std::copy_n(source[ch].begin() + (long)offset, n, io[ch].begin());
        // Two pointers cover the one- and two-channel layouts instantiated below. For mono the
        // second is null and unused.
        float* ptrs[2] = {io[0].data(), io.size() > 1 ? io[1].data() : nullptr};
        juce::AudioBuffer<float> buffer(ptrs, c.channels, n);

        {
            rt_counter::Watch watch;
            proc.processBlock(buffer, midi);
        }

        // Advances ppq the way a playing host would. For example, 120 BPM and 480 samples at 48
        // kHz add 2 × 0.01 = 0.02 beats.
        if (head.ppq && head.playing && head.bpm && *head.bpm > 0.0)
            *head.ppq += *head.bpm / 60.0 * n / c.sampleRate;
        armedBlocks += rig.probe.repeatVoice().active ? 1 : 0;
        frozenBlocks += rig.probe.freezeVoice().sounding ? 1 : 0;
        oversizeBlocks += n > c.blockSize ? 1 : 0;

        const auto counts = rt_counter::counts();
        // Stops the run at the first block that allocated or locked, reporting that block's size
        // and counts.
        ASSERT_EQ(counts.total(), 0) << "block " << block << " of " << n << " samples: " << describe(counts);
    }

    // The run went through the engine's paths, not around them.
    EXPECT_GT(armedBlocks, kBlocks / 10);
    // Out of 20000 blocks, over 2000 must have had the repeat voice active, over 2000 the freeze
    // voice sounding, and over 200 must have been oversize. Otherwise the random run did not reach
    // those paths.
    EXPECT_GT(frozenBlocks, kBlocks / 10);
    EXPECT_GT(oversizeBlocks, kBlocks / 100);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RealTimeSafety,
                         ::testing::Values(Config{"Stereo48k", 2, 48000.0, 512},
                                           Config{"Mono44k1", 1, 44100.0, 256},
                                           Config{"StereoSmallBlocks96k", 2, 96000.0, 32}),
                         engine_harness::CaseName{});
