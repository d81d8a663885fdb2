#include "tests/pack/PackerRun.h"

#include "platform/UniqueHandle.h"

#include <windows.h>

#include <algorithm>

namespace pack_testing {

using namespace testing_support;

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

PackerResult RunPacker(const std::string& arguments) {
    PackerResult result;
    TempFolder folder("packout");
    const std::string outputPath = folder / "output.txt";
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    CHandle output(CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, 0, nullptr));
    if (!output)
        return result;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.Get();
    startup.hStdError = output.Get();
    const std::string program = ThisProgramFolder() + "StowlarkPack.exe";
    std::string commandLine = "\"" + program + "\" " + arguments;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &info))
        return result;
    CHandle process(info.hProcess);
    CHandle thread(info.hThread);
    DWORD exitCode = 0;
    if (WaitForSingleObject(process.Get(), 120000) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.Get(), &exitCode))
        result.exitCode = static_cast<long>(exitCode);
    output.Close();
    result.output = ReadFileOr(outputPath, "");
    return result;
}

namespace {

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
