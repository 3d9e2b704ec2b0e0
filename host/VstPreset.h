#pragma once

#include <juce_core/juce_core.h>

namespace shardveil::host
{

// The contents of a VST3 preset file (.vstpreset): the class it belongs to and the saved states.
struct VstPreset
{
    juce::String classIdHex; // 32 hex digits
    juce::MemoryBlock componentState;
    juce::MemoryBlock controllerState; // empty when the file has no controller chunk
};

// The standard file layout: header "VST3", version 1, the class ID as ASCII hex and the offset of the chunk
// list; the "Comp" chunk and, when not empty, the "Cont" chunk; then the chunk list "List".
juce::MemoryBlock writeVstPreset(const VstPreset& preset);

// Fails with a one-line reason on anything that is not a well-formed preset holding a component state.
juce::Result readVstPreset(const juce::MemoryBlock& data, VstPreset& preset);

} // namespace shardveil::host
