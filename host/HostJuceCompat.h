#pragma once

// The host layer's JUCE 7/8 differences, detected by feature rather than by version number.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <type_traits>

namespace shardveil::host::compat
{

namespace detail
{
// JUCE 8 takes a format as a unique_ptr and deprecates the raw-pointer overload, the only one JUCE 7 has.
template <typename Manager>
auto addFormat(Manager& manager, std::unique_ptr<juce::AudioPluginFormat>& format, int)
    -> decltype(manager.addFormat(std::move(format)))
{
    return manager.addFormat(std::move(format));
}

template <typename Manager>
void addFormat(Manager& manager, std::unique_ptr<juce::AudioPluginFormat>& format, long)
{
    manager.addFormat(format.release());
}
} // namespace detail

inline void addPluginFormat(juce::AudioPluginFormatManager& manager,
                            std::unique_ptr<juce::AudioPluginFormat> format)
{
    detail::addFormat(manager, format, 0);
}

// A writer for `stream`, which it takes over on success; on failure the stream stays with the caller.
inline std::unique_ptr<juce::AudioFormatWriter> createWriter(juce::AudioFormat& format,
                                                             std::unique_ptr<juce::OutputStream>& stream,
                                                             double sampleRate, int numChannels,
                                                             int bitsPerSample)
{
#if __has_include(<juce_audio_formats/format/juce_AudioFormatWriterOptions.h>)
    using Options = juce::AudioFormatWriterOptions;
    const auto options = Options{}
                             .withSampleRate(sampleRate)
                             .withNumChannels(numChannels)
                             .withBitsPerSample(bitsPerSample)
                             .withSampleFormat(bitsPerSample == 32 ? Options::SampleFormat::floatingPoint
                                                                   : Options::SampleFormat::integral);
    return format.createWriterFor(stream, options);
#else
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(numChannels), bitsPerSample, {}, 0));
    if (writer != nullptr)
        stream.release();
    return writer;
#endif
}

} // namespace shardveil::host::compat
