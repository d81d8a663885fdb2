#pragma once

#include <windows.h>

// Posted by the worker to the progress dialog's window, never sent.
// wParam of the package messages: ordinal of the message within the run, from 1;
// lParam: the number of packages of the run.
constexpr UINT WM_UPDATE_FINISHED = WM_USER + 1099; // 2123, wParam and lParam 0
constexpr UINT WM_PACKAGE_DONE = WM_USER + 1100;    // 2124
constexpr UINT WM_PACKAGE_FAILED = WM_USER + 1101;  // 2125
