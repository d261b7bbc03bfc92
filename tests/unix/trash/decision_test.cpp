// One entry's decision from its facts, and its revision by what the run
// meets: no folder, no mount, the facts as a plan or a run would gather
// them.
#include "unix/trash/decision.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The facts of a folder looked at, which nothing keeps.
EntryFacts Folder() {
    EntryFacts facts;
    facts.looked = 1;
    facts.isFolder = 1;
    return facts;
}

EntryFacts File() {
    EntryFacts facts;
    facts.looked = 1;
    return facts;
}

EntryFacts With(EntryFacts facts, const std::function<void(EntryFacts*)>& set) {
    set(&facts);
    return facts;
}

TEST(DecisionTest, EachEntryFromItsFacts) {
    const struct {
        const char* name;
        EntryFacts facts;
        Action action;
        std::string reason;
    } cases[] = {
        {"a file not looked at", EntryFacts(), kMove, ""},
        {"a file", File(), kMove, ""},
        {"a folder", Folder(), kMove, ""},
        {"a mount point, by the table",
         With(EntryFacts(), [](EntryFacts* f) { f->staysAt = kIsMount; }),
         kStay, kIsMount},
        {"a mount point, by statx",
         With(Folder(), [](EntryFacts* f) { f->isMountPoint = 1; }), kStay,
         kIsMount},
        {"a folder holding a mount point",
         With(Folder(), [](EntryFacts* f) { f->staysBelow = kHoldsMount; }),
         kSplit, kHoldsMount},
        {"a folder holding a bind mount's source",
         With(Folder(), [](EntryFacts* f) { f->staysBelow = kHoldsSource; }),
         kSplit, kHoldsSource},
        {"a bind mount's source",
         With(Folder(),
              [](EntryFacts* f) {
                  f->staysAt = "it is mounted at '/m' too, as a bind mount";
              }),
         kStay, "it is mounted at '/m' too, as a bind mount"},
        {"a trash folder",
         With(Folder(), [](EntryFacts* f) { f->isTrash = 1; }), kKeep,
         kIsTrash},
        {"a link that is the home trash",
         With(File(), [](EntryFacts* f) { f->isTrash = 1; }), kKeep, kIsTrash},
        {"a folder holding a trash folder",
         With(Folder(), [](EntryFacts* f) { f->holdsTrash = 1; }), kSplit,
         kHoldsTrash},
        {"a folder holding a trash and a mount: the trash is named",
         With(Folder(),
              [](EntryFacts* f) {
                  f->holdsTrash = 1;
                  f->staysBelow = kHoldsMount;
              }),
         kSplit, kHoldsTrash},
        {"a read-only folder",
         With(Folder(), [](EntryFacts* f) { f->notWritable = 1; }), kStay,
         kNotWritable},
        {"a read-only folder holding a mount point is split",
         With(Folder(),
              [](EntryFacts* f) {
                  f->notWritable = 1;
                  f->staysBelow = kHoldsMount;
              }),
         kSplit, kHoldsMount},
        {"a vanished entry",
         With(File(), [](EntryFacts* f) { f->lookError = ENOENT; }), kGone, ""},
        {"a name too long to look at",
         With(File(), [](EntryFacts* f) { f->lookError = ENAMETOOLONG; }),
         kStay, "cannot look at it: File name too long"},
        {"a file whose mount cannot be told",
         With(File(), [](EntryFacts* f) { f->mountUnknown = 1; }), kStay,
         "cannot tell whether it is a mount point: neither the mount table "
         "nor statx can be read"},
        {"a folder whose search for mounts failed",
         With(Folder(),
              [](EntryFacts* f) { f->mountSearchFailed = "cannot list 'x'"; }),
         kStay, "cannot list 'x'"},
        {"a split too deep down",
         With(Folder(),
              [](EntryFacts* f) {
                  f->staysBelow = kHoldsMount;
                  f->tooDeep = 1;
              }),
         kStay, "it holds a mount point, too deep down"},
        {"a volume's own folder at its top",
         With(Folder(), [](EntryFacts* f) { f->ofVolume = "lost+found"; }),
         kKeep, "lost+found"},
        {"a mount point named as a volume's own folder is a mount point",
         With(Folder(),
              [](EntryFacts* f) {
                  f->isMountPoint = 1;
                  f->ofVolume = "lost+found";
              }),
         kStay, kIsMount},
    };
    for (const auto& c : cases) {
        const Decision decision = Decide(c.facts);
        EXPECT_EQ(decision.action, c.action) << c.name;
        EXPECT_EQ(decision.reason, c.reason) << c.name;
        EXPECT_FALSE(decision.refused) << c.name;
        EXPECT_FALSE(decision.fails) << c.name;
    }
}

Event Renamed(int error, int isFolder, int notWritable = 0) {
    Event event;
    event.met = Met::kRenameFailed;
    event.error = error;
    event.why = "no room";
    event.isFolder = isFolder;
    event.notWritable = notWritable;
    return event;
}

TEST(DecisionTest, WhatTheRunMeetsRevisesIt) {
    Decision split;
    split.action = kSplit;
    split.reason = kHoldsMount;
    split.reported = 1;
    Event mount;
    mount.met = Met::kMountFound;
    mount.staysBelow = kHoldsMount;
    Event mountAt = mount;
    mountAt.staysAt = kIsMount;
    Event entered;
    entered.met = Met::kNotEntered;
    entered.why = "cannot open it";
    Event reentered = entered;
    reentered.met = Met::kNotReentered;
    const struct {
        const char* name;
        Decision before;
        Event event;
        Action action;
        std::string reason;
        int refused, fails, reported;
    } cases[] = {
        {"a rename to a folder gone", Decision(), Renamed(ENOENT, 0), kGone, "",
         0, 0, 0},
        {"a file's rename failed", Decision(), Renamed(ENOSPC, 0), kStay,
         "no room", 1, 0, 0},
        {"a folder across file systems gives up its entries", Decision(),
         Renamed(EXDEV, 1), kSplit, "no room", 1, 1, 0},
        {"a folder not writable stays whole", Decision(), Renamed(EACCES, 1, 1),
         kStay,
         "no room; it cannot be written to, so nothing in it can leave it", 1,
         0, 0},
        {"a folder whose own rename is refused gives up its entries",
         Decision(), Renamed(EACCES, 1, 0), kSplit, "no room", 1, 1, 0},
        {"a folder's other failure", Decision(), Renamed(EIO, 1), kStay,
         "no room", 1, 0, 0},
        {"a mount made below it", Decision(), mount, kSplit, kHoldsMount, 0, 0,
         0},
        {"a mount made on it", Decision(), mountAt, kStay, kIsMount, 0, 0, 0},
        {"put back for a mount made inside it", Decision(),
         [] {
             Event event;
             event.met = Met::kMovedBack;
             return event;
         }(),
         kSplit, "it holds a mount point, made as it was moved", 0, 0, 0},
        {"a split not entered keeps what it said", split, entered, kStay,
         "cannot open it: nothing in it moves", 0, 0, 1},
        {"a split not entered again is said anew", split, reentered, kStay,
         "cannot open it: nothing in it moves", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const Decision after = Revise(c.before, c.event);
        EXPECT_EQ(after.action, c.action) << c.name;
        EXPECT_EQ(after.reason, c.reason) << c.name;
        EXPECT_EQ(after.refused, c.refused) << c.name;
        EXPECT_EQ(after.fails, c.fails) << c.name;
        EXPECT_EQ(after.reported, c.reported) << c.name;
    }
}

// A split that would go deeper than the run follows, whatever made it:
// the folder stays whole, said anew as a stay, failing the run; a refused
// rename is still said as one.
TEST(DecisionTest, ASplitTooDeepStaysWhole) {
    const Decision split = Revise(Decision(), Renamed(EPERM, 1));
    ASSERT_EQ(split.action, kSplit);
    const Decision deep = TooDeep(split);
    EXPECT_EQ(deep.action, kStay);
    EXPECT_EQ(deep.reason, "no room, too deep down");
    EXPECT_EQ(deep.refused, 1);
    EXPECT_EQ(deep.fails, 0);
}

}  // namespace
