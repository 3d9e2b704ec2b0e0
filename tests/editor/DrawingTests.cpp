/*
 * Pixel tests for the editor's look-and-feel. Each test builds a control, or calls a drawing
 * method directly, and renders it with the software renderer at 2x or 4x over an opaque backdrop.
 * It then compares sampled device pixels with colours rebuilt from the palette through the same
 * juce::Colour arithmetic. Shot maps logical coordinates to device pixels and counts or searches
 * pixels in a box. shoot and SliderCanvas produce Shots, and the small colour helpers build the
 * expected values. Parameterised suites place their cases on both sides of each height or state
 * threshold, so a rule that moves by one pixel or one state fails.
 */
#include "EditorTestSupport.h"
#include "JuceCompat.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

// Drawing rules checked in pixels from the software renderer. Expected colours come from the palette and
// juce::Colour's own brighter/darker/alpha arithmetic; lines drawn on half pixels are sampled at a scale
// where they cover whole device pixels.

namespace
{

using namespace shardveil_editor_test;

// Under standalone controls: far from every palette colour, so translucent strokes show.
const juce::Colour kBackdrop{0xFF808080};

// Replaces only the alpha byte, so 0xD9 gives about 85 % opacity whatever alpha c had before.
juce::Colour alpha(juce::Colour c, int byte)
{
    return c.withAlpha(static_cast<juce::uint8>(byte));
}

// Expected colour of a translucent stroke or fill composited onto an already computed pixel.
juce::Colour over(juce::Colour below, juce::Colour above)
{
    return below.overlaidWith(above);
}

// A two-stop vertical gradient from y1 to y2, read at y.
juce::Colour along(juce::Colour top, juce::Colour bottom, float y1, float y2, float y)
{
    // The fraction along the gradient is (y - y1) / (y2 - y1). For a face from 0.5 to 25.5 read at
    // y = 13, that is 0.5, half way between the two stops.
    return juce::ColourGradient(top, 0.0f, y1, bottom, 0.0f, y2, false)
        .getColourAtPosition((y - y1) / (y2 - y1));
}

// The largest single-channel difference, alpha included. (10, 20, 30, 255) against (12, 25, 30,
// 255) gives 5, and that is what the tolerances in the tests are compared with.
int channelDistance(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}

// A rendered image read in the component's own (logical) coordinates.
struct Shot
{
    // The software-rendered device image, sized at the component size times scale.
    juce::Image image;
    // Device pixels per logical pixel; every logical coordinate the tests pass is multiplied by
    // this.
    float scale = 1.0f;

    // Floors rather than rounds, so at scale 2 the logical points 0.0 and 0.5 fall in device
    // pixels 0 and 1. The tests rely on this to sample either side of a half-pixel edge.
    int px(float logical) const { return static_cast<int>(std::floor(logical * scale)); }
    // The device pixel containing the logical point.
    juce::Colour at(float x, float y) const { return image.getPixelAt(px(x), px(y)); }
    // The logical y at which the renderer evaluates a vertical gradient for the pixel containing y.
    float rowTop(float y) const { return static_cast<float>(px(y)) / scale; }

    // Visits device pixels from the floored top-left up to, but not including, the floored
    // bottom-right, clipped to the image. An empty or off-image box visits nothing.
    template <typename Visit> void forEachPixel(juce::Rectangle<float> box, Visit&& visit) const
    {
        for (int y = std::max(px(box.getY()), 0); y < std::min(px(box.getBottom()), image.getHeight()); ++y)
            for (int x = std::max(px(box.getX()), 0); x < std::min(px(box.getRight()), image.getWidth()); ++x)
                visit(x, y, image.getPixelAt(x, y));
    }

    // Pixels in the box within tolerance of the colour expected at their row.
    int countNear(juce::Rectangle<float> box, const std::function<juce::Colour(float)>& expectedAtRow,
                  int tolerance = 3) const
    {
        int n = 0;
        forEachPixel(box,
                     [&](int, int y, juce::Colour c)
                     {
                         // The logical y passed on is the top of the device row (y / scale), which
                         // is where a vertical gradient is read for that row.
                         if (channelDistance(c, expectedAtRow(static_cast<float>(y) / scale)) <= tolerance)
                             ++n;
                     });
        return n;
    }
    // Shorthand for a flat colour that is the same on every row.
    int countNear(juce::Rectangle<float> box, juce::Colour colour, int tolerance = 3) const
    {
        return countNear(
            box, [colour](float) { return colour; }, tolerance);
    }

    // The pixel in the box that differs most from the colour expected at its row: a fully covered text pixel.
    struct Pick
    {
        juce::Colour colour;
        float y = 0.0f;
    };
    // Distance here is the sum of the RGB differences and ignores alpha. The first pixel found
    // keeps a tie because the comparison is strict. An empty box returns a default Pick at y = 0.
    Pick mostDistinct(juce::Rectangle<float> box, const std::function<juce::Colour(float)>& groundAtRow) const
    {
        Pick best;
        // Starting below zero means the first visited pixel is always taken, even if it matches
        // the ground exactly.
        int bestDistance = -1;
        forEachPixel(box,
                     [&](int, int y, juce::Colour c)
                     {
                         const auto ground = groundAtRow(static_cast<float>(y) / scale);
                         const int d = std::abs(c.getRed() - ground.getRed()) +
                                       std::abs(c.getGreen() - ground.getGreen()) +
                                       std::abs(c.getBlue() - ground.getBlue());
                         if (d > bestDistance)
                         {
                             bestDistance = d;
                             best = {c, static_cast<float>(y) / scale};
                         }
                     });
        return best;
    }
};

// The component painted over an opaque backdrop.
Shot shoot(juce::Component& component, float scale, juce::Colour backdrop = kBackdrop)
{
    // The image size is rounded to whole device pixels, for example 120 x 26 at 2x gives 240 x 52.
    juce::Image image(juce::Image::ARGB, juce::roundToInt(static_cast<float>(component.getWidth()) * scale),
                      juce::roundToInt(static_cast<float>(component.getHeight()) * scale), false,
                      juce::SoftwareImageType());
    juce::Graphics g(image);
    // Filled before the transform is applied, so the backdrop covers the whole device image.
    // Anything the component leaves unpainted reads as the backdrop.
    g.fillAll(backdrop);
    // From here on the component paints in logical units; a 1-unit stroke covers two device pixels
    // at 2x.
    g.addTransform(juce::AffineTransform::scale(scale));
    component.paintEntireComponent(g, true);
    return {image, scale};
}

// Tests that set a look-and-feel on their own controls borrow the editor's one, which must be a
// LookAndFeel_V4 for the cast to succeed.
struct DrawingTest : EditorTest
{
    juce::LookAndFeel_V4& lookAndFeel()
    {
        return dynamic_cast<juce::LookAndFeel_V4&>(editor->getLookAndFeel());
    }
};

//==============================================================================
// Text buttons

enum class Press
{
    // Maps onto the three Button states through stateOf.
    none,
    over,
    down
};

// One text-button case: a component height and a press state.
struct ButtonCase
{
    int height;
    Press press;
};

// Builds test names such as Height40Over from the height and the press.
std::string buttonCaseName(const ::testing::TestParamInfo<ButtonCase>& c)
{
    const char* press = c.param.press == Press::none   ? "Idle"
                        : c.param.press == Press::over ? "Over"
                                                       : "Down";
    return "Height" + std::to_string(c.param.height) + press;
}

// Down is checked last, so any value other than none and over maps to buttonDown.
juce::Button::ButtonState stateOf(Press press)
{
    return press == Press::none   ? juce::Button::buttonNormal
           : press == Press::over ? juce::Button::buttonOver
                                  : juce::Button::buttonDown;
}

using TextButtonLook = WithCases<DrawingTest, ButtonCase>;

TEST_P(TextButtonLook, FaceGlossOutlineTextAndFontFollowTheHeightAndThePress)
{
    const int h = GetParam().height;
    const auto press = GetParam().press;
    const bool highlighted = press != Press::none;
    const bool down = press == Press::down;

    juce::TextButton button("BYPASS");
    button.setLookAndFeel(&lookAndFeel());
    button.setColour(juce::TextButton::buttonColourId, kPanel);
    button.setColour(juce::TextButton::textColourOffId, kDim);
    button.setSize(120, h);
    button.setState(stateOf(press));
    const auto shot = shoot(button, 2.0f);

    // Pressed is darker and never also brighter, though a pressed button is highlighted too.
    const auto base = down ? kPanel.darker(0.18f) : highlighted ? kPanel.brighter(0.1f) : kPanel;
    // The face gradient runs between the half-pixel insets from the top and the bottom edge. For h
    // = 40 it goes from 0.5 to 39.5.
    const float bottom = static_cast<float>(h) - 0.5f;
    const auto face = [&](float y)
    { return along(base.brighter(0.05f), base.darker(0.07f), 0.5f, bottom, y); };

    // At 2x and h = 39, mid is 19.5, which falls in device row 39. rowTop turns that back into
    // 19.5 for the gradient.
    const float mid = static_cast<float>(h) * 0.5f;
    EXPECT_TRUE(coloursNear(shot.at(10.0f, mid), face(shot.rowTop(mid)))) << "face";
    // One logical pixel down, the face carries a faint kText gloss: alpha 0x0F when highlighted
    // and 0x0D otherwise.
    EXPECT_TRUE(
        coloursNear(shot.at(10.0f, 1.0f), over(face(1.0f), alpha(kText, highlighted ? 0x0F : 0x0D)), 2))
        << "gloss";

    // Outline rules: a height of 40 or more uses kLine, and 39 or less uses the brightened line.
    // Alpha is opaque when highlighted, otherwise 0xCC for tall buttons and 0xD9 for short ones.
    // The cases at 39 and 40 straddle this threshold.
    const auto outline = alpha(h > 39 ? kLine : kLine.brighter(0.18f), highlighted ? 0xFF
                                                                       : h > 39    ? 0xCC
                                                                                   : 0xD9);
    // Device column 1 holds the half of the outline stroke that lies over the face.
    EXPECT_TRUE(coloursNear(shot.at(0.5f, mid), over(face(shot.rowTop(mid)), outline)))
        << "outline over the face";
    // Device column 0 holds the half of the outline stroke that lies outside the face, directly
    // over the backdrop.
    EXPECT_TRUE(coloursNear(shot.at(0.0f, mid), over(kBackdrop, outline))) << "outline outside the face";

    // Only short, highlighted buttons brighten the text. This threshold is at 40, one below the
    // font's threshold of 41.
    const auto text = highlighted && h < 40 ? kDim.brighter(0.45f) : kDim;
    // The box is inset 20 px at the sides and 3 px top and bottom, so it holds glyphs and no
    // outline or gloss.
    const juce::Rectangle<float> textBox(20.0f, 3.0f, 80.0f, static_cast<float>(h - 6));
    // The pixel farthest from the face is fully covered by a glyph, so it shows the pure text
    // colour.
    EXPECT_TRUE(coloursNear(shot.mostDistinct(textBox, face).colour, text, 3)) << "text colour";
    EXPECT_GE(shot.countNear(textBox, text), 3);

    // The font switches at 41 rather than 40: 13.5 px with 0.08 kerning from h = 41, and 12 px
    // without kerning below that. The cases at 40 and 41 straddle it.
    const auto font = lookAndFeel().getTextButtonFont(button, h);
    EXPECT_FLOAT_EQ(font.getHeight(), h >= 41 ? 13.5f : 12.0f);
    EXPECT_TRUE(font.isBold());
    EXPECT_EQ(font.getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ(font.getExtraKerningFactor(), h >= 41 ? 0.08f : 0.0f);
}

// Nine cases: 39, 40 and 41 px, each in the three press states, so both height thresholds are
// crossed in every state.
INSTANTIATE_TEST_SUITE_P(HeightsAroundTheThresholds, TextButtonLook,
                         ::testing::Values(ButtonCase{39, Press::none}, ButtonCase{39, Press::over},
                                           ButtonCase{39, Press::down}, ButtonCase{40, Press::none},
                                           ButtonCase{40, Press::over}, ButtonCase{40, Press::down},
                                           ButtonCase{41, Press::none}, ButtonCase{41, Press::over},
                                           ButtonCase{41, Press::down}),
                         buttonCaseName);

// Whether the button itself is enabled, whether its parent is enabled, and the toggle state, with
// a name for the test.
struct ButtonVariant
{
    const char* name;
    bool selfEnabled;
    bool parentEnabled;
    bool toggledOn;
};

using TextButtonVariant = WithCases<DrawingTest, ButtonVariant>;

TEST_P(TextButtonVariant, DisablingHalvesOnlyTheTextAlphaAndTheToggleSelectsTheOnColours)
{
    const auto& v = GetParam();
    juce::Component parent;
    juce::TextButton button("BYPASS");
    button.setLookAndFeel(&lookAndFeel());
    button.setColour(juce::TextButton::buttonColourId, kPanel);
    button.setColour(juce::TextButton::buttonOnColourId, kGold);
    button.setColour(juce::TextButton::textColourOffId, kDim);
    button.setColour(juce::TextButton::textColourOnId, kBg);
    button.setToggleState(v.toggledOn, juce::dontSendNotification);
    button.setEnabled(v.selfEnabled);
    // Disabling only the parent still counts, because the button is added as its child below.
    parent.setEnabled(v.parentEnabled);
    parent.addAndMakeVisible(button);
    button.setSize(120, 26);
    const auto shot = shoot(button, 2.0f);

    // A toggled-on button takes buttonOnColourId for its face and textColourOnId for its text.
    const auto base = v.toggledOn ? kGold : kPanel;
    const auto face = [&](float y)
    { return along(base.brighter(0.05f), base.darker(0.07f), 0.5f, 25.5f, y); };
    EXPECT_TRUE(coloursNear(shot.at(10.0f, 13.0f), face(13.0f))) << "face not dimmed";
    // At 26 px and not highlighted, the outline is the brightened kLine at 0xD9, the same in every
    // variant, which shows that disabling does not dim it.
    EXPECT_TRUE(coloursNear(shot.at(0.5f, 13.0f), over(face(13.0f), alpha(kLine.brighter(0.18f), 0xD9))))
        << "outline not dimmed";

    // Either switch being off disables the button.
    const bool enabled = v.selfEnabled && v.parentEnabled;
    // Disabled text is drawn at alpha 0x80 over the face, while face and outline stay at full
    // strength.
    const auto text = (v.toggledOn ? kBg : kDim).withAlpha(static_cast<juce::uint8>(enabled ? 0xFF : 0x80));
    const auto textOnFace = [&](float y) { return over(face(y), text); };
    const juce::Rectangle<float> textBox(20.0f, 3.0f, 80.0f, 20.0f);
    EXPECT_GE(shot.countNear(textBox, textOnFace), 3) << "text present";
    // A fully covered text pixel is the strongest: nothing reaches beyond the (halved) text colour.
    const auto strongest = shot.mostDistinct(textBox, face);
    EXPECT_TRUE(coloursNear(strongest.colour, textOnFace(strongest.y), 3)) << "text colour";
}

INSTANTIATE_TEST_SUITE_P(EnabledDisabledAndToggled, TextButtonVariant,
                         ::testing::Values(ButtonVariant{"Enabled", true, true, false},
                                           ButtonVariant{"Disabled", false, true, false},
                                           ButtonVariant{"InDisabledParent", true, false, false},
                                           ButtonVariant{"ToggledOn", true, true, true}),
                         CaseName{});

// A translucent or transparent face keeps its alpha in both gradient colours; over black the gloss then shows
// its own alpha.
TEST_F(DrawingTest, AFaceBelowFullAlphaKeepsItsAlphaAndTheGlossShowsOverIt)
{
    // Four runs: a fully transparent and a half-transparent face, each idle and hovered.
    for (const int faceAlpha : {0x00, 0x80})
        for (const bool highlighted : {false, true})
        {
            SCOPED_TRACE("face alpha " + std::to_string(faceAlpha) + (highlighted ? ", highlighted" : ""));
            juce::TextButton button;
            button.setLookAndFeel(&lookAndFeel());
            const auto background = alpha(kPanel, faceAlpha);
            button.setColour(juce::TextButton::buttonColourId, background);
            button.setSize(120, 26);
            button.setState(highlighted ? juce::Button::buttonOver : juce::Button::buttonNormal);
            // A black backdrop, so the translucent face and gloss composite onto a known colour.
            const auto shot = shoot(button, 2.0f, juce::Colours::black);

            // Hover brightens the face colour but keeps its alpha, so a transparent face stays
            // transparent when hovered.
            const auto base = highlighted ? background.brighter(0.1f) : background;
            // Both gradient stops carry the face alpha, so the expected pixel is the gradient
            // composited over black.
            const auto face = [&](float y) {
                return over(juce::Colours::black,
                            along(base.brighter(0.05f), base.darker(0.07f), 0.5f, 25.5f, y));
            };
            EXPECT_TRUE(coloursNear(shot.at(10.0f, 13.0f), face(13.0f))) << "face";
            EXPECT_TRUE(
                coloursNear(shot.at(10.0f, 1.0f), over(face(1.0f), alpha(kText, highlighted ? 0x0F : 0x0D))))
                << "gloss";
        }
}

//==============================================================================
// Rate box

TEST_F(DrawingTest, RateBoxDrawsASunkenFaceWithShadowLineOutlineDividerAndAccentChevron)
{
    // A plain ComboBox with no colours of its own, so everything drawn comes from the
    // look-and-feel.
    juce::ComboBox box;
    box.setLookAndFeel(&lookAndFeel());
    box.setSize(232, 34);
    const auto shot = shoot(box, 2.0f);

    // The face and outline colours come from the look-and-feel: the box sets none of its own.
    const auto face = [](float y)
    { return along(kPanel.darker(0.11f), kPanel.brighter(0.03f), 0.5f, 33.5f, y); };
    // The face is the darker-to-lighter sunken gradient from 0.5 to 33.5, the same one the
    // value-box labels use.
    EXPECT_TRUE(coloursNear(shot.at(12.0f, 17.0f), face(17.0f))) << "face";
    // The inner shadow is a kBg line at alpha 0x4C at y = 2. One pixel higher, at y = 1, the face
    // shows unshaded.
    EXPECT_TRUE(coloursNear(shot.at(12.0f, 2.0f), over(face(2.0f), alpha(kBg, 0x4C)))) << "inner shadow";
    EXPECT_TRUE(coloursNear(shot.at(12.0f, 1.0f), face(1.0f))) << "above the inner shadow";
    // The outline is opaque kLine, so it is compared without compositing.
    EXPECT_TRUE(coloursNear(shot.at(0.5f, 17.0f), kLine)) << "outline";

    // At 2x these sample device columns 415, 414 and 417. Only 415 belongs to the divider, and its
    // neighbours must be pure face.
    EXPECT_TRUE(coloursNear(shot.at(207.5f, 17.0f), kLine)) << "divider at width - 24";
    EXPECT_TRUE(coloursNear(shot.at(207.0f, 17.0f), face(17.0f))) << "left of the divider";
    EXPECT_TRUE(coloursNear(shot.at(208.5f, 17.0f), face(17.0f))) << "right of the divider";
    EXPECT_TRUE(coloursNear(shot.at(207.5f, 4.5f), face(4.5f))) << "divider starts at y = 5";

    // Midpoints of the chevron's two strokes, around (width - 14, height / 2).
    EXPECT_TRUE(coloursNear(shot.at(216.0f, 17.0f), kAccent)) << "chevron, left stroke";
    EXPECT_TRUE(coloursNear(shot.at(220.0f, 17.0f), kAccent)) << "chevron, right stroke";
    // The point between the arms, above the centre, shows face, so the strokes meet below it.
    EXPECT_TRUE(coloursNear(shot.at(218.0f, 13.0f), face(13.0f))) << "chevron opens upward";
}

TEST_F(DrawingTest, RateBoxTextLabelStartsEightPixelsInAndHasNoWidthInABoxOf26PixelsOrLess)
{
    // For 232 the label is 206 wide, which is the width minus 26. For 26 the width is exactly
    // zero, and for 20 it stays at zero instead of going negative.
    for (const auto& [width, labelWidth] : {std::pair{232, 206}, {26, 0}, {20, 0}})
    {
        juce::ComboBox box;
        box.setLookAndFeel(&lookAndFeel());
        box.setSize(width, 34);
        juce::Label* label = nullptr;
        // Takes the last Label child found; the box is expected to hold one.
        for (auto* child : box.getChildren())
            if (auto* l = dynamic_cast<juce::Label*>(child))
                label = l;
        ASSERT_NE(label, nullptr);
        // The label is inset 8 px from the left and 1 px from the top and bottom of the 34 px box.
        EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(8, 1, labelWidth, 32)) << "box width " << width;
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), 12.5f);
        EXPECT_FALSE(label->getFont().isBold());
    }
}

//==============================================================================
// Labels

TEST_F(DrawingTest, CaptionsUseTheFrameworksSquareLabelDrawing)
{
    // The caption's placement is asserted first, so that the sample points below mean what the
    // test expects.
    auto& caption = probe->rateCaption;
    ASSERT_EQ(caption.getBounds(), juce::Rectangle<int>(14, 246, 80, 34));
    auto shot = shoot(caption, 2.0f);
    // With no colours set, a pixel inside the bounds is the backdrop, so the caption paints no
    // box.
    EXPECT_TRUE(coloursNear(shot.at(1.0f, 1.0f), kBackdrop)) << "no box of its own";
    EXPECT_GE(shot.countNear({0.0f, 0.0f, 80.0f, 34.0f}, kDim), 3) << "text in kDim";

    // Given a background and an outline, the framework fills the whole bounds flat and draws a square frame.
    caption.setColour(juce::Label::backgroundColourId, kPanel);
    caption.setColour(juce::Label::outlineColourId, kLine);
    shot = shoot(caption, 2.0f);
    // A tolerance of 0: the corner pixel is exactly the outline, with no rounding or antialiasing.
    EXPECT_TRUE(coloursNear(shot.at(0.0f, 0.0f), kLine, 0)) << "square corner";
    // Two interior samples at different heights, both exactly kPanel, show that the fill is flat.
    EXPECT_TRUE(coloursNear(shot.at(78.0f, 1.0f), kPanel, 0));
    EXPECT_TRUE(coloursNear(shot.at(78.0f, 32.0f), kPanel, 0)) << "no gradient";
}

// Which label is drawn and how: the preset label styled opaque or transparent, or the slider's
// value box idle or being edited.
enum class LabelKind
{
    styled,
    styledTransparent,
    valueBox,
    valueBoxEditing
};

struct LabelCase
{
    const char* name;
    LabelKind kind;
};

using LabelModes = WithCases<DrawingTest, LabelCase>;

TEST_P(LabelModes, BoxLinesOutlinesAndTextFollowTheMode)
{
    const auto kind = GetParam().kind;
    // Styled means the preset label, and the rest are the amount slider's value box. Only the
    // transparent case draws no box.
    const bool styled = kind == LabelKind::styled || kind == LabelKind::styledTransparent;
    const bool boxed = kind != LabelKind::styledTransparent;
    const bool editing = kind == LabelKind::valueBoxEditing;

    auto* valueBox = valueBoxOf(probe->amountSlider);
    ASSERT_NE(valueBox, nullptr);
    juce::Label& label = styled ? probe->presetLabel : *valueBox;
    // Clearing the background colour turns off the box and its top and bottom lines, but the
    // outlines remain.
    if (kind == LabelKind::styledTransparent)
        label.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    if (kind == LabelKind::valueBox)
    {
        // The slider parent wins over the style mark, and the label's own font is not used.
        label.getProperties().set("shvlStyled", true);
        // A 24 px bold font. The row-height check at the end shows the text still comes out at the
        // look-and-feel's smaller size.
        label.setFont(probe->hooks().uiFont(24.0f, true, 0.0f));
    }
    if (editing)
    {
        label.showEditor();
        ASSERT_TRUE(label.isBeingEdited());
        // Only the label's own drawing is under test, not the text editor over it.
        label.getCurrentTextEditor()->setVisible(false);
    }

    // Shot at 2x, so H - 2.5 and H * 0.5 below fall on known device rows.
    const auto shot = shoot(label, 2.0f);
    const float W = static_cast<float>(label.getWidth());
    const float H = static_cast<float>(label.getHeight());
    const float bottom = H - 0.5f;
    const float mid = H * 0.5f;

    // The styled box is deeper at the top (darker 0.22) than the value box (darker 0.11). Without
    // a box the expected face is the backdrop.
    const auto face = [&](float y)
    {
        if (!boxed)
            return kBackdrop;
        return styled ? along(kPanel.darker(0.22f), kPanel.brighter(0.04f), 0.5f, bottom, y)
                      : along(kPanel.darker(0.11f), kPanel.brighter(0.03f), 0.5f, bottom, y);
    };

    // The sample sits 4 px in from the left, clear of the outlines and inside the box.
    EXPECT_TRUE(coloursNear(shot.at(4.0f, mid), face(shot.rowTop(mid)))) << "box";
    if (styled)
    {
        EXPECT_TRUE(coloursNear(shot.at(4.0f, 2.0f), boxed ? over(face(2.0f), alpha(kBg, 115)) : kBackdrop))
            << "dark top line";
        EXPECT_TRUE(
            coloursNear(shot.at(4.0f, H - 2.5f), boxed ? over(face(H - 2.5f), alpha(kText, 13)) : kBackdrop))
            << "faint bottom line";
        // Device column 1 is the outer outline, in the brightened kLine.
        EXPECT_TRUE(coloursNear(shot.at(0.5f, mid), kLine.brighter(0.18f))) << "outer outline";
        // Device column 2 is a second, inner outline in kBg at alpha 128 over the face.
        EXPECT_TRUE(coloursNear(shot.at(1.0f, mid), over(face(shot.rowTop(mid)), alpha(kBg, 128))))
            << "inner outline";
    }
    else
    {
        // The value box gets a lighter inner shadow (alpha 76) than the styled top line (alpha
        // 115).
        EXPECT_TRUE(coloursNear(shot.at(4.0f, 2.0f), over(face(2.0f), alpha(kBg, 76))))
            << "inner shadow line";
        // H - 2.5 is where a styled label draws its faint bottom line; the value box shows plain
        // face there.
        EXPECT_TRUE(coloursNear(shot.at(4.0f, H - 2.5f), face(H - 2.5f))) << "no bottom line";
        EXPECT_TRUE(coloursNear(shot.at(0.5f, mid), kLine)) << "outline";
        // Unlike the styled label, column 2 is already face, so the value box has only one
        // outline.
        EXPECT_TRUE(coloursNear(shot.at(1.0f, mid), face(shot.rowTop(mid)))) << "single outline";
    }

    // Inset 6 px at each side so the outlines never count as text.
    const juce::Rectangle<float> textArea(6.0f, 0.0f, W - 12.0f, H);
    const int textPixels = shot.countNear(textArea, kText);
    if (editing)
    {
        // While editing, the label paints no text of its own, and the hidden editor paints nothing
        // either.
        EXPECT_EQ(textPixels, 0) << "no text while edited";
        return;
    }
    EXPECT_GE(textPixels, 3) << "text in kText";

    if (styled)
    {
        // The styled text carries a shadow one pixel down in kBg at alpha 140. It is checked with
        // a tolerance of 2 and needs at least two matching pixels.
        const auto shadow = [&](float y) { return over(face(y), alpha(kBg, 140)); };
        EXPECT_GE(shot.countNear(textArea, shadow, 2), 2) << "text shadow one pixel down";
    }
    else
    {
        // Rows holding text: a 12.5 px face, not the 24 px one the label carries.
        int top = shot.image.getHeight(), last = -1;
        shot.forEachPixel(textArea,
                          [&](int, int y, juce::Colour c)
                          {
                              // A pixel counts as text when some channel differs from the face by
                              // more than 60; this picks out glyph cores and skips faint
                              // antialiasing.
                              if (channelDistance(c, face(static_cast<float>(y) / shot.scale)) > 60)
                              {
                                  top = std::min(top, y);
                                  last = std::max(last, y);
                              }
                          });
        ASSERT_GE(last, top);
        // The text spans between 6 and 11 logical rows from its top to its bottom glyph pixel,
        // consistent with a 12.5 px font and not with the 24 px one.
        EXPECT_LE(static_cast<float>(last - top + 1) / shot.scale, 11.0f);
        EXPECT_GE(static_cast<float>(last - top + 1) / shot.scale, 6.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(StyledAndValueBox, LabelModes,
                         ::testing::Values(LabelCase{"StyledPresetName", LabelKind::styled},
                                           LabelCase{"StyledTransparent", LabelKind::styledTransparent},
                                           LabelCase{"ValueBoxMarkedStyledWithLargeFont",
                                                     LabelKind::valueBox},
                                           LabelCase{"ValueBoxBeingEdited", LabelKind::valueBoxEditing}),
                         CaseName{});

//==============================================================================
// Sliders

struct SliderCanvas
{
    // Its size and style are what drawLinearSlider receives; the thumb radius follows its height
    // (34 gives 12, 20 gives 10, 2 gives 1).
    juce::Slider slider;
    juce::Image image;
    float scale;

    // componentHeight sets only the slider component's height. w and h size the separate canvas
    // the track is drawn into, at scale s, which is 4 unless given.
    SliderCanvas(juce::LookAndFeel_V4& lnf, int componentHeight, juce::Slider::SliderStyle style, int w,
                 int h, float s = 4.0f)
        : scale(s)
    {
        slider.setSliderStyle(style);
        // No text box, so the slider's own layout does not depend on a value label.
        slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        slider.setColour(juce::Slider::trackColourId, kAccent);
        slider.setColour(juce::Slider::backgroundColourId, kLine);
        slider.setColour(juce::Slider::thumbColourId, kText);
        slider.setLookAndFeel(&lnf);
        // The component is always 200 wide here; a caller can resize it before drawing, as the
        // vertical test does.
        slider.setSize(200, componentHeight);
        image = juce::Image(juce::Image::ARGB, juce::roundToInt(static_cast<float>(w) * s),
                            juce::roundToInt(static_cast<float>(h) * s), false, juce::SoftwareImageType());
    }

    // Calls the look-and-feel's drawLinearSlider directly with the given bounds and position. The
    // last two positions are passed as 0.
    Shot draw(juce::LookAndFeel_V4& lnf, int x, int y, int width, int height, float sliderPos)
    {
        // juce::Image copies share pixels, so a Shot from an earlier draw on the same canvas would
        // see this draw. Every test draws once per canvas.
        juce::Graphics g(image);
        // Clearing to the backdrop first lets each draw start from a known ground.
        g.fillAll(kBackdrop);
        g.addTransform(juce::AffineTransform::scale(scale));
        lnf.drawLinearSlider(g, x, y, width, height, sliderPos, 0.0f, 0.0f, slider.getSliderStyle(), slider);
        return {image, scale};
    }
};

// The bounds passed to drawLinearSlider: the track starts at x = 10, and the slider's top is at y
// = 3.
constexpr int kX = 10;
constexpr int kY = 3;
constexpr int kTrackW = 232;

// The unfilled track gradient runs from the track's top ty to its bottom ty + th.
juce::Colour trackAt(float ty, float th, float y)
{
    return along(kLine.darker(0.3f), kLine.brighter(0.06f), ty, ty + th, y);
}

// The filled part runs bright at the top to dark at the bottom, the reverse of the track.
juce::Colour fillAt(float ty, float th, float y)
{
    return along(kAccent.brighter(0.12f), kAccent.darker(0.1f), ty, ty + th, y);
}

struct ThumbCase
{
    const char* name;
    float fraction;
};

using SliderPositions = WithCases<DrawingTest, ThumbCase>;

TEST_P(SliderPositions, TrackFillHighlightsAndThumbFollowThePosition)
{
    // A 34 px slider: th = 5, ty = y + 14.5, thumb radius 12.
    SliderCanvas canvas(lookAndFeel(), 34, juce::Slider::LinearHorizontal, kX + kTrackW + 10, kY + 40);
    // For the three cases this gives slider positions 10, 126 and 242.
    const float sliderPos = static_cast<float>(kX) + GetParam().fraction * static_cast<float>(kTrackW);
    const auto shot = canvas.draw(lookAndFeel(), kX, kY, kTrackW, 34, sliderPos);

    // cy is the vertical centre, 3 + 34 / 2 = 20. The track's 5 px band starts 2.5 above it, at
    // 17.5.
    const float th = 5.0f, ty = kY + 14.5f, R = 12.0f, cy = kY + 17.0f;
    const float fw = std::max(sliderPos - static_cast<float>(kX), 0.0f);
    // Filled exactly when the fill reaches past probeX, so Middle and RightEnd are filled and
    // LeftEnd is not.
    const bool filled = fw > 40.0f;
    const float probeX = static_cast<float>(kX) + 40.0f;

    // 20.0 is the middle row of the track, away from its top and bottom lines.
    const float inner = ty + 2.5f;
    EXPECT_TRUE(coloursNear(shot.at(probeX, inner), filled ? fillAt(ty, th, inner) : trackAt(ty, th, inner)))
        << "track or fill";
    // The top line is at 18.0 and the bottom line at 21.5. A filled track has an accent highlight
    // at the top and a kBg shade at the bottom; an empty one has a kBg outline at both.
    const float topLine = ty + 0.5f, bottomLine = ty + th - 0.5f;
    EXPECT_TRUE(coloursNear(shot.at(probeX, topLine),
                            filled ? over(fillAt(ty, th, topLine), alpha(kAccent.brighter(0.3f), 115))
                                   : over(trackAt(ty, th, topLine), alpha(kBg, 158))))
        << "top highlight or track outline";
    EXPECT_TRUE(
        coloursNear(shot.at(probeX, bottomLine), filled ? over(fillAt(ty, th, bottomLine), alpha(kBg, 46))
                                                        : over(trackAt(ty, th, bottomLine), alpha(kBg, 158))))
        << "bottom highlight or track outline";
    const float emptyX = static_cast<float>(kX + kTrackW) - 40.0f;
    // Checked only where the thumb's radius stays clear of emptyX = 202, which is the case for
    // LeftEnd and Middle.
    if (sliderPos < emptyX - R)
    {
        EXPECT_TRUE(coloursNear(shot.at(emptyX, inner), trackAt(ty, th, inner))) << "unfilled track";
    }

    // The thumb centre is clamped so the thumb stays inside the track: LeftEnd gives 22, Middle
    // 126 and RightEnd 230.
    const float tx = sliderPos < kX + R ? kX + R : std::min(kX + kTrackW - R, sliderPos);
    // The thumb body is a three-stop gradient over its full diameter, from cy - R to cy + R.
    juce::ColourGradient body(kText.darker(0.21f), tx, cy - R, kText.darker(0.66f), tx, cy + R, false);
    body.addColour(0.46, kText.darker(0.4f));
    const float y = cy + 1.0f;
    // At y = 21, rowTop at 4x is 21, so the position is (21 - 8) / 24, about 0.54, just past the
    // 0.46 stop.
    const auto bodyColour = body.getColourAtPosition((shot.rowTop(y) - (cy - R)) / (2.0f * R));
    // Ten pixels either side of the centre lies just inside the inner ring: a thumb off by a pixel shows.
    EXPECT_TRUE(coloursNear(shot.at(tx - 10.0f, y), bodyColour, 2)) << "thumb, left side";
    // A tolerance of 2 instead of the default, so a shifted gradient or thumb centre is caught.
    EXPECT_TRUE(coloursNear(shot.at(tx + 9.75f, y), bodyColour, 2)) << "thumb, right side";
}

INSTANTIATE_TEST_SUITE_P(LeftMiddleRight, SliderPositions,
                         ::testing::Values(ThumbCase{"LeftEnd", 0.0f}, ThumbCase{"Middle", 0.5f},
                                           ThumbCase{"RightEnd", 1.0f}),
                         CaseName{});

struct EdgeCase
{
    const char* name;
    float fw;
    bool edge;
};

using SliderFillEdge = WithCases<DrawingTest, EdgeCase>;

TEST_P(SliderFillEdge, EdgeLineOnlyWhenTheFillIsLongerThanTheTrackIsHighAndEndsShort)
{
    // A 2 px component gives a thumb radius of 1, so the edge line shows above the track.
    SliderCanvas canvas(lookAndFeel(), 2, juce::Slider::LinearHorizontal, kX + kTrackW + 10, kY + 40);
    // The fill width is sliderPos - kX. The draw height of 34 gives the same 5 px track at ty =
    // 17.5 as above.
    const float fw = GetParam().fw;
    const auto shot = canvas.draw(lookAndFeel(), kX, kY, kTrackW, 34, static_cast<float>(kX) + fw);

    const float ty = kY + 14.5f;
    // Just past the end of the fill, half a logical pixel above the track, where only the edge
    // line can reach.
    const float x = static_cast<float>(kX) + fw + 0.25f;
    const float y = ty - 0.5f;
    // The edge line is the brightened accent at alpha 173 over the backdrop. Otherwise the pixel
    // is the backdrop.
    EXPECT_TRUE(coloursNear(
        shot.at(x, y), GetParam().edge ? over(kBackdrop, alpha(kAccent.brighter(0.3f), 173)) : kBackdrop));
}

// 6 is longer than the 5 px track height and 5 is not, so an edge line needs fw > th. 230 and 232
// end in or at the rounded end and get none.
INSTANTIATE_TEST_SUITE_P(FillLengths, SliderFillEdge,
                         ::testing::Values(EdgeCase{"HalfWay", kTrackW / 2.0f, true},
                                           EdgeCase{"OnePixelLongerThanTheTrackIsHigh", 6.0f, true},
                                           EdgeCase{"AsLongAsTheTrackIsHigh", 5.0f, false},
                                           EdgeCase{"WithinTheRoundedEnd", kTrackW - 2.0f, false},
                                           EdgeCase{"FullLength", static_cast<float>(kTrackW), false}),
                         CaseName{});

// Expected track thickness, top offset from y, and end radius (th / 2) for a bar height. The track
// is centred: offset = height / 2 - th / 2.
struct TrackCase
{
    int height;
    float th;
    float tyOffset;
    float rad;
};

using SliderTrack = WithCases<DrawingTest, TrackCase>;

TEST_P(SliderTrack, TrackHeightPlaceAndRoundingFollowTheBarHeight)
{
    const auto& c = GetParam();
    SliderCanvas canvas(lookAndFeel(), 2, juce::Slider::LinearHorizontal, kX + kTrackW + 10,
                        kY + c.height + 4);
    const auto shot = canvas.draw(lookAndFeel(), kX, kY, kTrackW, c.height, static_cast<float>(kX));
    // For the 40 px case, ty = 20.5.
    const float ty = kY + c.tyOffset;

    // Gives the first and last device rows in the column that differ from the backdrop by more
    // than 8, or -1 and -1 if the column is empty.
    const auto coveredRows = [&](float x)
    {
        std::pair<int, int> rows{-1, -1};
        const int column = shot.px(x);
        for (int row = 0; row < shot.image.getHeight(); ++row)
            if (channelDistance(shot.image.getPixelAt(column, row), kBackdrop) > 8)
            {
                if (rows.first < 0)
                    rows.first = row;
                rows.second = row;
            }
        return rows;
    };

    // The thumb is at the left end, with radius 1 from the 2 px component, so it stays clear of
    // the middle and right-end columns.
    const auto middle = coveredRows(static_cast<float>(kX + kTrackW / 2));
    // For height 40 at 4x, the band covers rows 82 to 101, from floor(20.5 * 4) to floor(25.5 * 4)
    // - 1.
    EXPECT_EQ(middle.first, shot.px(ty));
    EXPECT_EQ(middle.second, shot.px(ty + c.th) - 1);

    // Just over a pixel from the right end, the rounded end starts lower by the circle of radius th / 2.
    const float d = 1.125f;
    // For rad 2.5: rad - d = 1.375, sqrt(6.25 - 1.890625) is about 2.088, and top is about 20.912,
    // which is row 83, one below the middle column's 82.
    const float top = ty + c.rad - std::sqrt(c.rad * c.rad - (c.rad - d) * (c.rad - d));
    EXPECT_EQ(coveredRows(static_cast<float>(kX + kTrackW) - d).first, shot.px(top));
}

// Heights 40 and 10 give 5 px and 3 px tracks.
INSTANTIATE_TEST_SUITE_P(Heights, SliderTrack,
                         ::testing::Values(TrackCase{40, 5.0f, 17.5f, 2.5f}, TrackCase{10, 3.0f, 3.5f, 1.5f}),
                         [](const auto& c) { return "Height" + std::to_string(c.param.height); });

// The radius is measured from where the thumb's top edge meets a column near its centre, not from
// its full height.
TEST_F(DrawingTest, ThumbRadiusIsTwelveForA34PixelSliderAndTenForA20PixelOne)
{
    for (const auto& [height, R] : {std::pair{34, 12.0f}, {20, 10.0f}})
    {
        SliderCanvas canvas(lookAndFeel(), height, juce::Slider::LinearHorizontal, kX + kTrackW + 10,
                            kY + 40);
        const float tx = static_cast<float>(kX + kTrackW / 2);
        const auto shot = canvas.draw(lookAndFeel(), kX, kY, kTrackW, height, tx);
        const float cy = static_cast<float>(kY) + static_cast<float>(height) * 0.5f;

        // Three pixels right of the centre the thumb's outer ring tops out at R + 0.5 from the centre.
        const int column = shot.px(tx + 3.0f);
        // The first device row in the column that differs from the backdrop marks the top of the
        // ring. The track starts further down, at cy - th / 2.
        int first = -1;
        for (int row = 0; row < shot.image.getHeight() && first < 0; ++row)
            if (channelDistance(shot.image.getPixelAt(column, row), kBackdrop) > 8)
                first = row;
        // For height 34: cy = 20, and sqrt(12.5^2 - 9) is about 12.135, so the top is about 7.87
        // logical.
        const float expectedTop = cy - std::sqrt((R + 0.5f) * (R + 0.5f) - 9.0f);
        EXPECT_NEAR(static_cast<float>(first) / shot.scale, expectedTop, 0.5f) << "height " << height;
    }
}

// Two canvases with the same setup, one drawn by the editor's look-and-feel and one by a plain
// LookAndFeel_V4.
TEST_F(DrawingTest, NonHorizontalSliderIsDrawnByTheFrameworkLookAndFeel)
{
    juce::LookAndFeel_V4 framework;
    SliderCanvas ours(lookAndFeel(), 200, juce::Slider::LinearVertical, 40, 200, 2.0f);
    SliderCanvas theirs(framework, 200, juce::Slider::LinearVertical, 40, 200, 2.0f);
    // Resized to 40 x 200 after construction so both sliders have vertical proportions.
    ours.slider.setSize(40, 200);
    theirs.slider.setSize(40, 200);
    const auto a = ours.draw(lookAndFeel(), 10, 10, 20, 180, 80.0f);
    const auto b = theirs.draw(framework, 10, 10, 20, 180, 80.0f);

    int differing = 0, drawn = 0;
    for (int y = 0; y < a.image.getHeight(); ++y)
        for (int x = 0; x < a.image.getWidth(); ++x)
        {
            differing += a.image.getPixelAt(x, y) != b.image.getPixelAt(x, y) ? 1 : 0;
            drawn += a.image.getPixelAt(x, y) != kBackdrop ? 1 : 0;
        }
    // Every pixel must match exactly; the vertical style is passed through unchanged.
    EXPECT_EQ(differing, 0);
    // More than 100 non-backdrop pixels, so that two blank images cannot pass.
    EXPECT_GT(drawn, 100);
}

//==============================================================================
// Menu button

struct MenuCase
{
    const char* name;
    Press press;
};

using MenuButtonLook = WithCases<DrawingTest, MenuCase>;

TEST_P(MenuButtonLook, BarsBodyGlossAndOutlineFollowHoverAndPress)
{
    const auto press = GetParam().press;
    const bool highlighted = press != Press::none;
    auto& button = probe->menuButton;
    // The 26 x 28 bounds are asserted so that the pixel samples below refer to known places.
    ASSERT_EQ(button.getBounds(), juce::Rectangle<int>(440, 14, 26, 28));
    button.setState(stateOf(press));
    const auto shot = shoot(button, 2.0f);

    // Only pressing changes the body, to kLine. Hover keeps kPanel and changes only the bars,
    // gloss and outline.
    const auto base = press == Press::down ? kLine : kPanel;
    const auto body = [&](float y)
    { return along(base.brighter(0.05f), base.darker(0.07f), 0.5f, 27.5f, y); };
    const auto glyph = highlighted ? kText : kDim;

    // Three bars, 5 px apart. Each lies within the rows from barTop to barTop + 2, since barTop -
    // 0.5 and barTop + 2 show body.
    for (const float barTop : {8.0f, 13.0f, 18.0f})
    {
        SCOPED_TRACE(barTop);
        // The bars run from x = 7 to 19. At 2x, 6.5 and 19.0 are device columns 13 and 38, both
        // body.
        for (const float x : {7.0f, 13.0f, 18.5f})
            EXPECT_TRUE(coloursNear(shot.at(x, barTop + 1.0f), glyph)) << "bar at x " << x;
        EXPECT_TRUE(coloursNear(shot.at(6.5f, barTop + 1.0f), body(barTop + 1.0f))) << "left of the bar";
        EXPECT_TRUE(coloursNear(shot.at(19.0f, barTop + 1.0f), body(barTop + 1.0f))) << "right of the bar";
        EXPECT_TRUE(coloursNear(shot.at(13.0f, barTop - 0.5f), body(barTop - 0.5f))) << "above the bar";
        EXPECT_TRUE(coloursNear(shot.at(13.0f, barTop + 2.0f), body(barTop + 2.0f))) << "below the bar";
    }

    EXPECT_TRUE(coloursNear(shot.at(3.0f, 14.0f), body(14.0f))) << "body";
    EXPECT_TRUE(coloursNear(shot.at(5.0f, 1.0f), over(body(1.0f), alpha(kText, highlighted ? 15 : 13))))
        << "gloss";
    // Hover or press gives an accent outline at alpha 204. Otherwise it is the brightened line at
    // 217, the same as a short idle text button.
    const auto outline = highlighted ? alpha(kAccent, 204) : alpha(kLine.brighter(0.18f), 217);
    EXPECT_TRUE(coloursNear(shot.at(0.5f, 14.0f), over(body(14.0f), outline))) << "outline";
}

INSTANTIATE_TEST_SUITE_P(IdleHoveredPressed, MenuButtonLook,
                         ::testing::Values(MenuCase{"Idle", Press::none}, MenuCase{"Hovered", Press::over},
                                           MenuCase{"Pressed", Press::down}),
                         CaseName{});

//==============================================================================
// The canvas

struct Sample
{
    // A named sample point in logical editor coordinates with the colour expected there.
    const char* what;
    float x, y;
    juce::Colour expected;
};

// The editor background gradient over y from 0 to 460.
juce::Colour backgroundAt(float y)
{
    return along(kBg.brighter(0.04f), kBg.darker(0.18f), 0.0f, 460.0f, y);
}

juce::Colour headerAt(float y)
{
    return along(kPanel.brighter(0.05f), kPanel.darker(0.06f), 0.0f, 56.0f, y);
}

// Both cards share one gradient from 170 to 440, their top and bottom edges.
juce::Colour cardAt(float y)
{
    return along(kPanel.brighter(0.07f), kPanel.darker(0.1f), 170.0f, 440.0f, y);
}

TEST_F(DrawingTest, CanvasPaintsBackgroundHeaderRuleBadgeAndCards)
{
    // The whole editor is rendered at 2x; the samples below step in half pixels to reach
    // individual device rows and columns.
    const Shot shot{render(*editor, 2.0f), 2.0f};

    // The points come in pairs on either side of an edge. For example, the rule covers device rows
    // 111 and 112, its shadow row 113, and row 115 is plain background.
    const Sample samples[]{
        {"background between the cards", 340.0f, 300.0f, backgroundAt(300.0f)},
        {"background in the bottom margin", 340.0f, 452.0f, backgroundAt(452.0f)},
        {"header band, left", 5.0f, 20.0f, headerAt(20.0f)},
        {"header band, right of the menu button", 474.0f, 50.0f, headerAt(50.0f)},
        {"header band above the rule", 300.0f, 55.0f, headerAt(55.0f)},
        {"header rule, upper half", 300.0f, 55.5f, kLine.brighter(0.15f)},
        {"header rule, lower half", 300.0f, 56.0f, kLine.brighter(0.15f)},
        {"shadow under the rule", 300.0f, 56.5f, over(backgroundAt(56.5f), alpha(kBg, 0x73))},
        {"below the shadow", 300.0f, 57.5f, backgroundAt(57.5f)},
        {"badge outline, right edge", 663.5f, 28.0f, kLine.brighter(0.18f)},
        {"right of the badge", 664.0f, 28.0f, headerAt(28.0f)},
        {"badge outline, top edge", 655.0f, 20.0f, kLine.brighter(0.18f)},
        {"above the badge", 655.0f, 19.5f, headerAt(19.5f)},
        {"badge outline, bottom edge", 655.0f, 35.0f, kLine.brighter(0.18f)},
        {"below the badge", 655.0f, 36.0f, headerAt(36.0f)},
        {"badge fill", 660.0f, 28.0f, kPanel.brighter(0.05f)},
        {"left card outline, top", 100.0f, 170.0f, kLine.brighter(0.1f)},
        {"above the left card", 100.0f, 169.5f, backgroundAt(169.5f)},
        {"left card gloss", 100.0f, 171.0f, over(cardAt(171.0f), alpha(kText, 0x0D))},
        {"left card outline, left", 6.0f, 400.0f, kLine.brighter(0.1f)},
        {"left of the left card", 5.5f, 400.0f, backgroundAt(400.0f)},
        {"left card fill", 200.0f, 420.0f, cardAt(420.0f)},
        {"right card outline, left", 346.0f, 400.0f, kLine.brighter(0.1f)},
        {"right card outline, right", 673.5f, 400.0f, kLine.brighter(0.1f)},
        {"right of the right card", 674.0f, 400.0f, backgroundAt(400.0f)},
        {"right card fill", 600.0f, 420.0f, cardAt(420.0f)},
        {"right card outline, bottom", 600.0f, 439.5f, kLine.brighter(0.1f)},
    };
    for (const auto& s : samples)
        EXPECT_TRUE(coloursNear(shot.at(s.x, s.y), s.expected)) << s.what;

    // The badge's left edge follows the width of "v1.0" in its font.
    const auto textW =
        shardveil::compat::stringBounds(probe->hooks().uiFont(9.0f, true, 0.16f), "v1.0").getWidth();
    // The badge ends at x = 664, as the samples above show. It extends left by the text width plus
    // 16.
    const float badgeX = 664.0f - (textW + 16.0f);
    // The samples sit 2.5 px inside and 1.5 px outside the computed edge, so sub-pixel text widths
    // do not flip them.
    EXPECT_TRUE(coloursNear(shot.at(badgeX + 2.5f, 28.0f), kPanel.brighter(0.05f)))
        << "inside the badge's left edge";
    EXPECT_TRUE(coloursNear(shot.at(badgeX - 1.5f, 28.0f), headerAt(28.0f))) << "left of the badge";
}

TEST_F(DrawingTest, TitleSubtitleBadgeTextAndSectionCaptionsShowInTheirBoxes)
{
    const Shot shot{render(*editor, 2.0f), 2.0f};

    // Parts of the title and subtitle boxes left of the preset group, where nothing else is drawn.
    const juce::Rectangle<float> title(72.0f, 4.0f, 140.0f, 40.0f);
    EXPECT_GE(shot.countNear(title, kText), 20) << "title";
    int leftmost = shot.image.getWidth();
    shot.forEachPixel({0.0f, 4.0f, 212.0f, 40.0f},
                      [&](int x, int, juce::Colour c)
                      {
                          if (channelDistance(c, kText) <= 3)
                              leftmost = std::min(leftmost, x);
                      });
    // The leftmost kText pixel in the strip left of x = 212 must lie between 72 and 76: the
    // glyph's side bearing, but no further.
    EXPECT_GE(static_cast<float>(leftmost) / shot.scale, 72.0f) << "title is left-aligned at x = 72";
    EXPECT_LE(static_cast<float>(leftmost) / shot.scale, 76.0f);

    // Subtitle and version text share the dimmed kDim.darker(0.1).
    EXPECT_GE(shot.countNear({72.0f, 38.0f, 140.0f, 18.0f}, kDim.darker(0.1f)), 5) << "subtitle";
    EXPECT_GE(shot.countNear({620.0f, 20.0f, 44.0f, 16.0f}, kDim.darker(0.1f)), 3) << "version";

    const std::pair<const char*, juce::Rectangle<float>> captions[]{
        {"PERFORMANCE", {18.0f, 76.0f, 120.0f, 10.0f}},
        {"CORE GLITCH", {18.0f, 178.0f, 120.0f, 10.0f}},
        {"CHARACTER", {358.0f, 178.0f, 120.0f, 10.0f}},
    };
    // Each caption box must hold at least five kDim pixels.
    for (const auto& [text, box] : captions)
        EXPECT_GE(shot.countNear(box, kDim), 5) << text;
}

// An opaque single-colour image standing in for artwork.
juce::Image solidImage(int w, int h, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    image.clear(image.getBounds(), colour);
    return image;
}

TEST_F(DrawingTest, ArtworkShowsAtTheRuleShadowsOpacityAndTheWordmarkBuildsUpThreeTimes)
{
    const juce::Colour logo{0xFFE0402A};
    const juce::Colour wordmark{0xFF30D060};
    // A 20 x 10 logo fits its 42 x 31 box at 2.1 times: 42 x 21 from (16, 11). The wordmark fills its box.
    probe->logoImage = solidImage(20, 10, logo);
    probe->wordmarkImage = solidImage(46, 11, wordmark);
    const Shot shot{render(probe->content, 2.0f), 2.0f};

    // About 0.451. The logo is drawn once at this opacity, the same 0x73 used for the shadow under
    // the header rule.
    const float a = 0x73 / 255.0f;
    EXPECT_TRUE(coloursNear(shot.at(37.0f, 21.0f), over(headerAt(21.0f), logo.withAlpha(a)), 2)) << "logo";
    // y = 9 lies above the logo's top at 11, so it shows the header.
    EXPECT_TRUE(coloursNear(shot.at(37.0f, 9.0f), headerAt(9.0f))) << "above the vertically centred logo";

    // Three draws at opacity a leave (1 - a)^3 of the ground: 0.549^3 is about 0.166, so the
    // coverage is about 0.834.
    const float coverage = 1.0f - std::pow(1.0f - a, 3.0f);
    EXPECT_NEAR(coverage, 0.83f, 0.005f);
    // The wordmark's expected pixel mixes the header and the wordmark colour by that coverage.
    EXPECT_TRUE(coloursNear(shot.at(38.0f, 44.0f), headerAt(44.0f).interpolatedWith(wordmark, coverage), 2))
        << "wordmark";
}

//==============================================================================
// Fonts

struct FontCase
{
    float height;
    bool bold;
    float kerning;
};

// No editor here, so the fixture starts the JUCE GUI itself for fonts to be created.
struct UiFont : ::testing::TestWithParam<FontCase>
{
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P(UiFont, StyleHeightAndKerningAreAsAsked)
{
    const auto& c = GetParam();
    // uiFont is reached through the static hooks(), so no probe instance is needed.
    const auto font = ShardveilEditorProbe::hooks().uiFont(c.height, c.bold, c.kerning);
    EXPECT_EQ(font.getTypefaceStyle(), c.bold ? "Bold" : "Regular");
    EXPECT_EQ(font.isBold(), c.bold);
    EXPECT_FLOAT_EQ(font.getHeight(), c.height);
    EXPECT_FLOAT_EQ(font.getExtraKerningFactor(), c.kerning);
    // Checked so that a font with the right height but a horizontal scale or italic style still
    // fails.
    EXPECT_FLOAT_EQ(font.getHorizontalScale(), 1.0f);
    EXPECT_FALSE(font.isItalic());
}

INSTANTIATE_TEST_SUITE_P(EditorFonts, UiFont,
                         ::testing::Values(FontCase{22.0f, true, 0.04f}, FontCase{12.5f, false, 0.0f},
                                           FontCase{12.0f, true, 0.0f}, FontCase{9.5f, false, 0.14f}),
                         [](const auto& c) {
                             // Cases are named by style and index, for example BoldIndex0, since
                             // two share a style.
                             return std::string(c.param.bold ? "Bold" : "Regular") + "Index" +
                                    std::to_string(c.index);
                         });

} // namespace
