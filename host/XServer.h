#pragma once

// The host's own connection to the X server. A hosted editor draws into X windows of the plug-in's own, so
// the host sees its pixels only as the server shows them and acts on it only as a user would: through the
// server (the XTest extension). JUCE keeps a connection of its own; the two share nothing but the server.

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace shardveil::host
{

class XServer
{
public:
    using WindowId = unsigned long; // an X window ID, as JUCE's peers hand it out

    // Opens the display that DISPLAY names and makes sure it has the XTest extension. Returns null and a
    // one-line reason when there is no display. Installs, once per process, an X error handler that notes
    // errors instead of ending the process, as Xlib's default handler would.
    static std::unique_ptr<XServer> open(juce::String& error);
    ~XServer();

    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // True once the window and all its ancestors are mapped.
    bool isViewable(WindowId window) const;
    // How deep the window's tree of viewable windows goes: 0 for a window without viewable children, 1 when a
    // child is viewable, 2 when a grandchild is, and so on. A hosted view sits two levels down: JUCE's
    // embedding window, and in it the plug-in's own.
    int viewableDepth(WindowId window) const;
    // The window's area on the screen (its top-left corner in root coordinates and its size), or an empty
    // rectangle when the window is gone.
    juce::Rectangle<int> screenArea(WindowId window) const;
    juce::Rectangle<int> screenSize() const;

    // The window's pixels as the server shows them, child windows included: a null image and a one-line
    // reason when the window is not viewable or the grab fails.
    juce::Image grab(WindowId window, juce::String& error) const;
    juce::Image grabScreen(juce::String& error) const;

    // Real input through the server, as if from the mouse: a move to a point on the screen, and the left
    // button going down or up. Each one is flushed to the server at once.
    void moveMouse(juce::Point<int> screenPosition);
    void setLeftButton(bool down);

private:
    struct Connection;
    explicit XServer(std::unique_ptr<Connection> c);

    juce::Image grabArea(WindowId window, juce::Rectangle<int> area, juce::String& error) const;

    std::unique_ptr<Connection> connection;
};

} // namespace shardveil::host
