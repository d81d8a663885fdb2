// Loading from bytes in memory: a reader that checks the bytes it then parses
// must get exactly the document that loading a file of those bytes gives.

#include "IniTestFiles.h"

#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ini_test::bytes;
using ini_test::TempDir;
using ini_test::write_bytes;

// Every section in order with every pair, comments included, as one text.
std::string dump(ox_inifile& file) {
    ox_ini_configure facade(&file);
    std::vector<std::string> names;
    facade.get_sections(names);
    std::string text;
    for (const std::string& name : names) {
        text += "[" + name + "]\n";
        if (const auto* pairs = file.section_pairs(name)) {
            for (const auto& pair : *pairs)
                text += "<" + pair.first + ">=<" + pair.second + ">\n";
        }
    }
    return text;
}

TEST(LoadBytes, GivesTheDocumentOfAFileOfTheSameBytes) {
    const std::vector<std::string> inputs = {
        "",
        "[a]\r\nk=v\r\n",
        "[a]\nk=v\n[b]\nx = y \n",
        "[a]\r\nk=v", // no line end at the end
        "; comment\r\n[a]\r\n# another\r\nk=v\r\n\r\n[a]\r\nk=w\r\nj=1\r\n",
        bytes("[a]\r\nk=v\0hidden\r\nm=n\r\n"),
        "[" + std::string(300, 's') + "]\r\n" + std::string(5000, 'k') + "=" +
            std::string(127, 'v') + "\r\n",
        "k=outside\r\n[a]\r\n=empty key\r\nnovalue\r\n\r\r\n",
        "[update]\r\nserial=5\r\ncodepage=1252\r\n[p]\r\nversion=p-1\r\ndesc=caf\xe9\r\n",
    };
    TempDir dir;
    for (const std::string& input : inputs) {
        const std::string path = dir.file("same.ini");
        write_bytes(path, input);
        ox_inifile fromFile(path.c_str(), true);
        ox_inifile fromBytes(nullptr, false);
        fromBytes.load_bytes(input);
        EXPECT_EQ(dump(fromFile), dump(fromBytes)) << input.substr(0, 80);
    }
}

} // namespace
