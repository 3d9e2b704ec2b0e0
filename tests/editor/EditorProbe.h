/*
 * Gives the editor tests named references to an editor's controls, its preset and A/B state, and
 * its performance bar parts, plus the editor's menu builders and handlers. The constructor binds
 * every field once to the editor passed in, so reading or writing through a field reads or writes
 * that editor itself. Every field refers into that one editor, so a probe must be destroyed before
 * its editor; the test fixture resets the probe first whenever it closes or reopens an editor. The
 * static members need no editor and reach the editor class's static helpers directly.
 */
#pragma once

// The editor tests' one door into the editor: its controls, its state and the source's file-local helpers.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

struct ShardveilEditorProbe
{
    using Editor = ShardveilAudioProcessorEditor;

    // Binds each reference once. The three performance buttons, their hints and the two press
    // flags come from the editor's performance bar, not from the editor itself. The menu button
    // alone is reached through the test hooks, which give a pointer that is dereferenced here, so
    // the hooks must find a button on every editor a probe is built for.
    explicit ShardveilEditorProbe(Editor& e)
        : editor(e), content(e.content), logoImage(e.logoImage), wordmarkImage(e.wordmarkImage),
          prevPresetButton(e.prevPresetButton), nextPresetButton(e.nextPresetButton),
          presetLabel(e.presetLabel), menuButton(*Editor::testHooks().menuButtonOf(e)),
          currentPreset(e.currentPreset), bypassButton(e.bypassButton), aButton(e.aButton),
          bButton(e.bButton), slotA(e.slotA), slotB(e.slotB), currentSlot(e.currentSlot),
          abParamIds(e.abParamIds), amountSlider(e.amountSlider), densitySlider(e.densitySlider),
          variationSlider(e.variationSlider), crushSlider(e.crushSlider), mixSlider(e.mixSlider),
          outputSlider(e.outputSlider), rateBox(e.rateBox), amountCaption(e.amountCaption),
          rateCaption(e.rateCaption), densityCaption(e.densityCaption), variationCaption(e.variationCaption),
          crushCaption(e.crushCaption), mixCaption(e.mixCaption), outputCaption(e.outputCaption),
          performanceBar(e.performanceBar), shuffleButton(e.performanceBar.shuffleButton),
          hitButton(e.performanceBar.hitButton), freezeButton(e.performanceBar.freezeButton),
          shuffleHint(e.performanceBar.shuffleHint), hitHint(e.performanceBar.hitHint),
          freezeHint(e.performanceBar.freezeHint), hitDown(e.performanceBar.hitDown),
          shuffleDown(e.performanceBar.shuffleDown)
    {
    }

    // Menus as the editor would show them, and their result handlers, without opening a window.
    juce::PopupMenu presetMenu() const { return editor.buildPresetMenu(); }
    // Returns the editor's own handler, so calling it with a menu item's result acts on this
    // editor just as choosing that item would.
    std::function<void(int)> presetMenuHandler() { return editor.presetMenuHandler(); }
    static juce::PopupMenu seedMenu(int seed) { return Editor::buildSeedMenu(seed); }
    // Needs no editor: the seed menu is built from a seed value alone, and its handler receives
    // the seed parameter together with the seed the menu was built for.
    static std::function<void(int)> seedMenuHandler(juce::RangedAudioParameter* seedParameter, int seed)
    {
        return Editor::seedMenuHandler(seedParameter, seed);
    }

    // A fresh copy of the editor class's test hooks on each call; tests take single hooks from it,
    // such as the font, decoding and brightening helpers.
    static Editor::TestHooks hooks() { return Editor::testHooks(); }

    Editor& editor;
    Editor::Content& content;
    juce::Image& logoImage;
    juce::Image& wordmarkImage;
    juce::TextButton& prevPresetButton;
    juce::TextButton& nextPresetButton;
    juce::Label& presetLabel;
    juce::Button& menuButton;
    int& currentPreset;
    juce::TextButton& bypassButton;
    juce::TextButton& aButton;
    juce::TextButton& bButton;
    // References to the editor's two A/B slot arrays, whose type must be exactly 16 floats; tests
    // read them index by index in step with abParamIds.
    float (&slotA)[16];
    float (&slotB)[16];
    int& currentSlot;
    juce::StringArray& abParamIds;
    juce::Slider& amountSlider;
    juce::Slider& densitySlider;
    juce::Slider& variationSlider;
    juce::Slider& crushSlider;
    juce::Slider& mixSlider;
    juce::Slider& outputSlider;
    juce::ComboBox& rateBox;
    juce::Label& amountCaption;
    juce::Label& rateCaption;
    juce::Label& densityCaption;
    juce::Label& variationCaption;
    juce::Label& crushCaption;
    juce::Label& mixCaption;
    juce::Label& outputCaption;
    Editor::PerformanceBar& performanceBar;
    juce::TextButton& shuffleButton;
    juce::TextButton& hitButton;
    juce::TextButton& freezeButton;
    juce::Label& shuffleHint;
    juce::Label& hitHint;
    juce::Label& freezeHint;
    // The performance bar's own press flags; writing through these changes the bar's state without
    // any mouse event.
    bool& hitDown;
    bool& shuffleDown;
};
