#pragma once

// The host layer: loads a VST3 bundle from disk through JUCE's VST3 hosting, as a DAW does, and drives it
// on the calling thread (which must be the message thread: the thread that created the PluginHost).

#include "Vst3Factory.h"
#include "VstPreset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace shardveil::host
{

// The play head the host hands the plug-in: tempo, song position in quarter notes and the transport flag,
// or no position at all. The position moves with the processed samples while the transport plays.
class Transport final : public juce::AudioPlayHead
{
public:
    enum class Mode
    {
        playing,
        stopped,
        none // the host reports no position
    };

    void setMode(Mode newMode) noexcept { mode = newMode; }
    void setTempo(double bpm) noexcept;
    // Moves the song position; the time in samples follows from the tempo.
    void setPosition(double ppq) noexcept;
    void setSampleRate(double rate) noexcept;
    void advance(int numSamples) noexcept;

    Mode getMode() const noexcept { return mode; }
    double getTempo() const noexcept { return tempo; }
    double getPpq() const noexcept;
    std::int64_t getTimeInSamples() const noexcept { return startSample + elapsed; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    Mode mode = Mode::playing;
    double tempo = 120.0;
    double sampleRate = 48000.0;
    double startPpq = 0.0;
    std::int64_t startSample = 0;
    std::int64_t elapsed = 0;
};

// A parameter as the host sees it.
struct ParameterInfo
{
    int index = 0;
    std::uint32_t vstId = 0; // the VST3 parameter ID
    juce::String name;
    float defaultValue = 0.0f; // normalised
    juce::String defaultText;
    float value = 0.0f; // normalised
    juce::String text;
    int numSteps = 0;
    bool discrete = false;
    bool isHostBypass = false;    // the switch the plug-in names as its bypass for the host
    juce::StringArray valueTexts; // the text of every value of a discrete parameter with few steps
};

// JUCE's mapping of a parameter's string ID onto its VST3 ID: h = h * 31 + c over the code points, then the
// top bit cleared.
std::uint32_t vstIdForStringId(const juce::String& id);

class PluginHost
{
public:
    // Loads the bundle's audio module class. Returns null and a one-line reason on failure. The instance
    // starts stereo on both sides and unprepared.
    static std::unique_ptr<PluginHost> load(const juce::File& bundle, juce::String& error);
    ~PluginHost();

    const FactoryInfo& factory() const noexcept { return module->info(); }
    const FactoryClass& componentClass() const noexcept { return *component; }
    juce::AudioPluginInstance& instance() noexcept { return *plugin; }

    //==========================================================================
    // Parameters

    std::vector<ParameterInfo> parameters() const;

    // A key names a parameter by, in this order: its string ID (whose VST3 ID JUCE derives from it, e.g.
    // "amount"), a four-character code ("byps"), its VST3 ID in decimal or 0x-hex, or its name ignoring case
    // (refused when several parameters share it).
    juce::AudioProcessorParameter* findParameter(const juce::String& key, juce::String& error) const;

    // Sets a parameter from text. A discrete parameter with few values takes one of its value texts
    // (ignoring case) or its index; any other parameter takes a number, optionally followed by a unit, which
    // the plug-in's own text-to-value conversion reads ("-6", "-6 dB", "42", "0.5").
    juce::Result setParameterText(const juce::String& key, const juce::String& text);
    // Sets a parameter from a normalised value 0..1.
    juce::Result setParameterNormalised(const juce::String& key, float value);
    // The normalised value, or -1 when the key names no parameter.
    float getParameterNormalised(const juce::String& key) const;
    juce::String getParameterText(const juce::String& key) const;

    //==========================================================================
    // Buses, preparation and processing

    // Asks the unprepared plug-in whether it takes this layout (0 channels: the bus disabled).
    bool supportsLayout(int inputChannels, int outputChannels);
    // Sets mono (1) or stereo (2) on both sides; releases the plug-in first if it is prepared.
    juce::Result setChannels(int numChannels);
    int getChannels() const;

    // Activates the plug-in for this sample rate and largest block, as a host does before playback.
    void prepare(double sampleRate, int maxBlockSize);
    void release();
    // Offline processing (a bounce) rather than real time; takes effect with the next preparation.
    void setOffline(bool offline);
    bool isPrepared() const noexcept { return prepared; }
    int getMaxBlockSize() const noexcept { return maxBlock; }
    double getSampleRate() const noexcept { return rate; }

    Transport& transport() noexcept { return playHead; }

    // Processes the buffer in place in consecutive blocks of at most the prepared block size, each one a
    // process call followed by the transport moving on. Prepares with 48 kHz and 512 samples when unprepared.
    // The buffer needs at least getChannels() channels.
    void process(juce::AudioBuffer<float>& buffer, int blockSize = 0);

    //==========================================================================
    // State

    // The component state that a host stores in its project. Parameter values set while the plug-in is
    // prepared reach its processor with the next process call; before that they are not in the state.
    juce::MemoryBlock getState();
    juce::MemoryBlock getControllerState();
    // Hands a stored state back, as a host does when it loads a project.
    juce::Result setState(const juce::MemoryBlock& componentState,
                          const juce::MemoryBlock& controllerState = {});

    // The state as a VST3 preset file of this plug-in's class, and back.
    juce::MemoryBlock savePreset();
    juce::Result loadPreset(const juce::MemoryBlock& presetFile);

private:
    PluginHost() = default;

    juce::MemoryBlock getStateChunk(const char* name);
    juce::AudioProcessorParameter* parameterByVstId(std::uint32_t id) const;

    // Declared in the order of need: the plug-in goes first, the JUCE runtime last.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    Transport playHead;
    juce::MidiBuffer midi;
    std::unique_ptr<Vst3Module> module;
    const FactoryClass* component = nullptr;
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    bool prepared = false;
    double rate = 48000.0;
    int maxBlock = 512;
};

//==============================================================================
// Audio for the command line and the tests

// The built-in demo input: a drum loop at 120 BPM (kick, snare, hats), made in code and the same every time.
juce::AudioBuffer<float> makeDemoLoop(double sampleRate, int numChannels, double seconds);

// Reads a WAV or AIFF file, at most its first maxSeconds; fails with a one-line reason.
juce::Result readAudioFile(const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate,
                           double maxSeconds = 3600.0);

// Writes a WAV file of 16 or 24-bit integers or 32-bit floats, replacing any file of that name.
juce::Result writeWavFile(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                          int bitsPerSample = 32);

// Channel conversion: mono to stereo copies, stereo to mono averages, more channels keep the first ones.
juce::AudioBuffer<float> withChannels(const juce::AudioBuffer<float>& audio, int numChannels);

// Sample-rate conversion by Lagrange interpolation (a copy when the rates are equal).
juce::AudioBuffer<float> resampled(const juce::AudioBuffer<float>& audio, double fromRate, double toRate);

} // namespace shardveil::host
