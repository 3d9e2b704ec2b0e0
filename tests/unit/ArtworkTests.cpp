/*
 * Checks each embedded base64 brand image in two ways. First, it must decode to a PNG whose IHDR
 * reports 8-bit RGBA, and JUCE must load it at the listed width and height with alpha. Second, its
 * bytes must equal the committed file under the source directory. Both tests run for the logo and
 * the wordmark.
 */
#include "BrandArtwork.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{

struct ArtworkCase
{
    const char* name;
    const char* base64;
    const char* committedFile;
    int width;
    int height;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const ArtworkCase& c, std::ostream* os)
{
    *os << c.name;
}

juce::MemoryBlock decoded(const char* base64)
{
    juce::MemoryOutputStream out;
    // This is EXPECT rather than ASSERT, so a bad string records a failure and still returns
    // whatever was decoded.
    EXPECT_TRUE(juce::Base64::convertFromBase64(out, base64));
    return out.getMemoryBlock();
}

class EmbeddedArtwork : public ::testing::TestWithParam<ArtworkCase>
{
};

TEST_P(EmbeddedArtwork, DecodesToAnEightBitRgbaPngOfItsSize)
{
    const auto& c = GetParam();
    const auto bytes = decoded(c.base64);

    // IHDR: bit depth at byte 24, colour type (6 = RGBA) at byte 25.
    ASSERT_GT(bytes.getSize(), 26u);
    // The offsets follow the PNG layout: an 8-byte signature, then the IHDR length, type, width
    // and height at 4 bytes each, which puts the bit depth at byte 24.
    EXPECT_EQ(static_cast<int>(bytes[24]), 8);
    EXPECT_EQ(static_cast<int>(bytes[25]), 6);

    const auto image = juce::ImageFileFormat::loadFrom(bytes.getData(), bytes.getSize());
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), c.width);
    EXPECT_EQ(image.getHeight(), c.height);
    EXPECT_TRUE(image.hasAlphaChannel());
}

TEST_P(EmbeddedArtwork, IsTheCommittedPngByteForByte)
{
    const auto& c = GetParam();
    juce::MemoryBlock committed;
    ASSERT_TRUE(juce::File(SHARDVEIL_SOURCE_DIR).getChildFile(c.committedFile).loadFileAsData(committed));
    // MemoryBlock equality compares size and contents.
    EXPECT_TRUE(decoded(c.base64) == committed)
        << c.committedFile << " differs from its embedded copy: run scripts/artwork.sh --embed-only";
}

INSTANTIATE_TEST_SUITE_P(BrandArtwork, EmbeddedArtwork,
                         ::testing::Values(ArtworkCase{"Logo", shardveil::artwork::kLogoPngBase64,
                                                       "assets/brand/logo.png", 129, 96},
                                           ArtworkCase{"Wordmark", shardveil::artwork::kWordmarkPngBase64,
                                                       "assets/brand/wordmark.png", 655, 166}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
