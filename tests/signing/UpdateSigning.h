#pragma once

// What the tests of signed updates share: a manifest signed by the publisher's
// own signing step (scripts/sign-update.sh, copied beside the throwaway keys
// that the release set-up test makes), and the parts a signed manifest holds.
#include <string>

namespace signing_testing {

// The update section that carries the serial, put before the packages.
std::string WithSerial(const std::string& manifest, const std::string& serial);

// The SHA-256 of the file, in the manifest's form ("" when it cannot be read).
std::string Sha256Of(const std::string& path);

// Writes `manifest` and, with a signer ("publisher" or "other"), its detached
// signature as the configuration folder holds them: `manifestPath` and
// `manifestPath` + ".sig". False when either cannot be made.
bool PublishManifest(const std::string& manifest, const std::string& signer,
                     const std::string& manifestPath);

} // namespace signing_testing
