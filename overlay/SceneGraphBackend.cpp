#include "SceneGraphBackend.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace orivox {

void chooseSceneGraphBackend() {
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
        qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

} // namespace orivox
