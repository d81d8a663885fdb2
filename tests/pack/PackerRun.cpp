#include "tests/pack/PackerRun.h"

#include "platform/UniqueHandle.h"

#include <windows.h>

#include <algorithm>
#include <thread>

namespace pack_testing {

using namespace testing_support;

// A last line without a newline counts too, and one carriage return is dropped before the search:
// "a\r\nb" is searched as "a" and "b". An empty `text` matches every line, blank ones included.
std::vector<std::string> PackerResult::LinesWith(const std::string& text) const {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find(text) != std::string::npos)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

namespace {

CHandle InheritableOutput(const std::string& path) {
    // TRUE marks the handle inheritable; without it the child could not use the handle, even
    // though CreateProcessA is told to pass handles on.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    return CHandle(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, 0, nullptr));
}

} // namespace

PackerResult RunPacker(const std::string& arguments, const PackerStart& start) {
    PackerResult result;
    TempFolder folder("packout");
    const std::string outputPath = folder / "output.txt";
    const std::string standardPath = folder / "stdout.txt";
    CHandle output(InheritableOutput(outputPath));
    CHandle standard(start.separateOutput ? InheritableOutput(standardPath) : CHandle());
    if (!output || (start.separateOutput && !standard))
        return result;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = start.separateOutput ? standard.Get() : output.Get();
    startup.hStdError = output.Get();
    const std::string program = ThisProgramFolder() + "StowlarkPack.exe";
    std::string commandLine = "\"" + program + "\" " + arguments;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | start.creationFlags, nullptr, nullptr, &startup, &info))
        return result;
    CHandle process(info.hProcess);
    CHandle thread(info.hThread);
    if (start.beforeStart)
        start.beforeStart(info.dwProcessId);
    ResumeThread(thread.Get());
    std::thread watcher;
    if (start.whileRunning)
        watcher = std::thread(start.whileRunning, info.dwProcessId);
    DWORD exitCode = 0;
    if (WaitForSingleObject(process.Get(), 120000) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.Get(), &exitCode))
        result.exitCode = static_cast<long>(exitCode);
    if (watcher.joinable())
        watcher.join();
    output.Close();
    standard.Close();
    result.output = ReadFileOr(outputPath, "");
    if (start.separateOutput)
        result.standardOutput = ReadFileOr(standardPath, "");
    return result;
}

namespace {

bool IsFolderLink(const std::string& path) {
    // The failure value has all its bits set and would pass both flag tests, so it is ruled out
    // first. The attributes are those of the link itself, not of its target.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The host's path of a Windows path, from Wine's own export; empty elsewhere.
std::string HostPath(const std::string& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr)
        return {};
    // Each byte becomes one wide character, so paths must be plain ASCII.
    const std::wstring wide(path.begin(), path.end());
    char* name = unixName(wide.c_str());
    if (name == nullptr)
        return {};
    // The name lies on the process heap and is the caller's to free, so it is copied first.
    const std::string host = name;
    HeapFree(GetProcessHeap(), 0, name);
    return host;
}

// Runs a tool of the host that Wine runs on, and waits until `done` holds: a
// host process gives no handle to wait on.
bool RunHostTool(const std::string& tool, const std::string& arguments,
                 const std::function<bool()>& done) {
    const std::string program = HostPath(tool);
    if (program.empty())
        return false;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    std::string commandLine = program + " " + arguments;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(tool.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return false;
    CHandle process(info.hProcess);
    CHandle thread(info.hThread);
    // Polls for about five seconds, 100 times 50 ms, and stops as soon as `done` holds. The tool's
    // own exit code is not looked at.
    for (int i = 0; i < 100 && !done(); ++i)
        Sleep(50);
    return done();
}

// Inner quotes are not escaped, so the text must hold none.
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

// Wine makes no link through the Windows call and removes what a link points
// to when asked to remove the link: the host's own tools stand in.
bool PlantFolderLink(const std::string& link, const std::string& target) {
    // Success of the call is not enough: the link must also be there.
    if (CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
        IsFolderLink(link))
        return true;
    // Outside Wine both names are empty, so the result is false without a tool being run.
    const std::string from = HostPath(target);
    const std::string to = HostPath(link);
    return !from.empty() && !to.empty() &&
           RunHostTool("Z:\\bin\\ln", "-s " + Quoted(from) + " " + Quoted(to),
                       [&] { return IsFolderLink(link); });
}

void RemoveFolderLink(const std::string& link) {
    const std::string path = HostPath(link);
    if (path.empty()) {
        // On Windows this removes the link itself and leaves the target's content alone.
        RemoveDirectoryA(link.c_str());
        return;
    }
    RunHostTool("Z:\\bin\\rm", Quoted(path),
                [&] { return GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

namespace {

// `folder` must end with a backslash, and `relative` must be empty or end with one: "docs\" and
// "a.txt" give "docs\a.txt". Folders get no entry of their own, so an empty one leaves no trace.
void AddFilesBelow(const std::string& folder, const std::string& relative,
                   std::vector<std::pair<std::string, std::string>>* files) {
    for (const std::string& name : ListFolder(folder + relative)) {
        const std::string path = relative + name;
        if (FolderExists(folder + path))
            AddFilesBelow(folder, path + "\\", files);
        else
            files->emplace_back(path, ReadFileOr(folder + path));
    }
}

} // namespace

std::vector<std::pair<std::string, std::string>> FilesBelow(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    AddFilesBelow(folder, "", &files);
    return files;
}

} // namespace pack_testing
