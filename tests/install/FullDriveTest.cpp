// The extractor, the copy into place and the installer on a drive that is
// almost full: the small fault drive F:, which the test scripts mount for the
// test user. Nothing partial may stay or be installed, and nothing may be
// reported written that was not.
#include "install/Cabinet.h"
#include "install/CopyIntoPlace.h"
#include "install/FdiFileCallbacks.h"
#include "install/PackageFile.h"
#include "install/PackageInstaller.h"

#include "engine/UpdateJob.h"
#include "platform/AnsiText.h"
#include "platform/UniqueHandle.h"
#include "tests/support/CabinetBuilder.h"
#include "tests/support/TestFiles.h"

#include "engine/RunLog.h"
#include "ini/ox_inifile.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <atomic>
#include <thread>
#include <sys/stat.h>

using namespace testing_support;

namespace {

const HWND kNoWindow = nullptr;
constexpr char kDrive[] = "F:\\";

ULONGLONG FreeBytes() {
    ULARGE_INTEGER available = {};
    if (!GetDiskFreeSpaceExA(kDrive, &available, nullptr, nullptr))
        return 0;
    return available.QuadPart;
}

// A folder of its own on the fault drive and a filler file that takes all but
// a given number of its free bytes; both go with the object.
class FaultDrive {
public:
    FaultDrive()
        : m_folder(std::string(kDrive) + "install-" + std::to_string(GetCurrentProcessId()) + "\\"),
          m_filler(std::string(kDrive) + "filler-" + std::to_string(GetCurrentProcessId())) {
        RemoveTree(m_folder);
        DeleteFileA(m_filler.c_str());
        MakeFolders(m_folder);
    }
    ~FaultDrive() {
        RemoveTree(m_folder);
        DeleteFileA(m_filler.c_str());
    }
    FaultDrive(const FaultDrive&) = delete;
    FaultDrive& operator=(const FaultDrive&) = delete;

    bool IsThere() const { return FolderExists(m_folder); }
    void Unfill() { DeleteFileA(m_filler.c_str()); }
    const std::string& Folder() const { return m_folder; }

    // Writes the filler (real bytes: a sparse file would take no room) until
    // about `bytes` stay free.
    bool LeaveFree(ULONGLONG bytes) {
        const CHandle file(CreateFileA(m_filler.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return false;
        const std::string block(64 * 1024, 'f');
        while (FreeBytes() > bytes) {
            const DWORD count =
                static_cast<DWORD>(std::min<ULONGLONG>(block.size(), FreeBytes() - bytes));
            DWORD written = 0;
            if (!::WriteFile(file.Get(), block.data(), count, &written, nullptr) || written == 0)
                return false;
        }
        return true;
    }

private:
    std::string m_folder;
    std::string m_filler;
};

class FullDrive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(drive.IsThere()) << "the fault drive F: is not mounted";
        ASSERT_TRUE(MakeFolders(update));
    }

    FaultDrive drive;
    TempFolder root{"fulldrive"};
    std::string update = root / "update\\";
    std::string package = update + "1.2.3.cab";
};

// The system may report the last partial write of a full drive as a success;
// the cabinet library must be told it failed.
TEST_F(FullDrive, AShortWriteIsAFailedWrite) {
    const std::string path = drive.Folder() + "written.dat";
    const INT_PTR file = OpenFdiFile(path.c_str(), _O_WRONLY | _O_BINARY | _O_CREAT | _O_TRUNC,
                                     _S_IREAD | _S_IWRITE);
    ASSERT_NE(-1, file);
    ASSERT_TRUE(drive.LeaveFree(16 * 1024));
    std::string block(256 * 1024, 'x');
    const UINT written = WriteFdiFile(file, &block[0], static_cast<UINT>(block.size()));
    CloseFdiFile(file);
    EXPECT_EQ(static_cast<UINT>(-1), written);
}

// Members that do not fit by the cabinet's file table are refused before
// anything is written; a member that the drive cuts short while it is written
// (another program fills the drive meanwhile) is deleted, never kept.
TEST_F(FullDrive, ExtractionNeverKeepsAPartialMember) {
    const std::string content = Noise(400 * 1024, 7);
    ASSERT_TRUE(BuildCabinet(package, {Member("big.dat", content), Member("a.dat", "small")}));
    const std::string destination = drive.Folder();
    const std::string member = destination + "big.dat";

    ASSERT_TRUE(drive.LeaveFree(200 * 1024));
    CCabinet refused;
    EXPECT_FALSE(refused.Extract(package.c_str(), destination.c_str()));
    EXPECT_EQ("not enough space on the drive of " + destination, refused.FailureText());
    EXPECT_TRUE(refused.FailedAtDestination());
    EXPECT_TRUE(refused.MemberOpens().empty());
    EXPECT_TRUE(ListFolder(destination).empty());

    // The guard runs as the member is opened over an earlier file, after the
    // check of the room: the filler takes the drive there.
    drive.Unfill();
    FaultDrive* fault = &drive;
    CCabinet cut;
    cut.SetOverwriteGuard([fault](const std::string& path) {
        return fault->LeaveFree(64 * 1024) ? path : std::string();
    });
    ASSERT_TRUE(WriteFile(member, "earlier"));
    ASSERT_TRUE(WriteFile(destination + "a.dat", "earlier"));
    EXPECT_FALSE(cut.Extract(package.c_str(), destination.c_str()));
    EXPECT_NE(std::string::npos, cut.FailureText().find("big.dat")) << cut.FailureText();
    EXPECT_TRUE(cut.FailedAtDestination()) << cut.FailureText();
    EXPECT_FALSE(FileExists(member)) << "cut to " << ReadFileOr(member).size() << " bytes";
}

// A package whose file does not fit on its target's drive fails before the old
// file is moved or anything is written beside it, and leaves nothing in the
// update folder.
TEST_F(FullDrive, ACopyThatCannotFitFailsThePackageAndChangesNothing) {
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", Noise(300 * 1024, 3))}));
    const std::string target = drive.Folder() + "a.dll";
    ASSERT_TRUE(WriteFile(target, "old"));
    ASSERT_TRUE(drive.LeaveFree(100 * 1024));
    UpdateJob job{kNoWindow, AnsiToWide(root.Path())};
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named copy" : "install");
        InstallReport report;
        EXPECT_FALSE(named ? InstallNamedCopy(job, CPackageFile(package), target, &report)
                           : InstallPackage(job, CPackageFile(package), target, &report));
        EXPECT_EQ("not enough space on the drive of " + target, report.failure);
        EXPECT_EQ("old", ReadFileOr(target));
        EXPECT_EQ(std::vector<std::string>{"a.dll"}, ListFolder(drive.Folder()));
        EXPECT_EQ(std::vector<std::string>{"1.2.3.cab"}, ListFolder(update));
        EXPECT_TRUE(job.fileConflicts.empty());
    }
}

// The copy into place on a drive that runs out: no temporary file stays, the
// destination keeps its old content.
TEST_F(FullDrive, ACopyCutShortLeavesNoTemporaryFile) {
    const std::string source = root / "source.dat";
    ASSERT_TRUE(WriteFile(source, Noise(400 * 1024, 5)));
    const std::string destination = drive.Folder() + "t.dat";
    ASSERT_TRUE(WriteFile(destination, "old"));
    ASSERT_TRUE(drive.LeaveFree(100 * 1024));
    EXPECT_NE(0u, CopyIntoPlace(source, destination));
    EXPECT_EQ("old", ReadFileOr(destination));
    EXPECT_EQ(std::vector<std::string>{"t.dat"}, ListFolder(drive.Folder()));
}

// A target held open with read and write sharing is copied over in place. The
// drive has room for one copy of the new file, not for two: the temporary copy
// must be gone before the target is written, or the target is cut short.
TEST_F(FullDrive, TheInPlaceCopyOfAHeldTargetIsWhole) {
    const std::string content = Noise(300 * 1024, 9);
    const std::string source = root / "source.dat";
    ASSERT_TRUE(WriteFile(source, content));
    const std::string destination = drive.Folder() + "held.dat";
    ASSERT_TRUE(WriteFile(destination, "o"));
    const CHandle held(CreateFileA(destination.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    ASSERT_TRUE(drive.LeaveFree(content.size() + 64 * 1024));
    EXPECT_EQ(0u, CopyIntoPlace(source, destination));
    EXPECT_TRUE(ReadFileOr(destination) == content)
        << ReadFileOr(destination).size() << " of " << content.size() << " bytes";
    EXPECT_EQ(std::vector<std::string>{"held.dat"}, ListFolder(drive.Folder()));
}

// The same with a scanner that opened the temporary copy without delete
// sharing: the copy cannot go before the target is written, and its space
// stays taken. The copy in place must then find no room and leave the target
// as it was, the only copy of it, never cut short.
TEST_F(FullDrive, AnInPlaceCopyWithoutRoomLeavesTheHeldTargetAsItWas) {
    const std::string content = Noise(300 * 1024, 11);
    const std::string source = root / "source.dat";
    ASSERT_TRUE(WriteFile(source, content));
    const std::string destination = drive.Folder() + "held.dat";
    const std::string old = Noise(4 * 1024, 12);
    ASSERT_TRUE(WriteFile(destination, old));
    const CHandle held(CreateFileA(destination.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    ASSERT_TRUE(drive.LeaveFree(content.size() + 64 * 1024));
    const std::string temporary = TemporaryNameFor(destination);
    std::atomic<bool> stop{false};
    std::atomic<bool> scanned{false};
    CHandle scanner;
    // It asks for no access to the bytes, so the copy's own flush goes through.
    std::thread watcher([&] {
        while (!stop && !scanned) {
            scanner.Attach(CreateFileA(temporary.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            scanned = scanner.IsValid();
            if (!scanned)
                Sleep(1);
        }
    });
    const unsigned long error = CopyIntoPlace(source, destination);
    stop = true;
    watcher.join();
    ASSERT_TRUE(scanned) << "the scanner never saw the temporary copy";
    EXPECT_EQ(static_cast<unsigned long>(ERROR_DISK_FULL), error);
    EXPECT_TRUE(ReadFileOr(destination) == old)
        << ReadFileOr(destination).size() << " bytes, not the " << old.size() << " it held";
}

// A log line that the full drive cuts short is taken out again: the next line
// would run on from its part, and the log must read back as whole lines.
TEST_F(FullDrive, ALogLineCutShortIsTakenOut) {
    const std::string folder = drive.Folder() + "config\\";
    ASSERT_TRUE(MakeFolders(folder));
    RunLog log;
    ASSERT_TRUE(log.Open(AnsiToWide(folder)));
    log.Write("first");
    ASSERT_TRUE(drive.LeaveFree(0));
    log.Write(std::string(RunLog::kMaxEventBytes, 'x'));
    drive.Unfill();
    log.Write("third");
    std::vector<std::string> events;
    const std::string text = ReadFileOr(folder + "stowlark.log");
    ASSERT_EQ("\r\n", text.substr(text.size() - std::min<size_t>(2, text.size())))
        << "the log ends inside a line";
    for (const std::string& line : LinesOf(text)) {
        EXPECT_TRUE(HasLogTimePrefix(line)) << line.substr(0, 80);
        // The event follows the prefix's date, time and offset.
        size_t event = 0;
        for (int i = 0; i < 3 && event != std::string::npos; ++i)
            event = line.find(' ', event + (i > 0 ? 1 : 0));
        events.push_back(event == std::string::npos ? line : line.substr(event + 1));
    }
    EXPECT_EQ((std::vector<std::string>{"first", "third"}), events);
}

// A list that another program holds open with write sharing is written over
// in place. When the drive has room for the whole new copy but not for the
// list to grow by it, the write stops half way: the save fails, the whole
// document waits under the pending name, and the next open (here, with room
// again) finishes it, so the half-written list is never read as the list.
TEST_F(FullDrive, AListWrittenInPlaceThatMeetsAFullDriveIsFinishedAtTheNextOpen) {
    const std::string list = drive.Folder() + "fileconflict.conf";
    const std::string pending = ox_inifile::pending_path_for(list);
    ASSERT_TRUE(WriteFile(list, "[file0]\r\nsrc=old\r\ndst=old\r\n"));
    const CHandle holder(CreateFileA(list.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    const std::string value(200, 'v');
    {
        ox_inifile file(list.c_str(), true);
        file.set_durable(true);
        for (int i = 0; i < 100; ++i)
            file.set_value("file" + std::to_string(i), "src", value);
        ASSERT_TRUE(drive.LeaveFree(28 * 1024));
        EXPECT_FALSE(file.save());
    }
    drive.Unfill();
    ASSERT_TRUE(FileExists(pending)) << "the whole document waits for the next open";
    const std::string whole = ReadFileOr(pending);
    EXPECT_NE(whole, ReadFileOr(list));
    {
        ox_inifile again(list.c_str(), true);
        EXPECT_EQ(value, again.get_value("file99", "src", "-"));
    }
    EXPECT_EQ(whole, ReadFileOr(list));
    EXPECT_FALSE(FileExists(pending));
}

} // namespace
