#pragma once

#include "ini/ox_application_set.h"
#include "ini/ox_ini_file_struct_base.h"

#include <string>

// The document's name index: section name, then key, to the position of the pair
// in that section's list. The order is used only for finding.
class ox_ini_file_sort_struct
    : public ox_application_simple_set<std::string, std::string,
                                       ox_ini_file_struct_base::pair_position>,
      public virtual ox_ini_file_struct_base {
public:
    ox_ini_file_sort_struct() = default;
    ~ox_ini_file_sort_struct() override;
};
