/*
 * Describes fixed-function lights and the table that shares out the GL's light slots among them. A
 * node's setters change only its stored state; the GL sees it at the next apply, which takes a
 * slot through the handle, and restore gives that slot back after the drawing. A node without a
 * handle never gets a slot and so has no effect.
 */
#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Matrix44.h"
#include <GL/gl.h>
#include <array>
#include <map>
#include <string>

namespace core {

class IViewer;
class LightNode;

// The parameters of one fixed-function light.
struct ZY_RENDER_EXPORT LightState
{
    // A w of 0 makes the light directional, with x, y, z pointing towards it; otherwise they are
    // its position.
    std::array<float, 4> position{0, 0, 1, 0};
    // What is sent to the GL: the set position, or for an anchored light the anchor carried back
    // through the inverse of the frame. Worked out anew by an apply that lights the slot.
    std::array<float, 4> appliedPosition{0, 0, 1, 0};
    bool enabled = false;
    bool anchored = false;
    std::array<float, 4> ambient{0.1f, 0.1f, 0.1f, 1};
    std::array<float, 4> diffuse{1, 1, 1, 1};
    std::array<float, 4> specular{1, 1, 1, 1};
    std::array<double, 3> spotDirection{0, 0, -1};
    std::array<double, 3> appliedSpotDirection{0, 0, -1};
    // The position after the frame matrix of the capture, not in the coordinates of the set
    // position.
    std::array<float, 4> anchorPosition{0, 0, 0, 0};
    std::array<double, 3> anchorSpotDirection{0, 0, -1};
    // Once true, later frames reuse the stored anchor instead of taking it from the set position.
    bool anchorCaptured = false;
    float spotExponent = 0;
    // In degrees; 180 means no cone, so light spreads in all directions. The GL otherwise accepts
    // 0 to 90.
    float spotCutoff = 180;
    // The GL divides a positional light by constant + linear * d + quadratic * d^2: with 1, 0 and
    // 0.25, a point at distance 2 gets half the light.
    float constantAttenuation = 1;
    float linearAttenuation = 0;
    float quadraticAttenuation = 0;
    // Applied to the colours as they are written; the stored colours, and so the colour getters,
    // stay unscaled.
    float intensity = 1;
};

// Reads the GL parameters of one light slot.
ZY_RENDER_EXPORT void readLightState(GLenum slot, LightState &state);

// The GL light slotMap shared by the light nodes of one viewer.
class ZY_RENDER_EXPORT LightSourceHandle
{
public:
    // Size of the table, not a promise of that many lights: claim stops at the GL's own limit.
    static constexpr int SlotCount = 50;
    LightSourceHandle();

    // The first free slot the GL has (below GL_MAX_LIGHTS), now held by the node; GL_NONE when
    // there is none.
    GLenum claim(LightNode *node);
    void release(LightNode *node);

    // Null marks a free slot. The nodes are not owned, and claim relies on the ascending key
    // order.
    std::map<GLenum, LightNode *> slotMap;
};

// One fixed-function light, applied to a free slot for a drawing and restored afterwards.
class ZY_RENDER_EXPORT LightNode
{
public:
    // A new node is disabled and has no handle; both must be set before it can light anything.
    explicit LightNode(const std::string &name);

    // m: the frame an anchored light keeps (row-major, on column vectors). The viewer is unused.
    void apply(IViewer *viewer, const Matrix44<float> &m);
    void restore();

    void enable() { state.enabled = true; }
    void disable() { state.enabled = false; }
    bool isEnabled() const { return state.enabled; }
    void setDirection(double x, double y, double z);
    void setPosition(float x, float y, float z);
    std::array<float, 3> getPosition() const;
    // The exact comparison holds because the setters store w as exactly 0 or 1.
    bool isDirectional() const { return state.position[3] == 0; }
    void setAmbient(const std::array<float, 4> &c) { state.ambient = c; }
    void setDiffuse(const std::array<float, 4> &c) { state.diffuse = c; }
    void setSpecular(const std::array<float, 4> &c) { state.specular = c; }
    const std::array<float, 4> &getAmbient() const { return state.ambient; }
    const std::array<float, 4> &getDiffuse() const { return state.diffuse; }
    const std::array<float, 4> &getSpecular() const { return state.specular; }
    void setColors(const std::array<float, 4> &ambient, const std::array<float, 4> &diffuse,
                   const std::array<float, 4> &specular);
    void setSpotDirection(double x, double y, double z) { state.spotDirection = {x, y, z}; }
    const std::array<double, 3> &getSpotDirection() const { return state.spotDirection; }
    void setSpotExponent(float v) { state.spotExponent = v; }
    void setSpotCutoff(float v) { state.spotCutoff = v; }
    void setConstantAttenuation(float v) { state.constantAttenuation = v; }
    void setLinearAttenuation(float v) { state.linearAttenuation = v; }
    void setQuadraticAttenuation(float v) { state.quadraticAttenuation = v; }
    float getSpotExponent() const { return state.spotExponent; }
    float getSpotCutoff() const { return state.spotCutoff; }
    float getConstantAttenuation() const { return state.constantAttenuation; }
    float getLinearAttenuation() const { return state.linearAttenuation; }
    float getQuadraticAttenuation() const { return state.quadraticAttenuation; }
    void setIntensity(float v) { state.intensity = v; }
    float getIntensity() const { return state.intensity; }
    void setAnchored(bool anchored) { state.anchored = anchored; }
    bool isAnchored() const { return state.anchored; }

    // Meaningful between apply and restore; GL_NONE otherwise, or when no slot was free.
    GLenum slot() const { return glSlot; }
    const std::string &name() const { return nodeName; }
    void setName(const std::string &name) { nodeName = name; }
    // Not owned: the handle must outlive its use here, and must not be changed between apply and
    // restore, since the slot is released through the current one.
    void setHandle(LightSourceHandle *h) { handle = h; }
    const LightState &currentState() const { return state; }

private:
    LightState state;
    // What the GL held in the claimed slot before apply, with position and spot direction in eye
    // coordinates.
    LightState saved;
    GLenum glSlot = GL_NONE;
    std::string nodeName;
    LightSourceHandle *handle = nullptr;
};

} // namespace core
