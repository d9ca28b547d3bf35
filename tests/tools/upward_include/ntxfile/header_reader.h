// A file of the index-file layer that reaches up into the order layer: the
// layer check must refuse it.
#pragma once
#include "orders/open_order.h"
