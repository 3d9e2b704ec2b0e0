/*
 * Runs a program as a child process and collects what it printed, and gives each test a temporary
 * folder of its own. runProcess spawns the program with stdin from /dev/null and stdout and stderr
 * going to files in a ScratchFolder. It waits for the program, then reads both files back, and the
 * folder goes away when the function returns.
 */
#include "E2eSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace shardveil_e2e
{

ProcessResult runProcess(const juce::File& program, const std::vector<std::string>& args)
{
    ScratchFolder scratch;
    const auto outPath = scratch.path("stdout");
    const auto errPath = scratch.path("stderr");

    std::vector<std::string> argv{program.getFullPathName().toStdString()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back(a.data());
    // posix_spawn needs a null-terminated array, and its pointers stay valid only while argv is
    // alive and unchanged.
    raw.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    ProcessResult result;
    pid_t pid = 0;
    // The path is used as given, not searched on PATH. If spawning or waiting fails, exitCode
    // keeps -1.
    if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0)
    {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid)
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);

    result.out = scratch.file("stdout").loadFileAsString().toStdString();
    result.err = scratch.file("stderr").loadFileAsString().toStdString();
    return result;
}

ScratchFolder::ScratchFolder()
{
    // Test processes run side by side: the process ID keeps their folders apart.
    static int count = 0;
    const auto name =
        "shardveil-e2e-" + juce::String(static_cast<int>(getpid())) + "-" + juce::String(++count);
    folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(name);
    // Clearing first removes any folder left over under the same name, so each test starts empty.
    folder.deleteRecursively();
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

} // namespace shardveil_e2e
