#include "core/AppState.h"

#include <QGuiApplication>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    static_cast<void>(orivox::AppState::shared());
    return QGuiApplication::exec();
}
