#pragma once

namespace orivox {

// Draws every Qt Quick window of the process with the software scene graph unless the
// environment asks for a backend (QT_QUICK_BACKEND, QSG_RHI_BACKEND). Orivox's windows are
// small and mostly still, and the software backend draws them for a third of the memory the
// OpenGL one takes (whose driver alone holds some 80 MB under Mesa), with less CPU while the
// overlay animates. Its frames then reach the X server through the socket rather than shared
// memory (unless QT_XCB_NO_MITSHM is set already): for the overlay's small, frequent frames
// the shared-memory path's wait for the server at each frame costs more than the copy (about
// a point of one core while listening, bench_overlay). Call it before the application object
// and the first QQuickWindow exist.
void chooseSceneGraphBackend();

} // namespace orivox
