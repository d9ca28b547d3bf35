// The runtime's registry of live work areas, so that an expression or a
// relation can find another area by its alias. Owned by the runtime
// (host/runtime.cpp); the table layer and the expression glue only read it.
#pragma once

#include <string_view>

struct WorkArea;

namespace quoril::host {

// The live area whose alias equals `alias` (case-insensitive), or null.
WorkArea* FindAreaByAlias(std::string_view alias);

// The alias of a live area (upper case), or an empty view.
std::string_view AliasOfArea(const WorkArea* area);

// Called by the runtime when an area is opened or closed.
void RegisterArea(WorkArea* area, std::string_view alias);
void UnregisterArea(WorkArea* area);

}  // namespace quoril::host
