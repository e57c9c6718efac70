#pragma once

// One overlay view, built from literal QML, in a window of its own on the test desktop.
// Shared by the overlay's view tests.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QTest>

#include <memory>

namespace orivox::test {

class OverlayScene {
public:
    struct Options {
        // What shows where the view draws nothing; transparent for a window with an alpha
        // channel, as the overlay panel has.
        QColor clear = QColor::fromRgbF(0.0f, 0.5f, 0.0f);
        // Placed by us rather than the window manager, above its windows, as the panel is.
        bool bypassWindowManager = false;
        QPoint position = {40, 40};
    };

    // `item` is QML placed in an Item the size of the window; the file imports QtQuick,
    // Orivox.Brand and Orivox.Overlay.
    bool load(const QString& item, QSize size, const Options& options) {
        if (options.clear.alpha() < 255) {
            QSurfaceFormat format = m_view.format();
            format.setAlphaBufferSize(8);
            m_view.setFormat(format);
        }
        m_view.setColor(options.clear);
        m_view.resize(size);
        m_view.setPosition(options.position);
        // Never takes the focus from a window another test is typing into.
        Qt::WindowFlags flags =
            Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput;
        if (options.bypassWindowManager)
            flags |= Qt::X11BypassWindowManagerHint;
        m_view.setFlags(flags);
        QQmlComponent component(m_view.engine());
        component.setData(QStringLiteral("import QtQuick\nimport Orivox.Brand\nimport Orivox.Core\n"
                                         "import Orivox.Overlay\nItem {\n    %1\n}\n")
                              .arg(item)
                              .toUtf8(),
                          QUrl());
        if (!component.isReady()) {
            m_error = component.errorString();
            return false;
        }
        m_root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!m_root) {
            m_error = component.errorString().isEmpty() ? QStringLiteral("no item")
                                                        : component.errorString();
            return false;
        }
        m_root->setSize(size);
        m_root->setParentItem(m_view.contentItem());
        m_view.show();
        return QTest::qWaitForWindowExposed(&m_view);
    }
    bool load(const QString& item, QSize size) { return load(item, size, Options{}); }

    [[nodiscard]] const QString& error() const { return m_error; }
    // The item the QML describes (the first child of the root Item).
    [[nodiscard]] QQuickItem* view() const { return m_root->childItems().value(0); }
    [[nodiscard]] QQuickView& window() { return m_view; }

    // The first item below the view (or the view) with this object name.
    [[nodiscard]] QQuickItem* find(const QString& name) const {
        const QList<QQuickItem*> all = findAll(name);
        return all.value(0);
    }
    // Every item below the view with this object name, in tree order.
    [[nodiscard]] QList<QQuickItem*> findAll(const QString& name) const {
        QList<QQuickItem*> found;
        collect(m_root.get(), name, found);
        return found;
    }
    // Any object (animations are not items) with this name.
    template <typename T = QObject> [[nodiscard]] T* findObject(const QString& name) const {
        return m_root->findChild<T*>(name);
    }

    // An item's rectangle in the window.
    [[nodiscard]] QRectF rectOf(const QQuickItem* item) const {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    // Lets the window render `count` more frames, asking for each.
    bool renderFrames(int count) {
        QSignalSpy swapped(&m_view, &QQuickWindow::frameSwapped);
        for (int i = 0; i < count; ++i) {
            m_view.update();
            if (!swapped.wait(5000))
                return false;
        }
        return true;
    }

    // The window's own pixels (its alpha too), saved as <output>/views/<name>.png.
    QImage grab(const QString& name) {
        QImage image = m_view.grabWindow().convertToFormat(QImage::Format_ARGB32);
        image.setDevicePixelRatio(m_view.effectiveDevicePixelRatio());
        save(image, name);
        return image;
    }

    static void save(const QImage& image, const QString& name) {
        const QString folder = QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/views");
        QDir().mkpath(folder);
        const qreal dpr = image.devicePixelRatio();
        const QString suffix = dpr == 1 ? QString() : QStringLiteral("@%1x").arg(dpr);
        image.save(QStringLiteral("%1/%2%3.png").arg(folder, name, suffix));
    }

private:
    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
        if (item->objectName() == name)
            found.append(item);
        for (QQuickItem* child : item->childItems())
            collect(child, name, found);
    }

    QQuickView m_view;
    std::unique_ptr<QQuickItem> m_root;
    QString m_error;
};

} // namespace orivox::test

#define LOAD_SCENE(scene, ...) QVERIFY2((scene).load(__VA_ARGS__), qPrintable((scene).error()))
