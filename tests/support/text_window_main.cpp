// A window with one text field, for paste tests: prints "READY" once shown, then the
// field's whole text (base64, one line per change) whenever it changes.
#include <QGuiApplication>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>

#include <cstdio>

namespace {

class Reporter : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void ready() { emitLine("READY"); }
    Q_INVOKABLE void text(const QString& text) { emitLine("TEXT " + text.toUtf8().toBase64()); }

private:
    static void emitLine(const QByteArray& line) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
};

const char* const qml = R"(
import QtQuick
Window {
    width: 400; height: 120; visible: true
    title: "Orivox paste target"
    TextInput {
        anchors.fill: parent
        focus: true
        onTextChanged: reporter.text(text)
    }
    onActiveChanged: if (active) reporter.ready()
}
)";

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    Reporter reporter;
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("reporter"), &reporter);
    engine.loadData(qml);
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    return app.exec();
}

#include "text_window_main.moc"
