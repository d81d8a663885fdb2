/*
 * Defines the name index's destructor outside its header.
 */
#include "ini/ox_ini_file_sort_struct.h"

ox_ini_file_sort_struct::~ox_ini_file_sort_struct() = default;
