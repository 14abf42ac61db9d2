#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Matrix44.h"
#include "mesh/Point3.h"
#include "mesh/Quaternion.h"
#include <QString>
#include <vector>

class QPainter;

namespace core {

class IViewer;

// Labelled axes drawn into the current GL coordinate system: lines through the origin, ticks
// at round distances that follow the zoom, cones at the positive ends, the axis names and,
// optionally, the tick distances.
class ZY_RENDER_EXPORT CoordinateFrame
{
public:
    explicit CoordinateFrame(float size);
    virtual ~CoordinateFrame();
    // Draws at the origin of the current modelview; texts only with a painter.
    virtual void render(IViewer *viewer, QPainter *painter);

    // The smallest 1, 2 or 5 times a power of ten covering pixels on screen when the segment of
    // the given model length spans pixelLength window pixels, but never below a thousandth of
    // the length rounded up to a power of ten. Infinite for a segment seen end-on.
    static float tickSpacingFor(float pixelLength, float length, float pixels);
    // spacing, 2 spacing, ... below length; none for a spacing that is not finite and positive.
    static std::vector<float> tickDistances(float spacing, float length);
    // A tick distance as shown beside its tick: " %1", width 3, one decimal.
    static QString tickText(float value);

    unsigned char baseColor[4] = {255, 255, 255, 255};
    unsigned char xColor[4] = {255, 0, 0, 255};
    unsigned char yColor[4] = {0, 255, 0, 255};
    unsigned char zColor[4] = {0, 0, 255, 255};
    float size;
    float lineWidth = 2.0f;
    bool drawAxes = true;
    bool drawLabels = true;
    bool drawValues = false;

private:
    float tickSpacing(const Point3<float> &a, const Point3<float> &b, float length, float pixels) const;
    void drawTicks(const Point3<float> &a, const Point3<float> &b, float length, float spacing, float width) const;
    static void drawCone(int slices, float length, float width, bool useList);

    double m_modelview[16] = {};
    double m_projection[16] = {};
    int m_viewport[4] = {};
};

// The arguments of MovableCoordinateFrame::applyMove.
struct FrameMove
{
    Quaternion<float> rotation;
    Point3<float> translation{0.0f, 0.0f, 0.0f};
    float scale = 1.0f;
};

// A coordinate frame with a placement: T(position) * R(rotation)^-1.
class ZY_RENDER_EXPORT MovableCoordinateFrame : public CoordinateFrame
{
public:
    explicit MovableCoordinateFrame(float size);
    ~MovableCoordinateFrame() override;

    // Draws at the placement without any text.
    virtual void renderPlaced(IViewer *viewer);
    virtual void reset(bool position, bool rotation);
    virtual void setPosition(const Point3<float> &position);
    virtual void setRotation(const Quaternion<float> &rotation);
    virtual Point3<float> position() const;
    virtual Quaternion<float> rotation() const;
    virtual void transform(Matrix44<float> &out) const;
    // Turns about an axis given in the frame's own coordinates.
    virtual void rotate(float degrees, const Point3<float> &axis);
    // Turns the named axis along primary and the second one towards secondary as far as it can.
    virtual void alignAxes(const Point3<float> &primary, const Point3<float> &secondary, char axis,
                           char secondAxis);
    virtual void applyMove(const FrameMove &move);

    // Where the frame's local direction points in the world.
    Point3<float> worldDirection(const Point3<float> &local) const;

private:
    void turnOnto(const Point3<float> &source, const Point3<float> &target);

    Point3<float> m_position{0.0f, 0.0f, 0.0f};
    Quaternion<float> m_rotation = Quaternion<float>::fromAxisAngle(0.0f, Point3<float>(1, 0, 0));
};

} // namespace core
