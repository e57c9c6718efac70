#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

namespace orivox {

// A transcript restated as a prompt: the goal, the requirements that follow it, and a
// remark when something may be missing. Immutable once built.
class IntentCheck {
    Q_GADGET
    Q_PROPERTY(QString goal READ goal CONSTANT)
    Q_PROPERTY(QStringList requirements READ requirements CONSTANT)
    Q_PROPERTY(bool hasPotentialGap READ hasPotentialGap CONSTANT)
    Q_PROPERTY(QString potentialGap READ potentialGapText CONSTANT)
    Q_PROPERTY(QString originalTranscript READ originalTranscript CONSTANT)
    Q_PROPERTY(QString formattedInstruction READ formattedInstruction CONSTANT)

public:
    IntentCheck() = default;
    IntentCheck(QString goal, QStringList requirements, std::optional<QString> potentialGap,
                QString originalTranscript)
        : m_goal(std::move(goal)), m_requirements(std::move(requirements)),
          m_potentialGap(std::move(potentialGap)),
          m_originalTranscript(std::move(originalTranscript)) {}

    [[nodiscard]] const QString& goal() const { return m_goal; }
    [[nodiscard]] const QStringList& requirements() const { return m_requirements; }
    [[nodiscard]] const std::optional<QString>& potentialGap() const { return m_potentialGap; }
    [[nodiscard]] const QString& originalTranscript() const { return m_originalTranscript; }

    // The text pasted when the user confirms: the goal alone, or the goal and a bulleted
    // list of requirements under two headings.
    [[nodiscard]] QString formattedInstruction() const;

    friend bool operator==(const IntentCheck&, const IntentCheck&) = default;

private:
    [[nodiscard]] bool hasPotentialGap() const { return m_potentialGap.has_value(); }
    [[nodiscard]] QString potentialGapText() const { return m_potentialGap.value_or(QString()); }

    QString m_goal;
    QStringList m_requirements;
    std::optional<QString> m_potentialGap;
    QString m_originalTranscript;
};

} // namespace orivox

Q_DECLARE_METATYPE(orivox::IntentCheck)
