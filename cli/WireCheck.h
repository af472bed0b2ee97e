#pragma once

#include "control/WireCheck.h"

#include <QStringList>

#include <vector>

namespace dravon::cli
{

using dravon::askAll;
using dravon::findIpHolders;
using dravon::findNameHolders;
using dravon::kWireCheckMs;
using dravon::ValueHolder;
using dravon::WireCheck;
using dravon::WireQuestion;

} // namespace dravon::cli
