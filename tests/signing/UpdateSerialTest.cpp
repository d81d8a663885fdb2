// The update serial as the manifest and the state file give it.
#include "engine/Manifest.h"
#include "engine/UpdateSerial.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>

using namespace testing_support;

namespace {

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
        long long serial = -1;
        const bool parsed = ParseUpdateSerial(c.text, &serial);
        EXPECT_EQ(c.serial != 0, parsed) << "'" << c.text << "'";
        if (parsed)
            EXPECT_EQ(c.serial, serial) << "'" << c.text << "'";
    }
}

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

} // namespace
