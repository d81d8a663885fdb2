#pragma once

#include "ini/ox_configure.h"
#include "ini/ox_inifile.h"

// The configuration facade over one ox_inifile, as the rest of the system uses it:
// get("section/key"), get_sections(names), set("section/key", value).
class ox_ini_configure : public ox_configure<ox_inifile> {
public:
    // file must outlive this object.
    explicit ox_ini_configure(ox_inifile* file);
    virtual ~ox_ini_configure();
};
