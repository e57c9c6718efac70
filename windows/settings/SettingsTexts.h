#pragma once

#include "core/qml/DictationKeys.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orivox {

// `SettingsTexts` in QML: what the settings window says and which symbol and colour go with
// it, decided here so that tests check the rules without drawing anything.
class SettingsTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString tagline READ tagline CONSTANT FINAL)
    Q_PROPERTY(QString footer READ footer CONSTANT FINAL)
    Q_PROPERTY(QString keySaved READ keySaved CONSTANT FINAL)
    Q_PROPERTY(QString keyRemoved READ keyRemoved CONSTANT FINAL)

public:
    using QObject::QObject;

    [[nodiscard]] static QString tagline();
    [[nodiscard]] static QString footer();
    [[nodiscard]] static QString keySaved();
    [[nodiscard]] static QString keyRemoved();

    // The key status line: the last key operation's outcome when there is one (`message`
    // not empty), else why the keyring could not be read (`keyringProblem`, when no key is
    // known), else what the stored-key flag says. A failed operation (`failed`) shows as
    // an error, in the warning colour and symbol, whatever the flag; otherwise symbol and
    // colour follow the flag, so "Key removed" shows as missing.
    Q_INVOKABLE [[nodiscard]] static QString keyStatusText(bool hasKey, const QString& message,
                                                           const QString& keyringProblem);
    Q_INVOKABLE [[nodiscard]] static QString keyStatusSymbol(bool hasKey, bool failed);
    Q_INVOKABLE [[nodiscard]] static QColor keyStatusColor(bool hasKey, bool failed);
    // "Replace" over a stored key, "Save" otherwise.
    Q_INVOKABLE [[nodiscard]] static QString keyButtonTitle(bool hasKey);
    // Whether Save (and Return in the field) may run: something is left once white space
    // and line breaks are trimmed.
    Q_INVOKABLE [[nodiscard]] static bool canSaveKey(const QString& typed);
    // The "Deepgram BYOK" badge's colour.
    Q_INVOKABLE [[nodiscard]] static QColor badgeColor(bool hasKey);

    Q_INVOKABLE [[nodiscard]] static QString modeTitle(orivox::ActivationModeKey::Mode mode);
    Q_INVOKABLE [[nodiscard]] static QString modeSubtitle(orivox::ActivationModeKey::Mode mode);
    Q_INVOKABLE [[nodiscard]] static QString modeSymbol(orivox::ActivationModeKey::Mode mode);
    // What a screen reader says for a mode's card: "<title>. <subtitle>".
    Q_INVOKABLE [[nodiscard]] static QString
    modeAccessibleName(orivox::ActivationModeKey::Mode mode);
};

} // namespace orivox
