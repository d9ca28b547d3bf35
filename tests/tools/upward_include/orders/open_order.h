// The order layer's header that tests/tools/upward_include/ntxfile reaches.
#pragma once
#include "ntxfile/header_reader.h"
