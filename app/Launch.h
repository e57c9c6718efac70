#pragma once

#include "CommandLine.h"

namespace orivox {

// Starts Orivox as the command line asked and runs it until it quits; returns the exit
// status. Says so in one sentence and returns 1 when there is no display to open.
int launchOrivox(int& argc, char** argv, const CommandLine::Result& commandLine);

// Hands `command` (a word of the instance socket's protocol) to the running Orivox; this
// process never becomes one. Returns 1, saying so, when none runs.
int sendInstanceCommand(int& argc, char** argv, const QByteArray& command);

} // namespace orivox
