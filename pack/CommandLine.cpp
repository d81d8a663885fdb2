/*
 * Turns the arguments into a CommandLine and holds the texts for --help and usage errors.
 * ParseCommandLine walks the arguments once and offers each to ParseFlag, then to TakesValue and
 * ParseValueOption; what is left and does not look like an option becomes a word. The first error
 * ends the walk with its text in `problem`, and the CommandLine then keeps what was read up to
 * there. Which command the words name, and whether an option suits it, is not checked here.
 */
#include "pack/CommandLine.h"

#include "platform/AnsiText.h"

#include <cstdint>
#include <limits>

// The option names here and in kHelpText are plain text, tied to nothing: a new option must also
// be entered in ParseFlag, or in TakesValue and ParseValueOption.
const char kUsageText[] =
    "usage: StowlarkPack [--quiet | --verbose] [--json] make [--codepage N]\n"
    "                    [--list-encoding utf-8|codepage] [--serial N] [--previous DIR]\n"
    "                    LIST OUTFOLDER\n"
    "       StowlarkPack [--quiet | --verbose] [--json] check [--install DIR]\n"
    "                    [--certificate FILE] FOLDER\n"
    "       StowlarkPack --help | --version";

// The limits and defaults named here repeat what code elsewhere decides, such as the range of
// --serial in ParseValueOption, so both have to change together.
const char kHelpText[] =
    "StowlarkPack makes the update that Stowlark installs, and checks one.\n"
    "\n"
    "commands:\n"
    "  make LIST OUTFOLDER     writes OUTFOLDER\\update\\<version>.cab per package and\n"
    "                          OUTFOLDER\\updatef.conf, read back as the updater reads them\n"
    "  check FOLDER            what the updater would do with the update in FOLDER\n"
    "\n"
    "options:\n"
    "  --codepage N            the code page of the users' machines (make; default: this\n"
    "                          machine's); every text is converted exactly into it\n"
    "  --list-encoding E       utf-8, or codepage for the code page of --codepage (make;\n"
    "                          default: UTF-8 when the list starts with a byte-order mark)\n"
    "  --serial N              the update's serial, 1 to 9223372036854775807, higher than\n"
    "                          every earlier update's (make; default: the UTC time as\n"
    "                          yyyymmddhhmmss, such as 20261221041500)\n"
    "  --previous DIR          the previous update's OUTFOLDER: make refuses a serial that is\n"
    "                          not above its serial, and warns of a version it gave other bytes\n"
    "  --install DIR           check against the installation in DIR: its targets and its\n"
    "                          updater's certificate\n"
    "  --certificate FILE      check that the update and its program packages are signed as\n"
    "                          an updater signed with this certificate (PEM or DER) requires\n"
    "                          (check)\n"
    "  --json                  the plan and the findings as JSON on standard output\n"
    "  --quiet                 problems only\n"
    "  --verbose               also each package's checksum and cabinet\n"
    "  -h, --help              this text\n"
    "  --version               the packer's version\n"
    "\n"
    "the list: one [section] per package, with the keys\n"
    "  file      the new file, relative to the list (required)\n"
    "  type      0 a file in the install folder, 1 a dictionary, 3 a program that is run,\n"
    "            4 a file for all users and a copy in the install folder, 5 the same for\n"
    "            this user, 6 a file in the install folder, like 0 (required)\n"
    "  path      the folder below the type's folder, ending with a backslash\n"
    "  name      the target's name (default: the file's)\n"
    "  desc      free text that the manifest keeps (the updater shows none)\n"
    "  version   the cabinet's name (default: the section and the start of the\n"
    "            cabinet's SHA-256, so that one name always means the same bytes)\n"
    "\n"
    "exit codes: 0 success; 1 a package would fail; 2 usage error, or a serial not above\n"
    "the previous update's; 3 the list is refused; 4 the input is missing or unreadable;\n"
    "5 the update, or what its check extracts, could not be written; 6 interrupted\n"
    "(Ctrl-C, Ctrl-Break, the console closed): nothing is left";

namespace {

// Accepts digits alone, from 1 to `largest`: no sign, no spaces, and "0" is refused, which leaves
// 0 free in CommandLine to mean "not given". `value` is written only on success.
bool ParseDecimal(const std::wstring& text, long long largest, long long* value) {
    // The limit of 19 digits keeps the sum below from overflowing: 9999999999999999999 still fits
    // in 64 unsigned bits, whose largest value is 18446744073709551615. Leading zeros count
    // towards the 19.
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of(L"0123456789") != std::wstring::npos)
        return false;
    unsigned long long parsed = 0;
    for (wchar_t c : text)
        parsed = parsed * 10 + static_cast<unsigned long long>(c - L'0');
    // Compared as unsigned, because a number of 19 digits can lie beyond what long long holds; the
    // cast below is sound only after this test.
    if (parsed < 1 || parsed > static_cast<unsigned long long>(largest))
        return false;
    *value = static_cast<long long>(parsed);
    return true;
}

// Stores the value of an option that TakesValue has accepted. Paths are kept as they were typed,
// while numbers and the encoding are checked at once.
bool ParseValueOption(const std::wstring& option, const std::wstring& value, CommandLine* line,
                      std::string* problem) {
    long long number = 0;
    if (option == L"--install") {
        line->install = value;
    } else if (option == L"--previous") {
        line->previous = value;
    } else if (option == L"--certificate") {
        line->certificate = value;
    } else if (option == L"--codepage") {
        // 65535 is only the upper bound of the number; whether the system knows such a code page
        // is not asked here.
        if (!ParseDecimal(value, 65535, &number)) {
            *problem = "--codepage takes a code page number, not " + WideToUtf8(value);
            return false;
        }
        line->codePage = static_cast<unsigned>(number);
    } else if (option == L"--list-encoding") {
        if (value != L"utf-8" && value != L"codepage") {
            *problem = "--list-encoding takes utf-8 or codepage, not " + WideToUtf8(value);
            return false;
        }
        // Only two spellings get this far, so whatever is not utf-8 is codepage.
        line->encoding = value == L"utf-8" ? ListEncoding::Utf8 : ListEncoding::CodePage;
    } else if (!ParseDecimal(value, std::numeric_limits<int64_t>::max(), &line->serial)) {
        *problem =
            "--serial takes a number from 1 to 9223372036854775807, not " + WideToUtf8(value);
        return false;
    }
    return true;
}

// Must name the same options as ParseValueOption. One missing here is reported as unknown, and its
// value is never looked at.
bool TakesValue(const std::wstring& option) {
    return option == L"--install" || option == L"--certificate" || option == L"--codepage" ||
           option == L"--list-encoding" || option == L"--serial" || option == L"--previous";
}

bool ParseFlag(const std::wstring& option, CommandLine* line) {
    // Pairs each spelling with the field it sets, so --help and -h lead to the same one. A flag
    // given twice changes nothing more.
    const std::pair<const wchar_t*, bool*> flags[] = {
        {L"--help", &line->help},   {L"-h", &line->help},           {L"--version", &line->version},
        {L"--quiet", &line->quiet}, {L"--verbose", &line->verbose}, {L"--json", &line->json}};
    for (const auto& [name, flag] : flags) {
        if (option == name) {
            *flag = true;
            return true;
        }
    }
    return false;
}

} // namespace

bool ParseCommandLine(int argc, wchar_t** argv, CommandLine* line, std::string* problem) {
    // Starts at 1, since argv[0] is the program's own name.
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (ParseFlag(argument, line))
            continue;
        if (TakesValue(argument)) {
            // An option at the very end has no argument after it, and argv[++i] below would step
            // past the last one.
            if (i + 1 >= argc) {
                *problem = WideToUtf8(argument) + " needs a value";
                return false;
            }
            // The increment consumes the value, so the loop does not meet it again. It is taken as
            // it stands, even with a leading dash: in "--install --json" the folder is "--json"
            // and the JSON flag stays unset. An option given twice keeps its last value.
            if (!ParseValueOption(argument, argv[++i], line, problem))
                return false;
            continue;
        }
        // A lone "-" is too short for an option and counts as a word.
        if (argument.size() > 1 && argument[0] == L'-') {
            *problem = "unknown option " + WideToUtf8(argument);
            return false;
        }
        // Options may stand before, between or after the words; the words keep their order among
        // themselves.
        line->words.push_back(argument);
    }
    // Tested after the loop, because the two flags may come in either order and with other
    // arguments between them.
    if (line->quiet && line->verbose) {
        *problem = "--quiet and --verbose exclude each other";
        return false;
    }
    return true;
}
