// GetKeyState and GetAsyncKeyState for Shift, read from the X server with
// XQueryKeymap. libX11 is loaded at run time, so the program runs where X
// is not installed; without a display every key reads as up.
#include <dlfcn.h>
#include <stdlib.h>

#include "platform/posix/posix_layer.h"

namespace {

typedef struct XDisplay Display;
typedef Display* (*OpenDisplayFunction)(const char*);
typedef int (*QueryKeymapFunction)(Display*, char[32]);
typedef unsigned char (*KeysymToKeycodeFunction)(Display*, unsigned long);
typedef int (*CloseDisplayFunction)(Display*);

const unsigned long kShiftLeft = 0xffe1;   // XK_Shift_L
const unsigned long kShiftRight = 0xffe2;  // XK_Shift_R

// 1 when either Shift key is down on the X display, 0 when it is up or
// cannot be asked.
int IsShiftDownOnX() {
    const char* name = getenv("DISPLAY");
    if (!name || !*name) return 0;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return 0;
    const auto open =
        reinterpret_cast<OpenDisplayFunction>(dlsym(x11, "XOpenDisplay"));
    const auto query =
        reinterpret_cast<QueryKeymapFunction>(dlsym(x11, "XQueryKeymap"));
    const auto keycode = reinterpret_cast<KeysymToKeycodeFunction>(
        dlsym(x11, "XKeysymToKeycode"));
    const auto closeDisplay =
        reinterpret_cast<CloseDisplayFunction>(dlsym(x11, "XCloseDisplay"));
    int down = 0;
    Display* display =
        open && query && keycode && closeDisplay ? open(name) : nullptr;
    if (display) {
        char keys[32] = {};
        query(display, keys);
        const unsigned long shiftKeys[] = {kShiftLeft, kShiftRight};
        for (const unsigned long key : shiftKeys) {
            const unsigned char code = keycode(display, key);
            if (code && (keys[code / 8] & (1 << (code % 8)))) down = 1;
        }
        closeDisplay(display);
    }
    dlclose(x11);
    return down;
}

SHORT KeyState(int key) {
    // As on Windows: the high-order bit is set while the key is down.
    return key == VK_SHIFT && IsShiftDownOnX() ? static_cast<SHORT>(0xFF80) : 0;
}

}  // namespace

SHORT WINAPI GetKeyState(int nVirtKey) {
    return KeyState(nVirtKey);
}

SHORT WINAPI GetAsyncKeyState(int vKey) {
    return KeyState(vKey);
}
