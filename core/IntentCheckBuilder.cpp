/*
 * Restates a transcript as a goal, requirements and an optional remark, using fixed text rules.
 * The text is first cleaned and its white space reduced to single spaces, and the later steps rely
 * on that form. It is then split into clauses, of which the first becomes the goal and the others
 * the requirements, while the remark is judged from the whole text. The formatting method lays out
 * the finished result for pasting.
 */
#include "IntentCheckBuilder.h"

#include "services/TextInsertionService.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <array>

namespace orivox {

namespace {

// Clause separators: after a sentence end; at a comma or white space before a
// requirement keyword (optionally after "and"); at white space before "but". Only the
// separators are consumed, so each keyword starts the next clause. Case-sensitive.
const QRegularExpression& clauseSeparator() {
    static const QRegularExpression re(
        QStringLiteral(
            R"((?<=[.!?])\s+|,\s*(?=(?:and\s+)?(?:also|make sure|keep|use|include|avoid|do not|don't|never|must|should|need)\b)|\s+(?=(?:and\s+)?(?:also|make sure|keep|use|include|avoid|do not|don't|never|must|should|need)\b)|\s+(?=but\s+))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& whiteSpaceRun() {
    static const QRegularExpression re(QStringLiteral(R"(\s+)"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

constexpr std::array vaguePhrases = {u"something like", u"somehow", u"make it better",
                                     u"do the thing", u"and so on"};

// Covers U+000A to U+000D, next line, and the line and paragraph separators. build() has turned
// these into spaces beforehand, so in its text only the marks set by splitIntoClauses() match.
bool isNewline(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

bool isClauseTrimCharacter(QChar c) {
    return c == u' ' || c == u',' || c == u'\n' || c == u'\t';
}

// A piece made up of trim characters alone ends with begin equal to end and gives an empty string,
// which splitIntoClauses() skips.
QString trimClause(const QString& piece) {
    qsizetype begin = 0;
    qsizetype end = piece.size();
    while (begin < end && isClauseTrimCharacter(piece.at(begin))) {
        ++begin;
    }
    while (end > begin && isClauseTrimCharacter(piece.at(end - 1))) {
        --end;
    }
    return piece.sliced(begin, end - begin);
}

QStringList splitIntoClauses(const QString& normalised) {
    QString marked = normalised;
    // A newline can serve as the mark because the normalised text holds none. "Add a button, make
    // sure it is red. Use blue" becomes "Add a button", "make sure it is red." and "Use blue".
    marked.replace(clauseSeparator(), QStringLiteral("\n"));

    QStringList clauses;
    qsizetype start = 0;
    // Runs one step past the last character so that the final clause, which has no mark after it,
    // is collected too. The size test comes first and keeps at() in range.
    for (qsizetype i = 0; i <= marked.size(); ++i) {
        if (i == marked.size() || isNewline(marked.at(i))) {
            const QString clause = trimClause(marked.sliced(start, i - start));
            if (!clause.isEmpty()) {
                clauses.append(clause);
            }
            start = i + 1;
        }
    }
    return clauses;
}

// Upper-cases the first user-perceived character (full case mapping: "ß" becomes "SS")
// and ends the text with a sentence mark.
QString sentenceCase(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    // Works by grapheme, so a letter followed by a combining accent is upper-cased as one unit.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype firstEnd = graphemes.toNextBoundary();
    // toNextBoundary() gives -1 when it finds no boundary; the text is not empty here, so 1 keeps
    // first() and sliced() in range.
    if (firstEnd <= 0) {
        firstEnd = 1;
    }
    QString result = trimmed.first(firstEnd).toUpper() + trimmed.sliced(firstEnd);
    const QChar last = result.back();
    if (last != u'.' && last != u'!' && last != u'?') {
        result.append(u'.');
    }
    return result;
}

// Marks count as part of a word, so a combining accent does not split one. Apostrophes and hyphens
// do.
bool isWordCharacter(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}

// Counts the starts of runs of word characters: "don't stop now" gives 4, as "don" and "t" are
// separate runs.
int wordCount(const QString& text) {
    int words = 0;
    bool inWord = false;
    for (const char32_t c : text.toUcs4()) {
        const bool word = isWordCharacter(c);
        if (word && !inWord) {
            ++words;
        }
        inWord = word;
    }
    return words;
}

std::optional<QString> potentialGap(const QString& normalised) {
    // Tested before the vague phrases, so "do the thing", with 3 words, gets the short-transcript
    // remark. An empty text counts 0 and gets it too.
    if (wordCount(normalised) < 4) {
        return IntentCheckBuilder::shortTranscriptRemark();
    }
    for (const auto phrase : vaguePhrases) {
        // Finds the phrase anywhere, even inside a longer word. Phrases of several words match
        // only because white space is already single spaces.
        if (normalised.contains(QStringView(phrase), Qt::CaseInsensitive)) {
            return IntentCheckBuilder::vaguePhraseRemark();
        }
    }
    return std::nullopt;
}

} // namespace

QString IntentCheck::formattedInstruction() const {
    if (m_requirements.isEmpty()) {
        return m_goal;
    }
    // The empty string becomes the blank line between the goal and the "Requirements" heading.
    QStringList lines{QStringLiteral("Goal"), m_goal, QString(), QStringLiteral("Requirements")};
    for (const QString& requirement : m_requirements) {
        lines.append(QStringLiteral("- ") + requirement);
    }
    return lines.join(u'\n');
}

IntentCheck IntentCheckBuilder::build(const QString& transcript) {
    // The card must read as what confirming pastes: the characters the paste leaves out (a
    // right-to-left override would show the card reversed) go here too. Line breaks and
    // the other separators become spaces first, so no two words run together.
    const QString spaced = QString(transcript).replace(whiteSpaceRun(), QStringLiteral(" "));
    // Collapsed a second time because a character removed from between two spaces leaves both
    // behind.
    const QString normalised = TextInsertionService::cleaned(spaced)
                                   .replace(whiteSpaceRun(), QStringLiteral(" "))
                                   .trimmed();
    const QStringList clauses = splitIntoClauses(normalised);

    // Text of commas alone yields no clause; it then stands as the goal unchanged, without a
    // capital or a full stop.
    const QString goal = clauses.isEmpty() ? normalised : sentenceCase(clauses.first());
    QStringList requirements;
    for (qsizetype i = 1; i < clauses.size(); ++i) {
        requirements.append(sentenceCase(clauses.at(i)));
    }
    // The normalised text, not the raw argument, is kept as the original transcript.
    return IntentCheck(goal, requirements, potentialGap(normalised), normalised);
}

} // namespace orivox
