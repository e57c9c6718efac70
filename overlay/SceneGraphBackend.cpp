/*
 * Falls back to software rendering only when neither backend variable holds a value; otherwise the
 * shared-memory setting is left alone too.
 */
#include "SceneGraphBackend.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace orivox {

void chooseSceneGraphBackend() {
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
        qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM")) {
            qputenv("QT_XCB_NO_MITSHM", "1");
        }
    }
}

} // namespace orivox
