#include "EditorWindow.h"

#include <algorithm>
#include <cstring>

namespace shardveil::host
{

namespace
{

constexpr int kSettleTimeoutMs = 10000;
constexpr int kSettleStepMs = 100;
constexpr int kMoveToPressMs = 50;
constexpr int kClickDownMs = 50;
// JUCE's popup menus ignore a mouse-up that comes within about 250 ms of their opening, and a menu takes a
// moment to reach the screen: after every action the loop runs this long.
constexpr int kAfterActionMs = 300;

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (!a.isValid() || !b.isValid() || a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;
    const juce::Image::BitmapData pa(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb(b, juce::Image::BitmapData::readOnly);
    const auto rowBytes = static_cast<size_t>(pa.width * pa.pixelStride);
    for (int y = 0; y < pa.height; ++y)
        if (std::memcmp(pa.getLinePointer(y), pb.getLinePointer(y), rowBytes) != 0)
            return false;
    return true;
}

} // namespace

// The host's top-level window: it holds the editor and takes whatever size the editor takes.
class EditorWindow::Frame final : public juce::Component
{
public:
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    void childBoundsChanged(juce::Component* child) override
    {
        if (child != nullptr)
            setSize(child->getWidth(), child->getHeight());
    }
};

EditorWindow::EditorWindow(XServer& x) : server(x), frame(std::make_unique<Frame>()) {}

std::unique_ptr<EditorWindow> EditorWindow::open(PluginHost& host, XServer& server, juce::String& error)
{
    auto& plugin = host.instance();
    if (!plugin.hasEditor())
    {
        error = "the plug-in has no editor";
        return nullptr;
    }

    std::unique_ptr<EditorWindow> window(new EditorWindow(server));
    window->editor.reset(plugin.createEditorIfNeeded());
    if (window->editor == nullptr)
    {
        error = "the plug-in did not create its editor";
        return nullptr;
    }

    auto& frame = *window->frame;
    frame.setSize(window->editor->getWidth(), window->editor->getHeight());
    frame.addAndMakeVisible(*window->editor);
    frame.setTopLeftPosition(0, 0);
    frame.addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    frame.setVisible(true);

    if (frame.getPeer() == nullptr || !window->waitUntilSettled())
    {
        error = "the editor window did not appear on the X display";
        return nullptr;
    }
    return window;
}

EditorWindow::~EditorWindow()
{
    if (editor != nullptr)
    {
        frame->removeChildComponent(editor.get());
        editor.reset();
    }
    frame->removeFromDesktop();
    frame.reset();
}

XServer::WindowId EditorWindow::windowId() const
{
    auto* peer = frame->getPeer();
    return peer != nullptr ? static_cast<XServer::WindowId>(
                                 reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()))
                           : XServer::WindowId{};
}

juce::Rectangle<int> EditorWindow::size() const
{
    return editor->getLocalBounds();
}

juce::Rectangle<int> EditorWindow::resize(int width, int height)
{
    // JUCE's hosting answers the editor's own resize: it asks the view's checkSizeConstraint, takes the size
    // the view allows and passes it on with onSize.
    editor->setSize(width, height);
    pump(kSettleStepMs);

    // A view that cannot resize keeps its size; the embedding component inside the editor shows it.
    if (editor->getNumChildComponents() == 1)
        if (const auto view = editor->getChildComponent(0)->getLocalBounds();
            view != editor->getLocalBounds())
            editor->setSize(view.getWidth(), view.getHeight());

    waitUntilSettled();
    return size();
}

bool EditorWindow::waitUntilSettled()
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(kSettleTimeoutMs);
    auto timeLeft = [deadline] { return juce::Time::getMillisecondCounter() < deadline; };

    // Mapped, with the plug-in's own window inside JUCE's embedding window.
    while (server.viewableDepth(windowId()) < 2 || !server.isViewable(windowId()))
    {
        if (!timeLeft())
            return false;
        pump(20);
    }

    // Painted: two grabs in a row show the same pixels at the window's current size.
    juce::Image previous;
    for (;;)
    {
        pump(kSettleStepMs);
        juce::String ignored;
        auto current = grab(ignored);
        if (current.isValid() && current.getBounds() == frame->getLocalBounds() &&
            samePixels(current, previous))
            return true;
        if (!timeLeft())
            return current.isValid();
        previous = current;
    }
}

void EditorWindow::press(juce::Point<int> position, int heldMilliseconds)
{
    const auto origin = server.screenArea(windowId()).getPosition();
    server.moveMouse(origin + position);
    pump(kMoveToPressMs);
    server.setLeftButton(true);
    pump(heldMilliseconds);
    server.setLeftButton(false);
    pump(kAfterActionMs);
}

void EditorWindow::click(juce::Point<int> position)
{
    press(position, kClickDownMs);
}

void EditorWindow::hold(juce::Point<int> position, int milliseconds)
{
    press(position, std::max(milliseconds, 0));
}

juce::Image EditorWindow::grab(juce::String& error) const
{
    return server.grab(windowId(), error);
}

void EditorWindow::pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

juce::Result writePngFile(const juce::File& file, const juce::Image& image)
{
    if (file.isDirectory())
        return juce::Result::fail("cannot write a file over a folder: " + file.getFullPathName());
    if (file.getParentDirectory().createDirectory().failed())
        return juce::Result::fail("cannot create the folder for " + file.getFullPathName());

    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (!format.writeImageToStream(image, png) || !file.replaceWithData(png.getData(), png.getDataSize()))
        return juce::Result::fail("cannot write " + file.getFullPathName());
    return juce::Result::ok();
}

} // namespace shardveil::host
