#pragma once

#include "platform/keys/EventMonitors.h"

#include <QList>
#include <algorithm>

namespace orivox::test {

// Key monitors a test drives by hand. Global presses call the handlers at once (the
// system ones call them a moment later on the main thread); a test can make the system
// refuse global monitors and see what is installed.
class FakeEventMonitors final : public platform::EventMonitors {
public:
    [[nodiscard]] static quint64 maskOf(platform::KeyEvent::Type type) {
        switch (type) {
        case platform::KeyEvent::Type::keyDown: return platform::EventMask::keyDown;
        case platform::KeyEvent::Type::keyUp: return platform::EventMask::keyUp;
        case platform::KeyEvent::Type::flagsChanged: return platform::EventMask::flagsChanged;
        }
        return 0;
    }

    std::optional<platform::MonitorToken> addGlobalMonitor(quint64 mask,
                                                           GlobalHandler handler) override {
        if (refuseGlobalMonitors) {
            return std::nullopt;
        }
        const platform::MonitorToken token{++m_lastId};
        m_global.append({token, mask, std::move(handler)});
        return token;
    }

    std::optional<platform::MonitorToken> addLocalMonitor(quint64 mask,
                                                          LocalHandler handler) override {
        if (refuseLocalMonitors) {
            return std::nullopt;
        }
        const platform::MonitorToken token{++m_lastId};
        m_local.append({token, mask, std::move(handler)});
        return token;
    }

    void removeMonitor(platform::MonitorToken token) override {
        removed.append(token);
        m_global.removeIf([&](const Global& g) { return g.token == token; });
        m_local.removeIf([&](const Local& l) { return l.token == token; });
    }

    void setGrabbedShortcut(std::optional<platform::KeyCombination> combination) override {
        grabbed = combination;
        grabRequests.append(combination);
    }

    bool canObserveFunctionKey() const override { return functionKeyObservable; }
    platform::ShortcutRoute shortcutRoute() const override { return route; }
    void onShortcutRouteChanged(std::function<void()> changed) override {
        m_routeListeners.append(std::move(changed));
    }
    bool desktopBindsShortcut() const override { return desktopBinds; }

    // The desktop answers: a new route, told to every listener.
    void setRoute(platform::ShortcutRoute newRoute) {
        route = std::move(newRoute);
        const auto listeners = m_routeListeners;
        for (const auto& listener : listeners) {
            listener();
        }
    }

    // An event in another application: every global monitor for its type sees it.
    void pressGlobal(const platform::KeyEvent& event) {
        const auto monitors = m_global; // a handler may remove monitors
        for (const Global& g : monitors) {
            if ((g.mask & maskOf(event.type)) && isInstalled(g.token)) {
                g.handler(event);
            }
        }
    }

    // An event in one of our own windows: local monitors for its type see it in the order
    // they were installed, each getting what the one before handed on. True when one of
    // them swallowed it.
    bool dispatchLocal(const platform::KeyEvent& event) {
        std::optional<platform::KeyEvent> current = event;
        const auto monitors = m_local;
        for (const Local& l : monitors) {
            if ((l.mask & maskOf(event.type)) && isInstalled(l.token)) {
                current = l.handler(*current);
                if (!current) {
                    return true;
                }
            }
        }
        return false;
    }

    [[nodiscard]] int globalMonitorCount(quint64 mask) const {
        return int(std::count_if(m_global.cbegin(), m_global.cend(),
                                 [&](const Global& g) { return g.mask == mask; }));
    }
    [[nodiscard]] int localMonitorCount(quint64 mask) const {
        return int(std::count_if(m_local.cbegin(), m_local.cend(),
                                 [&](const Local& l) { return l.mask == mask; }));
    }
    [[nodiscard]] int installedCount() const { return int(m_global.size() + m_local.size()); }
    [[nodiscard]] bool isInstalled(platform::MonitorToken token) const {
        return std::any_of(m_global.cbegin(), m_global.cend(),
                           [&](const Global& g) { return g.token == token; }) ||
               std::any_of(m_local.cbegin(), m_local.cend(),
                           [&](const Local& l) { return l.token == token; });
    }

    bool refuseGlobalMonitors = false;
    bool refuseLocalMonitors = false;
    // What canObserveFunctionKey() answers: whether a keyboard reporting Fn is there.
    bool functionKeyObservable = true;
    // What shortcutRoute() and desktopBindsShortcut() answer.
    platform::ShortcutRoute route{platform::ShortcutRoute::Kind::x11, {}, {}, {}};
    bool desktopBinds = false;
    QList<platform::MonitorToken> removed;
    // The combination taken from other applications now, and every request in order.
    std::optional<platform::KeyCombination> grabbed;
    QList<std::optional<platform::KeyCombination>> grabRequests;

private:
    QList<std::function<void()>> m_routeListeners;
    struct Global {
        platform::MonitorToken token;
        quint64 mask = 0;
        GlobalHandler handler;
    };
    struct Local {
        platform::MonitorToken token;
        quint64 mask = 0;
        LocalHandler handler;
    };
    QList<Global> m_global;
    QList<Local> m_local;
    quint64 m_lastId = 0;
};

} // namespace orivox::test
