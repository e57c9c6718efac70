#pragma once

#include "platform/audio/InputSourceList.h"

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orivox {

// `MicrophoneChoices` in QML, the settings window's microphone list: "System default"
// first (name ""), then every microphone of the audio server by its description, live. A
// chosen source that is not plugged in stays in the list, marked, so the choice shows.
// While `active` it follows the audio server and measures `level` of `chosen`; inactive
// it holds no connection at all. The window makes one and keeps it active while shown.
class MicrophoneChoices : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged FINAL)
    // The source chosen, by name ("" for the default input): AppState.microphone.
    Q_PROPERTY(QString chosen READ chosen WRITE setChosen NOTIFY chosenChanged FINAL)
    Q_PROPERTY(int chosenIndex READ chosenIndex NOTIFY chosenIndexChanged FINAL)
    Q_PROPERTY(double level READ level NOTIFY levelChanged FINAL)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged FINAL)

public:
    enum Role { NameRole = Qt::UserRole + 1, DescriptionRole, ConnectedRole };

    explicit MicrophoneChoices(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] bool isActive() const { return m_sources.isActive(); }
    void setActive(bool active);
    [[nodiscard]] const QString& chosen() const { return m_chosen; }
    void setChosen(const QString& name);
    [[nodiscard]] int chosenIndex() const;
    [[nodiscard]] double level() const { return m_sources.level(); }

    // The name of row `row`, or "" out of range.
    Q_INVOKABLE [[nodiscard]] QString nameAt(int row) const;
    // The descriptions of the rows, in order (for tests and the trace).
    [[nodiscard]] QStringList descriptions() const;

    static inline const QString systemDefaultTitle = QStringLiteral("System default");

Q_SIGNALS:
    void activeChanged();
    void chosenChanged();
    void chosenIndexChanged();
    void levelChanged();
    void countChanged();

private:
    struct Row {
        QString name;
        QString description;
        bool connected = true;
    };
    void rebuild();

    platform::InputSourceList m_sources;
    QString m_chosen;
    QList<Row> m_rows;
};

} // namespace orivox
