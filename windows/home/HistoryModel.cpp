/*
 * Keeps a filtered, reversed copy of the history's entries and serves it to QML as list rows. A
 * new history, a new filter or a change in the entries leads to rebuild(), which resets the whole
 * model. Views read only the copied rows, while totalCount() asks the history itself.
 */
#include "HistoryModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>

namespace orivox::home {

HistoryModel::HistoryModel(QObject* parent) : QAbstractListModel(parent) {}

void HistoryModel::setHistory(DictationHistory* history) {
    if (m_history == history) {
        return;
    }
    // Without this the old history's changes would go on triggering rebuilds.
    if (m_history) {
        disconnect(m_history, nullptr, this, nullptr);
    }
    m_history = history;
    if (m_history) {
        connect(m_history, &DictationHistory::entriesChanged, this, &HistoryModel::rebuild);
    }
    // Rebuilt before the signal, so its handlers already see the new rows.
    rebuild();
    Q_EMIT historyChanged();
}

void HistoryModel::setFilter(const QString& filter) {
    if (m_filter == filter) {
        return;
    }
    m_filter = filter;
    rebuild();
    Q_EMIT filterChanged();
}

int HistoryModel::totalCount() const {
    return m_history ? int(m_history->entries().size()) : 0;
}

void HistoryModel::rebuild() {
    beginResetModel();
    m_rows.clear();
    if (m_history) {
        // A filter of nothing but spaces counts as empty and lets every entry through.
        const QString needle = m_filter.trimmed();
        const auto& entries = m_history->entries();
        for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
            if (needle.isEmpty() || it->text.contains(needle, Qt::CaseInsensitive)) {
                m_rows.append(*it);
            }
        }
    }
    endResetModel();
    // Sent after each rebuild, even when the number of rows is unchanged, because totalCount
    // shares this signal and may have moved.
    Q_EMIT countChanged();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const DictationHistory::Entry& entry = m_rows.at(index.row());
    switch (role) {
    case textRole: return entry.text;
    case timeTextRole: return timeText(entry.time, QDateTime::currentDateTime());
    case outcomeRole: return DictationHistory::title(entry.outcome);
    case problemRole: return entry.outcome != DictationHistory::Outcome::inserted;
    default: return {};
    }
}

QHash<int, QByteArray> HistoryModel::roleNames() const {
    return {{textRole, "text"},
            {timeTextRole, "timeText"},
            {outcomeRole, "outcome"},
            {problemRole, "problem"}};
}

void HistoryModel::copy(int row) const {
    if (row < 0 || row >= m_rows.size()) {
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(m_rows.at(row).text, QClipboard::Clipboard);
    }
}

// Both times are compared as local calendar days, not by hours elapsed: at 00:05 on 1 January
// 2026, an entry made ten minutes earlier reads "31 Dec 2025, 23:55". The C locale keeps month
// names English whatever the user's language.
QString HistoryModel::timeText(const QDateTime& time, const QDateTime& now) {
    const QDateTime local = time.toLocalTime();
    const QLocale c = QLocale::c();
    const QString clock = c.toString(local.time(), QStringLiteral("HH:mm"));
    const QDate day = local.date();
    const QDate today = now.toLocalTime().date();
    if (day == today) {
        return clock;
    }
    const QString date = day.year() == today.year() ? c.toString(day, QStringLiteral("d MMM"))
                                                    : c.toString(day, QStringLiteral("d MMM yyyy"));
    return date + QStringLiteral(", ") + clock;
}

} // namespace orivox::home
