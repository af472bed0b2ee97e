#pragma once

// The command line speaks the faces' words: exit codes, targets and texts.
#include "control/ChangeOutcome.h"
#include "control/FaceText.h"

namespace dravon::cli
{
using namespace dravon::face;
} // namespace dravon::cli
