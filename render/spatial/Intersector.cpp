/*
 * Fans the calls of an intersector out to a list of members, some of which may sit out part of the
 * scene. The members' disabled counts carry that state: enter raises the count of those not taking
 * part, leave lowers it again, and intersect offers the drawable to members at zero. A successful
 * enter needs one matching leave.
 */
#include "spatial/Intersector.h"

namespace core {

Intersector::~Intersector() = default;

std::shared_ptr<Intersector> IntersectorGroup::clone(IntersectionVisitor &visitor)
{
    auto copy = std::make_shared<IntersectorGroup>();
    for (auto &m : m_members)
        if (!m->disabled())
            copy->addIntersector(m->clone(visitor));
    return copy;
}

bool IntersectorGroup::enter(const Node &node)
{
    if (disabled())
        return false;
    bool anyEntered = false;
    for (auto &m : m_members) {
        // An already disabled member is raised once more, so its count tells how many levels must
        // still be left: declining one node and then passing two below it gives 3.
        if (m->disabled())
            m->incrementDisabledCount();
        else if (m->enter(node))
            anyEntered = true;
        else
            m->incrementDisabledCount();
    }
    if (!anyEntered) {
        // Undo this call's raises: the visitor will not call leave for a declined node.
        leave();
        return false;
    }
    return true;
}

void IntersectorGroup::leave()
{
    for (auto &m : m_members)
        m->decrementDisabledCount();
}

void IntersectorGroup::intersect(IntersectionVisitor *visitor, std::shared_ptr<Drawable> drawable)
{
    if (disabled())
        return;
    for (auto &m : m_members)
        if (!m->disabled())
            m->intersect(visitor, drawable);
}

void IntersectorGroup::reset()
{
    Intersector::reset();
    for (auto &m : m_members)
        m->reset();
}

bool IntersectorGroup::containsIntersections()
{
    for (auto &m : m_members)
        if (m->containsIntersections())
            return true;
    return false;
}

} // namespace core
