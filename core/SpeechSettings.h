#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orivox {

// One language the speech service is asked for: its code as the service takes it in
// `language=`, and the name the settings show.
struct DictationLanguage {
    QString code;
    QString title;
};

// The languages offered, in the order the settings list them; the first is the default.
[[nodiscard]] const QList<DictationLanguage>& dictationLanguages();
inline const QString defaultLanguageCode = QStringLiteral("en-US");
// The service's code for speech that changes language as it goes.
inline const QString multilingualCode = QStringLiteral("multi");

// The entry of `code`, exactly as listed (letter case included), or none.
[[nodiscard]] std::optional<DictationLanguage> dictationLanguage(const QString& code);

// Whether the intent check's clause rules, which are English, fit speech in this language.
// "multi" may be any language: the rules do not apply there either.
[[nodiscard]] bool isEnglishLanguage(const QString& code);

// Words and phrases the service is asked to favour, sent as one `keyterm=` each.
namespace vocabulary {

// The service takes at most this many tokens of key terms in all and stops transcribing
// when given more. Its tokenizer is not published, so the list is measured with a rule
// meant to count high: every word (a run of non-space characters) costs one token per
// started four bytes of its UTF-8 form, and at least one ("Kubernetes" 3, "naïve" 2,
// "東京" 2), where a subword tokenizer averages about four characters of English text
// per token, so a list it accepts should stay within the service's limit.
inline constexpr int tokenLimit = 500;

[[nodiscard]] int tokenCount(const QString& term);
[[nodiscard]] int tokenCount(const QStringList& terms);

// What is wrong with one entry as typed (after trimming): empty, or holding a control
// character (a line break, a tab, …). Empty when it is fine.
[[nodiscard]] QString entryProblem(const QString& entry);

// What is wrong with the list as a whole: the first bad entry, or a list over the token
// limit. Empty when the list can be used as it is.
[[nodiscard]] QString listProblem(const QStringList& terms);

// One entry per line of `text`, each trimmed; blank lines are left out.
[[nodiscard]] QStringList fromLines(const QString& text);

} // namespace vocabulary

} // namespace orivox
