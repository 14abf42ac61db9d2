#include "mesh/SpacePartition.h"

void SpacePartition::DirtySpaceMapRender(core::Mesh *, const QString &) {}
