// The update serial as the manifest and the state file give it.
#include "engine/Manifest.h"
#include "tests/support/TestFiles.h"
#include "trust/UpdateSerial.h"
#include "trust/UpdateState.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace testing_support;

namespace {

// Both ends of the range are tried: 9223372036854775807 parses, while one more is refused rather
// than wrapped or clamped. Leading zeros are fine ("007" is 7), but signs, blanks, trailing
// letters and hexadecimal are not. Because a plain "0" is refused too, 0 is free to mark refusal
// in the table.
TEST(UpdateSerial, OnlyADecimalFromOneToTheLargestSigned64BitValue) {
    const struct {
        const char* text;
        long long serial; // 0: refused
    } cases[] = {
        {"1", 1},
        {"202612210415", 202612210415LL},
        {"007", 7},
        {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", 0},
        {"99999999999999999999", 0},
        {"0", 0},
        {"", 0},
        {"-1", 0},
        {"+1", 0},
        {" 1", 0},
        {"1 ", 0},
        {"1a", 0},
        {"0x10", 0},
    };
    for (const auto& c : cases) {
        // Starts at a value that no row expects, so a parse that reports success without storing a
        // serial fails the comparison below.
        long long serial = -1;
        const bool parsed = ParseUpdateSerial(c.text, &serial);
        EXPECT_EQ(c.serial != 0, parsed) << "'" << c.text << "'";
        if (parsed)
            EXPECT_EQ(c.serial, serial) << "'" << c.text << "'";
    }
}

// The section counts wherever it stands among the packages, and other keys in it do no harm. A
// serial that does not parse, such as -15, gives 0 just as a missing one does, so callers have a
// single value for "no usable serial".
TEST(UpdateSerial, ReadOnlyFromAnUpdateSectionWithoutVersion) {
    const struct {
        const char* manifest;
        long long serial;
    } cases[] = {
        {"[update]\r\nserial=12\r\n[a]\r\nversion=a-1\r\n", 12},
        {"[a]\r\nversion=a-1\r\n[update]\r\ncodepage=1252\r\nserial=13\r\n", 13},
        // A package that happens to be named so carries no serial.
        {"[update]\r\nversion=u-1\r\nserial=14\r\n", 0},
        {"[other]\r\nserial=15\r\n", 0},
        {"[update]\r\nserial=-15\r\n", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.serial, ParseManifest(c.manifest).serial) << c.manifest;
}

// What the records and the floor admit: only above every applied serial and
// the floor, and at a pending serial only the manifest of its own digest.
TEST(UpdateSerial, ABoundAdmitsOnlyWhatLiesAboveIt) {
    // Two digests of 64 characters, the length of a SHA-256 in hexadecimal; the cases only need
    // them to differ.
    const std::string mine(64, 'a'), other(64, 'b');
    // The three limits lie apart so that each refusal can be told from the others. Serial 29
    // passes floor 10 and applied 20 and fails only on pending 30. Serial 20 fails against both
    // applied and pending, and the expected text shows that the applied one is named.
    SerialBound bound;
    bound.floor = 10;
    bound.applied = 20;
    bound.pending = 30;
    bound.pendingDigest = mine;
    // Pending stays 30 with no digest, the form ReadSerialBound gives when two records disagree.
    // Even the digest that was admitted before is then refused at 30.
    SerialBound disagreeing = bound;
    disagreeing.pendingDigest.clear();
    // Serial 31 would pass by its numbers alone; an unreadable record must still refuse it, and
    // its own text comes back as the refusal.
    SerialBound unreadable = bound;
    unreadable.unreadable = "the serial record X cannot be read: it holds a NUL byte";
    // The floor itself is not admitted: 500 is refused and 501 is the first to pass.
    SerialBound floorOnly;
    floorOnly.floor = 500;
    const struct {
        long long serial;
        const std::string* digest;
        const SerialBound* bound;
        const char* refusal; // empty: admitted
    } cases[] = {
        {31, &other, &bound, ""},
        {30, &mine, &bound, ""},
        {30, &other, &bound, "update serial 30 is pending for another manifest"},
        {30, &mine, &disagreeing, "update serial 30 is pending for another manifest"},
        {29, &mine, &bound, "update serial 29 is not above the pending 30"},
        {20, &mine, &bound, "update serial 20 is not above the applied 20"},
        {31, &mine, &unreadable, "the serial record X cannot be read: it holds a NUL byte"},
        {0, &mine, &bound, "the manifest carries no update serial"},
        {500, &mine, &floorOnly, "update serial 500 is not above this updater's serial floor 500"},
        {501, &mine, &floorOnly, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.refusal, SerialBoundRefusal(c.serial, *c.digest, *c.bound)) << c.serial;
}

// The records together: the highest of each, a pending entry that an applied
// serial outgrew dropped, and records naming different manifests for one
// pending serial admitting neither.
TEST(UpdateSerial, TheRecordsBoundTogether) {
    TempFolder folder{"serial records"};
    const std::string d1(64, '1'), d2(64, '2');
    // Holds a pending serial but no applied one, which is why the rows made only of such records
    // expect applied to be 0.
    const auto pending = [](const std::string& digest) {
        return "[update]\r\npendingSerial=30\r\npendingDigest=" + digest + "\r\n";
    };
    const struct {
        const char* name;
        std::string user, install; // empty: no record
        long long applied, pending;
        std::string digest;
    } cases[] = {
        {"install folder alone", "", "[update]\r\nserial=800\r\n", 800, 0, ""},
        {"same pending", pending(d1), pending(d1), 0, 30, d1},
        {"pending outgrown", pending(d1), "[update]\r\nserial=40\r\n", 40, 0, ""},
        {"pending for two manifests", pending(d1), pending(d2), 0, 30, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StatePlaces places{folder / "user.state", folder / "install.state", ""};
        // The rows share one folder, so both records are removed first; otherwise an empty column
        // could meet the file of an earlier row.
        DeleteFileA(places.user.c_str());
        DeleteFileA(places.install.c_str());
        if (!c.user.empty()) {
            ASSERT_TRUE(WriteFile(places.user, c.user));
        }
        if (!c.install.empty()) {
            ASSERT_TRUE(WriteFile(places.install, c.install));
        }
        // In the outgrown row the user record has 30 pending and the install record has 40
        // applied: the result is applied 40, pending 0 and no digest.
        const SerialBound bound = ReadSerialBound(places);
        // Records that name different manifests are still readable. Their disagreement shows only
        // as pending 30 with an empty digest.
        EXPECT_EQ("", bound.unreadable);
        EXPECT_EQ(c.applied, bound.applied);
        EXPECT_EQ(c.pending, bound.pending);
        EXPECT_EQ(c.digest, bound.pendingDigest);
    }
}

} // namespace
