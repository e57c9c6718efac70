// orivox-render-icon <folder> <size>…: draws OrivoxMark (Orivox.Brand) at each size and
// saves it as <folder>/app.orivox.Orivox-<size>.png with its transparent corners. Run at
// build time, without a display: the offscreen platform with Qt Quick's software renderer.
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)

namespace {

QImage render(QQmlEngine& engine, int size) {
    QQuickWindow window;
    // The corners outside the rounded tile stay transparent only with an alpha channel.
    QSurfaceFormat format = window.format();
    format.setAlphaBufferSize(8);
    window.setFormat(format);
    window.setColor(Qt::transparent);
    window.resize(size, size);
    QQmlComponent component(&engine);
    component.setData(
        QStringLiteral("import Orivox.Brand\nOrivoxMark { size: %1 }\n").arg(size).toUtf8(),
        QUrl());
    std::unique_ptr<QQuickItem> mark(qobject_cast<QQuickItem*>(component.create()));
    if (!mark) {
        std::fprintf(stderr, "orivox-render-icon: %s\n", qPrintable(component.errorString()));
        return {};
    }
    mark->setParentItem(window.contentItem());
    window.show();
    // After a first frame, so that every item has been laid out and polished.
    {
        QEventLoop frame;
        QObject::connect(&window, &QQuickWindow::frameSwapped, &frame, &QEventLoop::quit);
        QTimer::singleShot(5000, &frame, &QEventLoop::quit);
        frame.exec();
    }
    // The item alone, drawn into an image of its own: the window's backing store would be
    // opaque.
    const QSharedPointer<QQuickItemGrabResult> grab = mark->grabToImage(QSize(size, size));
    if (!grab) {
        return {};
    }
    QEventLoop loop;
    QObject::connect(grab.data(), &QQuickItemGrabResult::ready, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return grab->image().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: orivox-render-icon <folder> <size>...\n");
        return 2;
    }
    const QDir folder(arguments.at(1));
    QDir().mkpath(folder.path());
    QQmlEngine engine;
    for (const QString& argument : arguments.mid(2)) {
        const int size = argument.toInt();
        const QImage image = size > 0 ? render(engine, size) : QImage();
        const QString path = folder.filePath(QStringLiteral("app.orivox.Orivox-%1.png").arg(size));
        if (image.isNull() || image.size() != QSize(size, size) || !image.save(path)) {
            std::fprintf(stderr, "orivox-render-icon: cannot draw %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
