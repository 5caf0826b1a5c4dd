#pragma once

// A place in the checkout or the build that a test or tool reads (a resource folder, a program it
// starts), by the name its CMake target gave it with gamehost_build_paths; "" for a name it did not
// give. Each such target defines this in a source generated beside its build.
const char* buildPath(const char* name);
