// The user's language: messages through gettext, in the text domain
// "binit" that StartLocale binds. In the C locale, or where no catalogue
// holds a message, every message is its English msgid, byte for byte.
#ifndef BINIT_PLATFORM_POSIX_I18N_H
#define BINIT_PLATFORM_POSIX_I18N_H

#include <libintl.h>
#include <stddef.h>

#include <string>

// A message in the user's language.
#define _(text) gettext(text)
// A message marked for xgettext, translated where it is used.
#define N_(text) text

// Takes the locale from the environment (LANG, LC_ALL, LANGUAGE) and
// binds binit's catalogues from the locale folder installed beside it. Does
// nothing harmful when the locale named is not there: setlocale fails and
// every message stays English.
void StartLocale();

// `format` (a printf format, its arguments all "%s" strings, "%1$s" for
// the order a language needs) filled in. Returns the format itself when
// it cannot be filled, which only a wrong translation can cause.
std::string Format(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// ngettext's choice between `one` and `many` for `count`, filled in with
// GroupedCount(count) as its first "%s".
std::string Counted(const char* one, const char* many, size_t count);

// 1 when `answer` (a line the user typed) says yes in the user's language
// (rpmatch, from the locale's YESEXPR), or starts with y or Y, which
// always means yes.
int IsYes(const std::string& answer);

#endif  // BINIT_PLATFORM_POSIX_I18N_H
