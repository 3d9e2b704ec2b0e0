/*
 * Builds the plug-in's editor: a header with a preset browser, seed menu, A/B slots and bypass; a
 * performance bar of SHUFFLE, HIT and FREEZE; and two cards of parameter rows, all drawn by a
 * custom look and feel. Each child is made on the editor and then moved into Content, a canvas
 * laid out at a fixed 680 x 460 and scaled by a transform to the editor's width. Sliders, the rate
 * box, bypass and freeze stay bound to the parameter tree through attachments. Presets, A/B, the
 * seed menu and SHUFFLE set parameters directly and tell the host, and HIT drives the processor's
 * performHold and triggerRequest flags.
 */
#include "PluginEditor.h"

#include "BrandArtwork.h"
#include "JuceCompat.h"
#include "engine/ShuffleEngine.h"

#include <algorithm>
#include <cstdint>

namespace
{

// The palette shared by the look and feel, the canvas and the buttons; kBg at a low alpha serves
// as the shadow colour throughout.
const juce::Colour kBg{0xFF05080D};
const juce::Colour kPanel{0xFF111923};
const juce::Colour kLine{0xFF253140};
const juce::Colour kText{0xFFF2F6FB};
const juce::Colour kDim{0xFF94A1B3};
const juce::Colour kAccent{0xFF3D9BFF};
const juce::Colour kCyan{0xFF3EECD5};
const juce::Colour kGold{0xFFF3C84E};

juce::Font uiFont(float height, bool bold, float kerning)
{
    return shardveil::compat::makeFont(height, bold, kerning);
}

// The alpha is a byte from 0 to 255, so 0x0D is about 5 % opacity.
juce::Colour withAlphaByte(juce::Colour c, int alpha)
{
    return c.withAlpha(static_cast<juce::uint8>(alpha));
}

// A component's bounds reduced by half a pixel, so one-pixel lines land on whole pixels.
juce::Rectangle<float> halfPixelBounds(int w, int h)
{
    // For a 26 x 28 button this gives x 0.5, y 0.5, 25 wide and 27 high; sizes below 1 clamp to 0
    // instead of going negative.
    return {0.5f, 0.5f, static_cast<float>(std::max(w - 1, 0)), static_cast<float>(std::max(h - 1, 0))};
}

juce::ColourGradient verticalGradient(juce::Colour top, juce::Colour bottom, juce::Rectangle<float> r)
{
    // The false makes the gradient linear, running straight down the rectangle from the top colour
    // to the bottom colour.
    return juce::ColourGradient(top, r.getX(), r.getY(), bottom, r.getX(), r.getBottom(), false);
}

void drawLine(juce::Graphics& g, float x1, float y1, float x2, float y2, float thickness)
{
    g.drawLine(juce::Line<float>(x1, y1, x2, y2), thickness);
}

// Sets a parameter from a plain value, telling the host at once; an unknown ID is skipped.
void setPlainValue(juce::AudioProcessorValueTreeState& state, const char* id, float value)
{
    // convertTo0to1 maps through the parameter's own range, so the preset table and the shuffle
    // can be written in plain units such as an output of -2.0.
    if (auto* parameter = state.getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// One built-in preset in plain parameter units; rate is a choice index and seed a whole number,
// and both reach setPlainValue as floats.
struct Preset
{
    const char* name;
    float amount;
    int rate;
    float density;
    float variation;
    float mix;
    float crush;
    float output;
    int seed;
    bool freeze;
};

// Must match the number of rows in kPresets: the arrow buttons wrap modulo this value and the menu
// lists this many items.
constexpr int kNumPresets = 40;

// clang-format off
const Preset kPresets[kNumPresets]{
    {"INIT", 0.5f, 3, 0.5f, 0.25f, 1.0f, 0.0f, 0.0f, 675309, false},
    {"Tight Glitch", 0.7f, 5, 0.55f, 0.2f, 0.85f, 0.1f, 0.0f, 4021, false},
    {"Club Breaker", 0.6f, 3, 0.7f, 0.35f, 0.9f, 0.2f, 0.0f, 1991, false},
    {"Sub Destroyer", 0.5f, 1, 0.6f, 0.3f, 1.0f, 0.6f, -2.0f, 8082, false},
    {"Shuffle Madness", 0.8f, 4, 0.85f, 0.8f, 0.95f, 0.3f, 0.0f, 54321, false},
    {"Freeze Trap", 0.5f, 2, 0.4f, 0.25f, 1.0f, 0.15f, 0.0f, 7777, true},
    {"Digital Crush", 0.45f, 3, 0.5f, 0.2f, 0.8f, 0.8f, -1.0f, 31337, false},
    {"Broken Machine", 0.95f, 6, 0.9f, 0.95f, 0.9f, 0.5f, -1.0f, 66613, false},
    {"Glitch Engine", 0.72f, 3, 0.62f, 0.12f, 1.0f, 0.0f, 0.0f, 160907, false},
    {"Micro Stutter", 0.92f, 5, 0.78f, 0.15f, 0.95f, 0.08f, -0.5f, 204800, false},
    {"Hard Repeat", 0.78f, 4, 0.88f, 0.3f, 1.0f, 0.42f, -2.0f, 911119, false},
    {"Triplet Fracture", 0.55f, 2, 0.58f, 0.4f, 0.9f, 0.18f, 0.0f, 383200, false},
    {"Rhythmic Chaos", 0.85f, 4, 0.72f, 0.88f, 0.92f, 0.3f, -1.0f, 747400, false},
    {"Garage Snap Roll", 0.7f, 2, 0.9f, 0.32f, 0.78f, 0.12f, -1.0f, 204417, false},
    {"Tech House Roll", 0.68f, 3, 0.62f, 0.25f, 0.85f, 0.22f, 0.0f, 230571, false},
    {"Iron Pulse", 0.78f, 3, 0.9f, 0.05f, 1.0f, 0.3f, -1.0f, 726140, false},
    {"Percussion Shred", 1.0f, 5, 0.85f, 0.55f, 0.92f, 0.3f, -1.0f, 447613, false},
    {"Clap Hat Roll", 0.82f, 6, 0.78f, 0.2f, 0.88f, 0.12f, -1.0f, 640192, false},
    {"UK Garage Fill", 0.5f, 2, 0.65f, 0.45f, 0.9f, 0.12f, 0.0f, 2087, false},
    {"DnB Chopper", 0.85f, 6, 0.9f, 0.5f, 0.95f, 0.25f, -1.0f, 17400, false},
    {"Jungle Roll", 0.72f, 4, 0.8f, 0.6f, 0.92f, 0.35f, -1.0f, 3093, false},
    {"Half-Time Smash", 0.2f, 1, 0.55f, 0.3f, 0.95f, 0.45f, -2.0f, 51277, false},
    {"Snare Rush", 0.95f, 5, 0.95f, 0.18f, 1.0f, 0.2f, -1.0f, 88421, false},
    {"Frozen Air", 0.2f, 0, 0.3f, 0.1f, 0.55f, 0.0f, -1.0f, 110011, true},
    {"Ice Stab", 0.55f, 5, 0.45f, 0.2f, 1.0f, 0.18f, 0.0f, 220305, true},
    {"Frozen Circuit", 0.7f, 4, 0.6f, 0.65f, 0.9f, 0.72f, -2.5f, 480913, true},
    {"Glass Freeze", 0.35f, 2, 0.4f, 0.08f, 1.0f, 0.0f, -0.5f, 314920, true},
    {"Vocal Repeat", 0.22f, 1, 0.45f, 0.12f, 0.68f, 0.0f, 0.0f, 210588, false},
    {"Vocal Stutter", 0.78f, 5, 0.72f, 0.3f, 0.95f, 0.12f, 0.0f, 404119, false},
    {"Vocal Freeze", 0.4f, 1, 0.3f, 0.1f, 1.0f, 0.08f, -0.5f, 616090, true},
    {"Vocal Damage", 0.62f, 4, 0.78f, 0.4f, 1.0f, 0.82f, -2.5f, 808247, false},
    {"Vocal Throw", 0.55f, 3, 0.65f, 0.85f, 0.92f, 0.25f, -1.0f, 913072, false},
    {"Subtle Drift", 0.72f, 3, 0.28f, 0.18f, 0.38f, 0.0f, 0.0f, 20416, false},
    {"Tape Hiccup", 0.2f, 1, 0.18f, 0.3f, 0.42f, 0.12f, -1.0f, 90125, false},
    {"Gentle Mover", 0.15f, 0, 0.32f, 0.22f, 0.5f, 0.0f, 0.0f, 31415, false},
    {"Dust Layer", 0.55f, 4, 0.24f, 0.15f, 0.32f, 0.32f, -1.0f, 12021, false},
    {"Build Driver", 0.85f, 5, 0.92f, 0.65f, 1.0f, 0.18f, -1.0f, 220588, false},
    {"Downlifter", 0.12f, 0, 0.55f, 0.2f, 1.0f, 0.22f, -1.5f, 480100, false},
    {"Transition Driver", 0.78f, 6, 0.88f, 0.75f, 1.0f, 0.82f, -3.0f, 909273, false},
    {"Drop Impact", 0.4f, 1, 0.65f, 0.1f, 1.0f, 0.45f, -2.0f, 130777, false},
};
// clang-format on

juce::Image decodeB64Image(const char* base64Text)
{
    // Returns a null image when the text is not valid base64 or the decoded bytes are in no image
    // format JUCE reads; paint checks isValid before drawing.
    juce::MemoryOutputStream decoded;
    if (!juce::Base64::convertFromBase64(decoded, base64Text))
        return {};
    return juce::ImageFileFormat::loadFrom(decoded.getData(), decoded.getDataSize());
}

juce::Image brightenImage(const juce::Image& source, float factor)
{
    if (!source.isValid())
        return {};

    auto copy = source.createCopy();
    juce::Image::BitmapData pixels(copy, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto c = pixels.getPixelColour(x, y);
            // Scales only the HSV brightness and caps it at 1: with a factor of 1.9, a brightness
            // of 0.4 becomes 0.76 and one of 0.6 stops at 1.0. Hue, saturation and alpha are kept.
            pixels.setPixelColour(x, y,
                                  juce::Colour::fromHSV(c.getHue(), c.getSaturation(),
                                                        std::min(c.getBrightness() * factor, 1.0f),
                                                        c.getFloatAlpha()));
        }
    return copy;
}

void paintCard(juce::Graphics& g, juce::Rectangle<int> area, float corner)
{
    const auto r = area.toFloat();
    // A card is drawn in three layers: the panel gradient, a faint highlight 1.5 px below the top
    // edge and 8 px in from each end, and an outline inset by half a pixel so its 1 px stroke
    // stays inside the area.
    g.setGradientFill(verticalGradient(kPanel.brighter(0.07f), kPanel.darker(0.1f), r));
    g.fillRoundedRectangle(r, corner);
    g.setColour(withAlphaByte(kText, 0x0D));
    drawLine(g, r.getX() + 8.0f, r.getY() + 1.5f, r.getRight() - 8.0f, r.getY() + 1.5f, 1.0f);
    g.setColour(kLine.brighter(0.1f));
    g.drawRoundedRectangle({r.getX() + 0.5f, r.getY() + 0.5f, std::max(r.getWidth() - 1.0f, 0.0f),
                            std::max(r.getHeight() - 1.0f, 0.0f)},
                           corner, 1.0f);
}

// drawLabel gives any label whose property is true the inset, shadowed style; the preset label
// sets it.
const juce::Identifier kStyledProperty{"shvlStyled"};

} // namespace

// Draws buttons, combo boxes, labels and horizontal sliders in the plug-in's style. The editor
// sets it on itself, so the editor's children that have no look and feel of their own draw through
// it. The editor's destructor detaches it before the member that owns it is destroyed.
class ShardveilLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ShardveilLookAndFeel()
    {
        setColour(juce::PopupMenu::backgroundColourId, kPanel);
        setColour(juce::PopupMenu::textColourId, kText);
        setColour(juce::PopupMenu::highlightedBackgroundColourId, kLine);
        setColour(juce::PopupMenu::highlightedTextColourId, kText);
        setColour(juce::ComboBox::backgroundColourId, kPanel);
        setColour(juce::ComboBox::textColourId, kText);
        setColour(juce::ComboBox::outlineColourId, kLine);
    }

    ~ShardveilLookAndFeel() override = default;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                              bool highlighted, bool down) override
    {
        const int h = button.getHeight();
        const auto r = halfPixelBounds(button.getWidth(), h);
        // Pressed darkens the face, hover lightens it, and otherwise the button's own colour is
        // used.
        const auto face = down          ? background.darker(0.18f)
                          : highlighted ? background.brighter(0.1f)
                                        : background;

        g.setGradientFill(verticalGradient(face.brighter(0.05f), face.darker(0.07f), r));
        g.fillRoundedRectangle(r, 3.0f);

        g.setColour(withAlphaByte(kText, highlighted ? 0x0F : 0x0D));
        drawLine(g, 3.5f, 1.25f, r.getRight() - 3.0f, 1.25f, 1.0f);

        // Height separates the two families of buttons: the 51-pixel performance buttons get the
        // plain outline at 0xCC alpha, and the 26- to 28-pixel header buttons a brighter one at
        // 0xD9. Hover makes either outline opaque.
        const auto outline = h > 39 ? kLine : kLine.brighter(0.18f);
        g.setColour(withAlphaByte(outline, highlighted ? 0xFF : h > 39 ? 0xCC : 0xD9));
        g.drawRoundedRectangle(r, 3.0f, 1.0f);
    }

    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override
    {
        // The performance buttons, 51 high at design size, pass this threshold and get 13.5 px
        // bold text with extra spacing; the header buttons get 12 px.
        return buttonHeight >= 41 ? uiFont(13.5f, true, 0.08f) : uiFont(12.0f, true, 0.0f);
    }

    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool) override
    {
        const int w = button.getWidth();
        const int h = button.getHeight();
        g.setFont(getTextButtonFont(button, h));

        auto colour = button
                          .findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                              : juce::TextButton::textColourOffId)
                          .withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f);
        // Only the short header buttons brighten their text on hover; the tall ones show hover
        // through the glow that the performance bar paints over them.
        if (highlighted && h < 40)
            colour = colour.brighter(0.45f);

        g.setColour(colour);
        // Text is inset 2 px at each side; with ellipsis turned off, text too wide for the button
        // is clipped and not shortened.
        g.drawText(button.getButtonText(),
                   juce::Rectangle<float>(2.0f, 0.0f, static_cast<float>(std::max(w - 4, 0)),
                                          static_cast<float>(std::max(h, 0))),
                   juce::Justification::centred, false);
    }

    void drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                      juce::ComboBox& box) override
    {
        const auto r = halfPixelBounds(width, height);
        const auto face = box.findColour(juce::ComboBox::backgroundColourId);
        g.setGradientFill(verticalGradient(face.darker(0.11f), face.brighter(0.03f), r));
        g.fillRoundedRectangle(r, 3.0f);

        g.setColour(withAlphaByte(kBg, 0x4C));
        drawLine(g, 3.5f, 2.0f, r.getRight() - 3.0f, 2.0f, 1.0f);

        g.setColour(box.findColour(juce::ComboBox::outlineColourId));
        g.drawRoundedRectangle(r, 3.0f, 1.0f);

        // The divider stands 24 px from the right edge, and the chevron is centred 14 px from that
        // edge inside the strip it marks off.
        const auto divider = static_cast<float>(width - 24);
        g.setColour(kLine);
        drawLine(g, divider, 5.0f, divider, static_cast<float>(height - 5), 1.0f);

        const auto cx = static_cast<float>(width - 14);
        const auto cy = static_cast<float>(height) * 0.5f;
        juce::Path chevron;
        chevron.startNewSubPath(cx - 4.0f, cy - 2.0f);
        chevron.lineTo(cx, cy + 2.0f);
        chevron.lineTo(cx + 4.0f, cy - 2.0f);
        g.setColour(kAccent);
        g.strokePath(chevron,
                     juce::PathStrokeType(1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    juce::Font getComboBoxFont(juce::ComboBox&) override { return uiFont(12.5f, false, 0.0f); }

    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override
    {
        // The text starts 8 px in and ends 18 px short of the right edge, and is one pixel smaller
        // top and bottom than the box.
        label.setBounds(8, 1, box.getWidth() - 26, box.getHeight() - 2);
        label.setFont(getComboBoxFont(box));
    }

    void drawLabel(juce::Graphics& g, juce::Label& label) override
    {
        // Two kinds of label get the custom look: a slider's value box, known by its Slider
        // parent, and a label flagged with kStyledProperty. All others, such as the captions and
        // the hints, use JUCE's plain label drawing.
        const bool valueBox = dynamic_cast<juce::Slider*>(label.getParentComponent()) != nullptr;
        const bool styled = !valueBox && static_cast<bool>(label.getProperties()[kStyledProperty]);
        if (!valueBox && !styled)
        {
            juce::LookAndFeel_V2::drawLabel(g, label);
            return;
        }

        const int W = label.getWidth();
        const int H = label.getHeight();
        const auto r = halfPixelBounds(W, H);

        const auto bg = label.findColour(juce::Label::backgroundColourId);
        if (bg.getAlpha() != 0)
        {
            // The flagged label gets a deeper inset, with a darker gradient, a shadow line at the
            // top and a faint highlight at the bottom; value boxes get a lighter version without
            // the bottom line.
            if (styled)
            {
                g.setGradientFill(verticalGradient(bg.darker(0.22f), bg.brighter(0.04f), r));
                g.fillRoundedRectangle(r, 3.0f);
                g.setColour(withAlphaByte(kBg, 115));
                drawLine(g, r.getX() + 3.0f, r.getY() + 1.5f, r.getRight() - 3.0f, r.getY() + 1.5f, 1.0f);
                g.setColour(withAlphaByte(kText, 13));
                drawLine(g, r.getX() + 3.0f, r.getBottom() - 1.5f, r.getRight() - 3.0f, r.getBottom() - 1.5f,
                         1.0f);
            }
            else
            {
                g.setGradientFill(verticalGradient(bg.darker(0.11f), bg.brighter(0.03f), r));
                g.fillRoundedRectangle(r, 3.0f);
                g.setColour(withAlphaByte(kBg, 76));
                drawLine(g, r.getX() + 3.0f, r.getY() + 1.5f, r.getRight() - 3.0f, r.getY() + 1.5f, 1.0f);
            }
        }

        // While the label is being edited its text editor shows the text, so only the background
        // and the outline are painted.
        if (!label.isBeingEdited())
        {
            g.setFont(styled ? label.getFont() : uiFont(12.5f, false, 0.0f));
            const juce::Rectangle<int> area(6, 0, std::max(W - 12, 0), std::max(H, 0));
            if (styled)
            {
                // A dark copy one pixel lower acts as a drop shadow under the flagged label's
                // text.
                g.setColour(withAlphaByte(kBg, 140));
                g.drawFittedText(label.getText(), area.translated(0, 1), label.getJustificationType(), 1,
                                 0.0f);
            }
            g.setColour(label.findColour(juce::Label::textColourId));
            g.drawFittedText(label.getText(), area, label.getJustificationType(), 1, 0.0f);
        }

        const auto outline = label.findColour(juce::Label::outlineColourId);
        if (outline.getAlpha() != 0)
        {
            if (styled)
            {
                g.setColour(outline.brighter(0.18f));
                g.drawRoundedRectangle(r, 3.0f, 1.0f);
                g.setColour(withAlphaByte(kBg, 128));
                // A second, darker ring 1 px inside the outline completes the inset look.
                g.drawRoundedRectangle(
                    {1.5f, 1.5f, std::max(r.getWidth() - 2.0f, 0.0f), std::max(r.getHeight() - 2.0f, 0.0f)},
                    2.0f, 1.0f);
            }
            else
            {
                g.setColour(outline);
                g.drawRoundedRectangle(r, 3.0f, 1.0f);
            }
        }
    }

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override
    {
        // Only horizontal linear sliders are restyled; every other style keeps JUCE's V4 drawing.
        if (style != juce::Slider::LinearHorizontal)
        {
            juce::LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos,
                                                   maxSliderPos, style, slider);
            return;
        }

        const auto fx = static_cast<float>(x);
        const auto fy = static_cast<float>(y);
        const auto fwidth = static_cast<float>(width);
        const auto fheight = static_cast<float>(height);
        // The track is 30 % of the height but at most 5 px thick: a 34-pixel row gets 5 and a
        // 10-pixel one gets 3.
        const float th = std::min(0.3f * fheight, 5.0f);
        const float ty = fy + (fheight - th) * 0.5f;
        const float rad = th * 0.5f;
        const juce::Rectangle<float> track(fx, ty, fwidth, th);

        const auto tc = slider.findColour(juce::Slider::backgroundColourId);
        g.setGradientFill(verticalGradient(tc.darker(0.3f), tc.brighter(0.06f), track));
        g.fillRoundedRectangle(track, rad);
        g.setColour(withAlphaByte(kBg, 158));
        g.drawRoundedRectangle(
            {fx + 0.5f, ty + 0.5f, std::max(fwidth - 1.0f, 0.0f), std::max(th - 1.0f, 0.0f)}, rad, 1.0f);

        const auto fc = slider.findColour(juce::Slider::trackColourId);
        g.setGradientFill(verticalGradient(fc.brighter(0.12f), fc.darker(0.1f), track));
        // The fill runs from the left end to the slider position and is never negative.
        const float fw = std::max(sliderPos - fx, 0.0f);
        g.fillRoundedRectangle({fx, ty, fw, th}, rad);

        // The highlight lines are skipped while the fill is no wider than the track is thick,
        // where they would not fit between the rounded ends. The edge tick is drawn only while the
        // fill stops short of the right end.
        if (fw > th)
        {
            g.setColour(withAlphaByte(fc.brighter(0.3f), 115));
            drawLine(g, fx + rad, ty + 0.75f, fx + fw - rad, ty + 0.75f, 1.0f);
            g.setColour(withAlphaByte(kBg, 46));
            drawLine(g, fx + rad, ty + th - 0.75f, fx + fw - rad, ty + th - 0.75f, 1.0f);
            if (fx + fwidth - rad > fx + fw)
            {
                g.setColour(withAlphaByte(fc.brighter(0.3f), 173));
                drawLine(g, fx + fw, ty - 1.0f, fx + fw, ty + th + 1.0f, 1.25f);
            }
        }

        const auto R = static_cast<float>(getSliderThumbRadius(slider));
        // Clamps the thumb centre to at least R in from each end, so the thumb never hangs past
        // the track at the minimum or maximum.
        const float tx = sliderPos < fx + R ? fx + R : std::min(fx + fwidth - R, sliderPos);
        const float cy = fy + fheight * 0.5f;
        const juce::Rectangle<float> thumb(tx - R, cy - R, 2.0f * R, 2.0f * R);
        const auto thc = slider.findColour(juce::Slider::thumbColourId);

        g.setColour(withAlphaByte(kBg, 112));
        g.fillEllipse(thumb.translated(0.0f, 1.0f));

        // The three-stop vertical gradient, with a shadow ellipse 1 px below and a small
        // translucent highlight above the centre, gives the thumb its relief.
        juce::ColourGradient body(thc.darker(0.21f), tx, cy - R, thc.darker(0.66f), tx, cy + R, false);
        body.addColour(0.46, thc.darker(0.4f));
        g.setGradientFill(body);
        g.fillEllipse(thumb);

        g.setColour(withAlphaByte(thc.brighter(0.08f), 64));
        g.fillEllipse({tx - 0.43f * R, cy - 0.64f * R, 0.66f * R, 0.66f * R});

        g.setColour(withAlphaByte(thc.darker(0.66f), 148));
        g.drawEllipse({tx - R + 1.0f, cy - R + 1.0f, 2.0f * R - 2.0f, 2.0f * R - 2.0f}, 1.0f);

        {
            // The clip to the thumb's ellipse keeps the two slanted grip lines inside it;
            // ScopedSaveState restores the earlier clip when the block ends.
            const juce::Graphics::ScopedSaveState saved(g);
            juce::Path clip;
            clip.addEllipse(thumb);
            g.reduceClipRegion(clip, juce::AffineTransform());
            g.setColour(withAlphaByte(kBg, 128));
            drawLine(g, tx - 0.6f, cy - 0.68f * R, tx, cy + 0.68f * R, 1.2f);
            g.setColour(withAlphaByte(kAccent, 120));
            drawLine(g, tx, cy - 0.68f * R, tx + 0.6f, cy + 0.68f * R, 1.0f);
        }

        g.setColour(withAlphaByte(kAccent, 92));
        g.drawEllipse(thumb, 1.0f);
    }
};

// A round-cornered button with three bars that opens the seed menu; it paints itself instead of
// going through the look and feel.
class MenuButton : public juce::Button
{
public:
    MenuButton() : juce::Button("menu") {}
    ~MenuButton() override = default;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override
    {
        const auto r = halfPixelBounds(getWidth(), getHeight());
        const auto base = down ? kLine : kPanel;
        g.setGradientFill(verticalGradient(base.brighter(0.05f), base.darker(0.07f), r));
        g.fillRoundedRectangle(r, 3.0f);

        g.setColour(withAlphaByte(kText, highlighted ? 15 : 13));
        drawLine(g, r.getX() + 3.0f, r.getY() + 0.75f, r.getRight() - 3.0f, r.getY() + 0.75f, 1.0f);

        g.setColour(highlighted ? withAlphaByte(kAccent, 204) : withAlphaByte(kLine.brighter(0.18f), 217));
        g.drawRoundedRectangle(r, 3.0f, 1.0f);

        g.setColour(highlighted ? kText : kDim);
        const float cx = r.getX() + r.getWidth() * 0.5f;
        const float cy = r.getY() + r.getHeight() * 0.5f;
        // Three bars of 12 x 2 px, 5 px apart, centred on the button.
        for (const float yc : {cy - 5.0f, cy, cy + 5.0f})
            g.fillRect(juce::Rectangle<float>(cx - 6.0f, yc - 1.0f, 12.0f, 2.0f));
    }

private:
    JUCE_DECLARE_NON_COPYABLE(MenuButton)
};

//==============================================================================
ShardveilAudioProcessorEditor::ShardveilAudioProcessorEditor(ShardveilAudioProcessor& p)
    : juce::AudioProcessorEditor(&p), processorRef(p), content(*this), performanceBar(p)
{
    lookAndFeel = std::make_unique<ShardveilLookAndFeel>();
    setLookAndFeel(lookAndFeel.get());

    // The artwork is brightened once here instead of on each paint. A failed decode leaves a null
    // image, which the canvas skips.
    logoImage = brightenImage(decodeB64Image(shardveil::artwork::kLogoPngBase64), 1.9f);
    wordmarkImage = brightenImage(decodeB64Image(shardveil::artwork::kWordmarkPngBase64), 2.0f);

    for (auto* slider :
         {&amountSlider, &densitySlider, &variationSlider, &crushSlider, &mixSlider, &outputSlider})
        styleSlider(*slider);

    juce::StringArray rateItems;
    for (const auto* choice : kRateChoices)
        rateItems.add(choice);
    // ComboBox item IDs must not be zero, so the list starts at ID 1.
    rateBox.addItemList(rateItems, 1);
    rateBox.setColour(juce::ComboBox::backgroundColourId, kPanel);
    rateBox.setColour(juce::ComboBox::textColourId, kText);
    rateBox.setColour(juce::ComboBox::outlineColourId, kLine);
    addAndMakeVisible(rateBox);

    initCaption(amountCaption, "AMOUNT", true);
    initCaption(rateCaption, "RATE", false);
    initCaption(densityCaption, "DENSITY", false);
    initCaption(variationCaption, "VARIATION", false);
    initCaption(mixCaption, "MIX", true);
    initCaption(crushCaption, "CRUSH", false);
    initCaption(outputCaption, "OUTPUT", false);

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    auto& state = processorRef.apvts;
    amountAttachment = std::make_unique<SliderAttachment>(state, "amount", amountSlider);
    densityAttachment = std::make_unique<SliderAttachment>(state, "density", densitySlider);
    variationAttachment = std::make_unique<SliderAttachment>(state, "variation", variationSlider);
    crushAttachment = std::make_unique<SliderAttachment>(state, "crush", crushSlider);
    mixAttachment = std::make_unique<SliderAttachment>(state, "mix", mixSlider);
    outputAttachment = std::make_unique<SliderAttachment>(state, "output", outputSlider);
    rateAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(state, "rate", rateBox);

    // After the attachments, which install the parameters' own texts.
    for (auto* slider : {&amountSlider, &densitySlider, &variationSlider, &crushSlider})
    {
        // Shows the 0..1 value as a whole percentage, so 0.5 reads "50 %"; the inverse reads "75"
        // or "75 %" back as 0.75.
        slider->textFromValueFunction = [](double value)
        { return juce::String(juce::roundToInt(value * 100.0)) + " %"; };
        slider->valueFromTextFunction = [](const juce::String& text)
        { return text.getDoubleValue() / 100.0; };
        // Refreshes the text box now that its formatter has changed.
        slider->updateText();
    }

    const auto setUpPresetButton =
        [this](juce::TextButton& button, const char* text, std::function<void()> onClick)
    {
        button.setButtonText(text);
        button.setColour(juce::TextButton::buttonColourId, kPanel);
        button.setColour(juce::TextButton::textColourOffId, kDim);
        button.setClickingTogglesState(false);
        button.onClick = std::move(onClick);
        addAndMakeVisible(button);
    };
    setUpPresetButton(prevPresetButton, "<",
                      [this]
                      {
                          // The C++ remainder keeps the sign, so from preset 0 this gives -1,
                          // which the next line wraps to 39.
                          auto r = (currentPreset - 1) % kNumPresets;
                          if (r < 0)
                              r += kNumPresets;
                          applyPreset(r);
                      });
    // From the last preset, 39, this wraps to 0.
    setUpPresetButton(nextPresetButton, ">", [this] { applyPreset((currentPreset + 1) % kNumPresets); });

    presetLabel.setText(kPresets[currentPreset].name, juce::dontSendNotification);
    presetLabel.setJustificationType(juce::Justification::centred);
    presetLabel.setFont(uiFont(12.0f, true, 0.06f));
    presetLabel.getProperties().set(kStyledProperty, true);
    presetLabel.setColour(juce::Label::backgroundColourId, kPanel);
    presetLabel.setColour(juce::Label::outlineColourId, kLine);
    presetLabel.setColour(juce::Label::textColourId, kText);
    // Presses fall through to the canvas, which opens the preset menu.
    presetLabel.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(presetLabel);

    menuButton = std::make_unique<MenuButton>();
    menuButton->onClick = [this] { showSeedMenu(); };
    addAndMakeVisible(*menuButton);

    bypassButton.setButtonText("BYPASS");
    bypassButton.setClickingTogglesState(true);
    bypassButton.setColour(juce::TextButton::buttonColourId, kPanel);
    bypassButton.setColour(juce::TextButton::buttonOnColourId, kGold);
    bypassButton.setColour(juce::TextButton::textColourOffId, kDim);
    bypassButton.setColour(juce::TextButton::textColourOnId, kBg);
    addAndMakeVisible(bypassButton);
    bypassAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(state, "bypass", bypassButton);

    // The slots have room for 16 parameters; a layout with more would leave the rest out of the comparison.
    for (auto* parameter : processorRef.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            if (withId->paramID != "bypass" && abParamIds.size() < kSlotSize)
                abParamIds.add(withId->paramID);

    for (auto* button : {&aButton, &bButton})
    {
        button->setButtonText(button == &aButton ? "A" : "B");
        button->setClickingTogglesState(false);
        button->setColour(juce::TextButton::buttonColourId, kPanel);
        button->setColour(juce::TextButton::buttonOnColourId, kLine);
        button->setColour(juce::TextButton::textColourOffId, kDim);
        button->setColour(juce::TextButton::textColourOnId, kText);
        addAndMakeVisible(*button);
    }
    aButton.onClick = [this] { switchAB(0); };
    bButton.onClick = [this] { switchAB(1); };

    // The slots hold normalised 0..1 values, indexed in the same order as abParamIds.
    for (int i = 0; i < abParamIds.size(); ++i)
        if (auto* parameter = state.getParameter(abParamIds[i]))
            slotA[i] = parameter->getValue();
    // Both slots start from the current settings, so the first switch to B applies the same values
    // until B is edited.
    std::copy(std::begin(slotA), std::end(slotA), std::begin(slotB));
    currentSlot = 0;
    // Setting the state without notification keeps onClick, and so switchAB, from running here.
    aButton.setToggleState(true, juce::dontSendNotification);
    bButton.setToggleState(currentSlot == 1, juce::dontSendNotification);

    addAndMakeVisible(performanceBar);

    // Moving a child removes it from the live list, so the loop walks a copy.
    const auto children = getChildren();
    for (auto* child : children)
        if (child != nullptr)
            content.addAndMakeVisible(child);
    addAndMakeVisible(content);

    setResizable(true, true);
    // The limits run from 1x to 1.5x the design size, and the fixed ratio makes the height follow
    // the width.
    setResizeLimits(680, 460, 1020, 690);
    if (auto* boundsConstrainer = getConstrainer())
        boundsConstrainer->setFixedAspectRatio(680.0 / 460.0);
    setSize(680, 460);
}

ShardveilAudioProcessorEditor::~ShardveilAudioProcessorEditor()
{
    // Drops any hold, so closing the editor while HIT is pressed does not leave the processor
    // held.
    processorRef.performHold.store(false);
    // The look and feel is detached here, before the member that owns it is destroyed.
    setLookAndFeel(nullptr);
}

void ShardveilAudioProcessorEditor::paint(juce::Graphics& g)
{
    // Fills any sliver that the scaled canvas leaves uncovered.
    g.fillAll(kBg);
}

void ShardveilAudioProcessorEditor::resized()
{
    // The canvas keeps its design size and only its transform changes: at a width of 850 the scale
    // is 1.25, and the fixed aspect ratio makes the height 575.
    const float scale = static_cast<float>(getWidth()) / 680.0f;
    content.setBounds(0, 0, 680, 460);
    content.setTransform(juce::AffineTransform::scale(scale));
}

void ShardveilAudioProcessorEditor::styleSlider(juce::Slider& slider)
{
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    // The value box sits to the right of the track at 64 x 24 and can be edited.
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 64, 24);
    slider.setColour(juce::Slider::trackColourId, kAccent);
    slider.setColour(juce::Slider::backgroundColourId, kLine);
    slider.setColour(juce::Slider::thumbColourId, kText);
    slider.setColour(juce::Slider::textBoxTextColourId, kText);
    slider.setColour(juce::Slider::textBoxOutlineColourId, kLine);
    slider.setColour(juce::Slider::textBoxBackgroundColourId, kPanel);
    addAndMakeVisible(slider);
}

void ShardveilAudioProcessorEditor::initCaption(juce::Label& label, const juce::String& text, bool emphasised)
{
    label.setText(text, juce::dontSendNotification);
    // Emphasised captions, AMOUNT and MIX, are larger and in the main text colour; the rest are
    // smaller and dimmer.
    label.setFont(emphasised ? uiFont(12.5f, true, 0.12f) : uiFont(11.0f, true, 0.1f));
    label.setColour(juce::Label::textColourId, emphasised ? kText : kDim);
    label.setJustificationType(juce::Justification::centredLeft);
    addAndMakeVisible(label);
}

//==============================================================================
void ShardveilAudioProcessorEditor::applyPreset(int index)
{
    // An index outside the table is ignored and leaves the current preset as it is.
    if (index < 0 || index >= kNumPresets)
        return;

    const auto& row = kPresets[index];
    auto& state = processorRef.apvts;
    setPlainValue(state, "amount", row.amount);
    // The rate choice index and the seed go through their parameters' ranges like the other
    // values.
    setPlainValue(state, "rate", static_cast<float>(row.rate));
    setPlainValue(state, "density", row.density);
    setPlainValue(state, "variation", row.variation);
    setPlainValue(state, "mix", row.mix);
    setPlainValue(state, "crush", row.crush);
    setPlainValue(state, "output", row.output);
    setPlainValue(state, "seed", static_cast<float>(row.seed));
    setPlainValue(state, "freeze", row.freeze ? 1.0f : 0.0f);

    // The index and the label change only after all parameters are written; the A/B slots are not
    // touched.
    currentPreset = index;
    presetLabel.setText(row.name, juce::dontSendNotification);
}

juce::PopupMenu ShardveilAudioProcessorEditor::buildPresetMenu() const
{
    juce::PopupMenu menu;
    for (int i = 0; i < kNumPresets; ++i)
        menu.addItem(i + 1, kPresets[i].name, true, i == currentPreset);
    return menu;
}

std::function<void(int)> ShardveilAudioProcessorEditor::presetMenuHandler()
{
    // The menu can outlive the editor; its result then lands nowhere.
    return [editor = juce::Component::SafePointer<ShardveilAudioProcessorEditor>(this)](int result)
    {
        // The SafePointer turns null once the editor is deleted, and a result below 1 means the
        // menu was dismissed.
        if (editor == nullptr || result < 1)
            return;
        // Maps the menu ID back to the table index.
        editor->applyPreset(result - 1);
    };
}

void ShardveilAudioProcessorEditor::showPresetMenu()
{
    // The menu opens asynchronously, so the choice arrives later through the handler.
    buildPresetMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&presetLabel),
                                    presetMenuHandler());
}

//==============================================================================
void ShardveilAudioProcessorEditor::switchAB(int slot)
{
    // Pressing the active slot's button again does nothing.
    if (slot == currentSlot)
        return;

    auto& state = processorRef.apvts;
    // The live values are saved into the slot being left, so edits survive a switch. For example,
    // with A active, move amount and press B: A keeps the new amount and B's stored values are
    // applied; pressing A brings the new amount back.
    auto* active = currentSlot == 0 ? slotA : slotB;
    for (int i = 0; i < abParamIds.size(); ++i)
        if (auto* parameter = state.getParameter(abParamIds[i]))
            active[i] = parameter->getValue();

    const auto* requested = slot == 0 ? slotA : slotB;
    for (int i = 0; i < abParamIds.size(); ++i)
        if (auto* parameter = state.getParameter(abParamIds[i]))
            parameter->setValueNotifyingHost(requested[i]);

    currentSlot = slot;
    aButton.setToggleState(slot == 0, juce::dontSendNotification);
    bButton.setToggleState(currentSlot == 1, juce::dontSendNotification);
}

//==============================================================================
juce::PopupMenu ShardveilAudioProcessorEditor::buildSeedMenu(int seed)
{
    juce::PopupMenu menu;
    menu.addSectionHeader("SEED");
    // ID 1 is a disabled line that shows the seed as it was when the menu opened.
    menu.addItem(1, "Current: " + juce::String(seed), false, false);
    menu.addItem(2, "Copy seed", true, false);
    menu.addItem(3, "Regenerate seed", true, false);
    return menu;
}

std::function<void(int)>
ShardveilAudioProcessorEditor::seedMenuHandler(juce::RangedAudioParameter* seedParameter, int seed)
{
    // Holds nothing of the editor: the menu may close after the editor is gone.
    return [seedParameter, seed](int result)
    {
        if (result == 2)
        {
            // Copies the seed as it was when the menu opened, even if the parameter has changed
            // since.
            juce::SystemClipboard::copyTextToClipboard(juce::String(seed));
        }
        else if (result == 3)
        {
            // Picks a new seed from 1 to 1000000 and sets it through the parameter's range.
            const int n = juce::Random::getSystemRandom().nextInt(1000000) + 1;
            seedParameter->setValueNotifyingHost(seedParameter->convertTo0to1(static_cast<float>(n)));
        }
    };
}

void ShardveilAudioProcessorEditor::showSeedMenu()
{
    // Without a "seed" parameter the button does nothing.
    auto* seedParameter = processorRef.apvts.getParameter("seed");
    if (seedParameter == nullptr)
        return;

    // Maps the normalised value back to plain units and rounds it to a whole seed.
    const int seed =
        juce::roundToInt(static_cast<double>(seedParameter->convertFrom0to1(seedParameter->getValue())));
    buildSeedMenu(seed).showMenuAsync(juce::PopupMenu::Options().withTargetComponent(menuButton.get()),
                                      seedMenuHandler(seedParameter, seed));
}

ShardveilAudioProcessorEditor::TestHooks ShardveilAudioProcessorEditor::testHooks()
{
    // Hands out the file's anonymous-namespace helpers, which no other code can reach, and a way
    // to get the private menu button.
    return {uiFont, decodeB64Image, brightenImage, paintCard,
            [](ShardveilAudioProcessorEditor& editor) -> juce::Button* { return editor.menuButton.get(); }};
}

//==============================================================================
ShardveilAudioProcessorEditor::Content::Content(ShardveilAudioProcessorEditor& editor) : editorRef(editor) {}

ShardveilAudioProcessorEditor::Content::~Content() = default;

namespace
{
// The strips of the canvas, from its size.
struct ContentLayout
{
    // Each strip takes what it asks for but never more than what is left, so every field stays
    // within 0..H. At 680 x 460: header 56, gap 12, margin 14, rest 378, a band from 68 that is 96
    // high, columns from 164, and half 340.
    explicit ContentLayout(int width, int height)
        : W(width), H(height), headerH(std::min(H, 56)), topGap(std::min(H - headerH, 12)),
          bottomMargin(std::min(H - headerH - topGap, 14)), rest(H - headerH - topGap - bottomMargin),
          bandTop(headerH + topGap), bandH(std::min(rest, 96)), colTop(bandTop + bandH),
          half(std::min(W, W / 2))
    {
    }

    int W, H, headerH, topGap, bottomMargin, rest, bandTop, bandH, colTop, half;
};
} // namespace

void ShardveilAudioProcessorEditor::Content::mouseDown(const juce::MouseEvent& e)
{
    // presetLabel ignores the mouse, so a press on it lands here. Both positions are in canvas
    // coordinates, since the label is a child of this canvas.
    if (editorRef.presetLabel.getBounds().contains(e.getPosition()))
        editorRef.showPresetMenu();
}

void ShardveilAudioProcessorEditor::Content::resized()
{
    const ContentLayout l(getWidth(), getHeight());
    auto& ed = editorRef;

    // The preset group is 252 wide (26 + 6 + 156 + 6 + 26 + 6 + 26) and centred: at width 680 it
    // starts at 214, and it sits 14 down in the 56-pixel header.
    const int groupX = (l.W - 252) / 2;
    const int groupY = (l.headerH - 28) / 2;
    const int leftW = std::max(l.half - 28, 0);
    const int leftLabelW = std::min(leftW, 80);
    const int rightW = std::max(l.W - 28 - l.half, 0);
    const int rightLabelW = std::min(rightW, 80);

    struct Row
    {
        int y, h;
    };
    Row rows[4];
    // The rows share what is left below the band after 32 px; at design size that is 250, which
    // gives rows at 194 (40 high), then 246, 292 and 338 (34 high each) with 12 px gaps.
    int rowsLeft = std::max(l.rest - l.bandH - 32, 0);
    rows[0] = {l.colTop + 30, std::min(rowsLeft, 40)};
    rowsLeft -= rows[0].h;
    for (int i = 1; i < 4; ++i)
    {
        const int gap = std::min(rowsLeft, 12);
        rowsLeft -= gap;
        rows[i] = {rows[i - 1].y + rows[i - 1].h + gap, std::min(rowsLeft, 34)};
        rowsLeft -= rows[i].h;
    }

    // Each caption takes up to 80 px at the left of its column, and its control fills the rest of
    // the column.
    const auto placeLeft = [&](juce::Component& caption, juce::Component& control, Row row)
    {
        caption.setBounds(14, row.y, leftLabelW, row.h);
        control.setBounds(14 + leftLabelW, row.y, leftW - leftLabelW, row.h);
    };
    const auto placeRight = [&](juce::Component& caption, juce::Component& control, Row row)
    {
        caption.setBounds(l.half + 14, row.y, rightLabelW, row.h);
        control.setBounds(l.half + 14 + rightLabelW, row.y, rightW - rightLabelW, row.h);
    };

    ed.prevPresetButton.setBounds(groupX, groupY, 26, 28);
    ed.presetLabel.setBounds(groupX + 32, groupY, 156, 28);
    ed.nextPresetButton.setBounds(groupX + 194, groupY, 26, 28);
    if (ed.menuButton != nullptr)
        ed.menuButton->setBounds(groupX + 226, groupY, 26, 28);
    // The bypass and A/B buttons sit at fixed canvas positions; the editor always lays the canvas
    // out at 680 x 460.
    ed.bypassButton.setBounds(548, 15, 64, 26);
    ed.bButton.setBounds(512, 15, 26, 26);
    ed.aButton.setBounds(482, 15, 26, 26);
    // At design size the bar lands at 14, 90 with a size of 652 x 70.
    ed.performanceBar.setBounds(14, l.bandTop + 22, std::max(l.W - 28, 0), std::max(l.bandH - 26, 0));
    placeLeft(ed.amountCaption, ed.amountSlider, rows[0]);
    placeLeft(ed.rateCaption, ed.rateBox, rows[1]);
    placeLeft(ed.densityCaption, ed.densitySlider, rows[2]);
    placeLeft(ed.variationCaption, ed.variationSlider, rows[3]);
    placeRight(ed.mixCaption, ed.mixSlider, rows[0]);
    placeRight(ed.crushCaption, ed.crushSlider, rows[1]);
    placeRight(ed.outputCaption, ed.outputSlider, rows[2]);
}

void ShardveilAudioProcessorEditor::Content::paint(juce::Graphics& g)
{
    const ContentLayout l(getWidth(), getHeight());
    const auto fW = static_cast<float>(l.W);
    const auto fHeaderH = static_cast<float>(l.headerH);

    const juce::Rectangle<float> all(0.0f, 0.0f, fW, static_cast<float>(l.H));
    g.setGradientFill(verticalGradient(kBg.brighter(0.04f), kBg.darker(0.18f), all));
    g.fillRect(all);

    const juce::Rectangle<float> header(0.0f, 0.0f, fW, fHeaderH);
    g.setGradientFill(verticalGradient(kPanel.brighter(0.05f), kPanel.darker(0.06f), header));
    g.fillRect(header);

    g.setColour(kLine.brighter(0.15f));
    drawLine(g, 0.0f, fHeaderH, fW, fHeaderH, 1.0f);
    // This colour stays current for the artwork, which takes its opacity.
    g.setColour(withAlphaByte(kBg, 0x73));
    drawLine(g, 0.0f, fHeaderH + 1.0f, fW, fHeaderH + 1.0f, 1.0f);

    const auto artPlacement = juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid;
    if (editorRef.logoImage.isValid())
        g.drawImage(editorRef.logoImage, {16.0f, 6.0f, 42.0f, 31.0f}, artPlacement);
    if (editorRef.wordmarkImage.isValid())
        for (int pass = 0; pass < 3; ++pass)
            g.drawImage(editorRef.wordmarkImage, {16.0f, 39.0f, 46.0f, 11.0f}, artPlacement);

    const auto titleW = static_cast<float>(std::max(l.W - 88, 0));
    const auto titleH = static_cast<float>(std::max(l.headerH - 16, 0));
    g.setFont(uiFont(22.0f, true, 0.04f));
    // The title is drawn twice, first as a dark copy 1 px lower that acts as its shadow.
    g.setColour(withAlphaByte(kBg, 0x8C));
    g.drawText("SHARDVEIL", juce::Rectangle<float>(72.0f, 5.0f, titleW, titleH),
               juce::Justification::centredLeft, true);
    g.setColour(kText);
    g.drawText("SHARDVEIL", juce::Rectangle<float>(72.0f, 4.0f, titleW, titleH),
               juce::Justification::centredLeft, true);

    const auto smallFont = uiFont(9.0f, true, 0.16f);
    g.setColour(kDim.darker(0.1f));
    g.setFont(smallFont);
    g.drawText("GLITCH / DESTRUCTION",
               juce::Rectangle<float>(72.0f, 38.0f, titleW, static_cast<float>(std::max(l.headerH - 38, 0))),
               juce::Justification::topLeft, true);

    g.setFont(smallFont);
    // The badge is as wide as "v1.0" plus 8 px of padding at each side.
    const float badgeW = shardveil::compat::stringBounds(smallFont, "v1.0").getWidth() + 16.0f;
    // The badge's right edge is 16 px from the canvas edge, at 664 for width 680.
    const auto right = static_cast<float>(std::max(l.W - 32, 0) + 16);
    const juce::Rectangle<float> badge(right - badgeW, static_cast<float>(l.headerH / 2 - 8), badgeW, 16.0f);
    g.setColour(kPanel.brighter(0.05f));
    g.fillRoundedRectangle(badge, 3.0f);
    g.setColour(kLine.brighter(0.18f));
    g.drawRoundedRectangle({badge.getX() + 0.5f, badge.getY() + 0.5f, std::max(badgeW - 1.0f, 0.0f), 15.0f},
                           3.0f, 1.0f);
    g.setColour(kDim.darker(0.1f));
    g.drawText("v1.0",
               juce::Rectangle<int>(juce::roundToInt(badge.getX()), juce::roundToInt(badge.getY()),
                                    juce::roundToInt(badgeW), 16),
               juce::Justification::centred, true);

    // The cards start 6 px below the column top and end 6 px above the margin: 270 high at design
    // size.
    const int cardH = std::max(l.rest - l.bandH - 12, 0);
    paintCard(g, {6, l.colTop + 6, std::max(l.half - 12, 0), cardH}, 8.0f);
    paintCard(g, {l.half + 6, l.colTop + 6, std::max(l.W - l.half - 12, 0), cardH}, 8.0f);

    g.setColour(kDim);
    g.setFont(uiFont(10.0f, true, 0.18f));
    // The caption height is the space left, capped at 18 and less 8: 10 at design size.
    const int capH = std::max(std::min(std::max(l.rest - l.bandH - 6, 0), 18) - 8, 0);
    using IntRect = juce::Rectangle<int>;
    g.drawText("PERFORMANCE",
               IntRect{18, l.bandTop + 8, std::max(l.W - 36, 0), std::max(std::min(l.bandH, 18) - 8, 0)},
               juce::Justification::topLeft, true);
    g.drawText("CORE GLITCH", IntRect{18, l.colTop + 14, std::max(l.half - 36, 0), capH},
               juce::Justification::topLeft, true);
    g.drawText("CHARACTER", IntRect{l.half + 18, l.colTop + 14, std::max(l.W - l.half - 36, 0), capH},
               juce::Justification::topLeft, true);
}

//==============================================================================
ShardveilAudioProcessorEditor::PerformanceBar::PerformanceBar(ShardveilAudioProcessor& p) : processorRef(p)
{
    shuffleButton.setButtonText("SHUFFLE");
    shuffleButton.setClickingTogglesState(false);
    shuffleButton.setColour(juce::TextButton::buttonColourId, kPanel);
    shuffleButton.setColour(juce::TextButton::textColourOffId, kText);
    shuffleButton.onStateChange = [this] { shuffleStateChanged(); };
    addAndMakeVisible(shuffleButton);

    hitButton.setButtonText("HIT");
    hitButton.setClickingTogglesState(false);
    hitButton.setColour(juce::TextButton::buttonColourId, kPanel);
    hitButton.setColour(juce::TextButton::textColourOffId, kText);
    hitButton.onStateChange = [this] { hitStateChanged(); };
    addAndMakeVisible(hitButton);

    freezeButton.setButtonText("FREEZE");
    freezeButton.setClickingTogglesState(true);
    freezeButton.setColour(juce::TextButton::buttonColourId, kPanel);
    freezeButton.setColour(juce::TextButton::buttonOnColourId, kGold);
    freezeButton.setColour(juce::TextButton::textColourOffId, kText);
    freezeButton.setColour(juce::TextButton::textColourOnId, kBg);
    // The glow follows hover, press and latch at once.
    freezeButton.onStateChange = [this] { repaint(); };
    addAndMakeVisible(freezeButton);

    for (auto [hint, text] :
         {std::pair{&shuffleHint, "momentary"}, {&hitHint, "hold"}, {&freezeHint, "latch"}})
    {
        hint->setText(text, juce::dontSendNotification);
        hint->setFont(uiFont(9.5f, false, 0.14f));
        hint->setColour(juce::Label::textColourId, kDim);
        hint->setJustificationType(juce::Justification::centred);
        addAndMakeVisible(*hint);
    }

    // The attachment keeps the latched toggle and the "freeze" parameter in step in both
    // directions.
    freezeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        p.apvts, "freeze", freezeButton);
}

ShardveilAudioProcessorEditor::PerformanceBar::~PerformanceBar()
{
    // The hold is dropped here too, so it is cleared whichever of the two destructors runs first.
    processorRef.performHold.store(false);
}

void ShardveilAudioProcessorEditor::PerformanceBar::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Three equal columns with two 10 px gaps: a width of 652 gives 210 each, at 0, 220 and 440.
    const int colW = (w - 20) / 3;
    const int capH = std::min(h, 15);
    // The hints take the bottom 15 px, and the buttons run from 2 px down to 4 px above them: 51
    // high in a 70-pixel bar, which gives them the large button style.
    const int hintY = h - capH;
    const int btnW = std::max(colW, 0);
    const int btnH = std::max(hintY - 4, 0);

    juce::Label* hints[] = {&shuffleHint, &hitHint, &freezeHint};
    juce::TextButton* buttons[] = {&shuffleButton, &hitButton, &freezeButton};
    for (int i = 0; i < 3; ++i)
    {
        const int x = i * (colW + 10);
        hints[i]->setBounds(x, hintY, colW, capH);
        buttons[i]->setBounds(x, 2, btnW, btnH);
    }
}

void ShardveilAudioProcessorEditor::PerformanceBar::paintOverChildren(juce::Graphics& g)
{
    const auto drawButtonGlow = [&g](juce::Component& c, juce::Colour colour)
    {
        // A button is lit while it is hovered, pressed or latched on.
        bool lit = c.isMouseOver(true) || c.isMouseButtonDown(false);
        if (!lit)
            if (auto* button = dynamic_cast<juce::TextButton*>(&c))
                lit = button->getToggleState();

        const auto b = c.getBounds();
        const auto left = static_cast<float>(b.getX() + 8);
        const auto gw = static_cast<float>(std::max(b.getWidth() - 16, 0));
        const auto hh = static_cast<float>(std::max(b.getHeight(), 0));
        const float bottom = static_cast<float>(b.getY()) + hh;
        const float top = bottom - 0.45f * hh;

        // The glow fades from transparent at 55 % of the height down to the bottom edge, where its
        // alpha is 56 when lit and 36 otherwise.
        g.setGradientFill(juce::ColourGradient(withAlphaByte(colour, 0), left + gw / 2.0f, top,
                                               withAlphaByte(colour, lit ? 56 : 36), left + gw / 2.0f, bottom,
                                               false));
        g.fillRect(juce::Rectangle<float>(left, top, gw, bottom - top));

        // A 4 px bar along the bottom edge, fully opaque when lit.
        g.setColour(lit ? colour : withAlphaByte(colour, 235));
        g.fillRoundedRectangle(juce::Rectangle<float>(static_cast<float>(b.getX() + 8),
                                                      static_cast<float>(b.getBottom() - 4),
                                                      static_cast<float>(b.getWidth() - 16), 4.0f),
                               1.5f);
    };

    drawButtonGlow(shuffleButton, kCyan);
    drawButtonGlow(hitButton, kAccent);
    drawButtonGlow(freezeButton, kGold);
}

// Called on each change of the pressed state. The echo comes while no mouse button is down, straight after
// the release of a mouse press; a press by keyboard or accessibility comes without the mouse too, but never
// that soon.
bool ShardveilAudioProcessorEditor::PerformanceBar::ClickEcho::isEcho(const juce::Button& button, bool down)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const bool mouseDown = button.isMouseButtonDown();
    // A release only records its time.
    if (!down)
    {
        releasedAtMs = now;
        return false;
    }
    // For example, a mouse press released at 1000.0 ms and then a press at 1005.0 ms with no mouse
    // button down is an echo and is ignored; the same press 30 ms later counts.
    if (!mouseDown && pressedByMouse && now - releasedAtMs < 20.0)
        return true;
    // Only a press made with the mouse can be followed by an echo.
    pressedByMouse = mouseDown;
    return false;
}

void ShardveilAudioProcessorEditor::PerformanceBar::hitStateChanged()
{
    const bool down = hitButton.getState() == juce::Button::buttonDown;
    // Only real changes reach isEcho: hover changes read as "not down" and are dropped by the
    // first test.
    if (down == hitDown || hitEcho.isEcho(hitButton, down))
        return;
    hitDown = down;

    // The hold goes first: the block that takes the request must already see it.
    processorRef.performHold.store(down);
    if (down)
    {
        // Asks for one trigger per press; the hold stays on until release.
        processorRef.triggerRequest.store(true);
        hitButton.setColour(juce::TextButton::buttonColourId, kAccent);
    }
    else
    {
        hitButton.setColour(juce::TextButton::buttonColourId, kPanel);
    }
}

void ShardveilAudioProcessorEditor::PerformanceBar::shuffleStateChanged()
{
    const bool down = shuffleButton.getState() == juce::Button::buttonDown;
    if (down == shuffleDown || shuffleEcho.isEcho(shuffleButton, down))
        return;
    shuffleDown = down;

    if (!down)
    {
        shuffleButton.setColour(juce::TextButton::buttonColourId, kPanel);
        return;
    }

    using shardveil::ShuffleEngine;
    auto& p = processorRef;
    const auto seedNow = ShuffleEngine::seedFromRaw(p.seedParam);
    // ShuffleEngine::advance takes the stored generator state, the seed of the last shuffle and
    // the seed parameter's current value. The new state is stored back, so the next press starts
    // from it.
    const auto st = ShuffleEngine::advance(p.shuffleRngState, p.shuffleSeed, seedNow);
    p.shuffleRngState = st;
    // Only the seven fields written below come from the result; output and freeze keep their
    // values.
    const auto res = ShuffleEngine::shuffle(st);

    auto& state = p.apvts;
    setPlainValue(state, "amount", res.amount);
    setPlainValue(state, "density", res.density);
    setPlainValue(state, "variation", res.variation);
    setPlainValue(state, "crush", res.crush);
    setPlainValue(state, "mix", res.mix);
    setPlainValue(state, "rate", static_cast<float>(res.rate));
    setPlainValue(state, "seed", static_cast<float>(res.seed));

    // The seed just written continues this stream at the next press.
    p.shuffleSeed = res.seed;
    // The button stays cyan while held, and the release branch above restores the panel colour.
    shuffleButton.setColour(juce::TextButton::buttonColourId, kCyan);
}
