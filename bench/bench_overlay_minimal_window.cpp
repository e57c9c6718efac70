// The yardstick for the overlay's memory: the smallest Qt Quick window (one Rectangle from
// QML) shown on the display until it has rendered, then hidden. Prints its resident memory
// as "rss_kb=<shown> hidden_rss_kb=<after hiding>"; --release also releases the window's
// graphics resources on hiding. The scene graph backend comes from the environment
// (QT_QUICK_BACKEND=software, or the default OpenGL). Run by bench_overlay.

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const bool release = app.arguments().contains(QStringLiteral("--release"));
    QQmlEngine engine;
    QQuickWindow window;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nRectangle { color: \"#202020\" }\n", QUrl());
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(262, 82));
    window.resize(262, 82);
    window.setFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    if (release) {
        window.setPersistentGraphics(false);
        window.setPersistentSceneGraph(false);
    }
    // The software backend's render loop does not report swaps; every backend draws frames
    // after synchronising the scene.
    QSignalSpy rendered(&window, &QQuickWindow::afterRendering);
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (rendered.count() < 3) {
        if (waited.elapsed() > 10000) {
            std::fprintf(stderr, "no frame\n");
            return 1;
        }
        window.update();
        rendered.wait(200);
    }
    QTest::qWait(300);
    const long shown = residentKb();
    window.hide();
    if (release)
        window.releaseResources();
    QTest::qWait(500);
    const auto api = window.rendererInterface()->graphicsApi();
    std::printf("backend=%s rss_kb=%ld hidden_rss_kb=%ld\n",
                api == QSGRendererInterface::Software ? "software"
                : api == QSGRendererInterface::OpenGL ? "opengl"
                                                      : "other",
                shown, residentKb());
    return 0;
}
