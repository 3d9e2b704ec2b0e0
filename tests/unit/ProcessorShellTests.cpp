/*
 * Checks the processor's shell apart from its audio engine: its name, initial seed and random
 * state, lack of MIDI and tail, stereo buses, the single program, the order of its parameters,
 * which bus layouts it accepts, processing in mono, and that releasing resources keeps its
 * prepared state. ProcessorShellTest gives each test a fresh processor inside a JUCE GUI
 * initialiser; the sine block and bounds check make any stage that breaks show as a non-finite or
 * loud sample.
 */
#include "PluginProcessor.h"
#include "ProcessorProbe.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace shardveil_test;

TEST(ProcessorShell, NewInstanceReportsItsIdentity)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ShardveilAudioProcessor p;
    EXPECT_EQ(p.getName(), "Shardveil");
    // The seed matches the seed parameter's default.
    EXPECT_EQ(p.shuffleSeed, 675309);
    // Compared as a fixed 64-bit value, so any change to how the initial random state is derived
    // shows here.
    EXPECT_EQ(p.shuffleRngState, 0x9d59f5d79bc7bd9bull);
}

namespace
{

class ProcessorShellTest : public ::testing::Test
{
protected:
    // Declared before p so JUCE is initialised before the processor exists and shut down after it
    // is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    ShardveilAudioProcessor p;
};

// A block of a quiet sine on every channel, so that any stage that breaks shows as a non-finite or loud
// sample.
juce::AudioBuffer<float> sineBlock(int channels, int samples)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(ch, i, 0.5f * std::sin(0.05f * static_cast<float>(i + 7 * ch)));
    return buffer;
}

void expectFiniteAndBounded(const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float v = buffer.getSample(ch, i);
            // ASSERT ends the helper at the first bad sample, giving one message per block.
            ASSERT_TRUE(std::isfinite(v)) << "channel " << ch << " sample " << i;
            // The input peaks at 0.5, so 2.0 leaves room for the output gain while catching
            // blow-ups.
            ASSERT_LT(std::abs(v), 2.0f) << "channel " << ch << " sample " << i;
        }
}

} // namespace

TEST_F(ProcessorShellTest, NewInstanceIsAnEffectWithoutMidiTailOrHostBypass)
{
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_TRUE(p.hasEditor());
    // The plug-in's own "bypass" crossfades with the engine running; it must not become the host's switch.
    EXPECT_EQ(p.getBypassParameter(), nullptr);
    EXPECT_FALSE(p.performHold.load());
    EXPECT_FALSE(p.triggerRequest.load());
}

TEST_F(ProcessorShellTest, NewInstanceHasStereoInputAndOutputBusesNamedForTheHost)
{
    ASSERT_EQ(p.getBusCount(true), 1);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getBus(true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(p.getBus(false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(p.getBus(true, 0)->isEnabledByDefault());
    EXPECT_TRUE(p.getBus(false, 0)->isEnabledByDefault());
    EXPECT_EQ(p.getTotalNumInputChannels(), 2);
    EXPECT_EQ(p.getTotalNumOutputChannels(), 2);
}

TEST_F(ProcessorShellTest, OneProgramNamedDefaultWhateverIndexIsAskedAndProgramCallsChangeNothing)
{
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    // Out-of-range and negative indices return the same name, so hosts that probe past the count
    // get no error.
    for (int index : {0, 1, -1, 39, 1000})
        EXPECT_EQ(p.getProgramName(index), "Default") << "index " << index;

    const auto before = plainValues(p);
    // The saved state is compared too, so a program call that changes hidden state fails even when
    // the parameter values stay the same.
    const auto stateBefore = save(p);
    p.setCurrentProgram(3);
    p.changeProgramName(0, "Renamed");
    p.changeProgramName(3, "Other");

    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Default");
    EXPECT_EQ(plainValues(p), before);
    EXPECT_EQ(save(p), stateBefore);
}

TEST_F(ProcessorShellTest, ParametersAreListedInLayoutOrderWithTheirIdsNamesAndVersionHintOne)
{
    // Display names in the same order as kParamIds, which holds the ids in layout order.
    static constexpr std::array<const char*, 10> kNames{"Amount", "Rate",  "Density", "Variation", "Seed",
                                                        "Freeze", "Crush", "Mix",     "Output",    "Bypass"};
    const auto& params = p.getParameters();
    ASSERT_EQ(params.size(), 10);
    for (int i = 0; i < params.size(); ++i)
    {
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*>(params[i]);
        ASSERT_NE(withId, nullptr) << "index " << i;
        EXPECT_EQ(withId->getParameterIndex(), i);
        EXPECT_EQ(withId->paramID, kParamIds[(size_t)i]) << "index " << i;
        EXPECT_EQ(withId->getName(100), kNames[(size_t)i]) << "index " << i;
        EXPECT_EQ(withId->getVersionHint(), 1) << withId->paramID;
        // The listed object and the tree's object must be the same pointer, not merely equal in
        // value.
        EXPECT_EQ(p.apvts.getParameter(kParamIds[(size_t)i]), params[i]) << "apvts holds the listed object";
    }
}

TEST_F(ProcessorShellTest, CachedSeedPointerIsTheSeedParametersRawValue)
{
    // A pointer comparison: the cached pointer must be the tree's own atomic, so reading it gives
    // the live value.
    EXPECT_EQ(p.seedParam, p.apvts.getRawParameterValue("seed"));
    ASSERT_NE(p.seedParam, nullptr);
    EXPECT_EQ(p.seedParam->load(), 675309.0f);
}

//==============================================================================
namespace
{

struct LayoutCase
{
    const char* name;
    std::vector<juce::AudioChannelSet> inputs;
    std::vector<juce::AudioChannelSet> outputs;
    bool accepted;
};

// Lets gtest print a case by its name instead of a byte dump.
std::ostream& operator<<(std::ostream& os, const LayoutCase& c)
{
    return os << c.name;
}

class BusLayoutRule : public ProcessorShellTest, public ::testing::WithParamInterface<LayoutCase>
{
};

// Built at static initialisation, outside any test's JUCE initialiser.
const auto kMono = juce::AudioChannelSet::mono();
const auto kStereo = juce::AudioChannelSet::stereo();
const auto kOff = juce::AudioChannelSet::disabled();

} // namespace

TEST_P(BusLayoutRule, AcceptsOnlyMatchingMonoOrStereoBuses)
{
    const auto& c = GetParam();
    juce::AudioProcessor::BusesLayout layout;
    for (const auto& set : c.inputs)
        layout.inputBuses.add(set);
    for (const auto& set : c.outputs)
        layout.outputBuses.add(set);
    // Only equal mono or equal stereo on one input and one output bus is accepted; disabled,
    // missing, surround and discrete sets are refused.
    EXPECT_EQ(p.isBusesLayoutSupported(layout), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BusLayoutRule,
                         ::testing::Values(LayoutCase{"MonoToMono", {kMono}, {kMono}, true},
                                           LayoutCase{"StereoToStereo", {kStereo}, {kStereo}, true},
                                           LayoutCase{"MonoToStereo", {kMono}, {kStereo}, false},
                                           LayoutCase{"StereoToMono", {kStereo}, {kMono}, false},
                                           LayoutCase{"BothDisabled", {kOff}, {kOff}, false},
                                           LayoutCase{"InputDisabledOutputStereo", {kOff}, {kStereo}, false},
                                           LayoutCase{"StereoInputOutputDisabled", {kStereo}, {kOff}, false},
                                           LayoutCase{"NoInputBus", {}, {kStereo}, false},
                                           LayoutCase{"NoBusesAtAll", {}, {}, false},
                                           LayoutCase{"FivePointOneBothSides",
                                                      {juce::AudioChannelSet::create5point1()},
                                                      {juce::AudioChannelSet::create5point1()},
                                                      false},
                                           LayoutCase{"TwoDiscreteChannelsBothSides",
                                                      {juce::AudioChannelSet::discreteChannels(2)},
                                                      {juce::AudioChannelSet::discreteChannels(2)},
                                                      false},
                                           LayoutCase{"LeftCentreRightBothSides",
                                                      {juce::AudioChannelSet::createLCR()},
                                                      {juce::AudioChannelSet::createLCR()},
                                                      false}),
                         CaseName{});

TEST_F(ProcessorShellTest, MonoLayoutCanBeAppliedAndProcessed)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(kMono);
    mono.outputBuses.add(kMono);
    // The layout must actually be applied, not just reported as supported, before the channel
    // totals are checked.
    ASSERT_TRUE(p.setBusesLayout(mono));
    EXPECT_EQ(p.getTotalNumInputChannels(), 1);
    EXPECT_EQ(p.getTotalNumOutputChannels(), 1);

    p.prepareToPlay(48000.0, 256);
    juce::MidiBuffer midi;
    // Eight blocks, so the stages run past their first block of state.
    for (int n = 0; n < 8; ++n)
    {
        auto buffer = sineBlock(1, 256);
        p.processBlock(buffer, midi);
        expectFiniteAndBounded(buffer);
    }
}

TEST_F(ProcessorShellTest, ReleaseChangesNothingAndANewPreparationProcessesAgain)
{
    juce::MidiBuffer midi;
    p.prepareToPlay(48000.0, 256);
    EXPECT_EQ(p.getLatencySamples(), 0);
    for (int n = 0; n < 4; ++n)
    {
        auto buffer = sineBlock(2, 256);
        p.processBlock(buffer, midi);
    }

    ShardveilProcessorProbe probe{p};
    const auto rate = probe.preparedSampleRate();
    const auto blockSize = probe.preparedBlockSize();
    // The capture ring and dry buffer are kept as they were left by processing, to show that
    // release leaves them untouched.
    const auto ringLength = probe.captureRing().length;
    const auto ringWritePos = probe.captureRing().writePos;
    const auto drySize = probe.dryBuffer().size();
    const auto values = plainValues(p);

    p.releaseResources();

    EXPECT_EQ(probe.preparedSampleRate(), rate);
    EXPECT_EQ(probe.preparedBlockSize(), blockSize);
    EXPECT_EQ(probe.captureRing().length, ringLength);
    EXPECT_EQ(probe.captureRing().writePos, ringWritePos);
    ASSERT_EQ(probe.dryBuffer().size(), drySize);
    for (const auto& channel : probe.dryBuffer())
        EXPECT_EQ(channel.size(), static_cast<size_t>(blockSize));
    EXPECT_EQ(plainValues(p), values);

    // A different rate and block size, so preparing again must rebuild what the first preparation
    // set.
    p.prepareToPlay(44100.0, 512);
    EXPECT_EQ(probe.preparedSampleRate(), 44100.0);
    EXPECT_EQ(probe.preparedBlockSize(), 512);
    EXPECT_EQ(p.getLatencySamples(), 0);
    for (int n = 0; n < 8; ++n)
    {
        // Alternating full and 100-sample blocks: the processor must accept blocks shorter than
        // the prepared size.
        auto buffer = sineBlock(2, n % 2 == 0 ? 512 : 100);
        p.processBlock(buffer, midi);
        expectFiniteAndBounded(buffer);
    }
}
