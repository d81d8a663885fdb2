// Resources of the built program beyond its dialogs, read from the executable
// file itself: the application icon, the manifest and the version information.
#include "StowlarkVersion.h"
#include "app/resource.h"
#include "platform/UniqueHandle.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using namespace testing_support;

namespace {

class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string program = ThisProgramFolder() + "Stowlark.exe";
        module.Attach(LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        ASSERT_TRUE(module) << program;
    }

    std::string Resource(const wchar_t* type, const wchar_t* name) const {
        const HRSRC found = FindResourceW(module.Get(), name, type);
        if (found == nullptr)
            return {};
        const HGLOBAL loaded = LoadResource(module.Get(), found);
        return std::string(static_cast<const char*>(LockResource(loaded)),
                           SizeofResource(module.Get(), found));
    }

    CLibraryHandle module;
};

// The icon group's directory lists the images the file really holds (the
// loader would stretch the nearest one to any size asked for). Each entry names
// an icon resource of the size it gives, whose image is that big.
TEST_F(ProgramResources, IconGroupHoldsAnImageForEverySize) {
#pragma pack(push, 2)
    struct GroupDirectory {
        WORD reserved;
        WORD type;
        WORD count;
    };
    struct GroupEntry {
        BYTE width;
        BYTE height;
        BYTE colorCount;
        BYTE reserved;
        WORD planes;
        WORD bitCount;
        DWORD bytesInResource;
        WORD id;
    };
#pragma pack(pop)
    static_assert(sizeof(GroupEntry) == 14, "the entry as stored in the resource");

    const std::string group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(IDR_MAINFRAME));
    ASSERT_GE(group.size(), sizeof(GroupDirectory));
    const auto* directory = reinterpret_cast<const GroupDirectory*>(group.data());
    EXPECT_EQ(1, directory->type);
    ASSERT_EQ(sizeof(GroupDirectory) + directory->count * sizeof(GroupEntry), group.size());
    const auto* entries = reinterpret_cast<const GroupEntry*>(directory + 1);

    std::set<int> sizes;
    for (WORD i = 0; i < directory->count; ++i) {
        const GroupEntry& entry = entries[i];
        const int width = entry.width == 0 ? 256 : entry.width; // 0 stands for 256
        const int height = entry.height == 0 ? 256 : entry.height;
        SCOPED_TRACE(width);
        EXPECT_EQ(width, height);
        sizes.insert(width);
        const std::string image = Resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
        ASSERT_EQ(entry.bytesInResource, image.size());
        // Width and height 0 with no size flag: the image keeps its own size.
        const HICON icon =
            CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(image.data())),
                                     static_cast<DWORD>(image.size()), TRUE, 0x00030000, 0, 0, 0);
        ASSERT_NE(nullptr, icon);
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap = {};
        GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bitmap),
                   &bitmap);
        EXPECT_EQ(width, bitmap.bmWidth);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    // The sizes app/make-icon.sh draws.
    EXPECT_EQ((std::set<int>{16, 24, 32, 48, 64, 256}), sizes);
}

TEST_F(ProgramResources, ManifestAsksForCommonControls6AndTheInvokersRights) {
    const std::string manifest = Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty());
    for (const char* part :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"asInvoker\"",
          "<dpiAware", "<dpiAwareness", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        EXPECT_NE(std::string::npos, manifest.find(part)) << part;
    }
}

TEST_F(ProgramResources, VersionNamesTheProduct) {
    const std::string version = Resource(RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO));
    ASSERT_FALSE(version.empty());
    const std::wstring text(reinterpret_cast<const wchar_t*>(version.data()), version.size() / 2);
    EXPECT_NE(std::wstring::npos, text.find(L"Quillmark"));
    EXPECT_NE(std::wstring::npos, text.find(L"Stowlark.exe"));
}

// A value of the version resource's string table: the text after the key and
// the zeros that align it.
std::wstring StringValue(const std::wstring& table, const std::wstring& key) {
    size_t at = table.find(key + L'\0');
    if (at == std::wstring::npos)
        return L"<no " + key + L">";
    at = table.find_first_not_of(L'\0', at + key.size());
    return at == std::wstring::npos ? std::wstring() : table.substr(at, table.find(L'\0', at) - at);
}

// The version resource carries the project version of the build, in its fixed
// numbers and in its texts.
TEST_F(ProgramResources, VersionIsTheProjectVersion) {
    const std::string version = Resource(RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO));
    const std::wstring text(reinterpret_cast<const wchar_t*>(version.data()), version.size() / 2);
    const size_t fixed = version.find("\xBD\x04\xEF\xFE"); // VS_FFI_SIGNATURE
    ASSERT_NE(std::string::npos, fixed);
    VS_FIXEDFILEINFO info;
    ASSERT_GE(version.size(), fixed + sizeof(info));
    std::memcpy(&info, version.data() + fixed, sizeof(info));
    const DWORD high = MAKELONG(STOWLARK_VERSION_MINOR, STOWLARK_VERSION_MAJOR);
    const DWORD low = MAKELONG(STOWLARK_VERSION_TWEAK, STOWLARK_VERSION_PATCH);
    EXPECT_EQ(high, info.dwFileVersionMS);
    EXPECT_EQ(low, info.dwFileVersionLS);
    EXPECT_EQ(high, info.dwProductVersionMS);
    EXPECT_EQ(low, info.dwProductVersionLS);
    const std::string file = kStowlarkFileVersion;
    for (const wchar_t* key : {L"FileVersion", L"ProductVersion"})
        EXPECT_EQ(std::wstring(file.begin(), file.end()), StringValue(text, key)) << key;
}

} // namespace
