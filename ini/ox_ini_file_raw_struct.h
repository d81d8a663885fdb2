#pragma once

#include "ini/ox_ini_file_struct_base.h"

#include <list>

// The document's section list: every section in order of first appearance in the
// file. Section names in it are unique.
class ox_ini_file_raw_struct : public std::list<ox_ini_file_struct_base::ox_ini_section_raw_t>,
                               public virtual ox_ini_file_struct_base {
public:
    ox_ini_file_raw_struct() = default;
    ~ox_ini_file_raw_struct() override;
};
