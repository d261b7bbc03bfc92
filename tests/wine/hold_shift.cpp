// A test helper for the Wine suite, never shipped. Holding Shift is what a
// user does; xdotool's key events do not reach a windowless Wine process,
// but SendInput from inside Wine does.
//
//   hold_shift --exit N              exits with N, to prove the exe runs
//   hold_shift --code-page           prints the ANSI code page of a program
//                                    without a manifest
//   hold_shift --drives              prints the letters of the drives that
//                                    Wine shows, one line
//   hold_shift --run LINE            starts the command line LINE as it
//                                    stands and exits with its exit code
//   hold_shift --hold-shift EXE ARG  runs EXE ARG with Shift held down and
//                                    exits with EXE's exit code
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

void PressShift(bool down) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_SHIFT;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--exit") == 0) return atoi(argv[2]);
    if (argc == 2 && strcmp(argv[1], "--code-page") == 0) {
        printf("%u\n", GetACP());
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--drives") == 0) {
        const DWORD drives = GetLogicalDrives();
        for (int letter = 0; letter < 26; ++letter) {
            if (drives & (1u << letter)) putchar('A' + letter);
        }
        putchar('\n');
        return 0;
    }
    const bool raw = argc == 3 && strcmp(argv[1], "--run") == 0;
    if (!raw && (argc < 3 || strcmp(argv[1], "--hold-shift") != 0)) {
        return 100;
    }

    std::string commandLine = raw ? argv[2] : "";
    for (int i = 2; !raw && i < argc; ++i) {
        commandLine += (i > 2 ? " \"" : "\"") + std::string(argv[i]) + "\"";
    }
    if (!raw) PressShift(true);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    DWORD code = 101;
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0,
                       nullptr, nullptr, &startup, &child)) {
        WaitForSingleObject(child.hProcess, INFINITE);
        GetExitCodeProcess(child.hProcess, &code);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    if (!raw) PressShift(false);
    return static_cast<int>(code);
}
