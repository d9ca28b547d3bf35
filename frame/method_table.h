// The driver's own method table: the overrides it lays over the parent's
// methods in every slot it is registered for. Null entries keep the host's
// method.
#pragma once

#include "abi/methods.h"

// kMethodCount entries, filled once, in one place (method_table.cpp).
const MethodPtr* DriverMethods();
