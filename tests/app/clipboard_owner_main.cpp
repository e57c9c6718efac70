// orivox-clipboard-owner: holds the X11 clipboard with an image and a text at once, as an
// image editor or a browser does after "Copy image": argv[1] is a PNG file offered as
// image/png, argv[2] the text offered beside it. Prints "ready" once it owns the clipboard
// and stays until it is ended.

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: orivox-clipboard-owner <png> <text>\n");
        return 2;
    }
    QFile png(QString::fromLocal8Bit(argv[1]));
    if (!png.open(QIODevice::ReadOnly)) {
        return 1;
    }
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png.readAll());
    data->setText(QString::fromUtf8(argv[2]));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    QTimer::singleShot(0, &app, [] {
        std::puts(QGuiApplication::clipboard()->ownsClipboard() ? "ready" : "not the owner");
        std::fflush(stdout);
    });
    return QGuiApplication::exec();
}
