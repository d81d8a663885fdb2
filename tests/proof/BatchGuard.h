#pragma once

#include "tests/support/TreeSnapshot.h"

namespace proof {

using testing_support::ContentCheck;
using testing_support::KeyOf;
using testing_support::TreeSnapshot;

// The whole system drive, every file's content included, from the start of a
// batch of runs to its end. The runs of a batch each compare the drive without
// reading the Windows folder's files; this catches what changes there without
// a trace in size or times.
class BatchGuard {
public:
    BatchGuard();
    void CheckDriveUnchanged() const;

private:
    TreeSnapshot m_before;
};

struct NamedCase;

// Checks every case of the batch, then that the drive as a whole is unchanged.
void CheckHostileBatch(const std::vector<NamedCase>& cases);

// The drive that holds the temporary folder, "C:\", as a snapshot key.
std::wstring SystemDriveKey();

} // namespace proof
