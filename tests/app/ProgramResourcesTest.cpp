// Resources of the built program beyond its dialogs, read from the executable
// file itself: the application icon, the manifest and the version information.
#include "app/resource.h"
#include "platform/UniqueHandle.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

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

TEST_F(ProgramResources, IconComesInSeveralSizes) {
    const std::string group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(IDR_MAINFRAME));
    ASSERT_GE(group.size(), 6u);
    const unsigned count =
        static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8;
    EXPECT_GE(count, 4u);
    for (const int size : {16, 32, 48}) {
        SCOPED_TRACE(size);
        const HANDLE icon =
            LoadImageW(module.Get(), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, size, size, 0);
        ASSERT_NE(nullptr, icon);
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
        BITMAP bitmap = {};
        GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
        EXPECT_EQ(size, bitmap.bmWidth);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(static_cast<HICON>(icon));
    }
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

} // namespace
