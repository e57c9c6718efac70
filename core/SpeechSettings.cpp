/*
 * Lists the dictation languages, and measures and checks the key terms that go to the speech
 * service. fromLines() turns typed text into entries; listProblem() runs entryProblem() on them
 * one by one, then compares the summed tokenCount() with tokenLimit. A problem comes back as text
 * to show, and an empty string means there is none. Nothing is kept between calls except the
 * constant language table.
 */
#include "SpeechSettings.h"

#include <QRegularExpression>

#include <algorithm>

namespace orivox {

const QList<DictationLanguage>& dictationLanguages() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<DictationLanguage> languages = {
        {QStringLiteral("en-US"), QStringLiteral("English (US)")},
        {QStringLiteral("en-GB"), QStringLiteral("English (UK)")},
        {QStringLiteral("es"), QStringLiteral("Spanish")},
        {QStringLiteral("fr"), QStringLiteral("French")},
        {QStringLiteral("de"), QStringLiteral("German")},
        {QStringLiteral("pt"), QStringLiteral("Portuguese")},
        {QStringLiteral("it"), QStringLiteral("Italian")},
        {QStringLiteral("nl"), QStringLiteral("Dutch")},
        {QStringLiteral("ja"), QStringLiteral("Japanese")},
        {QStringLiteral("hi"), QStringLiteral("Hindi")},
        {QStringLiteral("ru"), QStringLiteral("Russian")},
        {multilingualCode, QStringLiteral("Several languages (automatic)")},
    };
    return languages;
}

std::optional<DictationLanguage> dictationLanguage(const QString& code) {
    const auto& all = dictationLanguages();
    const auto it = std::find_if(all.cbegin(), all.cend(),
                                 [&](const DictationLanguage& l) { return l.code == code; });
    if (it == all.cend())
        return std::nullopt;
    return *it;
}

bool isEnglishLanguage(const QString& code) {
    return code == QLatin1StringView("en-US") || code == QLatin1StringView("en-GB");
}

namespace vocabulary {

int tokenCount(const QString& term) {
    int tokens = 0;
    for (const QString& word :
         term.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // Counts bytes rather than characters, so accented and non-Latin words cost more. "São
        // Paulo" is split into words of 4 and 5 bytes, which round up to 1 and 2 tokens, 3 in all.
        const auto bytes = static_cast<int>(word.toUtf8().size());
        tokens += std::max(1, (bytes + 3) / 4);
    }
    return tokens;
}

int tokenCount(const QStringList& terms) {
    int tokens = 0;
    for (const QString& term : terms)
        tokens += tokenCount(term);
    return tokens;
}

QString entryProblem(const QString& entry) {
    const QString trimmed = entry.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("An empty entry can't be added");
    // Categories Cc (C0, DEL, C1) and the line and paragraph separators: none of them is
    // part of a word, and in a request they would end or split it.
    const bool hasControl = std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
               c.category() == QChar::Separator_Paragraph;
    });
    // simplified() turns an inner tab or line break into a space, so the quoted entry stays on one
    // line of the message.
    if (hasControl)
        return QStringLiteral("\"%1\" has a control character (a tab or a line break) in it")
            .arg(trimmed.simplified());
    return {};
}

QString listProblem(const QStringList& terms) {
    for (const QString& term : terms) {
        // Entries are checked before the size, so a bad entry is reported even when the list is
        // also too long.
        if (QString problem = entryProblem(term); !problem.isEmpty())
            return problem;
    }
    const int tokens = tokenCount(terms);
    // Exactly tokenLimit tokens still pass. Duplicates count each time they occur, and an empty
    // list passes with 0.
    if (tokens > tokenLimit)
        return QStringLiteral("The list is too long for the speech service (%1 of at most %2 "
                              "tokens). Remove some entries")
            .arg(tokens)
            .arg(tokenLimit);
    return {};
}

QStringList fromLines(const QString& text) {
    QStringList entries;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // The split is at '\n' alone; trimming also removes the '\r' that Windows line ends leave
        // behind.
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            entries.append(trimmed);
    }
    return entries;
}

} // namespace vocabulary

} // namespace orivox
