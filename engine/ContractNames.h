#pragma once

// The names of the files that the updater shares with the main program and
// with the publisher's tool. The main program writes or reads each of them by
// these very names, so they are fixed, and each is spelt here once.

// Beside Stowlark.exe, in the install folder.
constexpr wchar_t kStartMarkerName[] = L"direct.go";
constexpr wchar_t kPopupMarkerName[] = L"direct.popup";
constexpr wchar_t kMainProgramName[] = L"vantle.exe";
constexpr wchar_t kPostInstallScriptName[] = L"register.bat";

// In the per-user configuration folder (the state file also beside what a
// serial protects).
constexpr wchar_t kManifestName[] = L"updatef.conf";
constexpr char kManifestNameAnsi[] = "updatef.conf";
constexpr wchar_t kConflictListName[] = L"fileconflict.conf";
constexpr wchar_t kJournalName[] = L"stowlark.journal";
constexpr wchar_t kRunLogName[] = L"stowlark.log";
constexpr wchar_t kStateName[] = L"stowlark.state";
constexpr char kStateNameAnsi[] = "stowlark.state";

// Appended to a target's path for the old file while the new one goes in.
constexpr char kAsideSuffix[] = "rename_file";
