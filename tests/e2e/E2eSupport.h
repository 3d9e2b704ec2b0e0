#pragma once

// End-to-end tests load the built bundle through the host layer, as a DAW would, and run the CLI as a user
// would. SHARDVEIL_BUNDLE_PATH and SHARDVEIL_HOST_CLI come from the build.

#include "HostCore.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace shardveil_e2e
{

inline juce::File bundleFile()
{
    return juce::File(SHARDVEIL_BUNDLE_PATH);
}

inline juce::File cliFile()
{
    return juce::File(SHARDVEIL_HOST_CLI);
}

// The built plug-in, loaded fresh: stereo, unprepared, every parameter at its default.
class PluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        host = shardveil::host::PluginHost::load(bundleFile(), error);
        ASSERT_NE(host, nullptr) << error;
    }

    std::unique_ptr<shardveil::host::PluginHost> host;
};

struct ProcessResult
{
    int exitCode = -1; // 128 + the signal number when the process died of a signal
    std::string out;
    std::string err;
};

// Runs a program with the given arguments and collects its exit code, stdout and stderr.
ProcessResult runProcess(const juce::File& program, const std::vector<std::string>& args);

inline ProcessResult runCli(const std::vector<std::string>& args)
{
    return runProcess(cliFile(), args);
}

// A folder of its own for one test's files, removed afterwards.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }
    std::string path(const juce::String& name) const { return file(name).getFullPathName().toStdString(); }

private:
    juce::File folder;
};

inline int countLines(const std::string& text)
{
    int lines = 0;
    for (const char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// A bad command line for the CLI: placeholders such as $BUNDLE and $TMP/ are expanded by each table's
// fixture.
struct BadInput
{
    const char* what;
    std::vector<std::string> args;
};

inline void PrintTo(const BadInput& input, std::ostream* os)
{
    *os << input.what;
}

} // namespace shardveil_e2e
