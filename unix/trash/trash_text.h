// The text of the freedesktop.org Trash: Path= encoding, info files,
// deletion dates and the names of entries in files/.
#ifndef BINIT_UNIX_TRASH_TRASH_TEXT_H
#define BINIT_UNIX_TRASH_TRASH_TEXT_H

#include <time.h>

#include <mutex>
#include <string>

// Path= as the freedesktop.org Trash writes it: every byte but letters,
// digits, "-._~" and "/" as %XX.
std::string EncodeTrashPath(const std::string& path);

// The reverse of EncodeTrashPath. Returns 0 for a '%' not followed by two
// hex digits.
int DecodeTrashPath(const std::string& encoded, std::string* path);

// The whole .trashinfo text for an entry from `path` (absolute for the home
// trash, relative to the volume's top folder for a volume's trash), deleted
// at `date` ("YYYY-MM-DDThh:mm:ss").
std::string TrashInfoText(const std::string& path, const std::string& date);

// `when` in local time as DeletionDate writes it; the epoch when the local
// time cannot be had.
std::string FormatDeletionDate(time_t when);

// The deletion date of every entry one request moves, as
// FormatDeletionDate writes it: the moment of the first call, the request's
// first move, whichever thread makes it, so that the whole request shows
// as one moment and can be told apart from what came before and after.
struct DeletionDate {
    std::once_flag fixed;
    std::string text;
    const std::string& OfRequest();
};

// What one .trashinfo file says: its Path= decoded and its DeletionDate.
// Returns 0 when `text` is no info file: no [Trash Info] group, or Path=
// missing or badly encoded.
int ParseTrashInfo(const std::string& text, std::string* path,
                   std::string* date);

// 1 when `text` is valid UTF-8 (no overlong forms, no surrogates).
int IsValidUtf8(const std::string& text);

// The candidate name number `attempt` for an entry called `name`: the name
// itself first, then "stem.2.ext", "stem.3.ext" and so on, each cut short
// where needed so that it plus ".trashinfo" fits in a folder entry; a name
// that is valid UTF-8 is cut between characters.
std::string TrashName(const std::string& name, unsigned attempt);

#endif  // BINIT_UNIX_TRASH_TRASH_TEXT_H
