#pragma once
// The program-wide table of GL entry points that the extension loaders fill by name, generated
// from the GL registry. Every pointer starts null; draw code takes a null pointer for an entry
// point that is not there.
#include "UGLTable.h"
