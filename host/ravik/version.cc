/*
 * Returns the version text fixed at build time by RAVIK_VERSION.
 */
#include "ravik/version.h"

namespace ravik::version {

std::string get_version() { return RAVIK_VERSION; }

}  // namespace ravik::version
