// shardveil-host: the project's command-line VST3 host. Everything it does lives in the host library.

#include "Cli.h"

#include <exception>
#include <iostream>

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    try
    {
        return shardveil::host::runCommandLine(args, std::cout, std::cerr);
    }
    catch (const std::exception& e)
    {
        std::cerr << "shardveil-host: " << e.what() << "\n";
    }
    catch (...)
    {
        std::cerr << "shardveil-host: unexpected failure\n";
    }
    return shardveil::host::exitFailure;
}
