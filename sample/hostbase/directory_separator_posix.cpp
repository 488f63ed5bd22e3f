/*
 * Supplies the separator that host_directory.cpp appends to directories lacking one.
 */
#include "host_directory.h"

const char kDirectorySeparator = '/';
