#pragma once

namespace orivox {

class AppState;

// The application description: holds the one AppState for the life of the process and
// hands it to every scene.
class OrivoxApp {
public:
    OrivoxApp();
    OrivoxApp(const OrivoxApp&) = delete;
    OrivoxApp& operator=(const OrivoxApp&) = delete;

    [[nodiscard]] AppState& state() const { return m_state; }

private:
    // Creating it here is what reads the settings and the key's presence at launch.
    AppState& m_state;

    // Scenes, in order, each given m_state:
    //   1. the main window ("main")
    //   2. the tray item with its menu
    //   3. the settings window
    // They come with their own views; until then the shortcut alone dictates.
};

} // namespace orivox
