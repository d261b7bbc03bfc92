// Parsing binit's command line and the texts that describe it. Nothing
// here runs anything.
#include "unix/command_line.h"

#include <string.h>

#include "unix/say/i18n.h"
#include "unix/say/shown_text.h"

namespace {

// What the parser knows an option by, whichever way it was spelled. kNone is also the answer of
// both finders for an option they reject, so ParseArguments tests for it before it applies
// anything. A new option needs a value here, a case in Apply, and an entry in kLongOptions or a
// letter in FindShortOption.
enum Option {
    kNone,
    kHelp,
    kVersion,
    kYes,
    kDryRun,
    kForce,
    kVerbose,
    kDialog,
    kUndo
};

// `name` is the option without its leading dashes, the form FindLongOption cuts out of the
// argument.
struct LongOption {
    const char* name;
    Option option;
};

// The order has no effect on the result, since an exact name wins and abbreviations are counted
// over the whole table. A new name can make a short form ambiguous that worked before: "--u" means
// undo as long as no other name begins with u.
const LongOption kLongOptions[] = {{"help", kHelp},     {"version", kVersion},
                                   {"yes", kYes},       {"dry-run", kDryRun},
                                   {"force", kForce},   {"verbose", kVerbose},
                                   {"dialog", kDialog}, {"undo", kUndo}};

// Each option just sets a flag, so repeating one changes nothing and the order on the command line
// does not matter. Help and version are recorded here, not acted on.
void Apply(Option option, CommandLine* line) {
    switch (option) {
        case kHelp:
            line->help = 1;
            break;
        case kVersion:
            line->version = 1;
            break;
        case kYes:
            line->options.assumeYes = 1;
            break;
        case kDryRun:
            line->options.dryRun = 1;
            break;
        case kForce:
            line->options.force = 1;
            break;
        case kVerbose:
            line->options.verbose = 1;
            break;
        case kDialog:
            line->options.dialog = 1;
            break;
        case kUndo:
            line->undo = 1;
            break;
        // ParseArguments returns before it gets here with kNone; the case completes the switch
        // over the enum.
        case kNone:
            break;
    }
}

// The long option that `name` spells out or begins unambiguously, as
// getopt_long takes them. Returns kNone, with `error` set, otherwise.
Option FindLongOption(const std::string& written, std::string* error) {
    const size_t equals = written.find('=');
    // The caller has made sure that `written` starts with "--" and goes on after it. For
    // "--undo=1", `equals` is 6 and the 4 characters "undo" are taken. Without a '=', `equals` is
    // npos, and the huge count that is left takes the rest of the string.
    const std::string name = written.substr(2, equals - 2);
    const LongOption* found = nullptr;
    int matches = 0;
    for (const LongOption& candidate : kLongOptions) {
        // An exact name ends the search with a count of 1, whatever prefixes matched before it, so
        // an option whose name begins another's could still be given.
        if (name == candidate.name) {
            found = &candidate, matches = 1;
            break;
        }
        // "--=x" leaves an empty name, and a comparison over 0 characters would match the whole
        // table; the check makes it unrecognized instead of ambiguous.
        if (!name.empty() &&
            strncmp(candidate.name, name.c_str(), name.size()) == 0) {
            found = &candidate, ++matches;
        }
    }
    if (matches == 0) {
        *error =
            Format(_("unrecognized option '%s'"), ShownName(written).c_str());
        return kNone;
    }
    // "--ver" begins both version and verbose and ends here, while "--vers" fits version alone.
    if (matches > 1) {
        *error =
            Format(_("option '%s' is ambiguous"), ShownName(written).c_str());
        return kNone;
    }
    // None of the options takes a value. This comes after the name is settled, so an unknown name
    // is reported as such even with a value, and the message can give the full name: "--verb=1" is
    // answered with '--verbose'.
    if (equals != std::string::npos) {
        *error =
            Format(_("option '--%s' doesn't allow an argument"), found->name);
        return kNone;
    }
    return found->option;
}

// Sets no error text of its own; ParseArguments words it. The letter v means verbose, and version,
// dialog and undo have no letter.
Option FindShortOption(char letter) {
    switch (letter) {
        case 'h':
            return kHelp;
        case 'y':
            return kYes;
        case 'n':
            return kDryRun;
        case 'f':
            return kForce;
        case 'v':
            return kVerbose;
        default:
            return kNone;
    }
}

// 1 when `--dialog` stands among the options of `argv`, read apart from
// the rest so that an error anywhere on the line is still shown in a
// dialog to the file manager's user who asked for one.
int AsksForDialog(int argc, char** argv) {
    for (int at = 1; at < argc; ++at) {
        // What follows "--" is a folder, even one named "--dialog".
        if (strcmp(argv[at], "--") == 0) return 0;
        if (strcmp(argv[at], "--dialog") == 0) return 1;
    }
    return 0;
}

// ParseCommandLine without the second look for --dialog.
int ParseArguments(int argc, char** argv, CommandLine* line) {
    *line = CommandLine();
    int optionsEnded = 0;
    for (int at = 1; at < argc; ++at) {
        const std::string argument = argv[at];
        // The size is tested before the characters, so "" and "-" are folders and argument[1]
        // exists in the branches below. Folders and options may be mixed: "a -n b" gives the
        // folders a and b and a dry run. Once `optionsEnded` is set, a second "--" is a folder as
        // well.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line->folders.push_back(argument);  // "-" too, as coreutils do
        } else if (argument == "--") {
            optionsEnded = 1;
        } else if (argument[1] == '-') {
            const Option option = FindLongOption(argument, &line->error);
            // FindLongOption has already filled line->error.
            if (option == kNone) return 0;
            Apply(option, line);
        } else {
            // Letters may share a dash: "-nv" sets dryRun, then verbose. In "-nx" the n is applied
            // before x fails the line, so after a failure the options hold what was read up to
            // there.
            for (size_t letter = 1; letter < argument.size(); ++letter) {
                const Option option = FindShortOption(argument[letter]);
                if (option == kNone) {
                    line->error =
                        Format(_("invalid option -- '%s'"),
                               ShownName(argument.substr(letter, 1)).c_str());
                    return 0;
                }
                Apply(option, line);
            }
        }
    }
    // Tested after the loop, since a folder or --help may come last. --undo needs a folder too.
    if (line->folders.empty() && !line->help && !line->version) {
        line->error = _("missing folder operand");
        return 0;
    }
    return 1;
}

}  // namespace

// Returns 1 with `line` filled in, or 0 with line->error set to the message for the user.
int ParseCommandLine(int argc, char** argv, CommandLine* line) {
    if (ParseArguments(argc, argv, line)) return 1;
    // Parsing stops at the first error, so in "--bogus --dialog x" the --dialog was not reached
    // and its flag would still be unset when the error is shown.
    line->options.dialog = AsksForDialog(argc, argv);
    return 0;
}

std::string ShortUsageText() {
    return _(
        "Usage: binit [OPTION]... FOLDER...\n"
        "Try 'binit --help' for more information.\n");
}

// The option list is written by hand, so a change to kLongOptions or FindShortOption has to be
// made here too. The first paragraph is turned into a std::string so that + joins text; two plain
// C strings cannot be added.
std::string UsageText() {
    // One message a paragraph, as translators see help texts.
    return std::string(_("Usage: binit [OPTION]... FOLDER...\n"
                         "Move everything inside each FOLDER to the Trash; "
                         "the FOLDER itself stays.\n"
                         "Each entry directly inside FOLDER goes as one trash "
                         "entry, with all it holds.\n")) +
           "\n" +
           _("  -y, --yes       move without asking\n"
             "  -n, --dry-run   print what would go to the Trash, one entry a "
             "line, and\n"
             "                    move nothing\n"
             "  -f, --force     say nothing of a FOLDER that does not exist, "
             "and exit as if\n"
             "                    it were empty\n"
             "  -v, --verbose   name each entry on standard output as it goes "
             "to the Trash\n"
             "      --dialog    ask, warn and show progress with zenity or "
             "kdialog, as a\n"
             "                    file manager's action does\n"
             "      --undo      put back what the last emptying of each FOLDER "
             "moved to the\n"
             "                    Trash, each entry where it was\n"
             "  -h, --help      display this help and exit\n"
             "      --version   output version information and exit\n") +
           "\n" +
           _("Several FOLDERs are emptied one after another, each after its "
             "own question.\n"
             "binit asks on the terminal, reading the answer from standard "
             "input; when\n"
             "standard input is /dev/null or closed, it can ask no one and "
             "nothing moves.\n"
             "With --dialog in a graphical session it asks with zenity or "
             "kdialog\n"
             "instead, and Shift held on the X display skips that "
             "question.\n") +
           "\n" +
           _("With --undo, the entries of the Trash that came from inside "
             "FOLDER and\n"
             "carry the latest deletion date among those go back, asked "
             "about first;\n"
             "an entry whose place is taken, or whose folder is gone or now "
             "a link,\n"
             "stays in the Trash. When nothing came from FOLDER, binit says "
             "so and exits\n"
             "with 1 (0 with -f). Entries that another program moved to the "
             "Trash from\n"
             "inside FOLDER in the same second count as part of that "
             "emptying.\n") +
           "\n" +
           _("To empty a folder whose name starts with '-', write "
             "'binit -- -NAME'\n"
             "or 'binit ./-NAME'.\n") +
           "\n" +
           _("Exit status:\n"
             " 0  everything inside every FOLDER went to the Trash (or it was "
             "empty);\n"
             "    with --undo, everything of each last emptying went back\n"
             " 1  something stayed, the answer was no, no one could be asked, "
             "a FOLDER\n"
             "    is missing (without -f) or not a folder, or standard output "
             "could not be\n"
             "    written\n"
             " 2  the command line is wrong\n") +
           _("With -n the status is 1 when the plan already shows that "
             "something would stay\n"
             "and fail the run (a mount point inside a FOLDER), else 0: "
             "what only the move\n"
             "finds out, such as a trash that cannot be made, is not "
             "foreseen.\n");
}
