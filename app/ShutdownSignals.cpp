#include "ShutdownSignals.h"

#include "AppLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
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

constexpr std::array quitSignals{SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr std::array ignoredSignals{SIGUSR1, SIGUSR2};

void onExit(int status, void*) {
    if (g_exitGuarded.load()) {
        // Whatever the library printed about why must still reach the log.
        std::fflush(nullptr);
        ::_exit(status);
    }
}

extern "C" void onSignal(int number) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    // Nothing else is async-signal-safe; a full pipe already has a wake-up pending.
    [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

// A handler rather than SIG_IGN: an ignored disposition would be inherited by every
// program Orivox starts, a handler is reset to the default in them.
extern "C" void onIgnoredSignal(int) {}

bool isQuitSignal(int number) {
    return std::find(quitSignals.begin(), quitSignals.end(), number) != quitSignals.end();
}

const char* signalName(int number) {
    switch (number) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    default: return "a signal";
    }
}

void install(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
}
} // namespace

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
    install(SIGPIPE, onIgnoredSignal);
    if (g_pipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pipe) != 0) {
        qCWarning(lcApp) << "cannot watch for signals; SIGTERM and SIGHUP end Orivox at once";
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [] {
        unsigned char numbers[16];
        bool quit = false;
        ssize_t count = 0;
        while ((count = ::read(g_pipe[0], numbers, sizeof numbers)) > 0) {
            for (ssize_t i = 0; i < count; ++i) {
                if (isQuitSignal(numbers[i])) {
                    qCDebug(lcApp) << "received" << signalName(numbers[i]) << "- quitting";
                    quit = true;
                } else {
                    qCDebug(lcApp) << "ignoring" << signalName(numbers[i]);
                }
            }
        }
        if (quit) {
            QCoreApplication::quit();
        }
    });
    for (const int number : quitSignals) {
        install(number, onSignal);
    }
    for (const int number : ignoredSignals) {
        install(number, onSignal);
    }
}

// The handlers stay (see the header); what they write after this is never read.
ShutdownSignals::~ShutdownSignals() = default;

AbruptExitGuard::AbruptExitGuard() {
    // on_exit handlers run before the static destructors of everything built earlier.
    static const bool registered = ::on_exit(onExit, nullptr) == 0;
    g_exitGuarded.store(registered);
}

AbruptExitGuard::~AbruptExitGuard() {
    g_exitGuarded.store(false);
}

} // namespace orivox
