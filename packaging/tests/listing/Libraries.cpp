// The other three targets of the installed toolkit: their headers compile and their libraries link.
#include "NqKnotVec.h"
#include "PreviewRender.h"
#include "appconfig/AppConfigParser.h"
#include "dental/TemplateLoader.h"

#include <cstdio>

int main()
{
    NqKnotVec knots;
    knots.AllocateMemory(4);
    // Kept addresses make the program need both libraries.
    void (*volatile captions)(QFileDialog *) = &PreviewRender::translateCaptions;
    decltype(&design::AppConfigParser::getInstance) volatile config = &design::AppConfigParser::getInstance;
    std::printf("knots %d\n", knots.GetCount());
    return captions && config ? 0 : 1;
}
