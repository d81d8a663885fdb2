#pragma once

// Registers the window classes of the common controls' Windows 95 set (the
// progress bar among them). The controls library is not one of the system's
// known DLLs, so it is loaded from the system folder (or, with the program's
// manifest, from the side-by-side store) and never from the program's folder.
// The result of the registration is ignored by the program, as it is here.
void RegisterCommonControls();
