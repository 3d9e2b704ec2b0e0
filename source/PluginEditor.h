/*
 * Declares the editor of the plugin processor. A fixed 680 x 460 Content canvas carries every
 * control and is scaled to the window's width. A PerformanceBar groups SHUFFLE, HIT and FREEZE,
 * and the editor also owns preset stepping, a menu button, bypass and two A/B slots. Sliders, the
 * rate box and the bypass and freeze buttons are bound to the processor's parameter state through
 * attachment objects. Both the editor and the bar keep a reference to the processor, which must
 * outlive them. Members are destroyed in reverse order of declaration, and several rules below
 * rest on that order.
 */
#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Defined in the editor's source only; the editor holds them through owning pointers.
class ShardveilLookAndFeel;
class MenuButton;

class ShardveilAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit ShardveilAudioProcessorEditor(ShardveilAudioProcessor& p);
    // Defined in the source, where ShardveilLookAndFeel and MenuButton are complete types, because
    // the unique_ptr members must delete them there.
    ~ShardveilAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The fixed 680 x 460 canvas that holds every control; the editor scales it with the window's width.
    class Content : public juce::Component
    {
    public:
        explicit Content(ShardveilAudioProcessorEditor& editor);
        ~Content() override;

        void mouseDown(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;
        void resized() override;

    private:
        // Content is a member of the editor, so this reference stays valid for Content's whole
        // life.
        ShardveilAudioProcessorEditor& editorRef;

        JUCE_DECLARE_NON_COPYABLE(Content)
    };

    // SHUFFLE, HIT and FREEZE with their hints and glows.
    class PerformanceBar : public juce::Component
    {
    public:
        explicit PerformanceBar(ShardveilAudioProcessor& p);
        ~PerformanceBar() override;

        void paintOverChildren(juce::Graphics& g) override;
        void resized() override;

    private:
        void shuffleStateChanged();
        void hitStateChanged();

        // JUCE shows a click that ends before its press was painted by setting the button down once more;
        // that echo is no second press.
        struct ClickEcho
        {
            // Per-button record that isEcho reads; HIT and SHUFFLE each get their own copy below,
            // so each button's echoes are judged separately.
            bool pressedByMouse = false;
            double releasedAtMs = 0.0;

            bool isEcho(const juce::Button& button, bool down);
        };

        ShardveilAudioProcessor& processorRef;
        juce::TextButton shuffleButton;
        juce::TextButton hitButton;
        juce::TextButton freezeButton;
        juce::Label shuffleHint;
        juce::Label hitHint;
        juce::Label freezeHint;
        bool hitDown = false;
        bool shuffleDown = false;
        ClickEcho hitEcho;
        ClickEcho shuffleEcho;
        // Declared after the buttons, so it is destroyed first and detaches before freezeButton
        // goes away.
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> freezeAttachment;

        friend struct ShardveilEditorProbe;

        JUCE_DECLARE_NON_COPYABLE(PerformanceBar)
    };

    void styleSlider(juce::Slider& slider);
    void initCaption(juce::Label& label, const juce::String& text, bool emphasised);
    void applyPreset(int index);
    void showPresetMenu();
    void switchAB(int slot);
    void showSeedMenu();

private:
    juce::PopupMenu buildPresetMenu() const;
    std::function<void(int)> presetMenuHandler();
    // Static, so the seed menu and its handler depend only on the seed and parameter passed in,
    // not on any editor state.
    static juce::PopupMenu buildSeedMenu(int seed);
    static std::function<void(int)> seedMenuHandler(juce::RangedAudioParameter* seedParameter, int seed);

    static constexpr int kSlotSize = 16;

    // The source's file-local helpers, for the tests only.
    struct TestHooks
    {
        // Plain function pointers, so file-local functions can fill the table without being
        // declared here.
        juce::Font (*uiFont)(float height, bool bold, float kerning);
        juce::Image (*decodeB64Image)(const char* base64Text);
        juce::Image (*brightenImage)(const juce::Image& source, float factor);
        void (*paintCard)(juce::Graphics& g, juce::Rectangle<int> area, float corner);
        juce::Button* (*menuButtonOf)(ShardveilAudioProcessorEditor& editor);
    };
    static TestHooks testHooks();

    ShardveilAudioProcessor& processorRef;
    // Declared before Content and every control, so it is destroyed after all of them.
    std::unique_ptr<ShardveilLookAndFeel> lookAndFeel;
    Content content;
    juce::Image logoImage;
    juce::Image wordmarkImage;
    juce::TextButton prevPresetButton;
    juce::TextButton nextPresetButton;
    juce::Label presetLabel;
    // Held by pointer because MenuButton is only forward-declared here.
    std::unique_ptr<MenuButton> menuButton;
    int currentPreset = 0;
    juce::TextButton bypassButton;
    juce::TextButton aButton;
    juce::TextButton bButton;
    // Both slots start all zero; kSlotSize bounds how many values either can hold.
    float slotA[kSlotSize] = {};
    float slotB[kSlotSize] = {};
    int currentSlot = 0;
    juce::StringArray abParamIds;
    juce::Slider amountSlider;
    juce::Slider densitySlider;
    juce::Slider variationSlider;
    juce::Slider crushSlider;
    juce::Slider mixSlider;
    juce::Slider outputSlider;
    juce::ComboBox rateBox;
    juce::Label amountCaption;
    juce::Label rateCaption;
    juce::Label densityCaption;
    juce::Label variationCaption;
    juce::Label crushCaption;
    juce::Label mixCaption;
    juce::Label outputCaption;
    PerformanceBar performanceBar;
    // Declared after every control they bind, so each attachment is destroyed before its slider,
    // box or button.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> amountAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> densityAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> variationAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> crushAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> mixAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> rateAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    // Tests reach the controls and the file-local drawing through this one door.
    friend struct ShardveilEditorProbe;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ShardveilAudioProcessorEditor)
};
