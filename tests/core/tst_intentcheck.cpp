/*
 * These tests describe how a spoken transcript becomes a card with a goal, a list of requirements
 * and at most one remark about a possible gap. The builder first drops control and bidirectional
 * characters and collapses white space, then splits the text at sentence ends and before certain
 * keywords. The first clause becomes the goal and the rest become requirements, each with a
 * capital and a closing mark. The remark depends on the word count first and on vague wording
 * second. The card is also turned into the text that gets pasted, which must match what is shown.
 */
#include "core/IntentCheckBuilder.h"
#include "services/TextInsertionService.h"

#include <QTest>

using namespace orivox;

namespace {
// Names the expected remark in a row without repeating its text; build() maps each value to the
// builder's own remark.
enum class Gap { none, shortTranscript, vaguePhrase };
}
// Qt Test keeps column values in QVariant, which needs the enum declared as a metatype. The macro
// has to stand at global scope, after the enum.
Q_DECLARE_METATYPE(Gap)

class IntentCheckTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void build_data() {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("goal");
        QTest::addColumn<QStringList>("requirements");
        QTest::addColumn<Gap>("gap");

        // The comma before "make sure" disappears at the split. "and" and "use" are both keywords,
        // so the text is cut before each and "And." is left as a requirement of its own.
        QTest::newRow("worked example")
            << "  build a login page,   make sure it has a reset link and use the brand colours "
               "but no animations "
            << "Build a login page."
            << QStringList{"Make sure it has a reset link.", "And.", "Use the brand colours.",
                           "But no animations."}
            << Gap::none;
        QTest::newRow("no separator: one clause")
            << "write a haiku about autumn leaves"
            << "Write a haiku about autumn leaves." << QStringList{} << Gap::none;
        // Three words count as short. "Fix it." keeps its own mark and gets no second one.
        QTest::newRow("sentence ends keep their mark")
            << "Fix it. Now!"
            << "Fix it." << QStringList{"Now!"} << Gap::shortTranscript;
        QTest::newRow("question mark and exclamation split")
            << "is it done? great! ship it today please"
            << "Is it done?" << QStringList{"Great!", "Ship it today please."} << Gap::none;
        // No clause is left once separators are removed, so the goal falls back to the normalised
        // text, without a capital or a full stop. With no words at all it also counts as short.
        QTest::newRow("only commas and spaces: goal is the raw normalised text")
            << " ,  , ,, "
            << ", , ,," << QStringList{} << Gap::shortTranscript;
        QTest::newRow("two keywords in a row")
            << "the page must use blue"
            << "The page." << QStringList{"Must.", "Use blue."} << Gap::none;
        QTest::newRow("comma before keyword, optional and")
            << "draft the email, and also keep it short"
            << "Draft the email." << QStringList{"And.", "Also.", "Keep it short."} << Gap::none;
        // "user" and "keeper" begin with the keywords "use" and "keep"; matching bare prefixes
        // would cut the sentence inside a word.
        QTest::newRow("keywords end at a word boundary")
            << "the user needs a usable keeper page"
            << "The user needs a usable keeper page." << QStringList{} << Gap::none;
        // Keywords are matched in lower case here, so this comma is ordinary text and stays. The
        // next row splits at the full stop, whatever follows it.
        QTest::newRow("capital Also after a comma does not split")
            << "refactor the parser, Also the lexer"
            << "Refactor the parser, Also the lexer." << QStringList{} << Gap::none;
        QTest::newRow("capital Also after a sentence end splits")
            << "refactor the parser. Also the lexer"
            << "Refactor the parser." << QStringList{"Also the lexer."} << Gap::none;
        QTest::newRow("multi-word keywords")
            << "clean the data do not drop rows don't sort them"
            << "Clean the data." << QStringList{"Do not drop rows.", "Don't sort them."}
            << Gap::none;
        // "butter" starts with "but" but runs on, so neither it nor the comma before it starts a
        // new clause.
        QTest::newRow("but needs following white space")
            << "make it fast but cheap, butter the toast"
            << "Make it fast." << QStringList{"But cheap, butter the toast."} << Gap::none;
        // A line break does not split by itself. It turns into a space, and the cut comes from
        // "make sure".
        QTest::newRow("line breaks and tabs are normalised away")
            << "write tests\n\nmake sure\tthey fail first"
            << "Write tests." << QStringList{"Make sure they fail first."} << Gap::none;
        // The no-break, em and ideographic spaces are not ASCII, so a check for blanks and tabs
        // alone would leave them in.
        QTest::newRow("unicode white space collapses")
            << QString::fromUtf8("summarise\u00a0the\u2003report\u3000must be short")
            << "Summarise the report." << QStringList{"Must be short."} << Gap::none;
        // A boundary test that knows only ASCII letters would see "keep" end before the accented
        // letter and cut the goal down to "Name the file."
        QTest::newRow("a letter after a keyword is no word boundary (unicode)")
            << QString::fromUtf8("name the file keepé for now")
            << QString::fromUtf8("Name the file keepé for now.") << QStringList{} << Gap::none;
        // Upper-casing can lengthen the text: the one letter ß becomes SS, so replacing a single
        // character in place is not enough.
        QTest::newRow("full case mapping of the first character")
            << QString::fromUtf8("ßtraße entry should be sorted")
            << QString::fromUtf8("SStraße entry.") << QStringList{"Should be sorted."} << Gap::none;
        // The accent is a separate combining code point after the e. Both belong to the first
        // character and must stay together.
        QTest::newRow("first character is a whole grapheme")
            << QString::fromUtf8("e\u0301clair recipe with four eggs")
            << QString::fromUtf8("E\u0301clair recipe with four eggs.") << QStringList{}
            << Gap::none;
        // An empty goal stays empty and does not turn into a lone full stop.
        QTest::newRow("empty transcript") << ""
                                          << "" << QStringList{} << Gap::shortTranscript;
        QTest::newRow("vague phrase")
            << "Please do the thing with the report"
            << "Please do the thing with the report." << QStringList{} << Gap::vaguePhrase;
        // Three words with a vague phrase: the length check wins, since a card carries one remark
        // at most.
        QTest::newRow("short beats vague")
            << "Do the thing"
            << "Do the thing." << QStringList{} << Gap::shortTranscript;
        // Vague phrases are found anywhere and in any case, unlike the splitting keywords, which
        // must end at a word boundary.
        QTest::newRow("vague phrase inside a word, any case")
            << "it worked SOMEHOWEVER in the end"
            << "It worked SOMEHOWEVER in the end." << QStringList{} << Gap::vaguePhrase;
        // Counted as don, t, stop, me. Four words are the least that escape the short remark; the
        // next row has three.
        QTest::newRow("apostrophe splits words: four words")
            << "don't stop me"
            << "Don't stop me." << QStringList{} << Gap::none;
        QTest::newRow("apostrophe splits words: three words")
            << "don't stop"
            << "Don't stop." << QStringList{} << Gap::shortTranscript;
        QTest::newRow("digits and non-latin letters are words")
            << QString::fromUtf8("v2 日本 3 ok") << QString::fromUtf8("V2 日本 3 ok.")
            << QStringList{} << Gap::none;
        // The dash and the marks add nothing to the count, leaving two words. A mark standing
        // alone after a split still becomes a requirement.
        QTest::newRow("punctuation is not a word")
            << "go - now ! ?"
            << "Go - now !" << QStringList{"?"} << Gap::shortTranscript;
    }

    void build() {
        QFETCH(QString, transcript);
        QFETCH(QString, goal);
        QFETCH(QStringList, requirements);
        QFETCH(Gap, gap);

        const IntentCheck check = IntentCheckBuilder::build(transcript);
        QCOMPARE(check.goal(), goal);
        QCOMPARE(check.requirements(), requirements);
        // There is no default branch, so a compiler that checks enum switches can point out a new
        // Gap value that is not handled here.
        switch (gap) {
        case Gap::none: QCOMPARE(check.potentialGap(), std::nullopt); break;
        case Gap::shortTranscript:
            QCOMPARE(check.potentialGap(), IntentCheckBuilder::shortTranscriptRemark());
            break;
        case Gap::vaguePhrase:
            QCOMPARE(check.potentialGap(), IntentCheckBuilder::vaguePhraseRemark());
            break;
        }
    }

    // The stored original is the tidied text and not the raw input, so line ends and double blanks
    // are gone from it too.
    void originalTranscriptIsNormalised() {
        const IntentCheck check = IntentCheckBuilder::build("\n  build   a\tpage \r\n");
        QCOMPARE(check.originalTranscript(), QStringLiteral("build a page"));
    }

    // What the card shows is what confirming pastes: the paste drops bidirectional
    // overrides and controls, so the card does too (a right-to-left override would show
    // the card reversed while the paste reads forwards).
    void cardHoldsNoCharacterThePasteDrops_data() {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("goal");
        QTest::addColumn<QStringList>("requirements");
        // Makes a one-character string from a code unit, which keeps these invisible characters
        // readable as numbers in the rows.
        const auto u = [](char16_t c) { return QString(QChar(c)); };
        QTest::newRow("right-to-left override")
            << "rename " + u(0x202e) + "txt.exe" + u(0x202c) + " now"
            << "Rename txt.exe now." << QStringList{};
        // Dropping the override leaves two blanks side by side. It must therefore happen before
        // white space is collapsed, or the goal would hold a double space.
        QTest::newRow("override between words") << "write a " + u(0x202e) + " test"
                                                << "Write a test." << QStringList{};
        // The hidden characters sit before the first letter and before the full stop, where they
        // would upset the capital and the sentence split if they were still there.
        QTest::newRow("isolates and embeddings")
            << u(0x2067) + "fix" + u(0x2069) + " the " + u(0x202b) + "bug" + u(0x202a) + ". Use " +
                   u(0x2066) + "tests" + u(0x2068)
            << "Fix the bug." << QStringList{"Use tests."};
        // The escape character goes but the visible "[2J" after it stays, since just the control
        // characters are removed.
        QTest::newRow("controls") << "open\x1b[2J the\x07 file\x7f now" + u(0x9b)
                                  << "Open[2J the file now." << QStringList{};
    }
    void cardHoldsNoCharacterThePasteDrops() {
        QFETCH(QString, transcript);
        QFETCH(QString, goal);
        QFETCH(QStringList, requirements);
        const IntentCheck check = IntentCheckBuilder::build(transcript);
        QCOMPARE(check.goal(), goal);
        QCOMPARE(check.requirements(), requirements);
        const QString pasted = check.formattedInstruction();
        // Cleaning the text again must change nothing. The row with a requirement also shows that
        // the line breaks between headings and items survive.
        QCOMPARE(TextInsertionService::cleaned(pasted), pasted);
    }

    // build() compares against these same functions, so the wording itself is checked just here.
    void remarksAreTheFixedTexts() {
        QCOMPARE(IntentCheckBuilder::shortTranscriptRemark(),
                 QStringLiteral("The desired outcome may need one more detail."));
        QCOMPARE(IntentCheckBuilder::vaguePhraseRemark(),
                 QStringLiteral("One part sounds open to interpretation."));
    }

    void formattedInstruction() {
        const IntentCheck example = IntentCheckBuilder::build(
            "build a login page, make sure it has a reset link and use the brand colours but "
            "no animations");
        // The headings and the dash list appear as soon as there is one requirement, with a blank
        // line between the two parts.
        QCOMPARE(example.formattedInstruction(),
                 QStringLiteral("Goal\nBuild a login page.\n\nRequirements\n"
                                "- Make sure it has a reset link.\n- And.\n"
                                "- Use the brand colours.\n- But no animations."));

        // Without requirements: the goal alone, and never the remark.
        const IntentCheck single = IntentCheckBuilder::build("Do the thing");
        QCOMPARE(single.formattedInstruction(), QStringLiteral("Do the thing."));
    }

    // Each line changes one field of a: goal, requirements, gap, then the original transcript.
    void equalityComparesEveryField() {
        const IntentCheck a("Goal.", {"One."}, std::nullopt, "goal one");
        QVERIFY(a == IntentCheck("Goal.", {"One."}, std::nullopt, "goal one"));
        QVERIFY(!(a == IntentCheck("Other.", {"One."}, std::nullopt, "goal one")));
        QVERIFY(!(a == IntentCheck("Goal.", {"One.", "Two."}, std::nullopt, "goal one")));
        QVERIFY(!(a == IntentCheck("Goal.", {"One."}, QStringLiteral("x"), "goal one")));
        // The two blanks must count as a difference: tidying is the work of build(), not of the
        // constructor or the comparison.
        QVERIFY(!(a == IntentCheck("Goal.", {"One."}, std::nullopt, "goal  one")));
    }
};

QTEST_APPLESS_MAIN(IntentCheckTest)
#include "tst_intentcheck.moc"
