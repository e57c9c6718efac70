#pragma once

#include <optional>

namespace orivox {

class OrivoxApp;
class SingleInstance;

// The commands a later launch hands to the running Orivox (`orivox --toggle`), one line
// each over the instance socket. They give every desktop a shortcut without privileges:
// the desktop's own keyboard settings run the command. The table in InstanceCommands.cpp
// is the one list; a new command is one row there.

// When the arguments name a command: sends it to the running Orivox and returns the exit
// status (1, with a message on stderr, when none runs). None otherwise: start as usual.
[[nodiscard]] std::optional<int> runInstanceCommand(int argc, char* argv[]);

// Makes the running instance carry out every command of the table.
void serveInstanceCommands(SingleInstance& instance, OrivoxApp& app);

} // namespace orivox
