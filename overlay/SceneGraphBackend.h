#pragma once

namespace orivox {

// Draws every Qt Quick window of the process with the software scene graph unless the
// environment asks for a backend (QT_QUICK_BACKEND, QSG_RHI_BACKEND). Orivox's windows are
// small and mostly still, and the software backend draws them for a third of the memory the
// OpenGL one takes (whose driver alone holds some 80 MB under Mesa), with less CPU while the
// overlay animates. Call it before the first QQuickWindow exists.
void chooseSceneGraphBackend();

} // namespace orivox
