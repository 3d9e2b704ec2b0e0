#pragma once

// The plug-in's editor opened as a DAW opens it: JUCE's VST3 hosting creates the view, the host puts it into
// a top-level window on the desktop and drives the message loop on the calling thread (the message thread).

#include "HostCore.h"
#include "XServer.h"

#include <memory>

namespace shardveil::host
{

class EditorWindow
{
public:
    // Creates the plug-in's editor in a window of its own, shows it and runs the message loop until the X
    // server shows it mapped and its pixels have settled. Returns null and a one-line reason on failure. The
    // window must be gone before the host and the server connection.
    static std::unique_ptr<EditorWindow> open(PluginHost& host, XServer& server, juce::String& error);
    // Closes the editor as a DAW does: the view goes first, then the window.
    ~EditorWindow();

    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // The editor's size in pixels.
    juce::Rectangle<int> size() const;

    // Asks for a new size the way a DAW does: the host-side editor is resized, JUCE's hosting asks the view
    // for its nearest allowed size (checkSizeConstraint) and takes that. Returns the size the view took.
    juce::Rectangle<int> resize(int width, int height);

    // Mouse actions through the X server at a point in editor pixels: move, press and release (a click), or
    // move, press, keep the button down for `milliseconds` and release (a hold). The message loop runs all
    // along, and for a while after the release so that whatever the action opens is on the screen.
    void click(juce::Point<int> position);
    void hold(juce::Point<int> position, int milliseconds);

    // The editor window's pixels from the X server, or a null image and a reason.
    juce::Image grab(juce::String& error) const;

    // Runs the host's message loop for this long: JUCE's own events and the plug-in's, which it registers
    // with the host's run loop.
    static void pump(int milliseconds);

private:
    class Frame;

    explicit EditorWindow(XServer& server);
    XServer::WindowId windowId() const;
    bool waitUntilSettled();
    void press(juce::Point<int> position, int heldMilliseconds);

    XServer& server;
    std::unique_ptr<Frame> frame;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Writes an image as a PNG file, replacing any file of that name; fails with a one-line reason.
juce::Result writePngFile(const juce::File& file, const juce::Image& image);

} // namespace shardveil::host
