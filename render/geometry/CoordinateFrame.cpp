/*
 * Draws a three-axis frame with ticks and arrow heads, and lets a derived frame be placed and
 * turned in the world. render first captures the current OpenGL matrices and viewport, because
 * tickSpacing projects the axes through them to find a tick distance that suits their length on
 * screen. The movable frame keeps a position and a quaternion whose conjugate takes local
 * directions to world ones, so the turning methods multiply on the right. renderPlaced puts that
 * placement on the matrix stack before calling the base drawing.
 */
#include "geometry/CoordinateFrame.h"
#include "foundation/GLUtil.h"
#include <QOpenGLContext>
#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace core {

namespace {

// Cone lists by share group and slice count: a list name means nothing in a context that
// does not share with the one that made it.
std::map<std::pair<const void *, int>, GLuint> &coneListTable()
{
    static std::map<std::pair<const void *, int>, GLuint> table;
    return table;
}

void drawConeGeometry(int n)
{
    const float step = -6.28f / float(n);
    glBegin(GL_TRIANGLES);
    for (int part = 0; part < 2; ++part) {
        // The side with its apex at (1, 0, 0), then the base round (0, 0, 0).
        const float tip = part == 0 ? 1.0f : 0.0f;
        float prevTheta = 0.0f;
        for (int j = 1; j <= n; ++j) {
            // The last angle is set to exactly 0 because n steps of 6.28 / n fall short of a full
            // turn and would leave a gap.
            const float theta = j == n ? 0.0f : float(j) * step;
            const Point3<float> a(tip, 0, 0);
            const Point3<float> b(0, std::sin(prevTheta), std::cos(prevTheta));
            const Point3<float> c(0, std::sin(theta), std::cos(theta));
            const Point3<float> faceNormal = ((b - a) ^ (c - a)).normalized();
            glNormal3fv(faceNormal.V());
            glVertex3fv(a.V());
            glNormal3f(1.0f, b[1], b[2]);
            glVertex3fv(b.V());
            glNormal3f(1.0f, c[1], c[2]);
            glVertex3fv(c.V());
            prevTheta = theta;
        }
    }
    glEnd();
}

} // namespace

CoordinateFrame::CoordinateFrame(float size) : size(size) {}

CoordinateFrame::~CoordinateFrame() = default;

float CoordinateFrame::tickSpacingFor(float pixelLength, float length, float pixels)
{
    // Wanted tick distance in frame units. With 500 pixels for a length of 200 and 10 pixels per
    // tick f is 4; the candidates are 10, 5 and 20, so the spacing is 5. The result is the
    // smallest of 1, 2 or 5 times a power of ten that is not below f.
    const float f = pixels / pixelLength * length;
    const float c1 = std::pow(10.0f, std::ceil(std::log10(f)));
    const float c2 = 0.5f * std::pow(10.0f, std::ceil(std::log10(2.0f * f)));
    const float c5 = 0.2f * std::pow(10.0f, std::ceil(std::log10(5.0f * f)));
    const float spacing = std::min(c1, std::min(c2, c5));
    // A power of ten of at least a thousandth of the length, which keeps the ticks to about a
    // thousand however far the view is zoomed in.
    const float floor = std::pow(10.0f, std::ceil(std::log10(length * 0.001f)));
    return std::max(spacing, floor);
}

std::vector<float> CoordinateFrame::tickDistances(float spacing, float length)
{
    std::vector<float> out;
    // An axis that projects to 0 pixels yields an infinite spacing, which gives no ticks; the
    // negated comparison also catches NaN.
    if (!(spacing > 0.0f) || !std::isfinite(spacing))
        return out;
    // Start and end are left out: spacing 5 and length 20 give 5, 10 and 15. Multiplying by k
    // avoids the error that repeated adding would build up.
    for (int k = 1; float(k) * spacing < length; ++k)
        out.push_back(float(k) * spacing);
    return out;
}

QString CoordinateFrame::tickText(float value)
{
    return QStringLiteral(" %1").arg(double(value), 3, 'f', 1, QLatin1Char(' '));
}

float CoordinateFrame::tickSpacing(const Point3<float> &a, const Point3<float> &b, float length,
                                   float pixels) const
{
    double ax, ay, az, bx, by, bz;
    gluProject(a[0], a[1], a[2], m_modelview, m_projection, m_viewport, &ax, &ay, &az);
    gluProject(b[0], b[1], b[2], m_modelview, m_projection, m_viewport, &bx, &by, &bz);
    const float pixelLength = float(std::hypot(bx - ax, by - ay));
    return tickSpacingFor(pixelLength, length, pixels);
}

void CoordinateFrame::drawTicks(const Point3<float> &a, const Point3<float> &b, float length, float spacing,
                                float width) const
{
    // length has to be the distance from a to b, so that d is a unit vector and each tick distance
    // can be applied directly.
    const Point3<float> d = (b - a) / length;
    glBegin(GL_POINTS);
    for (float t : tickDistances(spacing, length))
        glVertex3fv((a + d * t).V());
    glEnd();
    glPushAttrib(GL_POINT_BIT);
    // The point size cannot change between glBegin and glEnd, so the end point gets a block of its
    // own; the attribute push restores the tick size for the next call.
    glPointSize(width * 3.0f);
    glBegin(GL_POINTS);
    glVertex3fv((a + d * length).V());
    glEnd();
    glPopAttrib();
}

void CoordinateFrame::drawCone(int slices, float length, float width, bool useList)
{
    glPushMatrix();
    // Scaling stays outside the list, so one compiled unit cone serves every length and width.
    glScaled(length, width, width);
    QOpenGLContext *context = QOpenGLContext::currentContext();
    const std::pair<const void *, int> key(context ? static_cast<const void *>(context->shareGroup()) : nullptr,
                                           slices);
    auto &table = coneListTable();
    auto it = table.find(key);
    if (useList && it != table.end() && glIsList(it->second)) {
        glCallList(it->second);
        glPopMatrix();
        return;
    }
    GLuint list = 0;
    if (useList) {
        const int id = DisplayListIdGenerator::GenId();
        list = id > 0 ? GLuint(id) : 0;
    }
    if (list == 0) {
        drawConeGeometry(slices);
        glPopMatrix();
        return;
    }
    // A stale entry (its list gone with its context) is replaced.
    table[key] = list;
    glNewList(list, GL_COMPILE);
    drawConeGeometry(slices);
    glEndList();
    glCallList(list);
    glPopMatrix();
}

void CoordinateFrame::render(IViewer *, QPainter *)
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glLineWidth(lineWidth);
    glPointSize(lineWidth * 1.5f);

    const Point3<float> ends[3] = {Point3<float>(size, 0, 0), Point3<float>(0, size, 0), Point3<float>(0, 0, size)};
    glGetDoublev(GL_MODELVIEW_MATRIX, m_modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, m_projection);
    glGetIntegerv(GL_VIEWPORT, m_viewport);
    float spacing[3];
    for (int i = 0; i < 3; ++i)
        spacing[i] = tickSpacing(-ends[i], ends[i], 2.0f * size, 10.0f);
    const float s = size * 0.02f;

    if (drawAxes) {
        const unsigned char *colors[3] = {xColor, yColor, zColor};
        glBegin(GL_LINES);
        for (int i = 0; i < 3; ++i) {
            glColor4ubv(colors[i]);
            glVertex3fv((-ends[i]).V());
            glVertex3fv(ends[i].V());
        }
        glEnd();
        glColor4ubv(baseColor);
        const Point3<float> origin(0, 0, 0);
        for (int i = 0; i < 3; ++i)
            drawTicks(origin, ends[i], size, spacing[i], lineWidth);
        for (int i = 0; i < 3; ++i)
            drawTicks(origin, -ends[i], size, spacing[i], lineWidth);
        for (int i = 0; i < 3; ++i) {
            glPushMatrix();
            glTranslated(ends[i][0], ends[i][1], ends[i][2]);
            // The cone points along +X, so the Y axis needs 90 degrees about Z and the Z axis -90
            // degrees about Y.
            if (i == 1)
                glRotatef(90.0f, 0, 0, 1);
            else if (i == 2)
                glRotatef(-90.0f, 0, 1, 0);
            glScalef(s, s, s);
            drawCone(10, lineWidth * 1.5f, lineWidth * 0.5f, true);
            glPopMatrix();
        }
    }
    glGetError();
    glPopAttrib();
}

// ---- movable frame ----

MovableCoordinateFrame::MovableCoordinateFrame(float size) : CoordinateFrame(size) {}

MovableCoordinateFrame::~MovableCoordinateFrame() = default;

void MovableCoordinateFrame::reset(bool position, bool rotation)
{
    if (position)
        m_position = Point3<float>(0, 0, 0);
    if (rotation)
        m_rotation = Quaternion<float>(1, 0, 0, 0);
}

void MovableCoordinateFrame::setPosition(const Point3<float> &position) { m_position = position; }
void MovableCoordinateFrame::setRotation(const Quaternion<float> &rotation) { m_rotation = rotation; }
Point3<float> MovableCoordinateFrame::position() const { return m_position; }
Quaternion<float> MovableCoordinateFrame::rotation() const { return m_rotation; }

void MovableCoordinateFrame::transform(Matrix44<float> &out) const
{
    Matrix44<float> t;
    t.setTranslate(m_position);
    out = t * m_rotation.conjugate().toMatrix();
}

Point3<float> MovableCoordinateFrame::worldDirection(const Point3<float> &local) const
{
    return m_rotation.conjugate().rotate(local);
}

void MovableCoordinateFrame::applyMove(const FrameMove &move)
{
    m_position += move.translation;
    // The conjugate of the product is move.rotation times the old conjugate, so the move is
    // applied in world directions after the present rotation; the frame turns about its own
    // origin.
    m_rotation = m_rotation * move.rotation.conjugate();
}

void MovableCoordinateFrame::rotate(float degrees, const Point3<float> &axis)
{
    const Point3<float> turned = m_rotation.rotate(axis);
    FrameMove move;
    move.rotation = Quaternion<float>::fromAxisAngle(degrees * 3.1415927f / 180.0f, turned);
    applyMove(move);
}

void MovableCoordinateFrame::turnOnto(const Point3<float> &sourceIn, const Point3<float> &target)
{
    Point3<float> source = sourceIn;
    // Target comes first because the stored quaternion is the inverse rotation: for source X and
    // target Y the axis is -Z, and the conjugate turns +90 degrees about Z.
    Point3<float> axis = target ^ source;
    // Both arguments scale with the two lengths, so unit vectors are not needed, and a zero vector
    // gives angle 0 and leaves the frame as it is.
    const float theta = std::atan2(axis.norm(), target.dot(source));
    if (std::fabs(theta) < 1e-6f)
        return;
    // For opposite directions the cross product vanishes, so a perpendicular axis is made from X,
    // or from Y if source lies along X.
    if (std::fabs(std::fabs(theta) - float(M_PI)) < 1e-6f) {
        source = source.normalized();
        const Point3<float> ex(1, 0, 0), ey(0, 1, 0);
        axis = ex - source * ex.dot(source);
        if (axis.norm() < 1e-6f)
            axis = ey - source * ey.dot(source);
    }
    const float len = axis.norm();
    if (len > 0.0f)
        axis = axis / len;
    const float h = std::sin(theta * 0.5f);
    m_rotation = m_rotation * Quaternion<float>(std::cos(theta * 0.5f), axis[0] * h, axis[1] * h, axis[2] * h);
}

void MovableCoordinateFrame::alignAxes(const Point3<float> &primary, const Point3<float> &secondary, char axis,
                                       char secondAxis)
{
    const float plen = primary.norm();
    if (plen < size * 1e-6f)
        return;
    const Point3<float> p = primary / plen;
    auto perp = [&p](const Point3<float> &v) { return v - p * v.dot(p); };
    auto unitOf = [](char c) {
        switch (c) {
        case 'X':
            return Point3<float>(1, 0, 0);
        case 'Y':
            return Point3<float>(0, 1, 0);
        case 'Z':
            return Point3<float>(0, 0, 1);
        default:
            return Point3<float>(0, 0, 0);
        }
    };
    // The default second axis follows the first cyclically.
    char second = 0, third = 0;
    if (axis == 'X' && (secondAxis == ' ' || secondAxis == 'Y'))
        second = 'Y', third = 'Z';
    else if (axis == 'X' && secondAxis == 'Z')
        second = 'Z', third = 'Y';
    else if (axis == 'Y' && (secondAxis == ' ' || secondAxis == 'Z'))
        second = 'Z', third = 'X';
    else if (axis == 'Y' && secondAxis == 'X')
        second = 'X', third = 'Z';
    else if (axis == 'Z' && (secondAxis == ' ' || secondAxis == 'X'))
        second = 'X', third = 'Y';
    else if (axis == 'Z' && secondAxis == 'Y')
        second = 'Y', third = 'X';
    const Point3<float> a1 = unitOf(axis), a2 = unitOf(second), a3 = unitOf(third);
    // Taken before the first turn, which changes m_rotation, to remember where these axes pointed
    // across p.
    const Point3<float> b2 = perp(worldDirection(a2));
    const Point3<float> b3 = perp(worldDirection(a3));
    turnOnto(worldDirection(a1), p);
    const Point3<float> c2 = perp(worldDirection(a2));
    const Point3<float> sp = perp(secondary);
    // Both directions lie across p, so this turn is about p and leaves the first axis in place.
    // With axis Z, primary (0, 0, 5) and secondary (1, 0, 3), sp is (1, 0, 0) and X ends there. A
    // missing or parallel secondary falls back to the earlier second axis, or to the third if that
    // one lay along p.
    if (secondary.norm() > size * 1e-6f && sp.norm() > 1e-6f)
        turnOnto(c2, sp.normalized());
    else if (b2.norm() > 1e-6f)
        turnOnto(c2, b2.normalized());
    else
        turnOnto(perp(worldDirection(a3)), b3.normalized());
}

void MovableCoordinateFrame::renderPlaced(IViewer *viewer)
{
    glPushMatrix();
    glTranslatef(m_position[0], m_position[1], m_position[2]);
    // Row-major R^-1 read as column-major is its transpose, R; OpenGL wants R^-1 column-major.
    const Matrix44<float> r = m_rotation.conjugate().toMatrix().transposed();
    glMultMatrixf(r.V());
    // The base method reads the modelview matrix after the placement is on it, so tick spacing
    // follows the placed frame.
    CoordinateFrame::render(viewer, nullptr);
    glPopMatrix();
}

} // namespace core
