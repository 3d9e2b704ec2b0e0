/*
 * Wraps an Xlib connection the host uses to look at and act on a hosted editor's windows. open
 * checks DISPLAY, installs the process-wide error handler, connects and requires XTest; every
 * other method works through the Connection's display. Window queries detect failure by comparing
 * the shared error counter before and after their request. Grabs read pixels with XGetImage and
 * convert them channel by channel into a JUCE RGB image. Mouse input goes out as XTest fake
 * events, each flushed at once.
 */
#include "XServer.h"

// Xlib's macros (None, Bool, Status, ...) clash with JUCE's names: it comes after every JUCE header.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace shardveil::host
{

namespace
{

// Xlib keeps one error handler for the whole process: it serves JUCE's connections (the host's and the
// plug-in's) as well as ours. Without it the first BadWindow of a window that was just destroyed ends the
// process. Errors only matter to a grab, which looks at the count around its own request.
std::atomic<int> xErrorCount{0};

// Counts the error and returns, so Xlib does not fall back to its default handling, which ends the
// process.
int noteXError(Display*, XErrorEvent*)
{
    ++xErrorCount;
    return 0;
}

void installErrorHandlerOnce()
{
    // A function-local static is initialised once, so later opens do not install the handler
    // again; the previous handler is kept but never called.
    static const auto previous = XSetErrorHandler(noteXError);
    (void)previous;
}

// Counts the zero bits below the mask's lowest set bit: 0xF800 gives 11. A zero mask gives 0.
int shiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1ul) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// A channel of any width scaled to 0..255.
juce::uint8 channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const auto shift = shiftOf(mask);
    const auto max = mask >> shift;
    const auto value = (pixel & mask) >> shift;
    // Rounds to nearest. A 5-bit channel (mask 0xF800, max 31) holding 16 gives (4080 + 15) / 31 =
    // 132, and one holding 31 gives 255.
    return static_cast<juce::uint8>((value * 255ul + max / 2) / max);
}

} // namespace

struct XServer::Connection
{
    Display* display = nullptr;
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
};

XServer::XServer(std::unique_ptr<Connection> c) : connection(std::move(c)) {}

XServer::~XServer() = default;

std::unique_ptr<XServer> XServer::open(juce::String& error)
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0)
    {
        error = "no X display: DISPLAY is not set (the editor needs an X server; try xvfb-run)";
        return nullptr;
    }

    installErrorHandlerOnce();
    auto c = std::make_unique<Connection>();
    c->display = XOpenDisplay(name);
    if (c->display == nullptr)
    {
        error = "cannot open the X display '" + juce::String(name) + "'";
        return nullptr;
    }

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(c->display, &eventBase, &errorBase, &major, &minor))
    {
        error = "the X display '" + juce::String(name) + "' lacks the XTest extension";
        return nullptr;
    }
    return std::unique_ptr<XServer>(new XServer(std::move(c)));
}

bool XServer::isViewable(WindowId window) const
{
    XWindowAttributes attributes{};
    const int before = xErrorCount;
    const auto ok = XGetWindowAttributes(connection->display, window, &attributes);
    // The error-count check also turns a BadWindow, for a window destroyed since its ID was handed
    // out, into false.
    return ok != 0 && xErrorCount == before && attributes.map_state == IsViewable;
}

int XServer::viewableDepth(WindowId window) const
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    const int before = xErrorCount;
    if (XQueryTree(connection->display, window, &root, &parent, &children, &count) == 0 ||
        xErrorCount != before)
        return 0;

    int depth = 0;
    for (unsigned i = 0; i < count; ++i)
        if (isViewable(children[i]))
            depth = std::max(depth, 1 + viewableDepth(children[i]));
    if (children != nullptr)
        XFree(children);
    return depth;
}

juce::Rectangle<int> XServer::screenArea(WindowId window) const
{
    auto* d = connection->display;
    XWindowAttributes attributes{};
    const int before = xErrorCount;
    if (XGetWindowAttributes(d, window, &attributes) == 0 || xErrorCount != before)
        return {};

    int x = 0, y = 0;
    Window child = 0;
    // Translating the window's origin into root coordinates gives its top-left on the screen,
    // however deeply it is nested.
    if (XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child) == 0 ||
        xErrorCount != before)
        return {};
    return {x, y, attributes.width, attributes.height};
}

juce::Rectangle<int> XServer::screenSize() const
{
    auto* d = connection->display;
    const int screen = DefaultScreen(d);
    return {0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
}

juce::Image XServer::grab(WindowId window, juce::String& error) const
{
    if (!isViewable(window))
    {
        error = "the window is not mapped on the screen";
        return {};
    }
    const auto area = screenArea(window);
    // XGetImage takes coordinates relative to the window itself, so the area is moved to the
    // origin. A window that vanished after isViewable gives an empty area, which grabArea rejects.
    return grabArea(window, area.withZeroOrigin(), error);
}

juce::Image XServer::grabScreen(juce::String& error) const
{
    return grabArea(DefaultRootWindow(connection->display), screenSize(), error);
}

juce::Image XServer::grabArea(WindowId window, juce::Rectangle<int> area, juce::String& error) const
{
    auto* d = connection->display;
    if (area.isEmpty())
    {
        error = "the window to grab has no area";
        return {};
    }

    // Drains earlier requests first, so errors they cause are counted before the snapshot and are
    // not blamed on this grab.
    XSync(d, False);
    const int before = xErrorCount;
    XImage* raw = XGetImage(d, window, area.getX(), area.getY(), static_cast<unsigned>(area.getWidth()),
                            static_cast<unsigned>(area.getHeight()), AllPlanes, ZPixmap);
    // The second sync waits for the server's answer, so any error from XGetImage has reached the
    // handler before the count is compared.
    XSync(d, False);
    if (raw == nullptr || xErrorCount != before)
    {
        if (raw != nullptr)
            XDestroyImage(raw);
        error = "the X server refused to hand out the window's pixels";
        return {};
    }

    // The masks give each channel's place in a pixel, so any visual depth is read by way of
    // XGetPixel for each pixel.
    juce::Image image(juce::Image::RGB, raw->width, raw->height, false);
    {
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < raw->height; ++y)
            for (int x = 0; x < raw->width; ++x)
            {
                const auto p = XGetPixel(raw, x, y);
                pixels.setPixelColour(x, y,
                                      juce::Colour(channel(p, raw->red_mask), channel(p, raw->green_mask),
                                                   channel(p, raw->blue_mask)));
            }
    }
    XDestroyImage(raw);
    return image;
}

void XServer::moveMouse(juce::Point<int> screenPosition)
{
    // Screen -1 lets XTest use the current screen; CurrentTime sends the event without a delay.
    XTestFakeMotionEvent(connection->display, -1, screenPosition.x, screenPosition.y, CurrentTime);
    XFlush(connection->display);
}

void XServer::setLeftButton(bool down)
{
    // Button 1 is the left mouse button.
    XTestFakeButtonEvent(connection->display, 1, down ? True : False, CurrentTime);
    XFlush(connection->display);
}

} // namespace shardveil::host
