#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace shardveil::host
{

using ClassId = std::array<std::uint8_t, 16>;

// One class as the module's factory describes it. The text fields come from the 8-bit class info
// (IPluginFactory2); the unicode* fields from the UTF-16 class info (IPluginFactory3) when the factory has
// it.
struct FactoryClass
{
    juce::String category;
    juce::String name;
    std::int32_t cardinality = 0;
    std::uint32_t classFlags = 0;
    juce::StringArray subCategories;
    juce::String vendor;
    juce::String version;
    juce::String sdkVersion;
    ClassId classId{};

    bool hasUnicodeInfo = false;
    juce::String unicodeName;
    juce::String unicodeVendor;
    juce::String unicodeVersion;
    juce::String unicodeSdkVersion;
    juce::StringArray unicodeSubCategories;
};

struct FactoryInfo
{
    juce::String vendor;
    juce::String url;
    juce::String email;
    std::int32_t flags = 0;
    int interfaceVersion = 1; // the newest IPluginFactory the module offers: 1, 2 or 3
    std::vector<FactoryClass> classes;

    // The first class of the given category ("Audio Module Class", ...), or null.
    const FactoryClass* findClass(const juce::String& category) const;
};

// 32 upper-case hex digits, the form VST3 preset files use.
juce::String classIdToHex(const ClassId& id);

// The SDK version text (kVstVersionString) of the VST3 SDK this host was built with.
juce::String hostSdkVersion();

// Resolves a path given on a command line (absolute, or relative to the working directory).
juce::File fileFromArgument(const juce::String& path);

// Finds the loadable module of a bundle for this machine; fails with a one-line reason.
juce::Result locateModule(const juce::File& bundle, juce::File& module);

// A loaded VST3 module: the shared library, entered through its entry point, and its factory's description.
// The module stays entered for the lifetime of this object.
class Vst3Module
{
public:
    static std::unique_ptr<Vst3Module> open(const juce::File& bundle, juce::String& error);
    ~Vst3Module();

    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    const FactoryInfo& info() const noexcept { return factoryInfo; }

private:
    Vst3Module() = default;

    struct Library;
    std::unique_ptr<Library> library;
    FactoryInfo factoryInfo;
};

} // namespace shardveil::host
