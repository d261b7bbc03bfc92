// Whether Shift is held, read from the X server with XQueryKeymap. Shift
// counts only where binit asks with a dialog (--dialog, as the file
// managers' actions pass it): on a terminal or in a script the hidden
// keyboard state of a display, perhaps another person's over ssh -X, never
// stands in for an answer. libX11 is loaded at run time, so the program
// runs where X is not installed; without a display every key reads as up.
#include <dlfcn.h>
#include <stdlib.h>

#include "unix/ask/key_state.h"

#include "unix/ask/confirm.h"

namespace {

typedef struct XDisplay Display;
typedef Display* (*OpenDisplayFunction)(const char*);
typedef int (*QueryKeymapFunction)(Display*, char[32]);
typedef unsigned char (*KeysymToKeycodeFunction)(Display*, unsigned long);
typedef int (*CloseDisplayFunction)(Display*);

const unsigned long kShiftLeft = 0xffe1;   // XK_Shift_L
const unsigned long kShiftRight = 0xffe2;  // XK_Shift_R

// The X connection of the run: opened at the first question, kept for
// the next folder's.
struct XKeyboard {
    int tried = 0;
    void* library = nullptr;
    Display* display = nullptr;
    QueryKeymapFunction query = nullptr;
    KeysymToKeycodeFunction keycode = nullptr;
    CloseDisplayFunction closeDisplay = nullptr;
};

XKeyboard keyboard;

void CloseKeyboard() {
    if (keyboard.display) keyboard.closeDisplay(keyboard.display);
    if (keyboard.library) dlclose(keyboard.library);
    keyboard = XKeyboard();
    keyboard.tried = 1;
}

// Opens the display once per run. Returns 0 when there is none, libX11 is
// missing, or the server refuses; it is not tried again.
int OpenKeyboard() {
    if (keyboard.tried) return keyboard.display != nullptr;
    keyboard.tried = 1;
    const char* name = getenv("DISPLAY");
    if (!name || !*name) return 0;
    keyboard.library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!keyboard.library) return 0;
    const auto open = reinterpret_cast<OpenDisplayFunction>(
        dlsym(keyboard.library, "XOpenDisplay"));
    keyboard.query = reinterpret_cast<QueryKeymapFunction>(
        dlsym(keyboard.library, "XQueryKeymap"));
    keyboard.keycode = reinterpret_cast<KeysymToKeycodeFunction>(
        dlsym(keyboard.library, "XKeysymToKeycode"));
    keyboard.closeDisplay = reinterpret_cast<CloseDisplayFunction>(
        dlsym(keyboard.library, "XCloseDisplay"));
    if (open && keyboard.query && keyboard.keycode && keyboard.closeDisplay) {
        keyboard.display = open(name);
    }
    if (!keyboard.display) {
        dlclose(keyboard.library);
        keyboard.library = nullptr;
        return 0;
    }
    atexit(CloseKeyboard);
    return 1;
}

// 1 when either Shift key is down on the X display, 0 when it is up or
// cannot be asked.
int IsShiftDownOnX() {
    if (!OpenKeyboard()) return 0;
    char keys[32] = {};
    keyboard.query(keyboard.display, keys);
    const unsigned long shiftKeys[] = {kShiftLeft, kShiftRight};
    for (const unsigned long key : shiftKeys) {
        const unsigned char code = keyboard.keycode(keyboard.display, key);
        if (code && (keys[code / 8] & (1 << (code % 8)))) return 1;
    }
    return 0;
}

}  // namespace

int ShiftSkipsQuestion(int dialogAsked) {
    return AsksWithDialog(dialogAsked) && IsShiftDownOnX();
}
