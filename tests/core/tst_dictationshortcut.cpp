/*
 * These tests pin down the shortcut that starts a dictation: how it is stored as JSON, how it is
 * named for the user, and how its modifier set maps to and from the platform's event flags. A
 * shortcut is an optional key code plus a modifier word, and nearly every test builds one from
 * those two numbers and compares a derived value. The modifier bits are command 1, option 2,
 * control 4, shift 8 and function 16, so control with option is 6 and the full set is 31. Reading,
 * validity and naming share one rule: bits outside those five do not count as modifiers.
 */
#include "core/DictationShortcut.h"
#include "platform/KeyEvent.h"
#include "platform/keys/KeyTranslation.h"

#include <linux/input-event-codes.h>

#include <QTest>

using namespace orivox;
using Modifiers = DictationShortcut::Modifiers;
namespace Flag = orivox::platform::ModifierFlag;

// Qt Test runs each private slot as a test and calls it once per row of the slot with the same
// name plus "_data", so such a pair must be renamed together. QFETCH finds columns by name at run
// time, and a wrong name or type fails then, not when compiling.
class DictationShortcutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A default-constructed shortcut has no key and just the function bit, 16. The stored form in
    // encode() and the comparison in equality() both rest on this value.
    void defaultIsFnAlone() {
        const DictationShortcut shortcut;
        QCOMPARE(shortcut.keyCode(), std::nullopt);
        QCOMPARE(shortcut.modifiers().rawValue(), 16u);
        QCOMPARE(shortcut.displayName(), QStringLiteral("Fn"));
    }

    // Rows with decodes set to false carry 0 in the last two columns as filler, which decode()
    // does not read.
    void decode_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("keyCode"); // -1: absent
        QTest::addColumn<qulonglong>("modifiers");

        QTest::newRow("default") << QByteArray(R"({"modifiers":16})") << true << -1 << 16ull;
        // The 6 is control (4) plus option (2).
        QTest::newRow("key and modifiers")
            << QByteArray(R"({"keyCode":49,"modifiers":6})") << true << 49 << 6ull;
        QTest::newRow("other members ignored")
            << QByteArray(R"({"keyCode":49,"modifiers":6,"extra":1})") << true << 49 << 6ull;
        QTest::newRow("member order does not matter")
            << QByteArray(R"({"modifiers":1,"keyCode":2})") << true << 2 << 1ull;
        // An explicit null counts as a missing member for the key code, while null modifiers
        // further down reject the whole text.
        QTest::newRow("null key code is absent")
            << QByteArray(R"({"keyCode":null,"modifiers":16})") << true << -1 << 16ull;
        // The key code is held in 16 bits, so 65535 is the last one accepted. No modifier is
        // needed once there is a key.
        QTest::newRow("largest key code")
            << QByteArray(R"({"keyCode":65535,"modifiers":0})") << true << 65535 << 0ull;
        // 4294967312 is 2^32 + 16. The function bit makes it valid, and the higher bit must
        // survive reading, which a 32-bit modifier word would lose.
        QTest::newRow("large modifier word")
            << QByteArray(R"({"modifiers":4294967312})") << true << -1 << 4294967312ull;
        // Neither a key nor a modifier to hold: any modifier press would start a dictation
        // that no release ends, so the reader falls back to the default instead.
        QTest::newRow("no key, no modifiers")
            << QByteArray(R"({"modifiers":0})") << false << 0 << 0ull;
        QTest::newRow("null key, no modifiers")
            << QByteArray(R"({"keyCode":null,"modifiers":0})") << false << 0 << 0ull;
        // 4294967296 is 2^32 alone. The word is not zero, yet it holds none of the five modifiers,
        // so a plain test against zero would wrongly let it through.
        QTest::newRow("no key, only bits that are no modifier")
            << QByteArray(R"({"modifiers":4294967296})") << false << 0 << 0ull;
        // The modifiers member is required even when a key is given; an absent one is not read as
        // 0.
        QTest::newRow("no modifiers") << QByteArray(R"({"keyCode":49})") << false << 0 << 0ull;
        QTest::newRow("null modifiers")
            << QByteArray(R"({"modifiers":null})") << false << 0 << 0ull;
        QTest::newRow("modifiers as text")
            << QByteArray(R"({"modifiers":"16"})") << false << 0 << 0ull;
        QTest::newRow("negative modifiers")
            << QByteArray(R"({"modifiers":-1})") << false << 0 << 0ull;
        QTest::newRow("fractional modifiers")
            << QByteArray(R"({"modifiers":1.5})") << false << 0 << 0ull;
        // Cut down to 16 bits, 65536 would become 0, which is the code of the A key. The range has
        // to be checked before narrowing.
        QTest::newRow("key code too large")
            << QByteArray(R"({"keyCode":65536,"modifiers":6})") << false << 0 << 0ull;
        QTest::newRow("negative key code")
            << QByteArray(R"({"keyCode":-1,"modifiers":6})") << false << 0 << 0ull;
        QTest::newRow("fractional key code")
            << QByteArray(R"({"keyCode":49.5,"modifiers":6})") << false << 0 << 0ull;
        // Numbers in quotes and Booleans are refused, not converted, so a damaged setting cannot
        // turn into some other key.
        QTest::newRow("key code as text")
            << QByteArray(R"({"keyCode":"49","modifiers":6})") << false << 0 << 0ull;
        QTest::newRow("key code as Boolean")
            << QByteArray(R"({"keyCode":true,"modifiers":6})") << false << 0 << 0ull;
        QTest::newRow("not an object") << QByteArray("[16]") << false << 0 << 0ull;
        QTest::newRow("truncated") << QByteArray(R"({"modifiers":1)") << false << 0 << 0ull;
        QTest::newRow("empty") << QByteArray() << false << 0 << 0ull;
    }

    void decode() {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(int, keyCode);
        QFETCH(qulonglong, modifiers);

        const auto shortcut = DictationShortcut::fromJson(json);
        QCOMPARE(shortcut.has_value(), decodes);
        // There is no value to look into after a rejected text, so dereferencing the optional
        // below would be undefined.
        if (!decodes) {
            return;
        }
        // Absence is marked by -1 because 0 is a real key code.
        if (keyCode < 0) {
            QCOMPARE(shortcut->keyCode(), std::nullopt);
        } else {
            QCOMPARE(shortcut->keyCode(), std::optional<quint16>(quint16(keyCode)));
        }
        // The raw word is compared, so this also proves that unknown high bits are kept and not
        // masked away.
        QCOMPARE(shortcut->modifiers().rawValue(), modifiers);
    }

    // The comparison is byte for byte: it fixes the member order, key code first, and the lack of
    // white space as well as the values.
    void encode() {
        // No "keyCode" member at all (not a null) for a modifier-only shortcut.
        QCOMPARE(DictationShortcut().toJson(), QByteArray(R"({"modifiers":16})"));
        const DictationShortcut controlOptionSpace(49, {Modifiers::control, Modifiers::option});
        QCOMPARE(controlOptionSpace.toJson(), QByteArray(R"({"keyCode":49,"modifiers":6})"));
        // Going through JSON and back must give an equal shortcut, otherwise a saved choice would
        // change on the next load.
        QCOMPARE(DictationShortcut::fromJson(controlOptionSpace.toJson()), controlOptionSpace);
    }

    // These rows cover shortcuts that isValid() refuses too, since displayName() must cope with
    // whatever it is given.
    void displayName_data() {
        QTest::addColumn<int>("keyCode"); // -1: absent
        QTest::addColumn<qulonglong>("modifiers");
        QTest::addColumn<QString>("name");

        // The words and order of Qt's native key sequence text and GTK's accelerator
        // labels, not the glyphs of another platform's menus.
        QTest::newRow("fn") << -1 << 16ull << "Fn";
        // The bits 8 and 1 make 9, and key 2 is D.
        QTest::newRow("shift command D") << 2 << (8ull | 1ull) << "Shift+Super+D";
        QTest::newRow("control option space") << 49 << 6ull << "Ctrl+Alt+Space";
        QTest::newRow("command fn") << -1 << 17ull << "Super+Fn";
        // Key code 0 has to be shown as A; code that treats zero as "no key" would print just
        // "Fn".
        QTest::newRow("fn A") << 0 << 16ull << "Fn+A";
        // The order of the words is fixed and does not follow the bit values, which would run 4,
        // 2, 8, 1, 16 here.
        QTest::newRow("all modifiers in fixed order")
            << 36 << 31ull << "Ctrl+Alt+Shift+Super+Fn+Return";
        QTest::newRow("nothing") << -1 << 0ull << "";
        QTest::newRow("key alone") << 48 << 0ull << "Tab";
        QTest::newRow("F5 alone") << 0x60 << 0ull << "F5";
        QTest::newRow("left arrow alone") << 0x7B << 0ull << "Left";
        // Bit 32 adds no word and no stray plus sign, so 33 reads the same as command alone.
        QTest::newRow("unknown bits are not shown") << 51 << (32ull | 1ull) << "Super+Backspace";
    }

    void displayName() {
        QFETCH(int, keyCode);
        QFETCH(qulonglong, modifiers);
        QFETCH(QString, name);
        // The sign is tested before the cast, because quint16(-1) would give 65535, a legal key
        // code.
        const std::optional<quint16> key =
            keyCode < 0 ? std::nullopt : std::optional<quint16>(quint16(keyCode));
        QCOMPARE(DictationShortcut(key, Modifiers(modifiers)).displayName(), name);
    }

    // The column is an int because the KEY_ constants are plain integer macros; keyNames() narrows
    // them.
    void keyNames_data() {
        QTest::addColumn<int>("linuxCode");
        QTest::addColumn<QString>("name");
        // Rows of a PC keyboard, read through the same translation the event sources use,
        // so the name belongs to the key the user pressed.
        QTest::newRow("letter") << KEY_K << "K";
        QTest::newRow("digit") << KEY_1 << "1";
        QTest::newRow("punctuation") << KEY_SLASH << "/";
        QTest::newRow("F1") << KEY_F1 << "F1";
        QTest::newRow("F5") << KEY_F5 << "F5";
        QTest::newRow("F12") << KEY_F12 << "F12";
        QTest::newRow("F13") << KEY_F13 << "F13";
        QTest::newRow("F24, a code of its own") << KEY_F24 << "F24";
        QTest::newRow("Escape") << KEY_ESC << "Esc";
        QTest::newRow("Backspace") << KEY_BACKSPACE << "Backspace";
        QTest::newRow("Delete") << KEY_DELETE << "Delete";
        QTest::newRow("Insert") << KEY_INSERT << "Insert";
        QTest::newRow("Left") << KEY_LEFT << "Left";
        QTest::newRow("Up") << KEY_UP << "Up";
        QTest::newRow("Page Down") << KEY_PAGEDOWN << "Page Down";
        QTest::newRow("keypad") << KEY_KP7 << "Keypad 7";
        // The keypad key is called "Enter" while the main one, key code 36 in displayName_data(),
        // is "Return", so the two can be told apart.
        QTest::newRow("keypad Enter") << KEY_KPENTER << "Enter";
        QTest::newRow("Print, a code of its own") << KEY_SYSRQ << "Print";
        QTest::newRow("Pause") << KEY_PAUSE << "Pause";
        QTest::newRow("Menu") << KEY_COMPOSE << "Menu";
        QTest::newRow("media key") << KEY_PLAYPAUSE << "Play";
    }

    void keyNames() {
        QFETCH(int, linuxCode);
        QFETCH(QString, name);
        // The Linux code goes through the translation first, so a failing row can come from either
        // the translation or the name table.
        const quint16 code = platform::keys::virtualKeyCode(quint16(linuxCode));
        // Adding control checks that the key's word also joins correctly behind a modifier.
        QCOMPARE(DictationShortcut(code, Modifiers::control).displayName(), "Ctrl+" + name);
    }

    // Codes without a name are collected and compared once at the end, so a failure shows the
    // whole list and not just the first code.
    void everyKeyAnXServerSendsHasAName() {
        // X keycodes stop at 255 (Linux code 247): each key Orivox can be shown there, with
        // a modifier or alone, has a word, never the number it is stored as.
        QStringList unnamed;
        // X adds 8 to the Linux code, hence 247 for 255. Code 0 is reserved in Linux and is
        // skipped.
        for (quint16 linuxCode = 1; platform::keys::fitsX11Keycode(linuxCode); ++linuxCode) {
            // No modifier may be set here: with a prefix such as "Ctrl+", the startsWith test
            // below would miss the numeric fallback.
            const QString name =
                DictationShortcut(platform::keys::virtualKeyCode(linuxCode), Modifiers())
                    .displayName();
            // The blank after "Key" matters: "Keypad 7" is a proper name and must not be counted
            // as unnamed.
            if (name.isEmpty() || name.startsWith(QLatin1String("Key "))) {
                unnamed.append(QString::number(linuxCode));
            }
        }
        // The few codes the kernel leaves without a key.
        const QStringList unassigned = {"84", "195", "196", "197", "198", "199"};
        // Equality works both ways: the test fails when a key loses its name, and also when one of
        // these six codes gains one.
        QCOMPARE(unnamed, unassigned);
    }

    // The platform flag word is reduced to the five stored bits; everything else in it has to
    // vanish, or a pressed shortcut would not equal the saved one.
    void fromEventFlags_data() {
        QTest::addColumn<qulonglong>("flags");
        QTest::addColumn<qulonglong>("modifiers");

        QTest::newRow("none") << 0ull << 0ull;
        QTest::newRow("each flag") << qulonglong(Flag::command | Flag::option | Flag::control |
                                                 Flag::shift | Flag::function)
                                   << 31ull;
        // Caps lock is a state that may stay on, so letting it through would stop the shortcut
        // from matching while it is lit.
        QTest::newRow("caps lock ignored") << qulonglong(Flag::capsLock | Flag::function) << 16ull;
        QTest::newRow("numeric pad and help ignored")
            << qulonglong(Flag::numericPad | Flag::help | Flag::option) << 2ull;
        // All sixteen low bits are set next to control, and the result must still be exactly 4.
        QTest::newRow("device-dependent bits ignored")
            << qulonglong(0xFFFF | Flag::control) << 4ull;
        QTest::newRow("shift alone") << qulonglong(Flag::shift) << 8ull;
        QTest::newRow("command alone") << qulonglong(Flag::command) << 1ull;
    }

    void fromEventFlags() {
        QFETCH(qulonglong, flags);
        QFETCH(qulonglong, modifiers);
        QCOMPARE(Modifiers::fromEventFlags(flags).rawValue(), modifiers);
    }

    // A shortcut is valid when it has a key or at least one of the five modifiers; either is
    // enough.
    void validity_data() {
        QTest::addColumn<int>("keyCode"); // -1: absent
        QTest::addColumn<qulonglong>("modifiers");
        QTest::addColumn<bool>("valid");
        QTest::newRow("fn alone") << -1 << 16ull << true;
        QTest::newRow("shift alone") << -1 << 8ull << true;
        QTest::newRow("key with modifiers") << 49 << 6ull << true;
        QTest::newRow("key alone") << 96 << 0ull << true;
        QTest::newRow("nothing") << -1 << 0ull << false;
        // Bit 32 lies just above function (16), the highest known modifier.
        QTest::newRow("only bits that are no modifier") << -1 << 32ull << false;
    }

    void validity() {
        QFETCH(int, keyCode);
        QFETCH(qulonglong, modifiers);
        QFETCH(bool, valid);
        const std::optional<quint16> key =
            keyCode < 0 ? std::nullopt : std::optional<quint16>(quint16(keyCode));
        const DictationShortcut shortcut(key, Modifiers(modifiers));
        QCOMPARE(shortcut.isValid(), valid);
        // What is written can be read back exactly when it is valid.
        QCOMPARE(DictationShortcut::fromJson(shortcut.toJson()).has_value(), valid);
    }

    // Whether only an input device that reports Fn can see the shortcut.
    void needsFunctionKey_data() {
        QTest::addColumn<int>("keyCode"); // -1: absent
        QTest::addColumn<qulonglong>("modifiers");
        QTest::addColumn<bool>("needsFn");
        QTest::newRow("fn alone") << -1 << 16ull << true;
        // The function bit alone decides here, whichever key goes with it; key 0 is A.
        QTest::newRow("fn held with a key") << 0 << 16ull << true;
        // Key code 63 is Fn itself. The modifiers are just control (4), so looking at the function
        // bit alone would miss this case.
        QTest::newRow("fn as the key") << 63 << 4ull << true;
        QTest::newRow("control option space") << 49 << 6ull << false;
        QTest::newRow("F5 alone") << 96 << 0ull << false;
    }

    void needsFunctionKey() {
        QFETCH(int, keyCode);
        QFETCH(qulonglong, modifiers);
        QFETCH(bool, needsFn);
        const std::optional<quint16> key =
            keyCode < 0 ? std::nullopt : std::optional<quint16>(quint16(keyCode));
        QCOMPARE(DictationShortcut(key, Modifiers(modifiers)).needsFunctionKey(), needsFn);
    }

    // The loop covers all 32 combinations of the five bits. It holds in this direction only: flags
    // such as caps lock are dropped on the way in and cannot be restored.
    void toEventFlagsInvertsFromEventFlags() {
        for (quint64 raw = 0; raw < 32; ++raw) {
            const Modifiers m(raw);
            QCOMPARE(Modifiers::fromEventFlags(m.toEventFlags()), m);
        }
        const Modifiers controlOption{Modifiers::control, Modifiers::option};
        QCOMPARE(controlOption.toEventFlags(), Flag::control | Flag::option);
        // A bit that is no modifier produces no platform flag at all.
        QCOMPARE(Modifiers(32).toEventFlags(), 0u);
    }

    // The set starts at 6 (control 4, option 2), grows to 14 with shift and drops to 10 without
    // control.
    void setOperations() {
        Modifiers m{Modifiers::control, Modifiers::option};
        QVERIFY(m.contains(Modifiers::control));
        QVERIFY(!m.contains(Modifiers::shift));
        QVERIFY(Modifiers(Modifiers::option).isSubset(m));
        // The relation has a direction: option is part of the pair, but the pair is not part of
        // option.
        QVERIFY(!m.isSubset(Modifiers::option));
        m.insert(Modifiers::shift);
        m.remove(Modifiers::control);
        QCOMPARE(m.rawValue(), 10u);
        // Both operators return a new set and leave m at 10, giving 10 & 8 = 8 and then 10 | 16 =
        // 26.
        QCOMPARE((m & Modifiers::shift).rawValue(), 8u);
        QCOMPARE((m | Modifiers::function).rawValue(), 26u);
        QVERIFY(Modifiers().isEmpty());
    }

    void equality() {
        QCOMPARE(DictationShortcut(std::nullopt, Modifiers::function), DictationShortcut());
        QVERIFY(
            !(DictationShortcut(49, Modifiers::option) == DictationShortcut(49, Modifiers::shift)));
        // An absent key differs from any present one, even with equal modifiers.
        QVERIFY(!(DictationShortcut(49, Modifiers::option) ==
                  DictationShortcut(std::nullopt, Modifiers::option)));
        QVERIFY(!(DictationShortcut(48, Modifiers::option) ==
                  DictationShortcut(49, Modifiers::option)));
    }
};

// The generated main creates no application object, so tests added here cannot rely on one. The
// .moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(DictationShortcutTest)
#include "tst_dictationshortcut.moc"
