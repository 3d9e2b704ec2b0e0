#pragma once

#include "EngineHarness.h"
#include "PluginProcessor.h"

#include <array>
#include <cstdint>
#include <string>

// Small helpers for driving a processor's parameters and its saved-state blocks without a host.
namespace shardveil_test
{

using engine_harness::CaseName;
using engine_harness::kParamIds;
using engine_harness::setPlain;

using Values = std::array<float, kParamIds.size()>;

// Plain values as the audio thread sees them.
inline Values plainValues(ShardveilAudioProcessor& p)
{
    Values v{};
    for (size_t i = 0; i < kParamIds.size(); ++i)
        v[i] = p.apvts.getRawParameterValue(kParamIds[i])->load();
    return v;
}

inline void setAll(ShardveilAudioProcessor& p, const Values& plain)
{
    for (size_t i = 0; i < kParamIds.size(); ++i)
        setPlain(p, kParamIds[i], plain[i]);
}

// Two parameter sets that differ from the defaults and from each other in every parameter.
inline constexpr Values kSetA{0.25f, 5.0f, 0.8125f, 0.0625f, 424242.0f, 1.0f, 0.375f, 0.5f, -6.5f, 1.0f};
inline constexpr Values kSetB{0.75f, 1.0f, 0.125f, 0.5f, 17.0f, 0.0f, 0.875f, 0.25f, 3.0f, 0.0f};

// A saved-state block held as bytes.
inline std::string save(ShardveilAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

inline void restore(ShardveilAudioProcessor& p, const std::string& block)
{
    p.setStateInformation(block.data(), static_cast<int>(block.size()));
}

inline void putLe32(std::string& block, size_t offset, std::uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        block[offset + i] = static_cast<char>((v >> (8 * i)) & 0xffu);
}

inline std::uint32_t getLe32(const std::string& block, size_t offset)
{
    std::uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(block[offset + i])) << (8 * i);
    return v;
}

// A block in the saved format around the given XML text.
inline std::string blockFromText(const std::string& text)
{
    std::string block("VC2!\0\0\0\0", 8);
    putLe32(block, 4, static_cast<std::uint32_t>(text.size()));
    block += text;
    block += '\0';
    return block;
}

// The XML text of a well-formed block (between the length field and the final zero byte).
inline std::string textOf(const std::string& block)
{
    return block.substr(8, block.size() - 9);
}

// s with every occurrence of from replaced by to.
inline std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

inline const std::string kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

} // namespace shardveil_test
