/*
 * Defines the shared base's virtual destructor out of line, once.
 */
#include "ini/ox_ini_file_struct_base.h"

ox_ini_file_struct_base::~ox_ini_file_struct_base() = default;
