#pragma once

// Resource ids of the program. Included by the resource script as well, so only
// preprocessor definitions belong here.

#define IDR_MAINFRAME 128

#define IDD_STOWLARK_DIALOG 102
#define IDD_UPDATE_PROGRESS 129

#define IDC_UPDATE_PROGRESS 1046
#define IDC_UPDATING_TEXT 1047
#define IDC_DO_NOT_QUIT_TEXT 1048

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
