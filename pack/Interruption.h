#pragma once

// Ctrl-C, Ctrl-Break, a closing console window, a log-off or a shutdown end
// the packer's work early: the command notices at its next step, removes
// its work folders as it returns, and ends with kExitInterrupted. Its work
// cannot be cut in the middle of a write, which would leave what only the
// command itself knows to remove.

// Takes the console's control events from now on.
void WatchForInterruption();
// True once such an event came.
bool Interrupted();
// The command has returned and removed its work: an event that ends the
// process when its handler returns (the console closing) waits for this.
void InterruptibleWorkEnded();
