// Shift held on the X display, which skips the question where binit asks
// with a dialog.
#ifndef BINIT_UNIX_ASK_KEY_STATE_H
#define BINIT_UNIX_ASK_KEY_STATE_H

// 1 when binit asks with a dialog (`dialogAsked`: --dialog, and a
// graphical session) and either Shift key is down on the X display now; 0
// otherwise, and when the display cannot be asked.
int ShiftSkipsQuestion(int dialogAsked);

#endif  // BINIT_UNIX_ASK_KEY_STATE_H
