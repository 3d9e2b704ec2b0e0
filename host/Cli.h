#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace shardveil::host
{

enum ExitCode
{
    exitOk = 0,
    exitFailure = 1, // a file, the bundle or the plug-in failed
    exitUsage = 2    // the command line is wrong
};

// The shardveil-host command line, without the program name. Results go to `out`; errors are one line on
// `err`.
int runCommandLine(const juce::StringArray& args, std::ostream& out, std::ostream& err);

// The full --help text.
juce::String helpText();

} // namespace shardveil::host
