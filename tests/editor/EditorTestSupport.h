#pragma once

// An editor on a fresh processor, on the message thread, with the helpers the editor tests share.

#include "EditorProbe.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace shardveil_editor_test
{

struct EditorTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ShardveilAudioProcessor> processor = std::make_unique<ShardveilAudioProcessor>();
    std::unique_ptr<ShardveilAudioProcessorEditor> editor =
        std::make_unique<ShardveilAudioProcessorEditor>(*processor);
    std::unique_ptr<ShardveilEditorProbe> probe = std::make_unique<ShardveilEditorProbe>(*editor);

    void TearDown() override
    {
        probe.reset();
        editor.reset();
    }

    juce::RangedAudioParameter& parameter(const char* id) const { return *processor->apvts.getParameter(id); }
    float plain(const char* id) const
    {
        auto& p = parameter(id);
        return p.convertFrom0to1(p.getValue());
    }
    void setPlain(const char* id, float value)
    {
        auto& p = parameter(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }

    // A new editor on the same processor, as when the host opens the view again.
    void reopenEditor()
    {
        probe.reset();
        editor.reset();
        editor = std::make_unique<ShardveilAudioProcessorEditor>(*processor);
        probe = std::make_unique<ShardveilEditorProbe>(*editor);
    }
};

// The component and its children painted by JUCE's software renderer, at the component's own size times
// scale.
inline juce::Image render(juce::Component& component, float scale = 1.0f)
{
    const int w = juce::roundToInt(static_cast<float>(component.getWidth()) * scale);
    const int h = juce::roundToInt(static_cast<float>(component.getHeight()) * scale);
    juce::Image image(juce::Image::ARGB, std::max(w, 1), std::max(h, 1), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    component.paintEntireComponent(g, true);
    return image;
}

// Colours compared channel by channel, within a tolerance for gradient and blending rounding.
inline ::testing::AssertionResult coloursNear(juce::Colour actual, juce::Colour expected, int tolerance = 1)
{
    const auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (near(actual.getRed(), expected.getRed()) && near(actual.getGreen(), expected.getGreen()) &&
        near(actual.getBlue(), expected.getBlue()) && near(actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << actual.toDisplayString(true) << ", expected " << expected.toDisplayString(true)
           << " (tolerance " << tolerance << ")";
}

} // namespace shardveil_editor_test
