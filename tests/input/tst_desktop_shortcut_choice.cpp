// The chord that stands in for Fn where the desktop binds the shortcut itself: chosen from
// the defaults, moved on when the desktop already uses one, never written to the settings,
// never put over a chord the user recorded; and what the push-to-talk monitor then asks
// the desktop to bind.

#include "core/AppState.h"
#include "input/DesktopShortcutChoice.h"
#include "input/FnPushToTalkMonitor.h"
#include "tests/support/FakeDefaultsStore.h"
#include "tests/support/FakeEventMonitors.h"
#include "tests/support/FakeSecretStore.h"

#include <QTest>

using namespace orivox;
using namespace orivox::test;
using Modifiers = DictationShortcut::Modifiers;
namespace Flag = platform::ModifierFlag;

namespace {
constexpr quint16 space = 49;
constexpr quint16 dKey = 2;

const DictationShortcut fnAlone;
const DictationShortcut ctrlAltSpace(space, Modifiers::control | Modifiers::option);
const DictationShortcut superAltSpace(space, Modifiers::command | Modifiers::option);
const DictationShortcut ctrlSuperSpace(space, Modifiers::control | Modifiers::command);
const DictationShortcut ctrlShiftD(dKey, Modifiers::control | Modifiers::shift);

platform::ShortcutRoute heldByTheDesktop() {
    return {platform::ShortcutRoute::Kind::none,
            QStringLiteral("the desktop already uses it"),
            {},
            QStringLiteral("\u201cPeek at Desktop\u201d (KWin)")};
}
} // namespace

Q_DECLARE_METATYPE(std::optional<orivox::DictationShortcut>)

class DesktopShortcutChoiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choosesAChordTheDesktopCanBind_data() {
        QTest::addColumn<bool>("desktopBinds");
        // In the settings file before the start; none for a first run.
        QTest::addColumn<std::optional<DictationShortcut>>("stored");
        // How many of the chords proposed in turn the desktop already uses.
        QTest::addColumn<int>("held");
        QTest::addColumn<DictationShortcut>("inEffect");

        const std::optional<DictationShortcut> none;
        QTest::newRow("X11 or the input devices: Fn stays") << false << none << 0 << fnAlone;
        QTest::newRow("first run on a portal desktop") << true << none << 0 << ctrlAltSpace;
        QTest::newRow("Ctrl+Alt+Space already used") << true << none << 1 << superAltSpace;
        QTest::newRow("the first two already used") << true << none << 2 << ctrlSuperSpace;
        QTest::newRow("all used: the last one, and the route says why")
            << true << none << 5 << ctrlSuperSpace;
        QTest::newRow("Fn recorded on X11, then a portal desktop")
            << true << std::optional(fnAlone) << 0 << ctrlAltSpace;
        QTest::newRow("a recorded chord is the user's, used or not")
            << true << std::optional(ctrlShiftD) << 1 << ctrlShiftD;
    }

    void choosesAChordTheDesktopCanBind() {
        QFETCH(bool, desktopBinds);
        QFETCH(std::optional<DictationShortcut>, stored);
        QFETCH(int, held);
        QFETCH(DictationShortcut, inEffect);

        FakeDefaultsStore defaults;
        FakeSecretStore secrets;
        if (stored) {
            defaults.set(AppState::dictationShortcutKey, stored->toJson());
        }
        AppState state(AppState::Environment{&defaults, KeychainStore(secrets)});
        FakeEventMonitors monitors;
        monitors.desktopBinds = desktopBinds;
        FnPushToTalkMonitor hotkey(state, monitors);
        hotkey.start();
        DesktopShortcutChoice choice(state, monitors);
        choice.start();
        for (int i = 0; i < held; ++i) {
            monitors.setRoute(heldByTheDesktop());
        }

        QCOMPARE(state.shortcut(), inEffect);
        // What the desktop is asked to bind follows.
        if (inEffect.isChord()) {
            QCOMPARE(monitors.grabbed,
                     (platform::KeyCombination{*inEffect.keyCode(),
                                               inEffect.modifiers().toEventFlags()}));
        }
        // Every text names it.
        QCOMPARE(state.idleInstruction(),
                 QStringLiteral("Press %1 to speak").arg(inEffect.displayName()));
        // The settings hold what they held: a stand-in is never written.
        QCOMPARE(defaults.data(AppState::dictationShortcutKey),
                 stored ? std::optional(stored->toJson()) : std::nullopt);
        QCOMPARE(state.shortcutIsRecorded(), stored && *stored == inEffect);
    }

    // Recording a chord replaces the stand-in and is written; recording no chord (a desktop
    // that binds refuses that, but the settings may say anything) leaves the stand-in.
    void recordedChordReplacesTheStandIn() {
        FakeDefaultsStore defaults;
        FakeSecretStore secrets;
        AppState state(AppState::Environment{&defaults, KeychainStore(secrets)});
        FakeEventMonitors monitors;
        monitors.desktopBinds = true;
        DesktopShortcutChoice choice(state, monitors);
        choice.start();
        QCOMPARE(state.shortcut(), ctrlAltSpace);

        state.setShortcut(ctrlShiftD);
        QCOMPARE(state.shortcut(), ctrlShiftD);
        QCOMPARE(defaults.data(AppState::dictationShortcutKey), std::optional(ctrlShiftD.toJson()));
        // The desktop then says another action holds it: the user's choice stands.
        monitors.setRoute(heldByTheDesktop());
        QCOMPARE(state.shortcut(), ctrlShiftD);

        state.setShortcut(fnAlone);
        QCOMPARE(state.shortcut(), ctrlAltSpace);
        QCOMPARE(defaults.data(AppState::dictationShortcutKey), std::optional(fnAlone.toJson()));
    }
};

QTEST_GUILESS_MAIN(DesktopShortcutChoiceTest)
#include "tst_desktop_shortcut_choice.moc"
