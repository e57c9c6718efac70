#pragma once

#include <span>

namespace orivox {

class OrivoxApp;
class SingleInstance;

// The commands a later launch hands to the running Orivox (`orivox --toggle`), one word
// each over the instance socket. They give every desktop a shortcut without privileges:
// the desktop's own keyboard settings run the command. The table in InstanceCommands.cpp
// is the one list: the command line offers each as an option and the running instance
// carries each out, so a new command is one row there.
struct InstanceCommand {
    const char* name;        // the option (--name) and the word on the socket
    const char* description; // for --help
    void (*run)(OrivoxApp& app);
};

[[nodiscard]] std::span<const InstanceCommand> instanceCommands();

// Makes the running instance carry out every command of the table.
void serveInstanceCommands(SingleInstance& instance, OrivoxApp& app);

} // namespace orivox
