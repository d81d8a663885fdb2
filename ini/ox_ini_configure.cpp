/*
 * Hands the file pointer to the ox_configure base, which does the work.
 */
#include "ini/ox_ini_configure.h"

ox_ini_configure::ox_ini_configure(ox_inifile* file) : ox_configure<ox_inifile>(file) {}

ox_ini_configure::~ox_ini_configure() = default;
