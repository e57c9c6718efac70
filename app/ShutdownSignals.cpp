#include "ShutdownSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orivox {

namespace {
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_exitGuarded{false};

void onExit(int status, void*) {
    if (g_exitGuarded.load()) {
        // Whatever the library printed about why must still reach the log.
        std::fflush(nullptr);
        ::_exit(status);
    }
}

extern "C" void onShutdownSignal(int) {
    const char byte = 1;
    // Nothing else is async-signal-safe; a full pipe already has a wake-up pending.
    [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
}
} // namespace

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pipe) != 0) {
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [] {
        char buffer[16];
        while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::quit();
    });

    struct sigaction action {};
    action.sa_handler = onShutdownSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

AbruptExitGuard::AbruptExitGuard() {
    // on_exit handlers run before the static destructors of everything built earlier.
    static const bool registered = ::on_exit(onExit, nullptr) == 0;
    g_exitGuarded.store(registered);
}

AbruptExitGuard::~AbruptExitGuard() {
    g_exitGuarded.store(false);
}

ShutdownSignals::~ShutdownSignals() {
    // Back to the default so a second signal during teardown still ends the process.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

} // namespace orivox
