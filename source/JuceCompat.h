#pragma once

// The plug-in's only JUCE 7/8 differences. Nothing else in the plug-in tests the JUCE version.

#include <juce_graphics/juce_graphics.h>

namespace shardveil::compat
{

// The default sans-serif typeface, "Bold" or "Regular", at a pixel height, with extra kerning as a fraction
// of the height. JUCE 8 builds fonts from FontOptions and deprecates the constructors JUCE 7 has.
inline juce::Font makeFont(float height, bool bold, float kerning)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(juce::FontOptions{}
                          .withStyle(bold ? "Bold" : "Regular")
                          .withHeight(height)
                          .withHorizontalScale(1.0f)
                          .withKerningFactor(kerning));
#else
    return juce::Font(height, bold ? juce::Font::bold : juce::Font::plain).withExtraKerningFactor(kerning);
#endif
}

// The bounding box of the text's glyphs on one line, whitespace included.
inline juce::Rectangle<float> stringBounds(const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringBounds(font, text);
#else
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText(font, text, 0.0f, 0.0f);
    return arrangement.getBoundingBox(0, arrangement.getNumGlyphs(), true);
#endif
}

} // namespace shardveil::compat
