// The brand artwork tool: draws the logo and the wordmark from shapes defined here, turns the PNGs into the
// base64 source the plug-in embeds, and previews both as the editor's header shows them.
//
//   shardveil_artwork draw <logo.png> <wordmark.png>
//   shardveil_artwork embed <logo.png> <wordmark.png> <BrandArtwork.cpp>
//   shardveil_artwork preview <logo.png> <wordmark.png> <preview.png>
//
// Everything is drawn by JUCE's software renderer, so the same machine always writes the same bytes.

#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <initializer_list>

namespace
{

using Pt = juce::Point<float>;

constexpr int kLogoW = 129;
constexpr int kLogoH = 96;
constexpr int kWordmarkW = 655;
constexpr int kWordmarkH = 166;

// The editor brightens the artwork by these factors before drawing it; the art is drawn dark enough that
// the brightened colours stay below white.
constexpr float kLogoBrighten = 1.9f;
constexpr float kWordmarkBrighten = 2.0f;

juce::Image blankImage(int w, int h)
{
    return juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

juce::Colour hsb(float hueDegrees, float saturation, float brightness)
{
    return juce::Colour::fromHSV(hueDegrees / 360.0f, saturation, brightness, 1.0f);
}

void addPolygon(juce::Path& path, std::initializer_list<Pt> points, float scale = 1.0f, Pt offset = {})
{
    bool first = true;
    for (auto p : points)
    {
        const auto q = (p + offset) * scale;
        if (first)
            path.startNewSubPath(q);
        else
            path.lineTo(q);
        first = false;
    }
    path.closeSubPath();
}

//==============================================================================
// Wordmark: "SHARDVEIL" in condensed capitals with faceted corners. One unit is one header pixel at the
// editor's smallest size (the wordmark is 11 px high there), so stems one unit wide land on whole pixels.

constexpr float kUnit = (float)kWordmarkH / 11.0f;
// Outer corners are cut by kCut; the inner corner facing one is cut by kCutIn, which keeps the stroke one
// unit across the facet too.
constexpr float kCut = 1.0f;
constexpr float kCutIn = kCut - (2.0f - juce::MathConstants<float>::sqrt2);

struct Glyph
{
    float width;
    void (*outline)(juce::Path&, Pt origin);
};

void glyphS(juce::Path& p, Pt o)
{
    addPolygon(p,
               {{kCut, 0},
                {4, 0},
                {4, 1},
                {1 + kCutIn, 1},
                {1, 1 + kCutIn},
                {1, 5},
                {4 - kCut, 5},
                {4, 5 + kCut},
                {4, 11 - kCut},
                {4 - kCut, 11},
                {0, 11},
                {0, 10},
                {3 - kCutIn, 10},
                {3, 10 - kCutIn},
                {3, 6},
                {kCut, 6},
                {0, 6 - kCut},
                {0, kCut}},
               kUnit, o);
}

void glyphH(juce::Path& p, Pt o)
{
    addPolygon(
        p,
        {{0, 0}, {1, 0}, {1, 5}, {3, 5}, {3, 0}, {4, 0}, {4, 11}, {3, 11}, {3, 6}, {1, 6}, {1, 11}, {0, 11}},
        kUnit, o);
}

void glyphA(juce::Path& p, Pt o)
{
    constexpr float r2 = juce::MathConstants<float>::sqrt2;
    addPolygon(p, {{2, 0}, {4, 2}, {4, 11}, {3, 11}, {3, 7}, {1, 7}, {1, 11}, {0, 11}, {0, 2}}, kUnit, o);
    addPolygon(p, {{2, r2}, {3, 1 + r2}, {3, 6}, {1, 6}, {1, 1 + r2}}, kUnit, o);
}

void glyphR(juce::Path& p, Pt o)
{
    addPolygon(p,
               {{0, 0},
                {4 - kCut, 0},
                {4, kCut},
                {4, 6 - kCut},
                {4 - kCut, 6},
                {4, 11},
                {3, 11},
                {2, 6},
                {1, 6},
                {1, 11},
                {0, 11}},
               kUnit, o);
    addPolygon(p, {{1, 1}, {3 - kCutIn, 1}, {3, 1 + kCutIn}, {3, 5 - kCutIn}, {3 - kCutIn, 5}, {1, 5}}, kUnit,
               o);
}

void glyphD(juce::Path& p, Pt o)
{
    addPolygon(p, {{0, 0}, {4 - kCut, 0}, {4, kCut}, {4, 11 - kCut}, {4 - kCut, 11}, {0, 11}}, kUnit, o);
    addPolygon(p, {{1, 1}, {3 - kCutIn, 1}, {3, 1 + kCutIn}, {3, 10 - kCutIn}, {3 - kCutIn, 10}, {1, 10}},
               kUnit, o);
}

void glyphV(juce::Path& p, Pt o)
{
    addPolygon(p, {{0, 0}, {1, 0}, {1, 6}, {2, 9}, {3, 6}, {3, 0}, {4, 0}, {4, 6}, {3, 11}, {1, 11}, {0, 6}},
               kUnit, o);
}

void glyphE(juce::Path& p, Pt o)
{
    addPolygon(
        p,
        {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 5}, {3, 5}, {3, 6}, {1, 6}, {1, 10}, {3, 10}, {3, 11}, {0, 11}},
        kUnit, o);
}

void glyphI(juce::Path& p, Pt o)
{
    addPolygon(p, {{0, 0}, {1, 0}, {1, 11}, {0, 11}}, kUnit, o);
}

void glyphL(juce::Path& p, Pt o)
{
    addPolygon(p, {{0, 0}, {1, 0}, {1, 10}, {3, 10}, {3, 11}, {0, 11}}, kUnit, o);
}

juce::Image drawWordmark()
{
    const Glyph shard[] = {{4, glyphS}, {4, glyphH}, {4, glyphA}, {4, glyphR}, {4, glyphD}};
    const Glyph veil[] = {{4, glyphV}, {3, glyphE}, {1, glyphI}, {3, glyphL}};

    juce::Path first, second;
    first.setUsingNonZeroWinding(false); // counters are holes
    second.setUsingNonZeroWinding(false);

    float x = 1.0f;
    for (const auto& glyph : shard)
    {
        glyph.outline(first, {x, 0});
        x += glyph.width + 1.0f;
    }
    for (const auto& glyph : veil)
    {
        glyph.outline(second, {x, 0});
        x += glyph.width + 1.0f;
    }

    auto image = blankImage(kWordmarkW, kWordmarkH);
    juce::Graphics g(image);
    const auto h = (float)kWordmarkH;

    // "SHARD" in pale steel, "VEIL" in the accent blue.
    g.setGradientFill(
        juce::ColourGradient(hsb(212, 0.06f, 0.49f), 0, 0, hsb(214, 0.10f, 0.40f), 0, h, false));
    g.fillPath(first);
    g.setGradientFill(
        juce::ColourGradient(hsb(206, 0.55f, 0.50f), 0, 0, hsb(212, 0.70f, 0.42f), 0, h, false));
    g.fillPath(second);
    return image;
}

//==============================================================================
// Logo: a row of five crystal shards, a veil of them rising to the middle, sliced through on one line with
// the upper half slipped sideways along the cut.

struct Shard
{
    float centre, top, bottom, width, hue, light;
};

constexpr Shard kShards[] = {
    {13, 30, 84, 17, 220, 0.38f}, {36, 12, 90, 18, 214, 0.45f},  {60, 3, 94, 19, 206, 0.52f},
    {84, 14, 88, 18, 200, 0.46f}, {107, 32, 80, 17, 194, 0.39f},
};

void fillShards(juce::Graphics& g)
{
    for (const auto& s : kShards)
    {
        const auto tip = s.width * 0.7f;
        const auto ridge = s.centre - s.width * 0.1f; // the ridge sits left of centre: lit from the right
        const Pt t{s.centre, s.top}, b{s.centre, s.bottom};
        juce::Path shade, lit;
        addPolygon(shade, {t,
                           {s.centre - s.width / 2, s.top + tip},
                           {s.centre - s.width / 2, s.bottom - tip},
                           b,
                           {ridge, s.bottom - tip},
                           {ridge, s.top + tip}});
        addPolygon(lit, {t,
                         {ridge, s.top + tip},
                         {ridge, s.bottom - tip},
                         b,
                         {s.centre + s.width / 2, s.bottom - tip},
                         {s.centre + s.width / 2, s.top + tip}});

        g.setGradientFill(juce::ColourGradient(hsb(s.hue + 6, 0.80f, s.light * 0.55f), 0, s.top,
                                               hsb(s.hue + 10, 0.82f, s.light * 0.38f), 0, s.bottom, false));
        g.fillPath(shade);
        g.setGradientFill(juce::ColourGradient(hsb(s.hue - 14, 0.50f, s.light), 0, s.top,
                                               hsb(s.hue, 0.72f, s.light * 0.62f), 0, s.bottom, false));
        g.fillPath(lit);
    }
}

juce::Image drawLogo()
{
    // The cut rises gently to the right; each half keeps clear of it by half the gap.
    const Pt cutA{0, 62}, cutB{129, 48};
    const auto along = (cutB - cutA) / cutA.getDistanceFrom(cutB);
    const Pt up{along.y, -along.x};
    constexpr float halfGap = 2.0f;
    constexpr float slip = 6.0f;

    const auto halfPlane = [&](float side)
    {
        juce::Path p;
        const auto n = up * side;
        const auto a = cutA - along * 200.0f + n * halfGap;
        const auto b = cutB + along * 200.0f + n * halfGap;
        addPolygon(p, {a, b, b + n * 300.0f, a + n * 300.0f});
        return p;
    };

    auto image = blankImage(kLogoW, kLogoH);
    juce::Graphics g(image);
    {
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(halfPlane(-1.0f));
        fillShards(g);
    }
    {
        // A slip along the cut leaves its half-plane where it was.
        juce::Graphics::ScopedSaveState state(g);
        const auto shift = along * slip;
        g.addTransform(juce::AffineTransform::translation(shift.x, shift.y));
        g.reduceClipRegion(halfPlane(1.0f));
        fillShards(g);
    }
    return image;
}

//==============================================================================
// What the editor's header does with the artwork, for looking at the result.

juce::Image brightened(const juce::Image& source, float factor)
{
    auto copy = source.createCopy();
    juce::Image::BitmapData data(copy, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            float h = 0, s = 0, b = 0;
            const auto c = data.getPixelColour(x, y);
            c.getHSB(h, s, b);
            data.setPixelColour(x, y,
                                juce::Colour::fromHSV(h, s, juce::jmin(1.0f, b * factor), c.getFloatAlpha()));
        }
    return copy;
}

void paintHeader(juce::Graphics& g, const juce::Image& logo, const juce::Image& wordmark, int width)
{
    const juce::Colour bg(0xff05080d), panel(0xff111923), line(0xff253140);
    g.setGradientFill(juce::ColourGradient(panel.brighter(0.05f), 0, 0, panel.darker(0.06f), 0, 56, false));
    g.fillRect(0, 0, width, 56);
    g.setColour(line.brighter(0.15f));
    g.drawLine(0, 56, (float)width, 56, 1.0f);
    g.setColour(bg.withAlpha((juce::uint8)0x73));
    g.drawLine(0, 57, (float)width, 57, 1.0f);

    const auto placement = juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid;
    g.drawImage(logo, {16.0f, 6.0f, 42.0f, 31.0f}, placement);
    for (int i = 0; i < 3; ++i)
        g.drawImage(wordmark, {16.0f, 39.0f, 46.0f, 11.0f}, placement);
}

juce::Image preview(const juce::Image& logoPng, const juce::Image& wordmarkPng)
{
    const auto logo = brightened(logoPng, kLogoBrighten);
    const auto wordmark = brightened(wordmarkPng, kWordmarkBrighten);

    // The header's left end at 1x and 1.5x, true size and enlarged pixel for pixel, then the brightened
    // artwork at full size.
    auto at1 = blankImage(70, 58);
    {
        juce::Graphics g(at1);
        paintHeader(g, logo, wordmark, 70);
    }
    auto at15 = blankImage(105, 87);
    {
        juce::Graphics g(at15);
        g.addTransform(juce::AffineTransform::scale(1.5f));
        paintHeader(g, logo, wordmark, 70);
    }

    auto out = blankImage(1100, 400 + 3 * kLogoH);
    juce::Graphics g(out);
    g.fillAll(juce::Colour(0xff05080d));
    g.drawImageAt(at1, 10, 10);
    g.drawImageAt(at15, 10, 80);
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed(at1, juce::AffineTransform::scale(6.0f).translated(130.0f, 10.0f));
    g.drawImageTransformed(at15, juce::AffineTransform::scale(4.0f).translated(560.0f, 10.0f));
    g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
    g.setColour(juce::Colour(0xff111923));
    g.fillRect(10, 380, 3 * kLogoW + kWordmarkW + 20, 3 * kLogoH + 10);
    g.setColour(juce::Colours::black);
    g.drawImage(logo, {15.0f, 385.0f, 3.0f * kLogoW, 3.0f * kLogoH});
    g.drawImageAt(wordmark, 20 + 3 * kLogoW, 385);
    return out;
}

//==============================================================================

bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

juce::String base64Literal(const juce::File& png)
{
    juce::MemoryBlock bytes;
    if (!png.loadFileAsData(bytes) || bytes.getSize() == 0)
        return {};
    const auto text = juce::Base64::toBase64(bytes.getData(), bytes.getSize());
    juce::String out;
    for (int i = 0; i < text.length(); i += 100)
        out << "\n    \"" << text.substring(i, i + 100) << "\"";
    return out;
}

bool embed(const juce::File& logo, const juce::File& wordmark, const juce::File& target)
{
    const auto logoText = base64Literal(logo);
    const auto wordmarkText = base64Literal(wordmark);
    if (logoText.isEmpty() || wordmarkText.isEmpty())
        return false;

    juce::String out;
    out << "// Generated by scripts/artwork.sh: do not edit. The whole PNG files assets/brand/logo.png and\n"
        << "// assets/brand/wordmark.png as base64 text.\n\n"
        << "#include \"BrandArtwork.h\"\n\n"
        << "namespace shardveil::artwork\n{\n\n"
        << "const char* const kLogoPngBase64 =" << logoText << ";\n\n"
        << "const char* const kWordmarkPngBase64 =" << wordmarkText << ";\n\n"
        << "} // namespace shardveil::artwork\n";
    return target.replaceWithText(out, false, false, "\n");
}

int usage()
{
    std::fputs("usage: shardveil_artwork draw <logo.png> <wordmark.png>\n"
               "       shardveil_artwork embed <logo.png> <wordmark.png> <BrandArtwork.cpp>\n"
               "       shardveil_artwork preview <logo.png> <wordmark.png> <preview.png>\n",
               stderr);
    return 2;
}

int fail(const juce::String& message)
{
    std::fprintf(stderr, "shardveil_artwork: %s\n", message.toRawUTF8());
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto arg = [&](int i) { return cwd.getChildFile(args[i]); };

    if (args.size() == 3 && args[0] == "draw")
    {
        if (!writePng(drawLogo(), arg(1)) || !writePng(drawWordmark(), arg(2)))
            return fail("cannot write the PNG files");
        return 0;
    }
    if (args.size() == 4 && args[0] == "embed")
        return embed(arg(1), arg(2), arg(3)) ? 0 : fail("cannot read the PNG files or write " + args[3]);
    if (args.size() == 4 && args[0] == "preview")
    {
        const auto logo = juce::ImageFileFormat::loadFrom(arg(1));
        const auto wordmark = juce::ImageFileFormat::loadFrom(arg(2));
        if (!logo.isValid() || !wordmark.isValid())
            return fail("cannot read the PNG files");
        return writePng(preview(logo, wordmark), arg(3)) ? 0 : fail("cannot write " + args[3]);
    }
    return usage();
}
