#pragma once

// One view of Orivox.Windows, built from literal QML, in an ordinary window of its own on the
// test desktop that takes the focus (the practice area is typed into). Shared by the
// windows' view tests.

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace orivox::test {

class WindowScene {
public:
    // `item` is QML placed in an Item the size of the window; the file imports QtQuick,
    // Orivox.Brand, Orivox.Core, Orivox.Overlay and Orivox.Windows.
    bool load(const QString& item, QSize size) {
        m_view.setColor(QColor::fromRgbF(0.035f, 0.031f, 0.043f));
        m_view.resize(size);
        m_view.setPosition(40, 40);
        QQmlComponent component(m_view.engine());
        component.setData(QStringLiteral("import QtQuick\nimport Orivox.Brand\nimport Orivox.Core\n"
                                         "import Orivox.Overlay\nimport Orivox.Windows\n"
                                         "Item {\n    %1\n}\n")
                              .arg(item)
                              .toUtf8(),
                          QUrl());
        if (!component.isReady()) {
            m_error = component.errorString();
            return false;
        }
        m_root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!m_root) {
            m_error = component.errorString();
            return false;
        }
        m_root->setSize(size);
        m_root->setParentItem(m_view.contentItem());
        m_view.show();
        m_view.requestActivate();
        if (!QTest::qWaitForWindowExposed(&m_view) || !QTest::qWaitForWindowActive(&m_view)) {
            m_error = QStringLiteral("the window was not shown and activated");
            return false;
        }
        return true;
    }

    [[nodiscard]] const QString& error() const { return m_error; }
    [[nodiscard]] QQuickItem* view() const { return m_root->childItems().value(0); }
    [[nodiscard]] QQuickView& window() { return m_view; }

    // The first item below the root with this object name.
    [[nodiscard]] QQuickItem* find(const QString& name) const { return find(m_root.get(), name); }

    void set(const char* property, const QVariant& value) {
        QQmlProperty(view(), QString::fromLatin1(property)).write(value);
    }

    [[nodiscard]] QPoint centreOf(const QQuickItem* item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // A point of `item`, given in its own coordinates, in the window.
    [[nodiscard]] QPoint pointOf(const QQuickItem* item, QPointF at) const {
        return item->mapToScene(at).toPoint();
    }
    void click(QPoint at) { QTest::mouseClick(&m_view, Qt::LeftButton, {}, at); }

    // The window's pixels, saved as <output>/views/<name>.png.
    QImage grab(const QString& name) {
        QImage image = m_view.grabWindow().convertToFormat(QImage::Format_ARGB32);
        const QString folder = QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/views");
        QDir().mkpath(folder);
        image.save(QStringLiteral("%1/%2.png").arg(folder, name));
        return image;
    }

private:
    static QQuickItem* find(QQuickItem* item, const QString& name) {
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = find(child, name))
                return found;
        }
        return nullptr;
    }

    QQuickView m_view;
    std::unique_ptr<QQuickItem> m_root;
    QString m_error;
};

} // namespace orivox::test

#define LOAD_WINDOW_SCENE(scene, ...)                                                              \
    QVERIFY2((scene).load(__VA_ARGS__), qPrintable((scene).error()))
