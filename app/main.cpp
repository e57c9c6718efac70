/*
 * Parses the command line and takes the first path that applies: finish with an exit status, send
 * a command to the running instance, or launch the application with the parsed options.
 */
#include "CommandLine.h"
#include "Launch.h"

#include <QStringList>

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const orivox::CommandLine::Result commandLine = orivox::CommandLine::parse(arguments);
    if (commandLine.exitStatus) {
        return orivox::CommandLine::finish(commandLine);
    }
    if (!commandLine.instanceCommand.isEmpty()) {
        return orivox::sendInstanceCommand(argc, argv, commandLine.instanceCommand);
    }
    return orivox::launchOrivox(argc, argv, commandLine);
}
