// A Secret Service for end-to-end tests: takes org.freedesktop.secrets on the session bus
// with the test key locked behind an unlock prompt that never answers, and says on stdout
// when a client asked the prompt to show ("prompt shown"). A test kills it then, as a
// keyring daemon dies with its prompt on screen.
#include "FakeSecretService.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray secret = argc > 1 ? QByteArray(argv[1]) : QByteArray("fake-key");
    orivox::test::FakeSecretService service(secret, true,
                                            orivox::test::FakeSecretService::PromptEnding::never);
    if (!service.start()) {
        std::fprintf(stderr, "cannot take org.freedesktop.secrets\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (service.promptShown()) {
            std::printf("prompt shown\n");
            std::fflush(stdout);
            poll.stop();
        }
    });
    poll.start(20);
    return app.exec();
}
