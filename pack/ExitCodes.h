#pragma once

// What StowlarkPack's exit code says, for scripts and release pipelines.
enum ExitCode {
    kExitSuccess = 0,
    kExitWouldFail = 1,    // a package would fail (check), or the made update would
    kExitUsage = 2,        // the command line is wrong
    kExitRefusedList = 3,  // the package list is refused; nothing is written
    kExitInputMissing = 4, // the list, or the update to check, is missing or unreadable
    // The update, or the extracted copies that its check needs, could not be
    // written: nothing is left, and a check has not seen every package.
    kExitCannotWrite = 5,
    // Ctrl-C, Ctrl-Break or the console's closing ended the command early:
    // nothing is left, and no work folder.
    kExitInterrupted = 6,
};
