// The state a host stores for the plug-in, and handing it back.

#include "E2eSupport.h"

#include <cstring>

using namespace shardveil_e2e;

namespace
{

// Assembles bytes lowest first, so bytes 0x10, 0x02 at the offset give 0x0210 = 528. bytes may be
// at most 8, and offset + bytes must lie within the block.
std::uint64_t readLittleEndian(const juce::MemoryBlock& block, size_t offset, size_t bytes)
{
    std::uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i)
        v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(block[offset + i])) << (8 * i);
    return v;
}

// Collects each parameter's current normalised value in the host's order, so two snapshots compare
// element by element.
std::vector<float> valuesOf(shardveil::host::PluginHost& host)
{
    std::vector<float> values;
    for (const auto& p : host.parameters())
        values.push_back(p.value);
    return values;
}

} // namespace

TEST_F(PluginTest, StoredStateIsTheProcessorsXmlBlockFollowedByTheClientsPrivateBlock)
{
    const auto state = host->getState();
    const auto size = state.getSize();
    // The smallest possible state: an 8-byte header plus the XML's closing zero byte (9), the 8
    // zero bytes, the 8-byte tree size and the 15-byte name.
    ASSERT_GT(size, 9u + 8u + 8u + 15u);

    EXPECT_EQ(std::memcmp(state.getData(), "VC2!", 4), 0);
    // The four bytes after the "VC2!" tag give the XML text's length, and the text starts at
    // offset 8.
    const auto textLength = readLittleEndian(state, 4, 4);
    // Makes sure the zero byte and the client's first eight bytes lie inside the state before they
    // are read.
    ASSERT_LT(8 + textLength + 1 + 8, size);
    EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(state.getData()) + 8, 38),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(state[8 + textLength], 0) << "the XML block ends with one zero byte";

    // The client's block: eight zero bytes, its tree, the tree's size, then the 15 bytes of its name.
    const auto privateStart = 8 + textLength + 1;
    EXPECT_EQ(readLittleEndian(state, privateStart, 8), 0u);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(state.getData()) + size - 15, "JUCEPrivateData", 15), 0);
    const auto treeSize = readLittleEndian(state, size - 15 - 8, 8);
    // The tree must exactly fill the gap between the zero word and its size field. With textLength
    // 500, privateStart is 509 and the total is 509 + 8 + treeSize + 8 + 15.
    EXPECT_EQ(privateStart + 8 + treeSize + 8 + 15, size);
}

TEST_F(PluginTest, RestoringASavedStateBringsBackEveryParameterAndTheHostBypass)
{
    const auto saved = host->getState();
    // defaults is taken before the loop below sets each parameter, through its decimal VST ID, to
    // 1 when its default is under 0.5 and to 0 otherwise, a move of at least 0.5.
    const auto defaults = valuesOf(*host);

    // Every parameter, the client's "byps" included, away from its default.
    for (const auto& p : host->parameters())
        ASSERT_TRUE(
            host->setParameterNormalised(juce::String(p.vstId), p.defaultValue < 0.5f ? 1.0f : 0.0f).wasOk());
    const auto changed = valuesOf(*host);
    for (size_t i = 0; i < changed.size(); ++i)
        ASSERT_GT(std::abs(changed[i] - defaults[i]), 0.2f) << "parameter " << i;
    EXPECT_NE(host->getState(), saved) << "the changes reach the plug-in's stored state";

    ASSERT_TRUE(host->setState(saved).wasOk());

    const auto restored = valuesOf(*host);
    for (size_t i = 0; i < restored.size(); ++i)
        EXPECT_NEAR(restored[i], defaults[i], 1e-6f) << "parameter " << i;
    // Restoring must give back the very bytes that were saved, not just equal values.
    EXPECT_EQ(host->getState(), saved);
}

TEST_F(PluginTest, APresetFileRoundTripsAndForeignOrDamagedOnesChangeNothing)
{
    ASSERT_TRUE(host->setParameterText("seed", "42").wasOk());
    ASSERT_TRUE(host->setParameterText("byps", "On").wasOk());
    const auto preset = host->savePreset();

    shardveil::host::VstPreset parsed;
    ASSERT_TRUE(shardveil::host::readVstPreset(preset, parsed).wasOk());
    // The preset must carry the component class's ID and exactly the state that getState returns.
    EXPECT_EQ(parsed.classIdHex, "ABCDEF019182FAEB4F726C6D5368766C");
    EXPECT_EQ(parsed.componentState, host->getState());

    // Three invalid inputs: a well-formed preset with an all-zero class ID, the real preset cut 20
    // bytes short, and 62 bytes of text that are no preset.
    auto foreign = parsed;
    foreign.classIdHex = "00000000000000000000000000000000";
    auto truncated = preset;
    truncated.setSize(preset.getSize() - 20);
    const juce::MemoryBlock garbage("not a preset at all, but long enough to read a header from it", 62);

    ASSERT_TRUE(host->setParameterText("seed", "7").wasOk());
    ASSERT_TRUE(host->setParameterText("byps", "Off").wasOk());
    // Parameters move off the preset's values first, so a load that wrongly succeeded would show
    // in the state.
    const auto before = host->getState();

    for (const auto& bad : {shardveil::host::writeVstPreset(foreign), truncated, garbage})
    {
        EXPECT_TRUE(host->loadPreset(bad).failed());
        // Each failed load must leave the stored state byte for byte as it was.
        EXPECT_EQ(host->getState(), before);
    }

    ASSERT_TRUE(host->loadPreset(preset).wasOk());
    EXPECT_EQ(host->getParameterText("seed"), "42");
    EXPECT_EQ(host->getParameterText("byps"), "On");
}
