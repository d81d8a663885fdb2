#include "trust/UpdateState.h"

#include "engine/ConfigFolders.h"
#include "engine/ContractNames.h"
#include "engine/DataFolders.h"
#include "engine/Manifest.h"
#include "ini/ox_inifile.h"
#include "platform/AnsiText.h"
#include "trust/UpdateSerial.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace {

const char kSection[] = "update";
const char kSerial[] = "serial";
const char kPendingSerial[] = "pendingSerial";
const char kPendingDigest[] = "pendingDigest";
const char kCommitted[] = "committed";

// A record holds a handful of short lines; anything near this size is not one.
constexpr unsigned long long kRecordByteLimit = 64 * 1024;

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool SameText(const std::string& a, const char* b) {
    return lstrcmpiA(a.c_str(), b) == 0;
}

bool IsDigest(const std::string& text) {
    if (text.size() != 64)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One key of the update section into the record; false for a value that is no
// serial or digest. A key given twice counts by its higher serial.
bool TakeValue(const std::string& key, const std::string& value, StateRecord* record,
               std::string* why) {
    if (value.empty())
        return true;
    long long serial = 0;
    if (SameText(key, kSerial) || SameText(key, kPendingSerial)) {
        if (!ParseUpdateSerial(value, &serial)) {
            *why = "its " + key + " is no serial";
            return false;
        }
        long long& slot = SameText(key, kSerial) ? record->serial : record->pendingSerial;
        slot = std::max(slot, serial);
        return true;
    }
    if (SameText(key, kPendingDigest) || SameText(key, kCommitted)) {
        if (!IsDigest(value)) {
            *why = "its " + key + " is no SHA-256 digest";
            return false;
        }
        (SameText(key, kPendingDigest) ? record->pendingDigest : record->committedDigest) = value;
    }
    return true;
}

bool ParseRecord(const std::string& bytes, StateRecord* record, std::string* why) {
    if (bytes.find('\0') != std::string::npos) {
        *why = "it holds a NUL byte";
        return false;
    }
    bool inUpdate = false;
    size_t start = 0;
    int number = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string line = Trimmed(
            bytes.substr(start, end - start - (end > start && bytes[end - 1] == '\r' ? 1 : 0)));
        start = end + 1;
        ++number;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            inUpdate = SameText(Trimmed(line.substr(1, line.size() - 2)), kSection);
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            *why = "line " + std::to_string(number) + " is no INI line";
            return false;
        }
        if (inUpdate && !TakeValue(Trimmed(line.substr(0, equals)),
                                   Trimmed(line.substr(equals + 1)), record, why))
            return false;
    }
    return true;
}

// The record and the bytes it was read from; a save keeps what else they hold.
StateRead ReadRecord(const std::string& path, StateRecord* record, std::string* bytes,
                     std::string* why) {
    *record = StateRecord{};
    bytes->clear();
    if (path.empty())
        return StateRead::absent;
    // A save that had to write over the record in place left its whole document
    // beside it: the record may be half written until that save is finished.
    if (!ox_inifile::finish_pending_save(path)) {
        *why = "a save of it was stopped and cannot be finished";
        return StateRead::unreadable;
    }
    const FileReadResult result = ReadFileBytes(path, kRecordByteLimit, false, bytes);
    if (result == FileReadResult::missing)
        return StateRead::absent;
    if (result != FileReadResult::read) {
        *why = result == FileReadResult::tooLarge ? "it is larger than a record can be"
                                                  : "it cannot be opened for reading";
        return StateRead::unreadable;
    }
    return ParseRecord(*bytes, record, why) ? StateRead::read : StateRead::unreadable;
}

using Values = std::vector<std::pair<const char*, std::string>>;

// Writes the values into the record's update section, durably: whatever stops
// the save, the file holds the old record or the new one, whole.
bool SaveRecord(const std::string& path, const std::string& bytes, const Values& values) {
    ox_inifile file(path.c_str(), false);
    file.load_bytes(bytes);
    for (const auto& value : values)
        file.set_value(kSection, value.first, value.second);
    file.set_durable(true);
    return file.save();
}

// Changes every record by `change`; false at the first that cannot be read
// or saved.
template <class Change>
bool ChangeRecords(const std::vector<std::string>& records, std::string* failed, Change change) {
    for (const std::string& path : records) {
        StateRecord record;
        std::string bytes, why;
        if (path.empty())
            continue;
        if (ReadRecord(path, &record, &bytes, &why) == StateRead::unreadable ||
            !SaveRecord(path, bytes, change(record))) {
            *failed = path;
            return false;
        }
    }
    return true;
}

// The serial confirmed: the record's highest, its pending entry gone once the
// pending serial is not above it.
Values Confirmed(const StateRecord& record, long long serial) {
    Values values = {{kSerial, std::to_string(std::max(record.serial, serial))}};
    if (record.pendingSerial <= serial) {
        values.emplace_back(kPendingSerial, std::string());
        values.emplace_back(kPendingDigest, std::string());
    }
    return values;
}

} // namespace

StateRead ReadStateRecord(const std::string& path, StateRecord* record, std::string* why) {
    std::string bytes;
    return ReadRecord(path, record, &bytes, why);
}

std::string UserStatePath() {
    return GetConfigFilePathAnsi(kStateName, false);
}

StatePlaces StatePlacesOf(const ProductFolders& folders) {
    StatePlaces places;
    places.user = UserStatePath();
    if (!folders.installFolderAnsi.empty())
        places.install = folders.installFolderAnsi + kStateNameAnsi;
    const std::string common = GetCommonDataFolder();
    if (!common.empty())
        places.common = common + kStateNameAnsi;
    return places;
}

SerialBound ReadSerialBound(const StatePlaces& places) {
    SerialBound bound;
    bound.floor = UpdateSerialFloor();
    bool digestsDiffer = false;
    for (const std::string* path : {&places.user, &places.install, &places.common}) {
        StateRecord record;
        std::string why;
        const StateRead read = ReadStateRecord(*path, &record, &why);
        if (read == StateRead::unreadable && bound.unreadable.empty())
            bound.unreadable = "the serial record " + AnsiToUtf8(*path) + " cannot be read: " + why;
        if (read != StateRead::read)
            continue;
        bound.applied = std::max(bound.applied, record.serial);
        if (record.pendingSerial > bound.pending) {
            bound.pending = record.pendingSerial;
            bound.pendingDigest = record.pendingDigest;
            digestsDiffer = false;
        } else if (record.pendingSerial == bound.pending && record.pendingSerial != 0 &&
                   record.pendingDigest != bound.pendingDigest) {
            digestsDiffer = true;
        }
    }
    if (digestsDiffer)
        bound.pendingDigest.clear();
    if (bound.pending <= bound.applied) {
        bound.pending = 0;
        bound.pendingDigest.clear();
    }
    return bound;
}

std::string SerialBoundRefusal(long long serial, const std::string& digest,
                               const SerialBound& bound) {
    if (serial == 0)
        return "the manifest carries no update serial";
    if (!bound.unreadable.empty())
        return bound.unreadable;
    const std::string text = "update serial " + std::to_string(serial);
    if (serial <= bound.applied)
        return text + " is not above the applied " + std::to_string(bound.applied);
    if (serial <= bound.floor)
        return text + " is not above this updater's serial floor " + std::to_string(bound.floor);
    if (serial < bound.pending)
        return text + " is not above the pending " + std::to_string(bound.pending);
    if (serial == bound.pending && (digest.empty() || digest != bound.pendingDigest))
        return text + " is pending for another manifest";
    return {};
}

bool IsCommittedManifest(const std::string& userRecord, const std::string& digest) {
    StateRecord record;
    std::string why;
    return !digest.empty() && ReadStateRecord(userRecord, &record, &why) == StateRead::read &&
           record.committedDigest == digest;
}

bool RecordPendingSerial(const std::vector<std::string>& records, long long serial,
                         const std::string& digest, std::string* failed) {
    return ChangeRecords(records, failed, [&](const StateRecord&) {
        return Values{{kPendingSerial, std::to_string(serial)}, {kPendingDigest, digest}};
    });
}

bool RecordCommitted(const std::string& userRecord, long long serial, const std::string& digest,
                     std::string* failed) {
    if (userRecord.empty()) {
        *failed = "the per-user state";
        return false;
    }
    return ChangeRecords({userRecord}, failed, [&](const StateRecord& record) {
        Values values = serial > 0 ? Confirmed(record, serial) : Values{};
        values.emplace_back(kCommitted, digest);
        return values;
    });
}

bool ConfirmSerial(const std::vector<std::string>& records, long long serial, std::string* failed) {
    return ChangeRecords(records, failed,
                         [&](const StateRecord& record) { return Confirmed(record, serial); });
}
