// The locale and the catalogues of binit's messages, and the helpers that
// make whole sentences of them.
#include "unix/say/i18n.h"

#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "unix/say/shown_text.h"

#if !defined(BINIT_LOCALEDIR) || !defined(BINIT_LOCALEDIR_FROM_BINDIR)
#error "BINIT_LOCALEDIR and BINIT_LOCALEDIR_FROM_BINDIR name the catalogues"
#endif

namespace {

// The folder of the catalogues installed with this binit: the locale
// folder beside its bin/ folder, as the install prefix placed them, so
// that `cmake --install --prefix P` and the .deb's /usr both find their
// own. Returns the configured folder where /proc/self/exe cannot be read.
std::string LocaleFolder() {
    char exe[4096];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return BINIT_LOCALEDIR;
    const std::string path(exe, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return BINIT_LOCALEDIR;
    return path.substr(0, slash + 1) + BINIT_LOCALEDIR_FROM_BINDIR;
}

}  // namespace

void StartLocale() {
    // Only what binit uses follows the user's locale: the character set,
    // the messages and the grouping of counts. Each other category would
    // cost a file to load at every start.
    setlocale(LC_CTYPE, "");
    setlocale(LC_MESSAGES, "");
    setlocale(LC_NUMERIC, "");
    bindtextdomain("binit", LocaleFolder().c_str());
    textdomain("binit");
}

std::string Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int size = vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (size < 0) {
        va_end(again);
        return format;
    }
    std::string text(static_cast<size_t>(size) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    text.pop_back();
    return text;
}

std::string Counted(const char* one, const char* many, size_t count) {
    const unsigned long n = static_cast<unsigned long>(count);
    return Format(ngettext(one, many, n), GroupedCount(count).c_str());
}

int IsYes(const std::string& answer) {
    const size_t start = answer.find_first_not_of(" \t");
    if (start == std::string::npos) return 0;
    if (answer[start] == 'y' || answer[start] == 'Y') return 1;
    return rpmatch(answer.c_str() + start) == 1;
}
