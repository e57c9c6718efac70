// Types keys into a KWin session as a keyboard would, through KWin's fake-input protocol:
// the test desktop's only way to press a global shortcut on Wayland (KWin has no virtual
// keyboard of its own, and uinput needs privileges the tests must not have).
//
//   orivox-test-wayland-keys CODE:STATE [CODE:STATE | sleep:MS | pointer:X,Y]...
//
// CODE is a Linux key code (linux/input-event-codes.h, e.g. 29 left Ctrl, 57 Space),
// STATE 1 press or 0 release; sleep:MS waits between keys; pointer:X,Y moves the pointer to
// that point of the whole desktop (all screens). KWin grants the protocol only to
// a program whose desktop file lists org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces
// (scripts/test-desktop installs one for this binary).
#include "fake-input-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

static struct org_kde_kwin_fake_input* fake_input;

static void global_added(void* data, struct wl_registry* registry, uint32_t name,
                         const char* interface, uint32_t version) {
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
    }
}

static void global_removed(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static void sleep_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

int main(int argc, char** argv) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "orivox-test-wayland-keys: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!fake_input) {
        fprintf(stderr, "orivox-test-wayland-keys: the compositor offers no fake input (v4) to "
                        "this program\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake_input, "Orivox tests", "press test keys");
    for (int i = 1; i < argc; ++i) {
        long ms = 0;
        unsigned code = 0, state = 0;
        if (sscanf(argv[i], "sleep:%ld", &ms) == 1) {
            wl_display_roundtrip(display);
            sleep_ms(ms);
        } else if (sscanf(argv[i], "pointer:%u,%u", &code, &state) == 2) {
            org_kde_kwin_fake_input_pointer_motion_absolute(
                fake_input, wl_fixed_from_int((int)code), wl_fixed_from_int((int)state));
        } else if (sscanf(argv[i], "%u:%u", &code, &state) == 2) {
            org_kde_kwin_fake_input_keyboard_key(fake_input, code, state);
        } else {
            fprintf(stderr, "orivox-test-wayland-keys: cannot read %s\n", argv[i]);
            return 2;
        }
    }
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
