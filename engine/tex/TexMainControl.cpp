// The chief executive: commands carried out mode by mode.

#include "engine/tex/ZKTexCore.h"

namespace zkt {

void ZKTexCore::main_control() {}

} // namespace zkt
