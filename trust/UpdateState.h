#pragma once

#include "engine/ProductFolders.h"

#include <string>
#include <vector>

// What a run records of the updates it committed, in files named
// "stowlark.state" (section "update"):
//   serial         the highest update serial committed
//   pendingSerial  a serial recorded before its run's commit point and not yet
//   pendingDigest  confirmed, with the SHA-256 of that update's manifest
//   committed      (per-user record) the SHA-256 of the last committed manifest
//
// A signed updater keeps a record beside everything that a serial protects:
// in the per-user configuration folder, in the install folder and, once an
// update with all-users packages was applied, in the all-users product folder.
// Another profile, which has no per-user record, is still held by the shared
// ones.

struct StateRecord {
    long long serial = 0;
    long long pendingSerial = 0;
    std::string pendingDigest;
    std::string committedDigest;
};

enum class StateRead { absent, read, unreadable };

// Reads the record at `path` through one handle. Absent means that opening it
// reports no such file or folder (or that no path is given); anything else that
// keeps its bytes from being read (held without read sharing, denied, a folder
// of that name, larger than a record can be, a save of it stopped and not
// finished) and bytes that are no record (a line that is not blank, a comment,
// a section or key=value; a NUL byte; a serial that is not a decimal from 1 to
// 9223372036854775807; a digest that is not 64 lower-case hexadecimal digits)
// make it unreadable, with the reason in *why. An empty value is no value.
StateRead ReadStateRecord(const std::string& path, StateRecord* record, std::string* why);

// The records' places; an empty path is a place that cannot be had (its folder
// is reached through a link, or cannot be named in the ANSI code page), where
// nothing is read or written.
struct StatePlaces {
    std::string user;
    std::string install;
    std::string common;
};

StatePlaces StatePlacesOf(const ProductFolders& folders);

// The per-user record's path alone (see StatePlaces).
std::string UserStatePath();

// The lowest serial that a signed update may carry, by every readable record
// and the updater's own floor.
struct SerialBound {
    long long floor = 0;
    long long applied = 0;
    // The highest pending serial above `applied`, and its manifest's digest:
    // the same update may be applied again, no other of that serial. The
    // digest is empty when records name different ones.
    long long pending = 0;
    std::string pendingDigest;
    // Why a record cannot be read; empty when every one that exists was read.
    std::string unreadable;
};

SerialBound ReadSerialBound(const StatePlaces& places);

// Empty when an update of `serial` whose manifest's digest is `digest` lies
// above the bound; otherwise why not.
std::string SerialBoundRefusal(long long serial, const std::string& digest,
                               const SerialBound& bound);

// The serial at or below which this updater refuses every signed update, also
// where no record exists: built in (STOWLARK_UPDATE_SERIAL_FLOOR), 0 by default.
long long UpdateSerialFloor();

// True when the per-user record names `digest` as the last committed manifest.
bool IsCommittedManifest(const std::string& userRecord, const std::string& digest);

// The steps of a commit. Each returns false when a record could not be saved
// durably, with its path in *failed.
//
// Before the commit point: `serial` and `digest` as pending in every record.
bool RecordPendingSerial(const std::vector<std::string>& records, long long serial,
                         const std::string& digest, std::string* failed);
// The commit record in the per-user state: `digest` as committed and, with a
// serial, that serial confirmed (its pending entry cleared).
bool RecordCommitted(const std::string& userRecord, long long serial, const std::string& digest,
                     std::string* failed);
// After the commit point: `serial` confirmed in every record.
bool ConfirmSerial(const std::vector<std::string>& records, long long serial, std::string* failed);
