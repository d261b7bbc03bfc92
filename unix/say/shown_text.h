// Text as binit shows it, on a terminal or in a dialog.
#ifndef BINIT_UNIX_SAY_SHOWN_TEXT_H
#define BINIT_UNIX_SAY_SHOWN_TEXT_H

#include <stddef.h>

#include <string>

// `name` as it may be shown on a terminal or in a dialog: every control
// character (C0, DEL, and C1 even when encoded in UTF-8), every invisible
// format character (bidirectional controls, zero-width characters, U+FEFF,
// tags) and U+2028/U+2029 written as an escape (\u202e, \U000e0041), every
// byte that is not UTF-8 as \xNN, and a backslash doubled, so that no name
// can move the cursor, reorder the text around it or pass for another.
std::string ShownName(const std::string& name);

// `text` as one word a shell reads back byte for byte, for a command the
// user may copy: in single quotes, each quote written '\''. A text with a
// byte that ShownName escapes is written $'...' instead (bash, zsh, ksh),
// each such byte as \xNN, so that the word shows as safely as a name and
// still names the same folder.
std::string ShellQuoted(const std::string& text);

// `count` with the locale's thousands separator between each group of
// three digits, a comma where it has none (the C locale): "12,345".
std::string GroupedCount(size_t count);

// `text` escaped for a place that reads markup: kdialog's rich text, a
// notification's body, zenity's progress text.
std::string EscapeMarkup(const std::string& text);

#endif  // BINIT_UNIX_SAY_SHOWN_TEXT_H
