// What the viewer paints behind and beside the scene in every frame: the backgrounds, the axis
// triad and the per-frame lights.
#include "foundation/GLUtil.h"
#include "renderers/LightNode.h"
#include "renderers/ScreenQuad.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include "viewer/RenderUtil.h"
#include "viewer/ViewerFrameState.h"
#include <GL/gl.h>
#include <GL/glu.h>
#include <QGLWidget>
#include <QImageReader>
#include <QStringList>
#include <cmath>

namespace core {

namespace {

// Normalised device coordinates for one background, with depth, lighting and texturing off.
class BackdropGLScope
{
public:
    // Construct it while the GL context is current and outside glBegin/glEnd. The destructor
    // undoes the pushes, so the object has to live until the last vertex of the background is
    // drawn.
    BackdropGLScope()
    {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // With both matrices otherwise identity, x and y from -1 to 1 span the viewport whatever
        // its size, and the 2D vertices at z = 0 lie inside the depth range.
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        // Saves the enable flags before the three switches below. Blending and alpha test, which
        // drawBackImage turns on inside the scope, are covered by the same push.
        glPushAttrib(GL_ENABLE_BIT);
        // With the depth test off OpenGL writes no depth either, so the background cannot hide
        // scene geometry drawn after it.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
    }
    ~BackdropGLScope()
    {
        // The pops mirror the constructor: attributes, model-view, then projection. The matrix
        // mode ends as GL_MODELVIEW whatever it was before the scope.
        glPopAttrib();
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    // A copy would pop the matrix and attribute stacks a second time.
    BackdropGLScope(const BackdropGLScope &) = delete;
    BackdropGLScope &operator=(const BackdropGLScope &) = delete;
};

// Reads up to four comma-separated numbers into the leading members; more parts change nothing.
void parseLightKey(const QString &text, std::array<float, 4> &target)
{
    // Empty parts are kept so that positions hold: "1,,0.5" sets the members to 1, 0 and 0.5 and
    // leaves the fourth as it was. Text that is not a number also becomes 0.
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() > 4)
        return;
    for (int i = 0; i < parts.size(); ++i)
        target[size_t(i)] = parts[i].toFloat();
}

// A closed cylinder of unit length along x, scaled to the length and radius.
void drawTriadShaft(int n, float length, float radius)
{
    // The scale stays on the current matrix, so the caller wraps the call in a push and a pop.
    glScalef(length, radius, radius);
    glBegin(GL_TRIANGLE_STRIP);
    for (int k = 0; k <= n; ++k) {
        // 6.28 falls just short of a full turn, so the last step uses angle 0 itself and the strip
        // closes exactly on its first edge. The end caps do the same.
        const float a = k == n ? 0.0f : float(k) * 6.28f / float(n);
        glNormal3f(0, std::sin(a), std::cos(a));
        glVertex3f(0, std::sin(a), std::cos(a));
        glVertex3f(1, std::sin(a), std::cos(a));
    }
    glEnd();
    for (const float x : {0.0f, 1.0f}) {
        glBegin(GL_TRIANGLE_FAN);
        glNormal3f(x == 0.0f ? -1.0f : 1.0f, 0, 0);
        glVertex3f(x, 0, 0);
        for (int k = 0; k <= n; ++k) {
            const float a = k == n ? 0.0f : float(k) * 6.28f / float(n);
            glVertex3f(x, std::sin(a), std::cos(a));
        }
        glEnd();
    }
}

// A cone with its apex at x = 1 over the unit circle at x = 0, with its base disc.
void drawTriadHead(int n, float length, float radius)
{
    glScalef(length, radius, radius);
    // The negative step runs round the circle so that apex, b, c is counter-clockwise seen from
    // outside, which makes the cross product below point outwards.
    const float step = -6.28f / float(n);
    glBegin(GL_TRIANGLES);
    for (int k = 0; k < n; ++k) {
        const float a0 = float(k) * step, a1 = k + 1 == n ? 0.0f : float(k + 1) * step;
        const Point3<float> apex(1, 0, 0), b(0, std::sin(a0), std::cos(a0)), c(0, std::sin(a1), std::cos(a1));
        const Point3<float> normal = ((b - apex) ^ (c - apex)).normalized();
        glNormal3fv(normal.V());
        glVertex3fv(apex.V());
        glVertex3fv(b.V());
        glVertex3fv(c.V());
    }
    for (int k = 0; k < n; ++k) {
        const float a0 = float(k) * step, a1 = k + 1 == n ? 0.0f : float(k + 1) * step;
        // The base disc faces -x, so its rim points are given in the opposite order to those of
        // the cone's side.
        glNormal3f(-1, 0, 0);
        glVertex3f(0, 0, 0);
        glVertex3f(0, std::sin(a1), std::cos(a1));
        glVertex3f(0, std::sin(a0), std::cos(a0));
    }
    glEnd();
}

// Visitor for setAllDrawableDrawMode. Hidden drawables, and those whose render() is null, are
// passed over and keep their mode; the visit goes on after them.
class DrawModeSetter : public DrawableFunctor
{
public:
    explicit DrawModeSetter(DrawMode mode) : m_mode(mode) { m_continue = true; }
    bool operator()(std::shared_ptr<Drawable> drawable) override
    {
        if (drawable && drawable->visible() && drawable->render())
            drawable->render()->setDrawMode(m_mode);
        return true;
    }

private:
    DrawMode m_mode;
};

} // namespace

// Channels are given as 0..255 and the alpha as 0..1: 51 becomes 0.2, while a is passed on
// unscaled. Clamping is left to the Color4 overload.
void IViewer::setClearColor(int r, int g, int b, float a)
{
    setClearColor(Color4<float>(float(r / 255.0), float(g / 255.0), float(b / 255.0), a));
}

// No repaint is requested here; the position is read when drawBackImage next runs.
void IViewer::setBackImagePosition(ImagePosition position)
{
    m_frame->backImagePosition = position;
}

IViewer::ImagePosition IViewer::getBackImagePosition() const
{
    return m_frame->backImagePosition;
}

unsigned int IViewer::backImageTexture() const
{
    return m_frame->backTexture;
}

void IViewer::showAxis(bool visible)
{
    getSetting()->axisVisible = visible;
    update();
}

bool IViewer::isAxisVisible() const
{
    return setting()->axisVisible;
}

void IViewer::toggleLighting(bool on)
{
    getSetting()->lighting = on;
    update();
}

void IViewer::toggleDoubleLighting(bool on)
{
    getSetting()->doubleSidedLighting = on;
    update();
}

void IViewer::setSelectFaceRendering(bool on)
{
    getSetting()->selectFaceRendering = on;
    update();
}

bool IViewer::isSelectFaceRendering() const
{
    return setting()->selectFaceRendering;
}

void IViewer::setSelectVertRendering(bool on)
{
    getSetting()->selectVertRendering = on;
    update();
}

bool IViewer::isSelectVertRendering() const
{
    return setting()->selectVertRendering;
}

// Unlike the switches above it, this one requests no repaint.
void IViewer::setCalcHideNodeBox(bool on)
{
    getSetting()->calcHideNodeBox = on;
}

bool IViewer::isCalcHideNodeBox() const
{
    return setting()->calcHideNodeBox;
}

// The mode is written once to the drawables visible now; one shown later keeps the mode it had.
void IViewer::setAllDrawableDrawMode(DrawMode mode, bool)
{
    DrawModeSetter setter(mode);
    if (Document *doc = getDocument())
        doc->rootNode()->traverseDrawable(setter);
    update();
}

// ---- backgrounds ----

void IViewer::doDrawBackground()
{
    // A drawer that cannot work switches the mode to the gradient and returns, so that frame has
    // no background and the gradient appears with the next one.
    switch (getBackgroundMode()) {
    case BM_GRADIENT: drawGradient(); break;
    case BM_GRID: drawBackGrid(); break;
    case BM_IMAGE: drawBackImage(); break;
    }
}

namespace {
// True only while a snapshot tile is being rendered with settings that ask for no background.
// Normal frames, and tiles without a settings object, keep it.
bool backdropSkipped(const ViewerFrameState &frame)
{
    return frame.takingSnapTile && frame.snapshotSetting && frame.snapshotSetting->skipBackground;
}
} // namespace

void IViewer::drawGradient()
{
    if (backdropSkipped(*m_frame))
        return;
    const ViewerSetting *s = setting();
    BackdropGLScope scope;
    // The strip goes top-left, bottom-left, top-right, bottom-right. Colours change only with
    // height, so interpolation gives a vertical blend.
    glBegin(GL_TRIANGLE_STRIP);
    glColor4ubv(s->topColor.data());
    glVertex2f(-1, 1);
    glColor4ubv(s->bottomColor.data());
    glVertex2f(-1, -1);
    glColor4ubv(s->topColor.data());
    glVertex2f(1, 1);
    glColor4ubv(s->bottomColor.data());
    glVertex2f(1, -1);
    glEnd();
}

void IViewer::drawBackGrid()
{
    if (backdropSkipped(*m_frame))
        return;
    const unsigned int n = getGridNum();
    // Must come before the step is computed, which divides by the count. Changing the mode also
    // keeps the message from repeating each frame.
    if (n == 0) {
        qDebug("The NUMBER of Grid must be a positive number !!!");
        setBackgroundMode(BM_GRADIENT);
        return;
    }
    BackdropGLScope scope;
    // A white sheet goes down first; the grey lines are then drawn over it without a depth test.
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glVertex2f(-1, 1);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glEnd();
    const int h = height();
    // The height is 0 for a viewer without a widget; the ratio then falls back to 1 instead of
    // dividing by zero.
    const float r = h > 0 ? float(width()) / float(h) : 1.0f;
    const double step = 2.0 / double(n);
    // Horizontal spacing scaled by the aspect, so that the cells are square in pixels.
    glBegin(GL_LINES);
    for (unsigned int i = 0; i < n; ++i) {
        if (i % 5 == 0)
            glColor4f(220 / 255.0f, 220 / 255.0f, 221 / 255.0f, 1);
        else
            glColor4f(245 / 255.0f, 245 / 255.0f, 246 / 255.0f, 1);
        const double x = step * i - 1.0;
        // Example: 10 lines in an 800 x 400 view give a step of 0.2 and a ratio of 2. Columns are
        // 0.2 * 400 = 80 pixels apart and rows 0.4 * 200 = 80; rows past y = -1 are clipped.
        const double y = 1.0 - step * i * r;
        glVertex2d(x, 1);
        glVertex2d(x, -1);
        glVertex2d(-1, y);
        glVertex2d(1, y);
    }
    glEnd();
}

namespace {

// The picture in GL byte order with the alpha in every pixel; null with the reason when it
// cannot be read.
QImage readBackdropPicture(const QString &path, unsigned int alpha, const char *&failure)
{
    // The reason is set before each step that can fail, so it is meaningful only when the returned
    // picture is null.
    failure = "image doesn't loaded!!!";
    QImageReader reader(path);
    // The size is asked for before the pixels are decoded, so an oversized picture costs no large
    // allocation. A format that cannot tell its size passes this test and is simply read. The
    // 64-bit product cannot overflow for int dimensions.
    const QSize size = reader.size();
    // The same bound as mesh textures: a small file may name a huge picture.
    if (size.isValid() && qint64(size.width()) * size.height() > qint64(8192) * 8192)
        return QImage();
    const QImage image = reader.read();
    if (image.isNull())
        return QImage();
    // The conversion also flips the rows, so that the first one is the bottom of the picture. The
    // texture coordinates in drawBackImage rely on t = 0 being the bottom edge.
    QImage gl = QGLWidget::convertToGLFormat(image);
    failure = "tximg is NULL!!!";
    if (gl.isNull())
        return QImage();
    // The alpha takes the top byte and replaces the picture's own: 128 gives 0x80000000. It must
    // not exceed 255, which setBackImageAlpha ensures by clamping.
    const uint top = uint(alpha) << 24;
    for (int y = 0; y < gl.height(); ++y) {
        uint *line = reinterpret_cast<uint *>(gl.scanLine(y));
        for (int x = 0; x < gl.width(); ++x)
            line[x] = (line[x] & 0x00FFFFFFu) | top;
    }
    return gl;
}

} // namespace

void IViewer::drawBackImage()
{
    ViewerFrameState &f = *m_frame;
    if (backdropSkipped(f))
        return;
    // The attempt is marked before reading, so an unreadable file is tried and logged once rather
    // than in every frame.
    if (!f.backImageLoaded && !f.backImageAttempted) {
        f.backImageAttempted = true;
        const char *failure = nullptr;
        const QImage picture = readBackdropPicture(getBackImagePath(), getBackImageAlpha(), failure);
        if (picture.isNull()) {
            // The picture shown before stays; without one the gradient takes over.
            Logf(1, "%s", failure);
            // An earlier picture counts as loaded again, and its texture is still current because
            // the stale flag is not touched.
            f.backImageLoaded = !f.backImage.isNull();
            if (!f.backImageLoaded) {
                setBackgroundMode(BM_GRADIENT);
                return;
            }
        } else {
            f.backImage = picture;
            f.backImageLoaded = true;
            // The upload is left to the drawing below, which creates a new texture when it finds
            // this flag.
            f.backTextureStale = true;
        }
    }
    const float W = float(width()), H = float(height());
    BackdropGLScope scope;
    // Reached when the attempt was already used up without any picture and image mode was chosen
    // again: the view is filled with the plain image background colour.
    if (!f.backImageLoaded) {
        const Color4<float> &c = getImageBackColor();
        glColor4f(c[0], c[1], c[2], c[3]);
        glBegin(GL_TRIANGLE_STRIP);
        glVertex2f(-1, 1);
        glVertex2f(-1, -1);
        glVertex2f(1, 1);
        glVertex2f(1, -1);
        glEnd();
        return;
    }
    // The binding and the texture environment go back as they were, for the scene's textures.
    glPushAttrib(GL_TEXTURE_BIT);
    glEnable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    // Fragments with alpha of 0.1 or less are dropped. As the whole picture has one alpha, 25
    // (0.098) makes it vanish and 26 (0.102) still shows.
    glAlphaFunc(GL_GREATER, 0.1f);
    glEnable(GL_TEXTURE_2D);
    // The texture colour and alpha are used unmodified, so the current colour, whatever it was
    // left at, cannot tint the picture.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    GLuint retired = 0;
    if (f.backTextureStale || f.backTexture == 0) {
        // A name of its own, uploaded once per picture; the previous picture's name goes.
        retired = f.backTexture;
        f.backTexture = TextureIdGenerator::GenId();
        glBindTexture(GL_TEXTURE_2D, f.backTexture);
        // The default minifying filter expects mipmaps; without them the texture would be
        // incomplete and not be applied. Only level 0 is uploaded here.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, f.backImage.width(), f.backImage.height(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, f.backImage.constBits());
        f.backTextureStale = false;
    } else {
        glBindTexture(GL_TEXTURE_2D, f.backTexture);
    }
    // Recomputed from the picture each frame, so a resized view places it correctly without a new
    // upload.
    const float w = float(f.backImage.width()), h = float(f.backImage.height());
    if (f.backImagePosition == IP_LOWER_RIGHT) {
        // A picture that fits keeps its pixel size: 200 x 150 in an 800 x 600 view gives left =
        // 0.5 and top = -0.5. A larger one is cropped to its lower right part: 1600 x 1200 gives
        // smin = 0.5 and tmax = 0.5. Width and height are decided separately.
        float top = 1, tmax = 1, left = -1, smin = 0;
        if (h / H <= 1)
            top = 2 * h / H - 1;
        else
            tmax = H / h;
        if (w / W <= 1)
            left = 1 - 2 * w / W;
        else
            smin = 1 - W / w;
        glBegin(GL_QUADS);
        glTexCoord2f(smin, tmax);
        glVertex2f(left, top);
        glTexCoord2f(smin, 0);
        glVertex2f(left, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, tmax);
        glVertex2f(1, top);
        glEnd();
    } else if (f.backImagePosition == IP_STRETCH) {
        DrawFullScreenQuad();
    }
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glPopAttrib();
    // Only after the binding is restored: restoring a deleted name would make it again.
    if (retired != 0)
        glDeleteTextures(1, &retired);
}

// ---- axis triad ----

void IViewer::drawAxis(QPainter *)
{
    // Without the axis nothing is created and no GL state is touched.
    if (!setting()->axisVisible)
        return;
    ViewerFrameState &f = *m_frame;
    static const char *const letters[3] = {"X", "Y", "Z"};
    static const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int i = 0; i < 3; ++i) {
        // Letters are made once and kept in the frame state; later frames find them and skip the
        // font set-up.
        if (f.axisLetters[size_t(i)])
            continue;
        auto letter = std::make_shared<UText2>();
        QFont font(QStringLiteral("arial"));
        font.setPixelSize(10);
        letter->setFont(font);
        letter->setColor(Color4<float>(colours[i][0], colours[i][1], colours[i][2], 1));
        letter->setFillColor(Color4<float>(0, 0, 0, 0));
        letter->setAlignment(1);
        letter->setText(QString::fromLatin1(letters[i]));
        f.axisLetters[size_t(i)] = letter;
    }
    Trackball &trackball = getTrackball();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    trackball.ApplyRotate();
    GLdouble model[16], projection[16];
    // Read after the rotation is applied, so the point unprojected below is in the same turned
    // frame that glTranslated works in.
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    GLdouble x = 0, y = 0, z = 0;
    // Places the origin of the triad at window pixel (50, 50), counted from the bottom-left, and
    // at depth 0.05, close to the near plane. The triad thus stays in its corner.
    gluUnProject(50, 50, 0.05, model, projection, trackball.camera.viewport, &x, &y, &z);
    glTranslated(x, y, z);

    // The lighting group holds the materials, which are overwritten for each axis; the scene gets
    // its own back at the pop.
    glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT | GL_LIGHTING_BIT | GL_TRANSFORM_BIT | GL_ENABLE_BIT);
    // Shaft and head are modelled along x. A quarter turn about z carries x to y, and a quarter
    // turn about -y carries x to z, in the order of the letters and colours.
    static const float rotations[3][4] = {{0, 0, 0, 1}, {90, 0, 0, 1}, {90, 0, -1, 0}};
    for (int i = 0; i < 3; ++i) {
        const float *c = colours[i];
        const float material[4] = {0.6f * c[0], 0.6f * c[1], 0.6f * c[2], 1};
        glColor4fv(c);
        glMaterialfv(GL_FRONT, GL_AMBIENT, material);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, material);
        glMaterialfv(GL_FRONT, GL_SPECULAR, material);
        glPushMatrix();
        if (rotations[i][0] != 0)
            glRotatef(rotations[i][0], rotations[i][1], rotations[i][2], rotations[i][3]);
        // Keeps the shaft's scale from reaching the head, whose offset of 0.1 is the unscaled
        // shaft length.
        glPushMatrix();
        drawTriadShaft(50, 0.1f, 0.005f);
        glPopMatrix();
        glTranslatef(0.1f, 0, 0);
        glPushMatrix();
        drawTriadHead(50, 0.03f, 0.02f);
        glPopMatrix();
        // Measured from the head's base, 0.03 is its tip, so the letter sits at 0.13 from the
        // origin of the triad.
        f.axisLetters[size_t(i)]->setPosition(Point3<float>(0.03f, 0, 0));
        f.axisLetters[size_t(i)]->draw();
        glPopMatrix();
    }
    glPopAttrib();
    glPopMatrix();
    GLError::listen(__LINE__, __FILE__);
}

// ---- lights ----

void IViewer::drawLight()
{
    Trackball &light = getLightTrackball();
    const bool turning = !isDefaultTrackBall();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    light.GetView();
    light.Apply(turning);
    static const GLfloat behind[4] = {0, 0, -1, 0};
    // The fourth component 0 makes this a directional light shining from -z. OpenGL transforms it
    // by the model-view matrix at the time of the call, so it has to follow the light trackball's
    // transform. Whether the light is on is decided in setLightModel.
    glLightfv(GL_LIGHT3, GL_POSITION, behind);
    if (turning) {
        // The light's direction as a bundle of parallel lines while the user turns it.
        glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT);
        glDisable(GL_LIGHTING);
        glColor3f(1, 1, 0);
        glBegin(GL_LINES);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                // Indices 0 to 3 map to -1, -1/3, 1/3 and 1, giving 16 lines parallel to z.
                glVertex3f(2.0f * i / 3.0f - 1, 2.0f * j / 3.0f - 1, -2);
                glVertex3f(2.0f * i / 3.0f - 1, 2.0f * j / 3.0f - 1, 2);
            }
        }
        glEnd();
        glPopAttrib();
    }
    glPopMatrix();
    if (turning)
        light.DrawPostApply();
}

void IViewer::setLightModel()
{
    const ViewerSetting *s = setting();
    // With lighting off the light switches below are left alone; the next call with lighting on
    // sets GL_LIGHT3 again.
    if (!s->lighting) {
        glDisable(GL_LIGHTING);
        return;
    }
    glEnable(GL_LIGHTING);
    if (s->doubleSidedLighting)
        glEnable(GL_LIGHT3);
    else
        glDisable(GL_LIGHT3);
    // White unless the setting's own light colour is active, whose channels are scaled from 0..255
    // to 0..1.
    GLfloat diffuse[4] = {1, 1, 1, 1};
    if (s->lightModel) {
        for (int i = 0; i < 4; ++i)
            diffuse[i] = s->lightModelColor[i] / 255.0f;
    }
    glLightfv(GL_LIGHT3, GL_DIFFUSE, diffuse);
}

void IViewer::initLightsStart()
{
    ViewerFrameState &f = *m_frame;
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    const struct
    {
        const char *key;
        std::array<float, 4> *target;
    } keys[] = {{"light_color", &f.lightColor},
                {"light_direction", &f.lightDirection},
                {"material_specular", &f.materialSpecular}};
    // One-shot inputs: each is consumed by the frame that finds it and kept under its backup name.
    for (const auto &k : keys) {
        const QString key = QString::fromLatin1(k.key);
        if (!exist(key))
            continue;
        const QString text = value(key).toString();
        // The backup holds the raw text, even when it has more than four parts and parseLightKey
        // leaves the target unchanged.
        addPara(key + QStringLiteral("_Backup"), text);
        parseLightKey(text, *k.target);
        removePara(key);
    }
    // The values live in the frame state, so they keep applying in later frames after their
    // parameters are removed.
    glLightfv(GL_LIGHT0, GL_DIFFUSE, f.lightColor.data());
    glLightfv(GL_LIGHT0, GL_SPECULAR, f.lightColor.data());
    // Transformed by the model-view matrix current at this call, so the caller's matrix decides
    // the frame of the direction. A fourth component of 0 means a direction, any other a position.
    glLightfv(GL_LIGHT0, GL_POSITION, f.lightDirection.data());
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glEnable(GL_LIGHT0);
    // Consumed like the keys above, but without a backup entry.
    if (exist(QStringLiteral("viewer_shininess"))) {
        f.shininess = valueFloat(QStringLiteral("viewer_shininess"));
        removePara(QStringLiteral("viewer_shininess"));
    }
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, f.materialSpecular.data());
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, f.shininess);
}

// Sets fixed values rather than restoring saved ones: whatever is lit afterwards has no highlight
// until initLightsStart runs again. GL_LIGHT0 stays enabled.
void IViewer::initLightsEnd()
{
    static const GLfloat none[4] = {0, 0, 0, 1};
    glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0);
}

// Pair each call with leaveLight, with the same lights in place. Empty slots are skipped, and
// without a render utility nothing happens.
void IViewer::enterLight()
{
    RenderUtil *util = getRenderUtil();
    for (int i = 0; i < 3; ++i) {
        if (LightNode *node = util ? util->light(i) : nullptr)
            node->apply(this, m_frame->lightMatrix);
    }
}

void IViewer::leaveLight()
{
    RenderUtil *util = getRenderUtil();
    // Runs in the reverse order of enterLight, so nested state unwinds last in, first out.
    for (int i = 2; i >= 0; --i) {
        if (LightNode *node = util ? util->light(i) : nullptr)
            node->restore();
    }
}

} // namespace core
