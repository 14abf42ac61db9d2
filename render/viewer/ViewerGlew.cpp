#include <GL/glew.h>
#include <GL/glu.h>
#include "viewer/ViewerGlew.h"

namespace core {

bool viewerGlewInit()
{
    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
    // GLEW 2.2 answers "no GLX display" for a context it cannot query through GLX; the GL entry
    // points it did load are still usable.
    return result == GLEW_OK;
}

QString viewerGlewVersion()
{
    const GLubyte *text = glewGetString(GLEW_VERSION);
    return text ? QString::fromLatin1(reinterpret_cast<const char *>(text)) : QString();
}

QString viewerGluVersion()
{
    const GLubyte *text = gluGetString(GLU_VERSION);
    return text ? QString::fromLatin1(reinterpret_cast<const char *>(text)) : QString();
}

} // namespace core
