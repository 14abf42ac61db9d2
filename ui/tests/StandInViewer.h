/*
 * Stands in for a real viewer where code looks up graph positions by name and moves them. A test
 * adds a position and keeps the returned pointer; the code under test finds the same shared
 * object, and its moves can then be read from the call list.
 */
#pragma once
// A viewer that keeps named graph positions and records what is applied to them.
#include "viewer/IViewer.h"
#include <QVector>
#include <memory>

namespace uitest {

class RecordingPosition : public core::IGraphPosition
{
public:
    struct Call
    {
        core::ExpandPosition position;
        float x;
        float y;
    };
    // Fills the base members directly, so the starting placement does not show up in the call
    // list.
    RecordingPosition(core::ExpandPosition position, float x, float y)
    {
        m_position = position;
        m_x = x;
        m_y = y;
    }
    void setPosition(core::ExpandPosition position, float x, float y) override
    {
        calls.push_back({position, x, y});
        // The base still applies the move, so later reads see the new position.
        core::IGraphPosition::setPosition(position, x, y);
    }
    QVector<Call> calls;
};

class StandInViewer : public core::IViewer
{
public:
    std::shared_ptr<RecordingPosition> add(const QString &name, core::ExpandPosition position, float x, float y)
    {
        auto p = std::make_shared<RecordingPosition>(position, x, y);
        // Names are stored in lower case to match the lookup; adding a name again replaces its
        // entry.
        positions[name.toLower()] = p;
        return p;
    }
    std::shared_ptr<core::IGraphPosition> findGraphPosition(const QString &name) override
    {
        auto it = positions.find(name.toLower());
        return it == positions.end() ? nullptr : it->second;
    }
    GraphPositionMap *graphPositionMap() override { return withTable ? &positions : nullptr; }

    GraphPositionMap positions;
    // When false, the table is reported as null, while lookup by name still works.
    bool withTable = true;
};

} // namespace uitest
