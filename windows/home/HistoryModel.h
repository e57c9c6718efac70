#pragma once

#include "core/DictationHistory.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orivox::home {

// The dictation history as the home screen lists it: newest first, only the entries whose
// text holds the search text (ignoring case), each with its time and how it ended.
class HistoryModel : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(DictationHistoryModel)
    Q_PROPERTY(
        orivox::DictationHistory* history READ history WRITE setHistory NOTIFY historyChanged)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Entries kept, whatever the filter.
    Q_PROPERTY(int totalCount READ totalCount NOTIFY countChanged)

public:
    enum Role { textRole = Qt::UserRole + 1, timeTextRole, outcomeRole, problemRole };

    explicit HistoryModel(QObject* parent = nullptr);

    [[nodiscard]] DictationHistory* history() const { return m_history; }
    void setHistory(DictationHistory* history);
    [[nodiscard]] const QString& filter() const { return m_filter; }
    void setFilter(const QString& filter);
    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] int totalCount() const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Puts the entry's text on the clipboard, as plain text.
    Q_INVOKABLE void copy(int row) const;

    // "14:05" for a time of today (in local time), "3 Dec, 14:05" for an earlier one,
    // "3 Dec 2025, 14:05" for one of another year.
    [[nodiscard]] static QString timeText(const QDateTime& time, const QDateTime& now);

Q_SIGNALS:
    void historyChanged();
    void filterChanged();
    void countChanged();

private:
    void rebuild();

    QPointer<DictationHistory> m_history;
    QString m_filter;
    QList<DictationHistory::Entry> m_rows; // newest first
};

} // namespace orivox::home
