#pragma once

// Where the release tests' set-up (tests/release/make-signed-programs.sh)
// leaves the copies it signs with throwaway certificates, below the test
// programs' folder.
namespace testing_support {

inline constexpr char kSignedUpdater[] = "signed\\publisher\\Stowlark.exe";
inline constexpr char kSamePublisher[] = "signed\\publisher\\RecordingProgram.exe";
inline constexpr char kOtherPublisher[] = "signed\\other\\RecordingProgram.exe";
inline constexpr char kChangedAfterSigning[] = "signed\\changed\\RecordingProgram.exe";
inline constexpr char kUpdaterChangedAfterSigning[] = "signed\\changed\\Stowlark.exe";

} // namespace testing_support
