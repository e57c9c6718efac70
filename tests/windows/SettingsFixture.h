/*
 * Puts the real settings window over fakes that a test can fill beforehand and inspect afterwards,
 * with helpers to open it, find items by object name and click them. The constructor registers its
 * objects with process-wide hooks that the code under test reads, so two fixtures must not live at
 * once; the destructor takes them back in reverse order. A test constructs the fixture, may change
 * the paste route, calls open(), and only then finds, reveals or clicks items.
 */
#pragma once

// The settings window over fakes, on the test desktop: an AppState over an in-memory
// defaults store and keyring, the permission checks over fake permissions, and the real
// window controller with its own engine. Shared by the settings window's tests.

#include "core/AppState.h"
#include "core/DictationHistory.h"
#include "core/qml/AppStateSingleton.h"
#include "input/ShortcutRecorder.h"
#include "tests/support/FakeDefaultsStore.h"
#include "tests/support/FakeEventMonitors.h"
#include "tests/support/FakePermissions.h"
#include "tests/support/FakeSecretStore.h"
#include "windows/settings/SettingsWindowController.h"
#include "windows/shared/KeyRoutes.h"
#include "windows/shared/PermissionChecks.h"

#include <QDir>
#include <QFuture>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace orivox::test {

struct SettingsFixture {
    FakeDefaultsStore defaults;
    FakeSecretStore secrets;
    FakePermissions permissions;
    FakeEventMonitors monitors;
    // Raised by the callback given to ShortcutRecorder. That callback captures this, so the
    // fixture has to stay at one address; its declared destructor and unique_ptr members rule out
    // copies and moves.
    int beeps = 0;
    // A history on disk, in a folder of the fixture's own.
    QTemporaryDir stateFolder;
    std::unique_ptr<DictationHistory> history;
    std::unique_ptr<AppState> state;
    std::unique_ptr<PermissionChecks> checks;
    std::unique_ptr<KeyRoutes> routes;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<SettingsWindowController> controller;

    // Without a value the keyring has no item at all, which differs from an empty key. The item
    // goes in before AppState is built, because the keyring read awaited below would otherwise
    // miss it.
    explicit SettingsFixture(const std::optional<QByteArray>& storedKey = std::nullopt) {
        if (storedKey) {
            secrets.items.insert(
                {QStringLiteral("app.orivox.Orivox"), QStringLiteral("deepgramAPIKey")},
                *storedKey);
        }
        // Made before the state, which receives a plain pointer to it; the destructor therefore
        // releases the state first.
        history = std::make_unique<DictationHistory>(historyPath());
        state = std::make_unique<AppState>(AppState::Environment{&defaults, KeychainStore(secrets),
                                                                 nullptr, nullptr, nullptr, nullptr,
                                                                 nullptr, history.get()});
        // Applied on the main thread: the event loop must run meanwhile.
        if (!QTest::qWaitFor([this] { return state->keyringRead().isFinished(); }, 5000)) {
            // Set-up goes on after the five seconds, so a later failure in a test may have its
            // cause here.
            qWarning("the keyring read never came back");
        }
        AppStateSingleton::setInstance(state.get());
        ShortcutRecorder::setEnvironment(&monitors, [this] { ++beeps; });
        checks = std::make_unique<PermissionChecks>(permissions);
        PermissionChecks::setInstance(checks.get());
        // A default route, so that an instance exists even when a test does not choose one.
        usePasteRoute(platform::PasteRoute::xtest);
        engine = std::make_unique<QQmlEngine>();
        controller = std::make_unique<SettingsWindowController>(*engine, checks.get());
    }

    // Window and engine go first, while the objects their QML may use still exist. Each hook is
    // cleared before the object behind it is destroyed, so none is left pointing at freed memory.
    // The fakes are plain members and outlive this whole body.
    ~SettingsFixture() {
        controller.reset();
        engine.reset();
        KeyRoutes::setInstance(nullptr);
        routes.reset();
        PermissionChecks::setInstance(nullptr);
        checks.reset();
        ShortcutRecorder::setEnvironment(nullptr, {});
        AppStateSingleton::setInstance(nullptr);
        state.reset();
        history.reset();
    }

    // What pastes on the desktop played; before open(), which is when QML first asks.
    void usePasteRoute(platform::PasteRoute paste) {
        // A second call destroys the KeyRoutes of the first, so pointers taken from the earlier
        // one must not be kept.
        routes = std::make_unique<KeyRoutes>(state.get(), &monitors, paste);
        KeyRoutes::setInstance(routes.get());
    }

    [[nodiscard]] QString historyPath() const {
        return stateFolder.path() + QStringLiteral("/orivox/history");
    }

    // False if there is no window or it is not exposed in time; the null check keeps the wait from
    // being given a null window.
    bool open() {
        controller->open();
        return controller->window() && QTest::qWaitForWindowExposed(controller->window());
    }

    [[nodiscard]] QQuickWindow* window() const { return controller->window(); }

    [[nodiscard]] QQuickItem* find(const QString& name) const {
        return findIn(controller->view(), name);
    }

    // Depth first, the item itself before its children, so the first match in that order wins when
    // names repeat. It follows visual children, not QObject ones, and gives null for a null start
    // or no match.
    static QQuickItem* findIn(QQuickItem* item, const QString& name) {
        if (!item) {
            return nullptr;
        }
        if (item->objectName() == name) {
            return item;
        }
        const auto children = item->childItems();
        for (QQuickItem* child : children) {
            if (QQuickItem* found = findIn(child, name)) {
                return found;
            }
        }
        return nullptr;
    }

    // Scrolls the settings so that `item` shows whole, as a user would before clicking it,
    // and returns its centre in the window.
    QPoint reveal(QQuickItem* item) const {
        QQuickItem* scroller = find(QStringLiteral("settingsScroll"));
        const QRectF inScroller =
            item->mapRectToItem(scroller, QRectF(0, 0, item->width(), item->height()));
        const double contentY = scroller->property("contentY").toDouble();
        const double maxY = scroller->property("contentHeight").toDouble() - scroller->height();
        if (inScroller.top() < 0 || inScroller.bottom() > scroller->height()) {
            // Aims to leave 20 pixels above the item. With contentY 100, the item's top at 500, a
            // view 400 high and content 900 high, the target is 580 and the clamp makes it 500.
            // The inner max keeps the upper bound from falling below 0 when the content is shorter
            // than the view, as std::clamp requires.
            const double target = contentY + inScroller.top() - 20;
            scroller->setProperty("contentY", std::clamp(target, 0.0, std::max(0.0, maxY)));
        }
        // Mapped afresh, because scrolling has moved the item since the first mapping.
        const QRectF inWindow = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return inWindow.center().toPoint();
    }

    void click(QQuickItem* item) const {
        const QPoint at = reveal(item);
        // Lets the event loop work through the scroll before the click arrives.
        QTest::qWait(20);
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // Reads the fake keyring directly, not the state, so it shows what was really stored. A
    // missing item and an empty key both give an empty string.
    [[nodiscard]] QString storedKey() const {
        const auto it = secrets.items.constFind(
            {QStringLiteral("app.orivox.Orivox"), QStringLiteral("deepgramAPIKey")});
        return it == secrets.items.cend() ? QString() : QString::fromUtf8(*it);
    }
};

} // namespace orivox::test
