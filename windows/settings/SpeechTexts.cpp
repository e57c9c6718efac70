/*
 * Turns the core's language table and vocabulary rules into values and sentences that QML can
 * show. Nothing is kept here: a term list comes in as an argument and a changed copy goes back, so
 * the caller has to store the result. additionProblem() has to be asked before adding(), which
 * joins the two lists without checking anything itself.
 */
#include "windows/settings/SpeechTexts.h"

#include "core/SpeechSettings.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace orivox {

QVariantList SpeechTexts::languages() {
    QVariantList all;
    for (const DictationLanguage& language : dictationLanguages()) {
        all.append(QVariantMap{{QStringLiteral("code"), language.code},
                               {QStringLiteral("title"), language.title}});
    }
    return all;
}

QString SpeechTexts::intentCheckUnavailable() {
    return QCoreApplication::translate(
        "SpeechTexts", "Works for English only; other languages are pasted as spoken");
}

int SpeechTexts::tokenLimit() {
    return vocabulary::tokenLimit;
}

int SpeechTexts::languageIndex(const QString& code) {
    const auto& all = dictationLanguages();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all.at(i).code == code) {
            return int(i);
        }
    }
    // An unknown code gives the first language's index, so the result alone cannot tell the two
    // apart.
    return 0;
}

QString SpeechTexts::languageTitle(const QString& code) {
    const auto language = dictationLanguage(code);
    return language ? language->title : QString();
}

QString SpeechTexts::engineDetail(const QString& code) {
    const QString title = languageTitle(code);
    // An unknown code has an empty title and takes the sentence without a language, which would
    // otherwise have a gap after "in".
    if (code == defaultLanguageCode || title.isEmpty()) {
        return QCoreApplication::translate("SpeechTexts",
                                           "Deepgram streaming with your securely stored API key");
    }
    const QString named = code == multilingualCode ? QStringLiteral("several languages") : title;
    return QCoreApplication::translate("SpeechTexts",
                                       "Deepgram streaming in %1 with your securely stored API key")
        .arg(named);
}

QString SpeechTexts::additionProblem(const QStringList& terms, const QString& text) {
    const QStringList entries = vocabulary::fromLines(text);
    if (entries.isEmpty()) {
        return vocabulary::entryProblem(QString());
    }
    // Accepted entries join this copy, so each later one is compared with the old terms and with
    // those before it: for terms {A} and entries B, B the second B is reported. The comparison is
    // exact, so case counts.
    QStringList all = terms;
    for (const QString& entry : entries) {
        if (QString problem = vocabulary::entryProblem(entry); !problem.isEmpty()) {
            return problem;
        }
        if (all.contains(entry)) {
            return QStringLiteral("\"%1\" is already in the list").arg(entry);
        }
        all.append(entry);
    }
    // The whole list is judged last, so a fault in a single entry is reported before the limit.
    return vocabulary::listProblem(all);
}

QStringList SpeechTexts::adding(const QStringList& terms, const QString& text) {
    return terms + vocabulary::fromLines(text);
}

QStringList SpeechTexts::removing(const QStringList& terms, int index) {
    QStringList rest = terms;
    // QList::removeAt() needs a valid index; any other, such as -1, returns the list unchanged.
    if (index >= 0 && index < rest.size()) {
        rest.removeAt(index);
    }
    return rest;
}

int SpeechTexts::tokensOf(const QStringList& terms) {
    return vocabulary::tokenCount(terms);
}

QString SpeechTexts::usage(const QStringList& terms) {
    return QStringLiteral("%1 of %2 tokens").arg(tokensOf(terms)).arg(vocabulary::tokenLimit);
}

} // namespace orivox
