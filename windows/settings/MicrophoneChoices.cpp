/*
 * Presents the audio sources as rows of a list model, with the system default at row 0 and, when
 * the chosen source is absent, a marked row for it at the end. A change of sources or of the
 * choice runs rebuild(), which computes all rows anew and resets the model, so rows are not edited
 * in place. Level changes are passed straight on and leave the rows alone.
 */
#include "windows/settings/MicrophoneChoices.h"

namespace orivox {

MicrophoneChoices::MicrophoneChoices(QObject* parent) : QAbstractListModel(parent) {
    connect(&m_sources, &platform::InputSourceList::sourcesChanged, this,
            &MicrophoneChoices::rebuild);
    connect(&m_sources, &platform::InputSourceList::levelChanged, this,
            &MicrophoneChoices::levelChanged);
    // Puts the system default row in place at once, so index 0 is valid before any source is
    // known.
    rebuild();
}

int MicrophoneChoices::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MicrophoneChoices::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case NameRole: return row.name;
    case Qt::DisplayRole:
    case DescriptionRole: return row.description;
    case ConnectedRole: return row.connected;
    default: return {};
    }
}

QHash<int, QByteArray> MicrophoneChoices::roleNames() const {
    return {{NameRole, "name"}, {DescriptionRole, "description"}, {ConnectedRole, "connected"}};
}

void MicrophoneChoices::setActive(bool active) {
    if (active == m_sources.isActive()) {
        return;
    }
    m_sources.setActive(active);
    Q_EMIT activeChanged();
}

void MicrophoneChoices::setChosen(const QString& name) {
    if (name == m_chosen) {
        return;
    }
    m_chosen = name;
    // The meter follows the new choice before chosenChanged is emitted, while the rows are still
    // those of the old choice until rebuild() below.
    m_sources.setMeteredSource(name);
    Q_EMIT chosenChanged();
    rebuild();
}

int MicrophoneChoices::chosenIndex() const {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).name == m_chosen) {
            return int(i);
        }
    }
    // Reached when no row carries the choice, for example when a chosenChanged handler asks about
    // an absent source before rebuild() has added its row.
    return 0;
}

QString MicrophoneChoices::nameAt(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).name : QString();
}

QStringList MicrophoneChoices::descriptions() const {
    QStringList all;
    for (const Row& row : m_rows) {
        all.append(row.description);
    }
    return all;
}

void MicrophoneChoices::rebuild() {
    QList<Row> rows{{QString(), systemDefaultTitle, true}};
    bool chosenThere = m_chosen.isEmpty();
    for (const platform::InputSource& source : m_sources.sources()) {
        rows.append({source.name, source.description, true});
        chosenThere = chosenThere || source.name == m_chosen;
    }
    // Until the server has answered the list is empty: the choice is not "gone" then.
    if (!chosenThere) {
        const QString state = m_sources.sources().isEmpty() && m_sources.isActive()
                                  ? QString()
                                  : QStringLiteral(" (not connected)");
        rows.append({m_chosen, m_chosen + state, false});
    }
    // Compared before the move below empties rows; countChanged waits until the reset is over, so
    // its readers see the new count.
    const bool countChanging = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countChanging) {
        Q_EMIT countChanged();
    }
    Q_EMIT chosenIndexChanged();
}

} // namespace orivox
