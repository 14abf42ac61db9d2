#pragma once
#include "foundation/RenderExport.h"
#include "foundation/UserData.h"
#include <QMutex>

// A parameter cell that carries a mesh's mutex, so that whoever holds the mesh's parameters
// (the vertex-buffer renderer) can lock the same mutex.
class ZY_RENDER_EXPORT MutexData : public UserData
{
public:
    QMutex &mutex() { return m_mutex; }

private:
    QMutex m_mutex;
};
