#pragma once

#include <windows.h>

#include <fdi.h>

// The file callbacks handed to the cabinet library, over Windows file handles
// (passed as INT_PTR, -1 for failure) instead of the run-time library's
// descriptors: each descriptor call under Wine costs a further lock and, for
// opening, a file-type query, which made extracting many small members slower
// than the system's own extractor.

// Opens with the run-time library's open flags (_O_RDONLY, _O_WRONLY, _O_RDWR,
// _O_CREAT, _O_TRUNC, _O_EXCL, _O_SEQUENTIAL) and permission (_S_IWRITE).
INT_PTR OpenFdiFile(const char* path, int flags, int permission);

FNREAD(ReadFdiFile);
FNWRITE(WriteFdiFile);
FNCLOSE(CloseFdiFile);
FNSEEK(SeekFdiFile);
