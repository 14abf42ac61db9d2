/*
 * Lends a fixed-function GL light slot to a node for the length of one drawing. Applying a node
 * claims the lowest free slot, saves the GL values found there and writes the node's own;
 * restoring works from those saved values and frees the slot. The slot table is shared, so nodes
 * applied together get different slots. Each apply needs its restore before the same node is
 * applied again, with the same GL context current.
 */
#include "renderers/LightNode.h"

namespace core {

namespace {

// Writes a state to a slot; fromGL takes the saved position and spot direction as read back.
void lightWrite(GLenum slot, const LightState &s, bool fromGL)
{
    // Intensity scales all four components of the three colours: a diffuse of 0.8 at intensity 0.5
    // is written as 0.4. Values read back from the GL go in unscaled.
    const float k = fromGL ? 1.0f : s.intensity;
    const GLfloat ambient[4] = {s.ambient[0] * k, s.ambient[1] * k, s.ambient[2] * k, s.ambient[3] * k};
    const GLfloat diffuse[4] = {s.diffuse[0] * k, s.diffuse[1] * k, s.diffuse[2] * k, s.diffuse[3] * k};
    const GLfloat specular[4] = {s.specular[0] * k, s.specular[1] * k, s.specular[2] * k,
                                 s.specular[3] * k};
    glLightfv(slot, GL_AMBIENT, ambient);
    glLightfv(slot, GL_DIFFUSE, diffuse);
    glLightfv(slot, GL_SPECULAR, specular);
    const std::array<float, 4> &p = fromGL ? s.position : s.appliedPosition;
    // The w of the set position decides the kind of light, even when the applied position is the
    // one written.
    const bool directional = s.position[3] == 0;
    const GLfloat position[4] = {p[0], p[1], p[2], directional ? 0.0f : (fromGL ? p[3] : 1.0f)};
    // The GL multiplies the position by the model-view matrix current at this call, so that matrix
    // must be loaded beforehand. The same holds for the rotation part and the spot direction.
    glLightfv(slot, GL_POSITION, position);
    // For a node's own directional light the slot keeps the spot values it has; a saved state is
    // written in full.
    if (!directional || fromGL) {
        const std::array<double, 3> &d = fromGL ? s.spotDirection : s.appliedSpotDirection;
        const GLfloat direction[3] = {float(d[0]), float(d[1]), float(d[2])};
        glLightfv(slot, GL_SPOT_DIRECTION, direction);
        glLightf(slot, GL_SPOT_EXPONENT, s.spotExponent);
        glLightf(slot, GL_SPOT_CUTOFF, s.spotCutoff);
    }
    glLightf(slot, GL_CONSTANT_ATTENUATION, s.constantAttenuation);
    glLightf(slot, GL_LINEAR_ATTENUATION, s.linearAttenuation);
    glLightf(slot, GL_QUADRATIC_ATTENUATION, s.quadraticAttenuation);
}

// With w = 1 the translation column is added; with w = 0 it drops out, so a directional light is
// only rotated and scaled.
std::array<float, 4> lightTimes(const Matrix44<float> &m, const std::array<float, 4> &v)
{
    std::array<float, 4> out{};
    for (int r = 0; r < 4; ++r)
        out[r] = m(r, 0) * v[0] + m(r, 1) * v[1] + m(r, 2) * v[2] + m(r, 3) * v[3];
    return out;
}

// Uses the upper 3x3 part alone, as a direction must not be translated. The result is not
// normalised.
std::array<double, 3> lightTimes3(const Matrix44<float> &m, const std::array<double, 3> &v)
{
    std::array<double, 3> out{};
    for (int r = 0; r < 3; ++r)
        out[r] = double(m(r, 0)) * v[0] + double(m(r, 1)) * v[1] + double(m(r, 2)) * v[2];
    return out;
}

} // namespace

// The GL returns position and spot direction in eye coordinates, not as they were passed in. The
// enabled flag is not read here; apply fills it in.
void readLightState(GLenum slot, LightState &s)
{
    glGetLightfv(slot, GL_AMBIENT, s.ambient.data());
    glGetLightfv(slot, GL_DIFFUSE, s.diffuse.data());
    glGetLightfv(slot, GL_SPECULAR, s.specular.data());
    glGetLightfv(slot, GL_POSITION, s.position.data());
    GLfloat direction[3] = {0, 0, -1};
    glGetLightfv(slot, GL_SPOT_DIRECTION, direction);
    s.spotDirection = {direction[0], direction[1], direction[2]};
    glGetLightfv(slot, GL_SPOT_EXPONENT, &s.spotExponent);
    glGetLightfv(slot, GL_SPOT_CUTOFF, &s.spotCutoff);
    glGetLightfv(slot, GL_CONSTANT_ATTENUATION, &s.constantAttenuation);
    glGetLightfv(slot, GL_LINEAR_ATTENUATION, &s.linearAttenuation);
    glGetLightfv(slot, GL_QUADRATIC_ATTENUATION, &s.quadraticAttenuation);
}

// ---------------------------------------------------------------------------------------------

LightSourceHandle::LightSourceHandle()
{
    for (int i = 0; i < SlotCount; ++i)
        slotMap[GL_LIGHT0 + GLenum(i)] = nullptr;
}

GLenum LightSourceHandle::claim(LightNode *node)
{
    // Slots past the GL's own number of lights would enable lights that do not exist.
    GLint maxLights = 0;
    // If the query yields nothing the count stays 0 and no slot is handed out.
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    for (auto &slot : slotMap) {
        // The map is ordered by slot, so the first one past the limit ends the search: with 8
        // lights, GL_LIGHT0 to GL_LIGHT0 + 7 are tried.
        if (slot.first >= GL_LIGHT0 + GLenum(maxLights > 0 ? maxLights : 0))
            break;
        if (!slot.second) {
            slot.second = node;
            return slot.first;
        }
    }
    return GL_NONE;
}

// Frees the first slot held by the node; a node that holds none changes nothing.
void LightSourceHandle::release(LightNode *node)
{
    for (auto &slot : slotMap)
        if (slot.second == node) {
            slot.second = nullptr;
            return;
        }
}

// ---------------------------------------------------------------------------------------------

LightNode::LightNode(const std::string &name) : nodeName(name) {}

void LightNode::setDirection(double x, double y, double z)
{
    state.position = {float(x), float(y), float(z), 0};
}

void LightNode::setPosition(float x, float y, float z)
{
    state.position = {x, y, z, 1};
}

std::array<float, 3> LightNode::getPosition() const
{
    return {state.position[0], state.position[1], state.position[2]};
}

void LightNode::setColors(const std::array<float, 4> &ambient, const std::array<float, 4> &diffuse,
                          const std::array<float, 4> &specular)
{
    state.ambient = ambient;
    state.diffuse = diffuse;
    state.specular = specular;
}

// The anchor is the light's place after the first frame matrix, and each later matrix is undone to
// keep it there. With a first matrix that shifts x by 2, a light at x = 1 is anchored at 3; under
// a later shift by 5 it is applied at -2, which that matrix takes back to 3.
void LightNode::apply(IViewer *, const Matrix44<float> &m)
{
    bool invertible = false;
    const Matrix44<float> inverse = m.inverse(&invertible);
    // Captured before a slot is claimed, so a node that is disabled or finds no slot still fixes
    // its anchor at this frame.
    if (state.anchored && !state.anchorCaptured) {
        state.anchorPosition = lightTimes(m, state.position);
        state.anchorSpotDirection = lightTimes3(m, state.spotDirection);
        state.anchorCaptured = true;
    }
    glSlot = handle ? handle->claim(this) : GL_NONE;
    if (glSlot == GL_NONE)
        return;
    // Must come before anything is written to the slot, or restore would get the node's own
    // values.
    readLightState(glSlot, saved);
    saved.enabled = glIsEnabled(glSlot) == GL_TRUE;
    // A disabled node still holds its slot and switches off a light that was on there, until
    // restore switches it on again.
    if (!state.enabled) {
        glDisable(glSlot);
        return;
    }
    // A singular frame cannot carry the anchor back: the light then stands as set.
    if (state.anchored && invertible) {
        state.appliedPosition = lightTimes(inverse, state.anchorPosition);
        state.appliedSpotDirection = lightTimes3(inverse, state.anchorSpotDirection);
    } else {
        state.appliedPosition = state.position;
        state.appliedSpotDirection = state.spotDirection;
    }
    glEnable(glSlot);
    lightWrite(glSlot, state, false);
}

void LightNode::restore()
{
    if (glSlot == GL_NONE)
        return;
    // Parameters go back only to a slot that was enabled before; one that was off is just switched
    // off.
    if (saved.enabled) {
        glEnable(glSlot);
        lightWrite(glSlot, saved, true);
    } else {
        glDisable(glSlot);
    }
    if (handle)
        handle->release(this);
    // Makes a second restore, or one after an apply that got no slot, do nothing.
    glSlot = GL_NONE;
}

} // namespace core
