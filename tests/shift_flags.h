// The flags of the shell request for each reading of Shift, in one table for
// every test that makes a request: 0x40 is FOF_ALLOWUNDO, 0x4050 adds
// FOF_NOCONFIRMATION and FOF_WANTNUKEWARNING. Written as numbers, so that a
// wrong value of a name in common/win32.h shows too.
#ifndef BINIT_TESTS_SHIFT_FLAGS_H
#define BINIT_TESTS_SHIFT_FLAGS_H

#include <ostream>

struct ShiftFlags {
    bool seenByThread;    // GetKeyState(VK_SHIFT) says down
    bool seenByKeyboard;  // GetAsyncKeyState(VK_SHIFT) says down
    int flags;            // the request's fFlags
};

inline constexpr ShiftFlags kShiftFlags[] = {
    {false, false, 0x40},
    {true, false, 0x4050},
    {false, true, 0x4050},
    {true, true, 0x4050},
};

inline void PrintTo(const ShiftFlags& shift, std::ostream* out) {
    *out << "thread " << shift.seenByThread << ", keyboard "
         << shift.seenByKeyboard << ", flags 0x" << std::hex << shift.flags
         << std::dec;
}

#endif  // BINIT_TESTS_SHIFT_FLAGS_H
