/*
 * Defines the section list's destructor outside its header.
 */
#include "ini/ox_ini_file_raw_struct.h"

ox_ini_file_raw_struct::~ox_ini_file_raw_struct() = default;
