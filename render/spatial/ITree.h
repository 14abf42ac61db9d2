#pragma once
#include "foundation/ICommon.h"
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include <functional>
#include <memory>

class QuickGridFilter;

namespace core {
class Drawable;
class KdTree;
class OBBModel;
} // namespace core

// A drawable's spatial index. A new index is dirty and waits for its first build.
class ZY_RENDER_EXPORT ITree : public IPara, public ICommon, public std::enable_shared_from_this<ITree>
{
public:
    using Factory = std::function<std::shared_ptr<ITree>(int type, core::Drawable *drawable)>;

    explicit ITree(int type);
    ~ITree() override;

    // Rebuilds the index from the drawable's current mesh.
    virtual bool build() = 0;

    bool isDirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }
    int type() const { return m_type; }

    // This very index as the one form, sharing ownership; empty for every other form. Throws
    // std::bad_weak_ptr on an index no shared pointer owns.
    std::shared_ptr<QuickGridFilter> asGrid();
    std::shared_ptr<core::KdTree> asKdTree();
    std::shared_ptr<core::OBBModel> asOBBTree();

    // A new index of the type for a mesh or triangle-mesh drawable; null for anything else.
    static std::shared_ptr<ITree> createTree(int type, core::Drawable *drawable);
    // The table of forms by type code and drawable kind, whatever maker is installed.
    static std::shared_ptr<ITree> createBuiltinTree(int type, core::Drawable *drawable);
    // Replaces the maker of indexes (an empty one restores the built-in); returns the previous.
    static Factory setFactory(Factory factory);

private:
    int m_type;
    bool m_dirty = true;
};
