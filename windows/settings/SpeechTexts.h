#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orivox {

// `SpeechTexts` in QML: the languages offered and the vocabulary editor's rules and
// messages for the settings window's speech panel, and the language as the home screen
// names it.
class SpeechTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // [{code, title}] in the order shown.
    Q_PROPERTY(QVariantList languages READ languages CONSTANT FINAL)
    Q_PROPERTY(QString intentCheckUnavailable READ intentCheckUnavailable CONSTANT FINAL)
    Q_PROPERTY(int tokenLimit READ tokenLimit CONSTANT FINAL)

public:
    using QObject::QObject;

    [[nodiscard]] static QVariantList languages();
    // Why the intent check switch is off and cannot be turned on.
    [[nodiscard]] static QString intentCheckUnavailable();
    [[nodiscard]] static int tokenLimit();

    Q_INVOKABLE [[nodiscard]] static int languageIndex(const QString& code);
    Q_INVOKABLE [[nodiscard]] static QString languageTitle(const QString& code);
    // The home screen's engine line: it names the language unless it is English (US).
    Q_INVOKABLE [[nodiscard]] static QString engineDetail(const QString& code);

    // What keeps the entries of `text` (one per line) from being added to `terms`: no
    // entry at all, one with a control character, one already there, or a list over the
    // limit once they are added. Empty when they can be added.
    Q_INVOKABLE [[nodiscard]] static QString additionProblem(const QStringList& terms,
                                                             const QString& text);
    // `terms` followed by the new entries of `text`, trimmed.
    Q_INVOKABLE [[nodiscard]] static QStringList adding(const QStringList& terms,
                                                        const QString& text);
    Q_INVOKABLE [[nodiscard]] static QStringList removing(const QStringList& terms, int index);
    Q_INVOKABLE [[nodiscard]] static int tokensOf(const QStringList& terms);
    // "12 of 500 tokens"
    Q_INVOKABLE [[nodiscard]] static QString usage(const QStringList& terms);
};

} // namespace orivox
