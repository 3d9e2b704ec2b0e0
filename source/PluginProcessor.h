/*
 * Declares the plugin's audio processor and the state it keeps between blocks: the parameter tree
 * with cached raw parameter pointers, the capture ring and beat-repeat voice from the engine, the
 * freeze and crusher state structs, per-channel dry, repeat and freeze scratch buffers, and ramped
 * crossfade, mix and output levels. Per-block work is split into stage methods that share one
 * BlockContext. Some members are public so code outside the processor can reach them: the shuffle
 * stream state and seed, whose meaning ShuffleEngine::advance defines, and the hold and trigger
 * flags.
 */
#pragma once

#include "engine/BeatRepeatVoice.h"
#include "engine/CaptureRing.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// Parallel to kRateBeats: an index names a choice here and its slice length in beats there, with a
// quarter note as one beat, so the two arrays must change together.
inline constexpr std::array<const char*, 7> kRateChoices{"1/4",   "1/8",  "1/8T", "1/16",
                                                         "1/16T", "1/32", "1/64"};

inline constexpr std::array<double, 7> kRateBeats{1.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125, 0.0625};

// Slice length in beats of a rate index; anything outside the table counts as "1/16".
constexpr double rateBeatsFor(int index) noexcept
{
    // The unsigned cast turns a negative index into a huge value, so both -1 and 7 fail the bound
    // test and give 0.25.
    return static_cast<unsigned>(index) < kRateBeats.size() ? kRateBeats[static_cast<size_t>(index)] : 0.25;
}

// Holds a looped slice while the freeze switch is on; driven by the processor's block road.
struct FreezeVoice
{
    std::vector<std::vector<float>> buffer;
    int numChannels = 0;
    int capacity = 0;
    int loopLen = 0;
    int fade = 0;
    long long pos = 0;
    float gain = 0.0f;
    float gainStep = 0.02f;
    bool held = false;
    bool sounding = false;
};

// Low-pass, sample-and-hold, saturation and bit reduction, blended in by the crush amount.
struct Crusher
{
    std::vector<float> heldValue;
    std::vector<float> lowpassState;
    double sampleRate = 44100.0;
    int numChannels = 0;
    float holdRatio = 0.068f;
    float phase = 1.0f;
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.02f;
};

class ShardveilAudioProcessor : public juce::AudioProcessor
{
public:
    ShardveilAudioProcessor();
    ~ShardveilAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;

private:
    std::atomic<float>* amountParam = nullptr;
    std::atomic<float>* rateParam = nullptr;
    std::atomic<float>* densityParam = nullptr;
    std::atomic<float>* variationParam = nullptr;

public:
    // Public so the shuffle handler can read it; ShuffleEngine::seedFromRaw rounds its value and
    // returns 1 while the pointer is still null.
    std::atomic<float>* seedParam = nullptr;

private:
    std::atomic<float>* freezeParam = nullptr;
    std::atomic<float>* crushParam = nullptr;
    std::atomic<float>* mixParam = nullptr;
    std::atomic<float>* outputParam = nullptr;
    std::atomic<float>* bypassParam = nullptr;

    shardveil::CaptureRing captureRing;
    shardveil::BeatRepeatVoice repeatVoice;
    FreezeVoice freezeVoice;
    Crusher crusher;

    std::vector<std::vector<float>> dryBuffer;
    std::vector<std::vector<float>> repeatBuffer;
    std::vector<std::vector<float>> freezeBuffer;

    double preparedSampleRate = 44100.0;
    int preparedBlockSize = 512;
    int maxRepeatSamples = 0;
    double ppqEstimate = 0.0;
    // Crossfade and gain ramps are kept as a value plus a per-sample step; stepFor(n) in DspRules
    // gives 1/n, so a step of 0.02 corresponds to 50 samples from 0 to 1.
    float repeatXfade = 0.0f;
    float repeatXfadeStep = 0.02f;
    bool freezeWasOn = false;
    float freezeXfade = 0.0f;
    float freezeXfadeStep = 0.01f;
    int minFreezeLen = 0;
    int maxFreezeLen = 0;
    int freezeFadeSamples = 0;
    int freezeRampSamples = 0;
    float mixLevel = 1.0f;
    float mixStep = 0.02f;
    float outputGain = 1.0f;
    float outputGainStep = 0.01f;

public:
    // Atomic, so one thread can set these while the audio thread reads them without a data race;
    // the shuffle fields below are plain and carry no such guarantee.
    std::atomic<bool> performHold{false};
    std::atomic<bool> triggerRequest{false};
    std::uint64_t shuffleRngState = 0;
    int shuffleSeed = 0;

private:
    struct BlockContext;

    void freezeSwitchStage(BlockContext& block) noexcept;
    void freezeRenderStage(juce::AudioBuffer<float>& buffer, const BlockContext& block) noexcept;
    void crusherStage(juce::AudioBuffer<float>& buffer, const BlockContext& block) noexcept;
    void outputStage(juce::AudioBuffer<float>& buffer, const BlockContext& block) noexcept;
    void keepCurrentValuesWhereStateHasNone(juce::ValueTree& tree) const;

    // Tests inspect the engine state through this one door.
    friend struct ShardveilProcessorProbe;

    // Deletes copying and adds JUCE's leak detector for this class.
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ShardveilAudioProcessor)
};
