// The plan: facts gathered about each entry, then one decision for it.
#include "unix/trash/plan.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "unix/say/i18n.h"
#include "unix/say/say.h"
#include "unix/say/shown_text.h"
#include "unix/trash/deep_stack.h"
#include "unix/trash/paths.h"

namespace {

// Looks through the folder below `folder` at `index`, `depth` levels
// below the target, for mount points, where the mount table cannot be
// read: every entry at every depth is looked at, each found recorded as
// staying. Returns 0, with the reason, when a folder cannot be listed,
// statx cannot tell, or the folders go deeper than the plan follows.
int FindMountsWithin(State* state, Folder* folder, size_t index,
                     const FileId& id, std::string* why, size_t depth) {
    if (depth >= kDeepest) {
        *why =
            _("cannot tell whether it holds a mount point: its folders go "
              "deeper than binit follows");
        return 0;
    }
    const char* name = folder->listing.Name(index);
    Folder inner;
    inner.rel = Below(folder->rel, name);
    if (!state->chain.Descend(name, id, &inner, why)) return 0;
    int ok = 1;
    int error = 0;
    if (!ReadListing(inner.fd, &inner.listing, &error)) {
        *why =
            Format(_("cannot tell whether it holds a mount point: cannot "
                     "list '%s': %s"),
                   ShownName(Shown(state, inner.rel)).c_str(), strerror(error));
        ok = 0;
    }
    for (size_t at = 0; ok && at < inner.listing.Size(); ++at) {
        About about;
        if (!Look(state, inner.fd, inner.listing.Name(at), &about)) {
            if (errno == ENOENT) continue;
            *why = Format(_("cannot tell whether it holds a mount point: %s"),
                          strerror(errno));
            ok = 0;
            break;
        }
        const std::string rel = Below(inner.rel, inner.listing.Name(at));
        if (about.mountRoot < 0 && !about.mountKnown) {
            *why =
                _("cannot tell whether it holds a mount point: neither the "
                  "mount table nor statx can be read");
            ok = 0;
            break;
        }
        if (IsMountPoint(about, *folder)) {
            state->staysBelow.AddMountPoint(rel);
        } else if (S_ISDIR(about.mode)) {
            AtLevel(depth + 1, [&] {
                ok = FindMountsWithin(state, &inner, at, about.id, why,
                                      depth + 1);
            });
        }
    }
    if (!state->chain.Ascend()) {
        *why = _("it moved while the request ran");
        ok = 0;
    }
    return ok;
}

// Why the folder `name` at the top of a volume belongs to the volume
// rather than to its content: every user's trash and fsck's lost+found
// stay there, or file managers and fsck lose them. Empty when it does not.
std::string OfVolume(const char* name) {
    if (strcmp(name, ".Trash") == 0) {
        return _("it is the shared trash folder of its volume");
    }
    if (strcmp(name, "lost+found") == 0) {
        return _("it is the lost+found folder of its volume");
    }
    const char prefix[] = ".Trash-";
    if (strncmp(name, prefix, sizeof prefix - 1) != 0) return "";
    const char* uid = name + sizeof prefix - 1;
    if (!*uid || strspn(uid, "0123456789") != strlen(uid)) return "";
    return _("it is the trash folder of a user of its volume");
}

// What is known of the entry at `index` of `folder`, open at the chain's
// end: only what its decision can turn on is gathered, with `about` the
// look at it, when one was made.
EntryFacts GatherFacts(State* state, Folder* folder, size_t index, size_t depth,
                       About* about) {
    EntryFacts facts;
    const char* name = folder->listing.Name(index);
    const unsigned char type = folder->listing.Type(index);
    const std::string rel = Below(folder->rel, name);
    state->staysBelow.Of(rel, &facts.staysAt, &facts.staysBelow);
    if (!facts.staysAt.empty()) return facts;
    // A folder is looked at once, to compare it with the trash folders and
    // the folders that hold one, and with the mount it should be on; so is
    // every entry where the mount table cannot be read.
    const int folderType = type == DT_DIR || type == DT_UNKNOWN;
    // In a folder that holds a trash, a link may be the home trash itself.
    const int mayBeTrash =
        type == DT_LNK && state->trashes->holding.count(folder->id);
    if (!folderType && !mayBeTrash && state->mountsKnown &&
        facts.staysBelow.empty()) {
        return facts;
    }
    facts.looked = 1;
    if (!Look(state, folder->fd, name, about)) {
        facts.lookError = errno;
        return facts;
    }
    folder->listing.SetType(index, S_ISDIR(about->mode) ? DT_DIR : DT_REG);
    facts.isFolder = S_ISDIR(about->mode);
    facts.isMountPoint = IsMountPoint(*about, *folder);
    facts.isTrash = state->trashes->trashes.count(about->id) != 0;
    if (facts.isMountPoint || facts.isTrash) return facts;
    if (!facts.isFolder) {
        facts.mountUnknown = !state->mountsKnown && about->mountRoot < 0;
        return facts;
    }
    if (folder == &state->root && state->atVolumeTop) {
        facts.ofVolume = OfVolume(name);
        if (!facts.ofVolume.empty()) return facts;
    }
    facts.holdsTrash = state->trashes->holding.count(about->id) != 0;
    if (facts.holdsTrash) {
        facts.tooDeep = depth >= kDeepest;
        return facts;
    }
    if (facts.staysBelow.empty() && !state->mountsKnown) {
        if (!FindMountsWithin(state, folder, index, about->id,
                              &facts.mountSearchFailed, depth)) {
            return facts;
        }
        std::string at;
        state->staysBelow.Of(rel, &at, &facts.staysBelow);
    }
    if (facts.staysBelow.empty()) {
        // Root may write anywhere.
        facts.notWritable =
            state->euid != 0 &&
            faccessat(folder->fd, name, W_OK | X_OK, AT_EACCESS) != 0 &&
            (errno == EACCES || errno == EPERM);
        return facts;
    }
    facts.tooDeep = depth >= kDeepest;
    return facts;
}

// Plans the entry at `index` of `folder`, open at the chain's end; a
// folder to split is planned in turn.
void PlanEntry(State* state, Folder* folder, size_t index, size_t depth) {
    About about;
    const EntryFacts facts = GatherFacts(state, folder, index, depth, &about);
    Decision decision = Decide(facts);
    if (decision.action == kSplit) {
        decision = PlanChild(state, folder, index, about, depth, decision,
                             Met::kMovedAway);
    }
    if (decision.action != kMove) folder->decision[index] = decision;
}

}  // namespace

int MountByPath(const State* state, const std::string& rel, uint64_t* id) {
    return MountHolding(state->trashes->mounts, JoinPath(state->shown, rel),
                        id);
}

Decision PlanChild(State* state, Folder* folder, size_t index,
                   const About& about, size_t depth, const Decision& decision,
                   Met movedAway) {
    const char* name = folder->listing.Name(index);
    std::unique_ptr<Folder> child(new Folder);
    child->rel = Below(folder->rel, name);
    Event event;
    if (!state->chain.Descend(name, about.id, child.get(), &event.why)) {
        event.met = Met::kNotEntered;
        return Revise(decision, event);
    }
    child->mountKnown = about.mountKnown;
    child->mount = about.mount;
    if (!child->mountKnown) {
        child->mountKnown = MountByPath(state, child->rel, &child->mount);
    }
    Decision planned = decision;
    int listed = 0;
    AtLevel(depth + 1, [state, &child, &listed, depth] {
        listed = PlanFolder(state, child.get(), depth + 1);
    });
    if (!listed) {
        event.met = Met::kNotListed;
        event.why = child->listing.error;
        planned = Revise(planned, event);
    }
    if (!state->chain.Ascend()) {
        event.met = movedAway;
        planned = Revise(planned, event);
    }
    folder->children[index] = std::move(child);
    return planned;
}

int PlanFolder(State* state, Folder* folder, size_t depth) {
    int error = 0;
    folder->planned = 1;
    if (!ReadListing(folder->fd, &folder->listing, &error)) {
        folder->listing.error =
            Format(_("cannot list it: %s"), strerror(error));
        return 0;
    }
    for (size_t at = 0; at < folder->listing.Size(); ++at) {
        PlanEntry(state, folder, at, depth);
    }
    return 1;
}

void CountPlan(const Folder* folder, EmptyCounts* counts, size_t depth) {
    for (size_t at = 0; at < folder->listing.Size(); ++at) {
        auto decision = folder->decision.find(at);
        if (decision == folder->decision.end()) {
            if (folder->listing.Type(at) == DT_DIR) {
                ++counts->folders;
            } else {
                ++counts->files;
            }
        } else if (decision->second.action == kSplit) {
            auto child = folder->children.find(at);
            if (child != folder->children.end()) {
                AtLevel(depth + 1, [&child, counts, depth] {
                    CountPlan(child->second.get(), counts, depth + 1);
                });
            }
        }
    }
}

void ReportStaysIn(State* state, Folder* folder, size_t depth) {
    for (size_t at = 0; at < folder->listing.Size(); ++at) {
        auto decision = folder->decision.find(at);
        if (decision == folder->decision.end() ||
            decision->second.action == kGone) {
            continue;
        }
        SayDecision(state, Below(folder->rel, folder->listing.Name(at)),
                    &decision->second);
        auto child = folder->children.find(at);
        if (child != folder->children.end()) {
            AtLevel(depth + 1, [state, &child, depth] {
                ReportStaysIn(state, child->second.get(), depth + 1);
            });
        }
    }
}

int PrintPlanOf(State* state, Folder* folder, size_t depth) {
    for (size_t at = 0; at < folder->listing.Size(); ++at) {
        const std::string rel = Below(folder->rel, folder->listing.Name(at));
        auto decision = folder->decision.find(at);
        if (decision == folder->decision.end()) {
            SayOut(ShownName(Shown(state, rel)) + "\n");
            continue;
        }
        if (decision->second.action == kGone) continue;
        SayDecision(state, rel, &decision->second);
        auto child = folder->children.find(at);
        int printed = 1;
        if (child != folder->children.end()) {
            AtLevel(depth + 1, [state, &child, &printed, depth] {
                printed = PrintPlanOf(state, child->second.get(), depth + 1);
            });
        }
        if (!printed) return 0;
    }
    return 1;
}
