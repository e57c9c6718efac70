// orivox-text-window: a plain X11 text window for the end-to-end tests to paste into.
// Every change of its text is printed on stdout as one JSON line {"text": "..."}, so a
// test can read exactly what arrived (line breaks included). Prints {"ready": true} once
// it is shown and has the keyboard focus, and {"click": [x, y]} (screen coordinates) for each
// mouse press that reaches it.

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {
void emitLine(const QJsonObject& object) {
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class ClickReporter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            const QPointF at = static_cast<QMouseEvent*>(event)->globalPosition();
            emitLine({{QStringLiteral("click"), QJsonArray{qRound(at.x()), qRound(at.y())}}});
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTextEdit edit;
    edit.setAcceptRichText(false);
    edit.setWindowTitle(QStringLiteral("orivox-e2e-text"));
    edit.resize(640, 240);
    QObject::connect(&edit, &QTextEdit::textChanged, &edit, [&edit] {
        emitLine({{QStringLiteral("text"), edit.toPlainText()}});
    });
    ClickReporter clicks;
    edit.viewport()->installEventFilter(&clicks);
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    // The window manager gives focus asynchronously; report once it has arrived.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &edit, [&] {
        if (edit.window()->windowHandle() && edit.window()->windowHandle()->isActive()) {
            poll.stop();
            emitLine({{QStringLiteral("ready"), true}});
        }
    });
    poll.start();
    return QApplication::exec();
}
