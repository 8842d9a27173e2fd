#pragma once
// The passes of the .asc loader (Object::loadAsc): the first over the text,
// which measures the bounds at its scale and keeps what it reads, and the
// later ones over what it kept.
#include <vector>

#include "scene/asc_reading.h"
#include "scene/asc_share_scan.h"
#include "scene/object.h"

// The first pass: the keyword grammar on top of the scanner, over the text
// open at descriptor. A file that ends inside a sub-object, or a number that
// does not read, ends the load with a message; so does every fault the face
// list shows. Where the text was scanned in shares first, each vertex and face
// line that a share read from the place where the pass stands is taken as it
// is, and the pass goes on after it.
void readTextPass(Object& object, int descriptor, float fScale, MeshReading& reading, std::vector<ShareScan>& shares);

// A pass after the first, over what the first one kept: the same sub-objects,
// coordinates, corners and material texts in the same order, so it measures
// and builds exactly what reading the text again would. Only the final pass
// looks at materials and vertex indices and makes records; it frees what it
// has built from as it goes.
void buildKeptPass(Object& object, MeshReading& reading, float fScale, bool finalPass);
