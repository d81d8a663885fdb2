#include "platform/CommonControls.h"

#include "platform/SystemLibrary.h"

#include <commctrl.h>

void RegisterCommonControls() {
    using InitCommonControlsExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    // Never freed: the registered window classes live in the library, and the
    // dialogs use them until the process ends.
    static const HMODULE library = LoadSystemLibrary(L"comctl32.dll");
    const auto initialize =
        GetLibraryFunction<InitCommonControlsExFn>(library, "InitCommonControlsEx");
    if (initialize == nullptr)
        return;
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_WIN95_CLASSES};
    initialize(&classes);
}
