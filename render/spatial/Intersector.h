#pragma once
#include "foundation/RenderExport.h"
#include <memory>
#include <vector>

namespace core {

class Drawable;
class IntersectionVisitor;
class Node;

// What an IntersectionVisitor drives through the scene: it decides which nodes may hold hits,
// tests the drawables it is offered and keeps the hits. Held by std::shared_ptr.
class ZY_RENDER_EXPORT Intersector
{
public:
    enum CoordinateFrame : int { WINDOW = 0, PROJECTION = 1, VIEW = 2, MODEL = 3 };
    enum HitLimit : int { NO_LIMIT = 0, LIMIT_ONE_PER_DRAWABLE = 1, LIMIT_ONE = 2, LIMIT_NEAREST = 3 };

    explicit Intersector(int coordinateFrame = MODEL) : m_coordinateFrame(coordinateFrame) {}
    virtual ~Intersector();

    // An equivalent intersector in the visitor's current model frame.
    virtual std::shared_ptr<Intersector> clone(IntersectionVisitor &visitor) = 0;
    // False when the node's subgraph cannot hold a hit; the visitor then skips it.
    virtual bool enter(const Node &node) = 0;
    virtual void leave() = 0;
    // The visitor may be null.
    virtual void intersect(IntersectionVisitor *visitor, std::shared_ptr<Drawable> drawable) = 0;
    virtual void reset() { m_disabledCount = 0; }
    virtual bool containsIntersections() = 0;

    int coordinateFrame() const { return m_coordinateFrame; }
    void setCoordinateFrame(int frame) { m_coordinateFrame = frame; }
    int hitLimit() const { return m_hitLimit; }
    void setHitLimit(int limit) { m_hitLimit = limit; }
    int disabledCount() const { return m_disabledCount; }
    bool disabled() const { return m_disabledCount != 0; }
    void incrementDisabledCount() { ++m_disabledCount; }
    void decrementDisabledCount()
    {
        if (m_disabledCount > 0)
            --m_disabledCount;
    }

protected:
    int m_coordinateFrame = MODEL;
    int m_hitLimit = NO_LIMIT;
    int m_disabledCount = 0;
};

// Runs several intersectors side by side; a member that declines a node sits out its subgraph.
class ZY_RENDER_EXPORT IntersectorGroup : public Intersector
{
public:
    using Members = std::vector<std::shared_ptr<Intersector>>;

    IntersectorGroup() = default;

    void addIntersector(std::shared_ptr<Intersector> intersector) { m_members.push_back(std::move(intersector)); }
    void clear() { m_members.clear(); }
    Members &members() { return m_members; }

    std::shared_ptr<Intersector> clone(IntersectionVisitor &visitor) override;
    bool enter(const Node &node) override;
    void leave() override;
    void intersect(IntersectionVisitor *visitor, std::shared_ptr<Drawable> drawable) override;
    void reset() override;
    bool containsIntersections() override;

private:
    Members m_members;
};

} // namespace core
